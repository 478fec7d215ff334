#include "QA/QAConsole.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include "App/AppModel.h"
#include "QA/QnaWiring.h"
#include "QA/QAConsoleKit.h"
#include "QA/QAShortcuts.h"
#include "QA/QnaModel.h"
#include "UI/App/FocusedKeys.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/Page.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

bool QASpeakerView::rendering = false;

const char* const kShortcutHint =
    "Click a question, then  N next \u00B7 P pin \u00B7 A answered \u00B7 H hide \u00B7 M merge \u00B7 T thread \u00B7 "
    "\u2191\u2193";

std::string QASpeakerView::titleFor(std::size_t shown, std::size_t waiting) {
  std::string t = "Q&A \u00B7 " + std::to_string(shown);
  if (waiting > 0) t += " \u00B7 " + std::to_string(waiting) + " waiting";
  return t;
}

// ---- console -----------------------------------------------------------------------------------

TopClip::TopClip(QWidget* child) : child_(child) {
  child->setParent(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void TopClip::place() {
  if (!child_) return;
  const int h = child_->hasHeightForWidth() ? child_->heightForWidth(width()) : child_->sizeHint().height();
  child_->setGeometry(0, 0, width(), std::max(h, child_->sizeHint().height()));
}

bool TopClip::event(QEvent* e) {
  if (e->type() == QEvent::LayoutRequest) place();
  return StyledBox::event(e);
}

void TopClip::resizeEvent(QResizeEvent* e) {
  StyledBox::resizeEvent(e);
  place();
}

QASpeakerView::QASpeakerView(QWidget* parent) : ModelView(parent) {
  setFollowsClock(true);
  auto* content = new style::StyledBox();
  auto* col = columnLayout(10, content);
  col->setContentsMargins(16, 16, 16, 16);
  segment_ = new SegmentBar();
  col->addWidget(segment_);
  sections_ = new ConsoleSections();
  if (rendering) {
    // Drawn in one piece: the column keeps its full height from the top (what does not fit is
    // cut at the bottom) rather than squeezing its rows.
    auto* clip = new TopClip(sections_);
    col->addWidget(clip, 1);
  } else {
    // A bar where the sections are taller than the console, so every one can be reached.
    scroll_ = style::bareScrollArea();
    scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    scroll_->setWidget(sections_);
    col->addWidget(scroll_, 1);
  }
  // One line, set smaller in a narrow console; in the narrowest, two lines rather than a cut legend.
  auto* hint = new PanelText(kShortcutHint, 10.5, FontWeight::semibold, true);
  hint->setShrinkToFit(0.7);
  col->addWidget(hint);

  auto [tools, tl] = holder<QHBoxLayout>(6);
  QPointer<QASpeakerView> self(this);
  moderation_ = new ToolButton("checkmark.shield", std::nullopt, {}, [self] {
    if (self && self->model()) self->model()->qnaWiring().setModeration(!self->model()->config().qaModeration);
  });
  smaller_ = new ToolButton("textformat.size.smaller", std::nullopt, "Smaller", [self] {
    if (self && self->model())
      self->model()->updateConfig([](Config& c) { c.qaFontSize = std::max(c.qaFontSize - 2, 12.0); });
  });
  larger_ = new ToolButton("textformat.size.larger", std::nullopt, "Larger", [self] {
    if (self && self->model())
      self->model()->updateConfig([](Config& c) { c.qaFontSize = std::min(c.qaFontSize + 2, 40.0); });
  });
  tl->addWidget(moderation_);
  tl->addWidget(smaller_);
  tl->addWidget(larger_);
  chrome_ = new panels::PanelChrome(qs(titleFor(0, 0)), tools, content, this);
  auto* outer = columnLayout(0, this);
  outer->addWidget(chrome_);
  glow_ = new QAGlow(this);
  glow_->raise();
}

void QASpeakerView::rebuild() {
  AppModel* m = model();
  if (!m) return;
  chrome_->setTitle(qs(titleFor(m->sortedQuestions().size(), m->qna().moderationCount())));
  const bool on = m->config().qaModeration;
  moderation_->setIcon(on ? "checkmark.shield.fill" : "checkmark.shield");
  moderation_->setHelp(on ? "Approve first: on (click for instant)"
                          : "Approve first: off (click to hold questions and replies)");
  glow_->setState(m->questionAlertAt(), m->now());
}

void QASpeakerView::resizeEvent(QResizeEvent* e) {
  ModelView::resizeEvent(e);
  glow_->setGeometry(rect());
  glow_->raise();
}

void QASpeakerView::showEvent(QShowEvent* e) {
  ModelView::showEvent(e);
  installKeys();
}

void QASpeakerView::installKeys() {
  if (rendering) return;
  // One application-wide filter that acts only on key presses aimed at this console's window.
  if (!keyWindow_) qApp->installEventFilter(this);
  keyWindow_ = window();
  // The console's own keys, as its legend gives them, stay here while the stage runs; the other
  // stage keys (a clicker's Page Down, B for black) still reach the stage.
  ui::setKeptKeys(keyWindow_, QAShortcuts::keys());
}

bool QASpeakerView::eventFilter(QObject* o, QEvent* e) {
  auto* target = e->type() == QEvent::KeyPress && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
  if (target && keyWindow_ && target->window() == keyWindow_.data() && isVisible()) {
    auto* key = static_cast<QKeyEvent*>(e);
    QWidget* focus = QApplication::focusWidget();
    const bool typing = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                        qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
    const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!typing && !chord && model() && QAShortcuts::handle(*key, *model())) return true;
  }
  return ModelView::eventFilter(o, e);
}

}  // namespace qv::qa
