/*
 * Shows poll results as bars, as a word cloud or as clickable chips, and draws the countdown
 * beside them. Bars and cloud share a base that stores the rows, skips a list equal to the last
 * one and otherwise has the subclass rebuild its widgets. Growth runs apart from that: it changes
 * one number and repaints, and the widgets read it from their owner while painting. A bar track
 * knows only its index, so the lists of rows and tracks must keep the same order. Clicks change
 * nothing here; they hand a copy of the row to the owner's callback.
 */
#include "Polls/PollResultViews.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "UI/Panels/PanelLook.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv::polls {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;

// Rounds up, so 0:00 appears only when no time is left: 59.2 seconds show as 1:00 and 0.3 as 0:01.
// Negative times count as zero.
QString countdownText(double seconds) {
  const auto whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
  return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

// Compares the unrounded time: 10.4 seconds show as 0:11 without a warning, and 10.0 as 0:10 with
// one.
bool countdownWarns(double seconds) { return seconds <= 10; }

// A row with at least one vote never gets less than a stub as wide as the bar is high, so it stays
// visible. At size 20 the stub is 12: a fraction of 0.02 on a track of 300 would give 6 and is
// raised to 12. Without votes there is no stub. The stub does not depend on growth, so it is there
// from the start.
double barFillWidth(const PollRow& row, double trackWidth, double size, double growth) {
  const double stub = row.count >= 1 ? size * 0.6 : 0;
  return std::max(stub, trackWidth * row.fraction * std::clamp(growth, 0.0, 1.0));
}

// Runs from 0.55 to 1.3 times the base size: at size 40, from 22 for a fraction of 0 to 52 for a
// fraction of 1.
double cloudWordSize(double size, double fraction) { return size * (0.55 + 0.75 * fraction); }

QColor paletteAccent(const style::StyleEnv& e) { return style::PanelPalette{e.skinned()}.accent(e.scheme); }
QColor paletteWarning(const style::StyleEnv& e) { return style::PanelPalette{e.skinned()}.warning(e.scheme); }
style::FontDesign paletteDesign(const style::StyleEnv& e) { return style::PanelPalette{e.skinned()}.design(); }

style::TextBlock* paletteFigure(double size, std::function<QColor(const style::StyleEnv&)> color) {
  auto* t = new style::TextBlock;
  t->setFont([size](const style::StyleEnv& e) {
    FontSpec f = FontSpec::system(size, FontWeight::heavy, paletteDesign(e));
    // Digits of equal width keep the figure from jumping as it counts.
    f.tabularDigits = true;
    return f;
  });
  t->setColor(std::move(color));
  t->setTabular(true);
  // A big figure in a small panel is set smaller, never cut.
  t->setShrinkToFit(0.5);
  return t;
}

PollCountdown::PollCountdown(double size, int spacing, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  // Symbol and time both read color_ through this when they need their colour, so setLeft can
  // recolour the two by changing one field and asking for a repaint.
  symbol_ = new style::SymbolView(
      "timer", [size](const style::StyleEnv& e) { return FontSpec::system(size, FontWeight::heavy, paletteDesign(e)); },
      [this](const style::StyleEnv&) { return color_; });
  row->addWidget(symbol_);
  time_ = paletteFigure(size, [this](const style::StyleEnv&) { return color_; });
  row->addWidget(time_);
}

// Without a value the widget is hidden and the function returns, leaving the last text and colour
// as they were. The style environment is passed in because this is a plain QWidget and has none of
// its own.
void PollCountdown::setLeft(std::optional<double> left, const style::StyleEnv& e) {
  setVisible(left.has_value());
  if (!left) return;
  time_->setText(countdownText(*left));
  color_ = countdownWarns(*left) ? paletteWarning(e) : paletteAccent(e);
  symbol_->update();
  time_->update();
}

QString PollCountdown::time() const { return time_->text(); }

namespace {

// The track and fill of one bar.
class BarTrack : public style::StyledWidget {
 public:
  BarTrack(const PollBars* owner, int index, const PollRow& row, double size, QWidget* parent)
      : StyledWidget(parent), owner_(owner), index_(index), percent_(static_cast<double>(row.percent)) {
    // The same factor of 0.6 gives the stub in barFillWidth, so the shortest fill is about as wide
    // as it is high and looks like a dot.
    setFixedHeight(static_cast<int>(std::lround(size * 0.6)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(row.accessibilityText()));
  }
  QSize sizeHint() const override { return {120, height()}; }
  double percent() const { return percent_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    style::fillShape(p, style::Shape::capsule(), QRectF(rect()), QColor::fromRgbF(1, 1, 1, 0.14f));
    // Asked for at each paint, so a new growth or width needs only a repaint and no stored
    // geometry.
    const QRectF fill = owner_->fillRect(index_);
    if (fill.width() <= 0) return;
    const QColor accent = paletteAccent(env());
    QColor faded = accent;
    faded.setAlphaF(accent.alphaF() * 0.75f);
    style::fillShape(p, style::Shape::capsule(), fill, style::horizontalGradient(fill, {{0, accent}, {1, faded}}));
  }

 private:
  const PollBars* owner_;
  int index_;
  double percent_;
};

// A bar reads as the share it draws: a progress bar of its row, its value the percentage.
class BarTrackAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit BarTrackAccessible(BarTrack* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
  // Qt reaches the value through this cast; without it a screen reader would find a progress bar
  // with no value to read.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QVariant currentValue() const override { return static_cast<const BarTrack*>(widget())->percent(); }
  // Results are read-only, so a value set through accessibility is ignored.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 0.0; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(static_cast<const BarTrack*>(widget())->percent()) + "%";
    return QAccessibleWidget::text(t);
  }
};

// Qt offers the factory other objects too. Null for those that are not bar tracks lets Qt go on to
// its other factories.
QAccessibleInterface* barTrackAccessible(const QString&, QObject* object) {
  if (auto* bar = dynamic_cast<BarTrack*>(object)) return new BarTrackAccessible(bar);
  return nullptr;
}

// A line through the middle of a hidden row's label.
class StrikeLine : public QWidget {
 public:
  explicit StrikeLine(PanelText* label) : QWidget(label), label_(label) {
    // The line lies over the label as its child, so it lets mouse events through to what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetricsF fm(label_->qfont());
    // Ends the line with the text, not with the label, which may be wider.
    const double w = std::min<double>(width(), fm.horizontalAdvance(label_->shownText()));
    p.setPen(QPen(label_->look().color, 1.2));
    p.drawLine(QPointF(0, height() / 2.0), QPointF(w, height() / 2.0));
  }
  bool event(QEvent* e) override {
    // Takes the label's size when shown; StrikeFollower passes on later size changes.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) resize(label_->size());
    return QWidget::event(e);
  }

 private:
  PanelText* label_;
};

// Belongs to the label it watches and so goes away with it. The filter returns false because the
// label must still handle its own events.
class StrikeFollower : public QObject {
 public:
  StrikeFollower(PanelText* label, StrikeLine* line) : QObject(label), line_(line) { label->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) line_->resize(static_cast<QWidget*>(line_->parent())->size());
    return false;
  }

 private:
  StrikeLine* line_;
};


QString countText(const PollRow& row) {
  return QString::number(row.count) + QStringLiteral(" \u00B7 ") + QString::number(row.percent) + "%";
}

}  // namespace

// With grow the growth starts at 1, the full result. Without it the growth is 0 until setGrowth
// raises it: bars show only the stubs of rows with votes, and the cloud shows nothing.
PollRowsView::PollRowsView(double size, bool grow, QWidget* parent)
    : StyledWidget(parent), size_(size), growth_(grow ? 1 : 0) {}

// An equal list returns early, so repeated updates with the same results keep the widgets. Hidden
// rows are left out of the spoken text even where a subclass still draws them.
void PollRowsView::setRows(const std::vector<PollRow>& rows) {
  if (rows == rows_) return;
  rows_ = rows;
  // The painted results, row by row, for a screen reader: "Tea: 3 votes, 60%; Coffee: …".
  QStringList said;
  for (const PollRow& r : rows_)
    if (!r.hidden) said << QString::fromStdString(r.accessibilityText());
  style::setPaintedText(this, said.join("; "));
  rebuild();
}

void PollRowsView::restyle() { update(); }

// ---- bars ------------------------------------------------------------------------------------

PollBars::PollBars(double size, bool grow, std::function<void(const PollRow&)> onHide, QWidget* parent)
    : PollRowsView(size, grow, parent), onHide_(std::move(onHide)) {
  // A static initialiser runs once per process, so any number of bar views installs the factory a
  // single time.
  static const bool described = [] {
    QAccessible::installFactory(barTrackAccessible);
    return true;
  }();
  (void)described;
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(static_cast<int>(std::lround(size * 0.55)));
}

// The value is stored as given; barFillWidth clamps it to 0 to 1.
void PollBars::setGrowth(double growth) {
  growth_ = growth;
  for (QWidget* t : tracks_) t->update();
}

// Hidden rows keep their place here, dimmed and struck through, so that they can be shown again.
// Old track pointers are dropped together with the old widgets, since setGrowth goes through that
// list.
void PollBars::rebuild() {
  style::clearLayout(layout());
  tracks_.clear();
  auto* box = static_cast<QVBoxLayout*>(layout());
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const PollRow& row = rows_[static_cast<std::size_t>(i)];
    auto* entry = new QWidget(this);
    entry->setAccessibleName(QString::fromStdString(row.accessibilityText()));
    auto* col = new QVBoxLayout(entry);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    auto* label = new PanelText(QString::fromStdString(row.label), size_, FontWeight::bold);
    label->setMaxLines(2);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (row.hidden) {
      auto* dim = new QGraphicsOpacityEffect(label);
      dim->setOpacity(0.4);
      label->setGraphicsEffect(dim);
      // The label owns both helpers: the line is its child widget and the follower its child
      // object.
      new StrikeFollower(label, new StrikeLine(label));
    }
    line->addWidget(label, 0, Qt::AlignVCenter);
    line->addSpacing(6);
    line->addStretch(1);
    line->addWidget(new PanelText(countText(row), size_ * 0.85, FontWeight::heavy, true), 0, Qt::AlignVCenter);
    // Without a callback no eye button is made, and the view only displays.
    if (onHide_) {
      // The button holds copies, because the callback may lead to new rows and a rebuild, after
      // which a reference into rows_ would dangle.
      const PollRow copy = row;
      auto hide = onHide_;
      line->addWidget(new ToolButton(row.hidden ? "eye" : "eye.slash", std::nullopt,
                                     row.hidden ? "Show on the projector again" : "Hide from the projector",
                                     [hide, copy] { hide(copy); }),
                      0, Qt::AlignVCenter);
    }
    col->addLayout(line);
    auto* track = new BarTrack(this, i, row, size_, entry);
    col->addWidget(track);
    // Added once per row in row order, hidden ones included, so the index given to the track finds
    // both its row and its rectangle.
    tracks_.push_back(track);
    box->addWidget(entry);
  }
  updateGeometry();
}

// In the track's own coordinates, so it starts at 0, 0. An index out of range gives an empty
// rectangle, which fillRect passes on and the track does not paint.
QRectF PollBars::trackRect(int row) const {
  if (row < 0 || row >= static_cast<int>(tracks_.size())) return {};
  return QRectF(tracks_[static_cast<std::size_t>(row)]->rect());
}

QRectF PollBars::fillRect(int row) const {
  const QRectF track = trackRect(row);
  if (track.isEmpty()) return {};
  // The stub can be wider than a very narrow track: at size 20 it is 12, and a track of 10 limits
  // the fill to 10.
  const double w = std::min(track.width(), barFillWidth(rows_[static_cast<std::size_t>(row)], track.width(), size_, growth_));
  return QRectF(track.left(), track.top(), w, track.height());
}

int PollBars::eyeButtons() const { return static_cast<int>(findChildren<ToolButton*>().size()); }

// ---- word cloud ------------------------------------------------------------------------------

namespace {

// Holds a pointer to the growth value inside the owning cloud, so the cloud must outlive its
// words. The size hint ignores growth: the layout is final from the start and words grow within
// their places.
class CloudWord : public style::StyledWidget {
 public:
  CloudWord(const PollRow& row, int index, double pointSize, const PollWordCloud* owner, const double* growth)
      : text_(QString::fromStdString(row.label)), index_(index), pointSize_(pointSize), growth_(growth) {
    (void)owner;
    setAccessibleName(QString::fromStdString(row.accessibilityText()));
  }
  QFont font() const {
    return style::toQFont(FontSpec::system(pointSize_, FontWeight::heavy, paletteDesign(env())));
  }
  QColor color() const {
    const style::StyleEnv e = env();
    // Colours repeat by position: words 0, 3 and 6 get the accent, 1 and 4 the warning colour, 2
    // and 5 the label colour.
    switch (index_ % 3) {
      case 0: return paletteAccent(e);
      case 1: return paletteWarning(e);
      default: return panels::platformLabel(e.scheme, false);
    }
  }
  QSize sizeHint() const override {
    const QFontMetricsF fm(font());
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 2, static_cast<int>(std::ceil(fm.height())));
  }
  const QString& text() const { return text_; }
  double pointSize() const { return pointSize_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double g = std::clamp(*growth_, 0.0, 1.0);
    if (g <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(g);
    // Words start at 0.3 of their size and fade in as they grow: a growth of 0.5 gives half
    // opacity and a scale of 0.65. The two translations around the scaling keep the word centred.
    const double scale = 0.3 + 0.7 * g;
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    p.translate(-width() / 2.0, -height() / 2.0);
    p.setFont(font());
    p.setPen(color());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text_);
  }

 private:
  QString text_;
  int index_;
  double pointSize_;
  const double* growth_;
};

}  // namespace

PollWordCloud::PollWordCloud(double size, bool grow, QWidget* parent)
    : PollRowsView(size, grow, parent), flow_(new style::FlowLayout(12, this)) {
  flow_->setContentsMargins(0, 0, 0, 0);
}

void PollWordCloud::setGrowth(double growth) {
  growth_ = growth;
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->update();
}

void PollWordCloud::rebuild() {
  style::clearLayout(flow_);
  int i = 0;
  for (const PollRow& row : rows_) {
    // Skipped before counting, so a hidden word uses up neither one of the 30 places nor a colour.
    if (row.hidden) continue;
    if (i == 30) break;
    flow_->addWidget(new CloudWord(row, i, cloudWordSize(size_, row.fraction), this, &growth_));
    ++i;
  }
  updateGeometry();
}

// Reads the widgets back from the layout, so it gives the words really built, after hiding and the
// limit, with their sizes and colours.
std::vector<PollWordCloud::Word> PollWordCloud::words() const {
  std::vector<Word> out;
  for (int i = 0; i < flow_->count(); ++i) {
    if (auto* w = dynamic_cast<CloudWord*>(flow_->itemAt(i)->widget())) out.push_back({w->text(), w->pointSize(), w->color()});
  }
  return out;
}

// ---- word chips ------------------------------------------------------------------------------

namespace {

class WordChip : public style::StyledButton {
 public:
  explicit WordChip(const PollRow& row) : row_(row) {
    setCursor(Qt::PointingHandCursor);
    setPlainToolTip(this, row.hidden ? "Show on the projector again" : "Hide from the projector");
    setAccessibleName(QString::fromStdString(row.accessibilityText()) + (row.hidden ? ", hidden" : ""));
  }
  const PollRow& row() const { return row_; }

  QSize sizeHint() const override {
    const Parts parts = layoutParts();
    return QSize(static_cast<int>(std::ceil(parts.width + 20)), static_cast<int>(std::ceil(parts.height + 12)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    style::fillShape(p, style::Shape::capsule(), QRectF(rect()), QColor::fromRgbF(0, 0, 0, row_.hidden ? 0.15f : 0.35f));
    const Parts parts = layoutParts();
    const QColor ink = QColor::fromRgbF(1, 1, 1, row_.hidden ? 0.45f : 1.0f);
    // Centres the text by its ascent and descent: with a height of 28, an ascent of 12 and a
    // descent of 4 the baseline is at 18, and the text reaches from 6 to 22.
    const double baseline = (height() + parts.label.ascent() - parts.label.descent()) / 2.0;
    double x = 10;
    parts.label.draw(p, QPointF(x, baseline), ink);
    if (row_.hidden) {
      p.setPen(QPen(ink, 1.2));
      const double mid = baseline - parts.label.ascent() * 0.32;
      p.drawLine(QPointF(x, mid), QPointF(x + parts.label.width(), mid));
    }
    x += parts.label.width() + 5;
    QColor accent = paletteAccent(env());
    if (row_.hidden) accent.setAlphaF(accent.alphaF() * 0.45f);
    parts.count.draw(p, QPointF(x, baseline), accent);
    x += parts.count.width() + 5;
    QColor eyeInk = ink;
    eyeInk.setAlphaF(eyeInk.alphaF() * 0.7f);
    // Must stay the same font as the one layoutParts measures for the eye, or the symbol no longer
    // fits the width reserved for it.
    const FontSpec eyeFont = FontSpec::system(10, FontWeight::bold);
    const double s = style::symbolWidth(eyeFont);
    style::drawSymbol(p, row_.hidden ? "eye" : "eye.slash", QRectF(x, (height() - s) / 2.0, s, s), eyeFont, eyeInk);
  }

 private:
  struct Parts {
    style::TextRun label, count;
    double width = 0, height = 0;
  };
  // Used by both sizeHint and paintEvent, so measured and painted text agree. A label of 40, a
  // count of 8 and an eye of 12 make 40 + 5 + 8 + 5 + 12 = 70; sizeHint adds 10 on each side for
  // 90.
  Parts layoutParts() const {
    const QFont f = style::toQFont(FontSpec::system(13, FontWeight::bold, paletteDesign(env())));
    Parts parts{{QString::fromStdString(row_.label), f, false}, {QString::number(row_.count), f, true}};
    const double eye = style::symbolWidth(FontSpec::system(10, FontWeight::bold));
    parts.width = parts.label.width() + 5 + parts.count.width() + 5 + eye;
    parts.height = std::max(parts.label.height(), eye);
    return parts;
  }
  PollRow row_;
};

}  // namespace

WordChips::WordChips(std::function<void(const PollRow&)> onToggle, QWidget* parent)
    : StyledWidget(parent), onToggle_(std::move(onToggle)), flow_(new style::FlowLayout(6, this)) {
  flow_->setContentsMargins(0, 0, 0, 0);
}

// Hidden rows get a chip too, since clicking it is how they are shown again. An equal list leaves
// the chips in place.
void WordChips::setRows(const std::vector<PollRow>& rows) {
  if (rows == rows_) return;
  rows_ = rows;
  style::clearLayout(flow_);
  for (const PollRow& row : rows_) {
    auto* chip = new WordChip(row);
    // The row is captured by value, so the click does not depend on rows_, which the callback may
    // cause to be replaced.
    QObject::connect(chip, &style::StyledButton::clicked, this, [this, row] {
      if (onToggle_) onToggle_(row);
    });
    flow_->addWidget(chip);
  }
  updateGeometry();
}

int WordChips::chipCount() const { return flow_->count(); }

// Runs the callback directly with the chip's own row, without a mouse event or the clicked signal.
// An index out of range or an empty callback does nothing.
void WordChips::click(int index) {
  if (index < 0 || index >= flow_->count()) return;
  if (auto* chip = dynamic_cast<WordChip*>(flow_->itemAt(index)->widget()); chip && onToggle_) onToggle_(chip->row());
}

}  // namespace qv::polls
