/*
 * Draws spoken captions in one of two ways and keeps them in step with the model. A change of
 * lines, transcription state or config runs refresh(), which restyles the tools and passes text to
 * the view of the current mode only. The tools never touch the views: they write the config, and
 * the display follows from its change signal. Both views lay their text out by hand and animate it
 * through a Motion, so a layout pass during a running motion must leave the animated value alone.
 */
#include "Captions/CaptionPanelView.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QMenu>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "App/AppModel.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Language/Lang.h"
#include "Translate/LanguageWiring.h"
#include "UI/PlainText.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelMotion.h"
#include "UI/Panels/PanelRules.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"

namespace qv::panels {

using style::FontWeight;

namespace {

}  // namespace

// ---- language button ------------------------------------------------------------------------

FlagMenuButton::FlagMenuButton(QWidget* parent) : StyledButton(parent) {
  setToolTip("Caption language");
  setFixedSize(26, 26);
  setCursor(Qt::PointingHandCursor);
}

void FlagMenuButton::setFlag(const QString& flag) {
  if (flag == flag_) return;
  flag_ = flag;
  update();
}

void FlagMenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(1, 1, 1, 0.14f));
  p.drawEllipse(QRectF(rect()));
  p.setFont(style::toQFont(style::FontSpec::system(13)));
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter, flag_);
}

// ---- live -----------------------------------------------------------------------------------

namespace {

// The lines of a caption text that fit a height whole (at least one).
int wholeLines(const PanelText* text, int height) {
  const TextLook look = text->look();
  // An outline adds its width above and below the text, which leaves less height for lines.
  const double pad = look.outlined ? 2 * look.outlineWidth : 0;
  const double line = QFontMetricsF(text->qfont()).lineSpacing();
  // The half pixel forgives fractional line spacing: at 40.1 a height of 120 gives 120.5 / 40.1 =
  // 3.004, so 3 lines, where 120 alone would give 2. A spacing of zero or less yields 1 instead of
  // a division by zero.
  return line > 0 ? std::max(1, int(std::floor((height - pad + 0.5) / line))) : 1;
}

}  // namespace

LiveCaptions::LiveCaptions(QWidget* parent) : StyledWidget(parent) {
  // Must equal the initial builtSize_, from which fit() tells whether the text view has to be
  // rebuilt.
  text_ = make(34);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(10, 10);
  // A new spoken line fades in over the old one, easing out over 0.18 s.
  motion_ = new Motion(this, Motion::Curve::easeOut(0.18), [this](double p) { frame(p); });
}

PanelText* LiveCaptions::make(double size) {
  auto* t = new PanelText({}, size, FontWeight::bold, false, Qt::AlignHCenter, false, this);
  // Needed because a child created after its parent is visible stays hidden until shown.
  t->show();
  return t;
}

void LiveCaptions::set(const QString& newest, const QString& spoken, bool final, double size) {
  // The first call never fades, as there is no earlier caption. Later the spoken text decides, not
  // the shown one, so a partial line that gains a word fades too, while an arriving translation
  // does not.
  const bool changed = started_ && spoken != spoken_;
  started_ = true;
  spoken_ = spoken;
  newest_ = newest;
  size_ = rules::captionSize(size);
  const double opacity = final ? 1 : 0.92;
  if (changed) {
    // What shows now fades out from where it is.
    delete outgoing_;
    // Built at builtSize_, not size_: the old text keeps the size it was drawn in even when this
    // call also brings a new one.
    outgoing_ = make(builtSize_);
    outgoing_->setMaxLines(wholeLines(outgoing_, height()));
    outgoing_->setText(text_->text());
    outgoing_->setGeometry(text_->geometry());
    // Starts from the drawn opacity, so a change in mid-fade does not make the old text jump to
    // full strength first.
    outgoingOpacity_ = drawn_;
    outgoing_->setOpacity(outgoingOpacity_);
    outgoing_->show();
    opacity_ = opacity;
    // Only after the copy above, since fit() overwrites text_ and may delete it.
    fit();
    motion_->start();
    return;
  }
  opacity_ = opacity;
  fit();
  // A running fade picks up the new opacity_ at its next frame; without one it is applied here at
  // once.
  if (!motion_->running()) frame(1);
}

QString LiveCaptions::shownText() const { return text_->text(); }
QString LiveCaptions::outgoingText() const {
  return outgoing_ && outgoing_->isVisible() ? outgoing_->text() : QString();
}

void LiveCaptions::resizeEvent(QResizeEvent*) { fit(); }

void LiveCaptions::frame(double p) {
  // The new text fades toward its own opacity while the old fades from where it stood: with
  // opacity_ 0.92, outgoingOpacity_ 1 and p 0.25 they are drawn at 0.23 and 0.75.
  drawn_ = opacity_ * std::clamp(p, 0.0, 1.0);
  text_->setOpacity(drawn_);
  if (outgoing_) {
    outgoing_->setOpacity(outgoingOpacity_ * (1 - std::clamp(p, 0.0, 1.0)));
    // Hidden, not deleted: outgoingText() then reads empty, and the next change frees the view.
    if (p >= 1) outgoing_->hide();
  }
}

void LiveCaptions::fit() {
  const rules::CaptionBudget budget = rules::captionBudget(width(), height(), size_);
  // The panel text carries its own size, so a new size is a new text view.
  if (builtSize_ != size_) {
    builtSize_ = size_;
    delete text_;
    text_ = make(size_);
    text_->setOpacity(drawn_);
  }
  text_->setText(qs(rules::fitLiveCaption(newest_.toStdString(), budget)));
  // Only whole lines, as many as the area holds (at least one): a text the estimate let run
  // longer is cut at its last whole line, never through the letters of a line.
  text_->setMaxLines(wholeLines(text_, height()));
  // Centred in the whole area.
  const int h = std::min(height(), text_->heightForWidth(width()));
  // h never exceeds the height, so the top is never negative: a height of 200 and a text of 80
  // give 60.
  text_->setGeometry(0, (height() - h) / 2, width(), h);
}

// ---- additive -------------------------------------------------------------------------------

AdditiveCaptions::AdditiveCaptions(QWidget* parent) : StyledWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(10, 10);
  // The top quarter fades out: clear at the top edge, opaque from a quarter of the height.
  auto* fade = new QGraphicsOpacityEffect(this);
  // Coordinates are fractions of the widget's bounds, so the fade follows every resize.
  QLinearGradient g(0, 0, 0, 1);
  g.setCoordinateMode(QGradient::ObjectBoundingMode);
  g.setColorAt(0, Qt::transparent);
  g.setColorAt(0.25, Qt::black);
  g.setColorAt(1, Qt::black);
  fade->setOpacityMask(QBrush(g));
  // The effect's default opacity is 0.7, which would dim the whole text.
  fade->setOpacity(1);
  // Set on this widget rather than on the text, so the mask stands still while the paragraph moves
  // beneath it.
  setGraphicsEffect(fade);
  // The paragraph rises to its new place as it grows, easing out over 0.18 s.
  motion_ = new Motion(this, Motion::Curve::easeOut(0.18), [this](double p) {
    if (!text_) return;
    // target_ is read at each frame, so a resize during the rise changes where it ends. From 100
    // to 60, p 0.5 draws the top at 80.
    text_->move(0, int(std::lround(from_ + (target_ - from_) * p)));
  });
}

void AdditiveCaptions::set(const QString& paragraph, std::size_t length, double size) {
  const double s = rules::captionSize(size);
  // Read before the text view may be replaced, because a new one starts at 0 and the rise would
  // begin from the wrong place.
  const int top = textTop();
  // False on the first call, which puts the paragraph straight at its place. A shorter length
  // counts as well as a longer one.
  const bool grew = text_ && length != length_;
  if (!text_ || s != size_) {
    delete text_;
    size_ = s;
    text_ = new PanelText({}, size_, FontWeight::semibold, false, Qt::AlignLeft, false, this);
    text_->show();
  }
  length_ = length;
  text_->setText(paragraph);
  place();
  if (grew) {
    // place() has worked out the new target_ and may already have moved the text there; it goes
    // back to its old top so that the motion covers the distance.
    from_ = top;
    text_->move(0, from_);
    motion_->start();
  }
}

QString AdditiveCaptions::shownText() const { return text_ ? text_->text() : QString(); }
int AdditiveCaptions::textTop() const { return text_ ? text_->y() : 0; }

void AdditiveCaptions::resizeEvent(QResizeEvent*) { place(); }

void AdditiveCaptions::place() {
  // A resize can arrive before the first set() has made a text.
  if (!text_) return;
  // Full natural height at the bottom; a taller paragraph rises past the top and is clipped.
  const int h = text_->text().isEmpty() ? 0 : text_->heightForWidth(width());
  // Negative when the paragraph is taller than the area: a height of 200 and a text of 320 give
  // -120, so the newest lines stay in view.
  target_ = height() - h;
  // During a rise only the size changes here; the motion goes on from the current top to the new
  // target_.
  const int y = motion_->running() ? text_->y() : target_;
  text_->setGeometry(0, y, width(), h);
}

// ---- panel ----------------------------------------------------------------------------------

CaptionPanelView::CaptionPanelView(QWidget* parent) : StyledBox(parent) {
  auto* tools = new style::StyledBox;
  auto* th = tools->hbox(6);
  // The tools' handlers read binding_, which is assigned at the end of this constructor, so they
  // must not run before a click.
  mode_ = new ToolButton("text.line.last.and.arrowtriangle.forward", QStringLiteral("Live"), "Live \u2194 Additive", [this] {
    if (AppModel* m = binding_->model()) {
      m->updateConfig([](Config& c) {
        c.captionMode = c.captionMode == CaptionMode::live ? CaptionMode::additive : CaptionMode::live;
      });
    }
  });
  lang_ = new FlagMenuButton;
  connect(lang_, &style::StyledButton::clicked, this, [this] { openMenu(); });
  smaller_ = new ToolButton("textformat.size.smaller", std::nullopt, "Smaller", [this] {
    if (AppModel* m = binding_->model())
      m->updateConfig([](Config& c) { c.captionFontSize = rules::smallerCaption(c.captionFontSize); });
  });
  larger_ = new ToolButton("textformat.size.larger", std::nullopt, "Larger", [this] {
    if (AppModel* m = binding_->model())
      m->updateConfig([](Config& c) { c.captionFontSize = rules::largerCaption(c.captionFontSize); });
  });
  for (QWidget* w : std::initializer_list<QWidget*>{mode_, lang_, smaller_, larger_}) th->addWidget(w);

  auto* content = new style::StyledBox;
  auto* col = content->vbox(0);
  col->setContentsMargins(26, 18, 26, 18);
  live_ = new LiveCaptions;
  additive_ = new AdditiveCaptions;
  // Both views sit in the column with equal stretch; refresh() hides one, and the other takes the
  // full height.
  col->addWidget(live_, 1);
  col->addWidget(additive_, 1);
  chrome_ = new PanelChrome("Captions (paused)", tools, content);
  vbox()->addWidget(chrome_);

  // Created after the widgets, since refresh() writes to them.
  binding_ = new control::ModelBinding(
      this, {&AppModel::linesChanged, &AppModel::isTranscribingChanged, &AppModel::configChanged}, [this] { refresh(); });
}

std::vector<std::pair<QString, std::string>> CaptionPanelView::languageItems() const {
  std::vector<std::pair<QString, std::string>> items;
  AppModel* m = binding_->model();
  if (!m) return items;
  const std::string presenter = Lang::fromSpeechLocale(m->config().presenterLocale);
  // The empty code stands for the spoken language; refresh() reads an empty captionLang the same
  // way.
  items.emplace_back(qs(Lang::flag(presenter) + "  Original"), std::string());
  for (const std::string& code : m->config().targetLangs) {
    QString text = qs(Lang::flag(code) + "  " + Lang::displayName(code));
    // Picked, the captions stay in the spoken language: the menu says so, as the talk page does.
    if (!m->languages().untranslatedReason(code).empty()) text += QString(" \u00B7 ") + style::kUntranslatedMark;
    items.emplace_back(text, code);
  }
  return items;
}

QString CaptionPanelView::untranslatedReason(const std::string& code) const {
  AppModel* m = binding_->model();
  return m && !code.empty() ? qs(m->languages().untranslatedReason(code)) : QString();
}

void CaptionPanelView::chooseLanguage(const std::string& code) {
  if (AppModel* m = binding_->model()) m->updateConfig([&](Config& c) { c.captionLang = code; });
}

void CaptionPanelView::openMenu() {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setToolTipsVisible(true);
  for (const auto& [text, code] : languageItems()) {
    // The code is copied into the handler: popup() returns at once, and the list from
    // languageItems() is gone by the time an item is picked.
    QAction* item = menu->addAction(text, this, [this, code = code] { chooseLanguage(code); });
    if (const QString why = untranslatedReason(code); !why.isEmpty()) item->setToolTip(plainToolTip(why));
  }
  menu->popup(lang_->mapToGlobal(QPoint(0, lang_->height())));
}

void CaptionPanelView::refresh() {
  AppModel* m = binding_->model();
  if (!m) return;
  const Config& c = m->config();
  chrome_->setTitle(m->isTranscribing() ? QStringLiteral("\u25CF Live captions") : QStringLiteral("Captions (paused)"));
  const bool live = c.captionMode == CaptionMode::live;
  mode_->setIcon(live ? "text.line.last.and.arrowtriangle.forward" : "text.append");
  mode_->setLabel(live ? QStringLiteral("Live") : QStringLiteral("Additive"));
  const std::string presenter = Lang::fromSpeechLocale(c.presenterLocale);
  lang_->setFlag(qs(Lang::flag(c.captionLang.empty() ? presenter : c.captionLang)));
  live_->setVisible(live);
  additive_->setVisible(!live);
  const auto& lines = m->lines();
  if (live) {
    if (lines.empty()) {
      // An empty spoken text differs from the last line's, so clearing the lines fades the old
      // caption out.
      live_->set({}, {}, true, c.captionFontSize);
    } else {
      live_->set(qs(m->captionText(lines.back())), qs(lines.back().text), lines.back().final, c.captionFontSize);
    }
  } else {
    std::vector<std::pair<std::string, bool>> texts;
    // At most the newest 30 lines: with 45, it starts at index 15.
    const std::size_t from = lines.size() > 30 ? lines.size() - 30 : 0;
    for (std::size_t i = from; i < lines.size(); ++i) texts.emplace_back(m->captionText(lines[i]), lines[i].final);
    // What the paragraph grows by: the characters of its settled and live parts.
    std::size_t length = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // An unfinished line counts only when it is the last: a settled line of 10 characters and a
      // live one of 4 make 14. The length is taken from the shown text, so a translation of
      // another length also moves the paragraph.
      if (texts[i].second || i + 1 == texts.size()) length += std::size_t(qs(texts[i].first).length());
    }
    additive_->set(qs(rules::additiveParagraph(texts)), length, c.captionFontSize);
  }
}

}  // namespace qv::panels
