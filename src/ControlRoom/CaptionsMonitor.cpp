/*
 * Shows the newest caption lines and their translations in a card body of fixed height, each as a
 * CaptionRow that measures and paints its own text. Model signals split the work: partial lines
 * refresh only the rows, settings refresh the header, rows and warning, and stage or panel changes
 * the header. A new style or subtitle rebuilds the card. refreshRows() computes one look per row,
 * hands the looks to reused rows and ends in fitRows(), which hides what does not fit. Row
 * measuring and painting lay the text out the same way and must stay in step.
 */
#include "ControlRoom/CaptionsMonitor.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "App/PanelManager.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ControlRoomText.h"
#include "Stage/StageWiring.h"
#include "Translate/LanguageWiring.h"
#include "UI/Style/StatusViews.h"
#include "Stage/StageController.h"
#include "UI/Main/GoLiveBar.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

namespace {

QString mutedMessage(bool transcribing) {
  return transcribing ? QStringLiteral("Listening. Captions appear as you speak.")
                      : chordIn("Mic paused. Resume it with {} or Resume mic above.", "\u2303\u2325\u2318M");
}

constexpr double kTagWidth = 30;
constexpr int kRowSpacing = 6;
// The body's one height, in lines of the newest row's text: a row each for the lines shown and
// room for some of them to wrap.
constexpr int kBodyLines = 7;

// The type of a caption row in each style: the newest line larger where the style says so.
void setRowType(CaptionRow::Look& l, style::AppStyleID id, bool newest) {
  // Sets only what the style changes; otherwise the caller's size, weight and design stay. In the
  // default case the size is therefore the caller's body size plus 2.
  switch (id) {
    case style::AppStyleID::aurora:
      l.size = 14.5;
      break;
    case style::AppStyleID::signal:
      l.size = newest ? 17 : 15;
      l.weight = newest ? FontWeight::medium : FontWeight::regular;
      break;
    case style::AppStyleID::editorial:
      l.design = FontDesign::serif;
      l.size = newest ? 18 : 15;
      break;
    default:
      l.weight = FontWeight::medium;
      break;
  }
}

}  // namespace

CaptionRow::CaptionRow(QWidget* parent) : StyledWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CaptionRow::setLook(const Look& look) {
  if (look == look_) return;
  // Compares with the old look, and the old height is measured before look_ is replaced, because
  // heightForWidth() reads look_. A height of -1 means there was nothing to compare: no layout
  // change, or no width yet, and in the second case a changed text asks for a new layout outright.
  const bool relayout = look.text != look_.text || look.size != look_.size || look.kind != look_.kind;
  // A partial that still fits the row's lines repaints the row alone; only a change of height
  // lays the page out again.
  const int before = relayout && width() > 0 ? heightForWidth(width()) : -1;
  look_ = look;
  if (relayout && (before < 0 || heightForWidth(width()) != before)) updateGeometry();
  update();
}

double CaptionRow::textLeft() const {
  switch (look_.kind) {
    case Look::Kind::aurora: return kTagWidth + 10;
    case Look::Kind::translation: return 36 + 8;
    case Look::Kind::plain: return 0;
  }
  return 0;
}

namespace {
QFont rowFont(const CaptionRow::Look& l) {
  FontSpec f = FontSpec::system(l.size, l.weight, l.design);
  return style::toQFont(f);
}

// The marker adds two characters after the text, a space and a block, and paintEvent() colours
// everything past the text's own length.
QString shownText(const CaptionRow::Look& l) {
  return l.mark ? l.text + QString::fromUtf8(" \u258D") : l.text;
}
}  // namespace

int CaptionRow::heightForWidth(int w) const {
  const QFont f = rowFont(look_);
  QFontMetricsF fm(f);
  // This kind is painted on one elided line, so its height does not depend on the width; the first
  // one gets 6 more above it to set it off from the captions.
  if (look_.kind == Look::Kind::translation) return int(std::ceil(fm.height())) + (look_.firstTarget ? 6 : 0);
  QTextLayout layout(shownText(look_), f);
  layout.beginLayout();
  double y = 0;
  const double spacing = look_.kind == Look::Kind::aurora ? (AppStyle::isTightSafe(look_.text.toStdString()) ? 2 : 4) : 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, w - textLeft()));
    // The spacing is added after the last line too: two lines of 20 with a spacing of 4 give 48.
    // paintEvent() adds up the same way, so a row given this height needs no shift.
    y += line.height() + spacing;
  }
  layout.endLayout();
  // The lower bound keeps a row with empty text one line tall.
  return int(std::ceil(std::max(y, fm.height())));
}

// Assumes a width of 300 points, as the height depends on a width that is not known here.
QSize CaptionRow::sizeHint() const { return QSize(300, heightForWidth(300)); }

void CaptionRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(look_.opacity);
  const StyleEnv e = env();
  const QFont f = rowFont(look_);
  QFontMetricsF fm(f);
  double top = 0;
  if (look_.kind == Look::Kind::translation) {
    top = look_.firstTarget ? 6 : 0;
    // The language code chip, then the translation on one line, its head cut so the newest words stay.
    QFont cf = style::toQFont(FontSpec::system(10, FontWeight::semibold, FontDesign::monospaced));
    p.setFont(cf);
    const QColor chip = look_.firstTarget ? e.color(e.appStyle->live) : e.color(e.appStyle->inkSecondary);
    p.setPen(chip);
    p.drawText(QRectF(0, top, 36, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, style::LangCode::labelFor(look_.code));
    p.setFont(f);
    p.setPen(look_.color);
    const double w = width() - textLeft();
    p.drawText(QRectF(textLeft(), top, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(look_.text, Qt::ElideLeft, w));
    return;
  }
  // The tag is painted before the painter is shifted for an overfull row, so it stays at the top
  // while the older text moves out of sight.
  if (look_.kind == Look::Kind::aurora) {
    // The language tag: a glowing hue bar and the code.
    const QColor hue = style::toQColor(AppStyle::hue(look_.code.toStdString()));
    p.fillRect(QRectF(0, 2, 2, fm.height() - 4), hue);
    QFont tf = style::toQFont(FontSpec::system(9.5, FontWeight::semibold, FontDesign::monospaced));
    p.setFont(tf);
    p.setPen(hue);
    p.drawText(QRectF(8, 0, kTagWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               look_.code.left(2).toUpper());
  }
  QString text = shownText(look_);
  QTextLayout layout(text, f);
  QList<QTextLayout::FormatRange> formats;
  if (look_.kind == Look::Kind::aurora && look_.current) {
    const auto [head, tail] = AppStyle::splitTail(look_.text.toStdString());
    // Counted on the converted QString because formats use UTF-16 units, not UTF-8 bytes: a head
    // of "é" is 2 bytes but 1 unit.
    const int start = QString::fromStdString(head).size();
    QTextCharFormat tint;
    tint.setForeground(style::toQColor(AppStyle::hue(look_.code.toStdString()).mixed(style::Rgba{1, 1, 1, 1}, 0.3)));
    formats.push_back({start, int(text.size()) - start, tint});
  } else if (look_.mark) {
    QTextCharFormat mark;
    mark.setForeground(e.color(e.appStyle->live));
    formats.push_back({int(look_.text.size()), int(text.size() - look_.text.size()), mark});
  }
  layout.setFormats(formats);
  const double spacing = look_.kind == Look::Kind::aurora ? (AppStyle::isTightSafe(look_.text.toStdString()) ? 2 : 4) : 0;
  layout.beginLayout();
  double y = top;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, width() - textLeft()));
    line.setPosition(QPointF(0, y));
    y += line.height() + spacing;
  }
  layout.endLayout();
  // A row taller than the room the card has left shows its last lines: the newest words stay.
  p.translate(0, -std::max(0.0, y - height()));
  if (look_.kind == Look::Kind::aurora && look_.current && !look_.final) {
    // The volatile newest line glows softly in its language's colour.
    QColor glow = style::toQColor(AppStyle::hue(look_.code.toStdString()));
    glow.setAlphaF(0.14);
    QPen pen(glow, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      // Insetting by 3 and growing by 2 leaves the glow 1 short of the line above and below, so a
      // 20 high line gets an 18 high box. It reaches 3 past the text on each side and lies under
      // it, as the text is drawn last.
      const QRectF r(textLeft() + line.x(), line.y() + 3, line.naturalTextWidth(), line.height() - 6);
      p.setPen(Qt::NoPen);
      p.setBrush(glow);
      p.drawRoundedRect(r.adjusted(-3, -2, 3, 2), 6, 6);
    }
  }
  p.setPen(look_.color);
  layout.draw(&p, QPointF(textLeft(), 0));
}

CaptionsMonitor::CaptionsMonitor(QWidget* parent) : StyledBox(parent) {
  vbox()->setContentsMargins(0, 0, 0, 0);
  binding_ = new ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        // A partial changes only the rows.
        cs.push_back(connect(&m, &AppModel::linesChanged, r, [this] { refreshRows(); }));
        cs.push_back(connect(&m, &AppModel::isTranscribingChanged, r, [this] { refreshRows(); }));
        cs.push_back(connect(&m, &AppModel::openPanelsChanged, r, [this] { refreshHeader(); }));
        cs.push_back(connect(&m, &AppModel::configChanged, r, [this] {
          refreshHeader();
          refreshRows();
          refreshNotRunning();
        }));
        // A language's translation that stopped or came back changes no setting.
        cs.push_back(connect(&m.languages(), &LanguageWiring::routesChanged, r, [this] { refreshNotRunning(); }));
        // The program's captions flip by the toggle, a desk key or a cue rule; the frame follows each.
        cs.push_back(connect(&m, &AppModel::stageRunningChanged, r, [this] { refreshHeader(); }));
        if (StageController* c = desk::stageController(m)) {
          for (auto sig : {&StageController::runningChanged, &StageController::programVisibilityChanged,
                           &StageController::frameChanged})
            cs.push_back(connect(c, sig, r, [this] { refreshHeader(); }));
        }
        return cs;
      },
      [this] {
        refreshHeader();
        refreshRows();
        refreshNotRunning();
      });
  restyle();
}

void CaptionsMonitor::restyle() {
  if (!built_ || *built_ != st().id) {
    built_ = st().id;
    rebuild();
    refreshHeader();
  }
  refreshRows();
}

void CaptionsMonitor::rebuild() {
  if (card_) {
    layout()->removeWidget(card_);
    delete card_;
  }
  // The rows, note, toggle and warning sat inside the deleted card, so the pointers to them are
  // dropped or replaced here. Clearing emptyFor_ makes refreshRows() create the note again even
  // when its wording has not changed.
  rows_.clear();
  empty_ = nullptr;
  emptyFor_.clear();
  body_ = new style::StyledBox;
  body_->vbox(kRowSpacing)->addStretch(1);  // rows pinned to the top
  // One height whatever the captions say: the page below never moves as lines wrap, come and go.
  // Rows that do not fit are left out, the oldest first.
  CaptionRow::Look newest;
  newest.size = st().bodySize + 2;
  setRowType(newest, st().id, true);
  const double line = QFontMetricsF(rowFont(newest)).height();
  // Seven lines and three gaps of 6: a 20 high line gives 158. The floor of 90 applies when the
  // line height is about 10 or less.
  body_->setFixedHeight(std::max(90, int(std::ceil(kBodyLines * line + 3 * kRowSpacing))));
  body_->installEventFilter(this);
  toggle_ = new style::PillButton("Show window", style::PillButton::Kind::ghost, false);
  connect(toggle_, &style::StyledButton::clicked, this, [this] {
    AppModel* m = binding_->model();
    if (!m) return;
    // While the stage runs this switches the program's captions element, else the floating window.
    if (m->stageRunning()) {
      m->stageWiring().toggleCaptions();
    } else if (PanelManager* panels = m->panelWiring().panels()) {
      panels->toggle(namedPanel("captions"));
    }
    refreshHeader();
  });
  // Under the captions, outside their one height: a language whose translation is being started again.
  auto* content = new style::StyledBox;
  auto* v = content->vbox(int(st().gap / 2));
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(body_);
  notRunning_ = new style::StatusLine({}, style::StatusLine::Tone::warn);
  notRunning_->setObjectName("notRunningNote");
  notRunning_->setVisible(false);
  v->addWidget(notRunning_);
  card_ = new style::StyledCard("Captions", QStringLiteral("captions.bubble"), sub_, content, toggle_);
  layout()->addWidget(card_);
  refreshNotRunning();
}

void CaptionsMonitor::refreshNotRunning() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!notRunning_) return;
  const QString text = m ? QString::fromStdString(m->languages().notRunningWarning()) : QString();
  if (text != notRunning_->text()) notRunning_->setText(text);
  notRunning_->setVisible(!text.isEmpty());
}

QString CaptionsMonitor::notRunningText() const {
  // isHidden() reports the widget's own setting, so the text is returned even while the window
  // around the card is not showing.
  return notRunning_ && !notRunning_->isHidden() ? notRunning_->text() : QString();
}

void CaptionsMonitor::refreshHeader() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m || !card_) return;
  const Config& c = m->config();
  const QString sub =
      QString::fromStdString(captionSub(c.captionMode, captionCode(c.captionLang, c.presenterLocale), st().id));
  // The card takes its subtitle when constructed, so a new one means a new card, and the fresh
  // body has to be filled again. This comes before the toggle's text is set, since rebuild() also
  // replaces the toggle.
  if (sub != sub_) {
    sub_ = sub;
    rebuild();
    refreshRows();
  }
  if (m->stageRunning()) {
    StageControl* stage = m->stage();
    toggle_->setText(stage && stage->isOnProgram(StageElement::captions) ? "Hide on program" : "Show on program");
  } else {
    toggle_->setText(m->panelWiring().openPanels().count("captions") ? "Hide window" : "Show window");
  }
}

void CaptionsMonitor::refreshRows() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m || !body_) return;
  const AppStyle& s = st();
  const Config& c = m->config();
  const auto& lines = m->lines();
  const std::string code = captionCode(c.captionLang, c.presenterLocale);
  auto* box = static_cast<QVBoxLayout*>(body_->layout());
  // The empty note, only without lines.
  const QString note = lines.empty() ? mutedMessage(m->isTranscribing()) : QString();
  // Compared with the wording last shown, so repeated refreshes leave the note alone; it is
  // replaced when transcribing starts or stops and removed when the first line arrives.
  if (note != emptyFor_) {
    if (empty_) {
      box->removeWidget(empty_);
      delete empty_;
      empty_ = nullptr;
    }
    if (!note.isEmpty()) {
      empty_ = new style::EmptyNote("waveform", note);
      box->insertWidget(0, empty_);
    }
    emptyFor_ = note;
  }
  // Only the newest line's translations are shown. Whether there are some is passed on to
  // shownLineCount(), so the number of caption lines can depend on it.
  const auto trans = translationRows(s.id, lines.empty() ? nullptr : &lines.back().translations, c.targetLangs, code);
  const std::size_t n = std::min(lines.size(), shownLineCount(s.id, !trans.empty()));
  std::vector<CaptionRow::Look> looks;
  const StyleEnv e = env();
  for (std::size_t i = 0; i < n; ++i) {
    // Walks the last n lines from oldest to newest: of 10 lines with n = 3 these are 7, 8 and 9,
    // and i = 2 is the newest.
    const TranscriptLine& line = lines[lines.size() - n + i];
    const bool newest = i + 1 == n;
    CaptionRow::Look l;
    l.text = QString::fromStdString(m->captionText(line));
    l.final = line.final;
    l.current = newest;
    l.size = s.bodySize + 2;
    setRowType(l, s.id, newest);
    switch (s.id) {
      case AppStyleID::aurora:
        l.kind = CaptionRow::Look::Kind::aurora;
        l.code = QString::fromStdString(code);
        l.color = e.color(newest ? s.ink : s.inkSecondary);
        break;
      case AppStyleID::signal:
        l.color = e.color(newest ? s.ink : s.inkTertiary);
        l.mark = newest && !line.final;
        break;
      default:
        l.color = e.color(line.final ? s.ink : s.inkSecondary);
        // The position from the top sets the opacity: 0.55, 0.70, 0.85, then 1 from the fourth row
        // on.
        l.opacity = std::min(1.0, 0.55 + 0.15 * double(i));
        break;
    }
    looks.push_back(l);
  }
  // Translations belong to the newest line, so they count as volatile while it is still a partial;
  // in aurora they glow until it is final.
  const bool newestFinal = lines.empty() || lines.back().final;
  for (std::size_t i = 0; i < trans.size(); ++i) {
    CaptionRow::Look l;
    l.code = QString::fromStdString(trans[i].first);
    l.text = QString::fromStdString(trans[i].second);
    l.current = true;
    l.final = newestFinal;
    if (s.id == AppStyleID::aurora) {
      l.kind = CaptionRow::Look::Kind::aurora;
      l.size = 14.5;
      l.color = e.color(s.ink);
    } else {
      l.kind = CaptionRow::Look::Kind::translation;
      l.firstTarget = i == 0;
      l.size = 13;
      l.color = e.color(s.ink);
    }
    looks.push_back(l);
  }
  // Rows are reused in place; only their number changes the layout.
  while (rows_.size() > looks.size()) {
    box->removeWidget(rows_.back());
    delete rows_.back();
    rows_.pop_back();
  }
  while (rows_.size() < looks.size()) {
    auto* row = new CaptionRow;
    // The last item of the box is the stretch, so inserting at count minus 1 puts the row below
    // the others and above the stretch.
    box->insertWidget(box->count() - 1, row);
    rows_.push_back(row);
  }
  for (std::size_t i = 0; i < looks.size(); ++i) rows_[i]->setLook(looks[i]);
  // fitRows() splits rows_ at this index into caption lines and translations, so it has to be set
  // before that call.
  captionRows_ = n;
  fitRows();
}

void CaptionsMonitor::fitRows() {
  if (!body_) return;
  const QRect area = body_->contentsRect();
  if (area.width() <= 0 || rows_.empty()) return;
  // The newest line first, then its translations, then the older lines from the newest up.
  std::vector<CaptionRow*> order;
  if (captionRows_ > 0) order.push_back(rows_[captionRows_ - 1]);
  for (std::size_t i = captionRows_; i < rows_.size(); ++i) order.push_back(rows_[i]);
  // With 3 caption rows and 2 translations the order is 2, 3, 4, 1, 0. With no caption rows or
  // just one, this loop adds nothing.
  for (std::size_t i = captionRows_; i-- > 1;) order.push_back(rows_[i - 1]);
  int room = area.height();
  bool full = false;
  for (CaptionRow* row : order) {
    const int h = row->heightForWidth(area.width());
    // The first always shows, its newest words kept when it alone is taller than the body.
    const bool shown = !full && (row == order.front() || h <= room);
    // Once a row is left out the later ones are too, even if a short one would still fit, so no
    // older line shows without the newer ones.
    full = !shown;
    if (row->isHidden() == shown) row->setVisible(shown);
    // Starting from 158, a first row of 60 leaves 92. A first row taller than the body makes this
    // negative, which hides the rest.
    room -= h + kRowSpacing;
  }
}

// Refits the rows without making new ones. The body's height is fixed, so changing which rows show
// does not alter it and set off another round.
bool CaptionsMonitor::eventFilter(QObject* watched, QEvent* event) {
  // A new width wraps the rows anew.
  if (watched == body_ && event->type() == QEvent::Resize) fitRows();
  return StyledBox::eventFilter(watched, event);
}

QString CaptionsMonitor::emptyText() const { return empty_ ? empty_->textView()->text() : QString(); }

// Rows hidden for lack of room are included, caption lines first and translations after them.
std::vector<const CaptionRow*> CaptionsMonitor::rows() const { return {rows_.begin(), rows_.end()}; }

}  // namespace qv::control
