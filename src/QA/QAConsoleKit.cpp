/*
 * Supplies the colours, buttons and question box that the console's sections share. Colours are
 * functions of the style environment, so each call works out the colour for the environment it is
 * given instead of fixing it when the widget is built.
 */
#include "QA/QAConsoleKit.h"

#include <QMouseEvent>

#include "App/AppModel.h"
#include "QA/QnaModel.h"
#include "QA/QnaWiring.h"
#include "Shared/PresenterMessage.h"
#include "UI/Panels/ToolButton.h"
#include "UI/PlainText.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// The factor scales the accent's own opacity rather than replacing it: an accent at 0.5 with a
// factor of 0.12 gives 0.06.
ColorFn aqua(double a) {
  return [a](const StyleEnv& e) {
    QColor c = QaColors::of(e).aqua;
    c.setAlphaF(float(c.alphaF() * a));
    return c;
  };
}
ColorFn coral(double a) {
  return [a](const StyleEnv& e) {
    QColor c = QaColors::of(e).coral;
    c.setAlphaF(float(c.alphaF() * a));
    return c;
  };
}
ColorFn fixed(QColor c) {
  return [c](const StyleEnv&) { return c; };
}
// Here alpha replaces the ink's opacity. The function keeps the bare pointer, so the widget must
// outlive it; a card that passes itself meets this.
ColorFn inkTint(const QWidget* w, float alpha) {
  return [w, alpha](const StyleEnv&) {
    QColor c = primaryInk(w);
    c.setAlphaF(alpha);
    return c;
  };
}

void sendModerate(AppModel& model, const std::string& id, std::optional<bool> answered, std::optional<bool> pinned,
                  std::optional<bool> hidden) {
  model.qnaWiring().moderate(id, answered, pinned, hidden);
}

PillButton* pill(const QString& text, PillButton::Kind kind, std::function<void()> action,
                 const QString& help) {
  auto* b = new PillButton(text, kind, false);
  if (!help.isEmpty()) setPlainToolTip(b, help);
  // The button is also the connection's context, so the connection ends with it. An empty action
  // is allowed and does nothing.
  QObject::connect(b, &style::StyledButton::clicked, b, [action] {
    if (action) action();
  });
  return b;
}

QuestionBox::QuestionBox(AppModel& model, std::string id) : model_(&model), id_(std::move(id)) {}

void QuestionBox::mousePressEvent(QMouseEvent* e) {
  // A left press that selects is not handed to the base class and stays accepted, so parent
  // widgets do not get it.
  if (e->button() != Qt::LeftButton || !model_) return TintBox::mousePressEvent(e);
  model_->qna().setSelectedId(id_);
}

ColorFn secondaryFn() {
  return [](const StyleEnv& e) {
    return panels::panelTextLook(12, FontWeight::regular, true, false, e.panelSkin, PanelStyle::glass, e.scheme).color;
  };
}

}  // namespace qv::qa
