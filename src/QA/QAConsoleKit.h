#pragma once

// The small pieces the console's sections draw with: the Q&A accent colours, pills, layout
// holders and the moderation message.

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "QA/QAViewKit.h"
#include "UI/Style/Buttons.h"

namespace qv::qa {

using ColorFn = std::function<QColor(const style::StyleEnv&)>;

ColorFn aqua(double a = 1);
ColorFn coral(double a = 1);
ColorFn fixed(QColor c);
// The panel look's primary ink of `w` at opacity `alpha`, for a tinted card behind text.
ColorFn inkTint(const QWidget* w, float alpha);

void sendModerate(AppModel& model, const std::string& id, std::optional<bool> answered, std::optional<bool> pinned,
                  std::optional<bool> hidden);

style::PillButton* pill(const QString& text, style::PillButton::Kind kind, std::function<void()> action,
                        const QString& help = {});

// A widget holding one layout.
template <class L>
std::pair<QWidget*, L*> holder(int spacing, QMargins margins = {}) {
  auto* w = new style::StyledBox();
  auto* l = new L(w);
  l->setContentsMargins(margins);
  l->setSpacing(spacing);
  return {w, l};
}

// Secondary color text of a symbol at a size: secondary ink of the widget it lands in.
ColorFn secondaryFn();

// A tinted box showing one question (a queue row, the next-question card): a press on it that no
// control takes selects the question, so the console's keys act on it (the press also gives the
// console the keyboard: the panel manager does that for any press in it).
class QuestionBox : public TintBox {
 public:
  QuestionBox(AppModel& model, std::string id);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QPointer<AppModel> model_;
  std::string id_;
};

}  // namespace qv::qa
