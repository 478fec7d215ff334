/*
 * Builds the section that offers groups of similar questions for merging. It makes one tinted card
 * per suggested group held by the Q&A model, listing the group's questions above two buttons that
 * hand the group's ids back to that model, to merge or to dismiss. The widgets show the state at
 * the time of the call, so a later change appears only when the section is built again.
 */
#include <QAbstractSpinBox>

#include "App/AppModel.h"
#include "QA/QAConsole.h"
#include "QA/QAConsoleKit.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// ---- merge suggestions -------------------------------------------------------------------------

QWidget* mergeSection(AppModel& model) {
  const std::string lang = presenterLang(model);
  auto [content, cl] = holder<QVBoxLayout>(8);
  QPointer<AppModel> m(&model);
  for (const std::vector<std::string>& group : model.qna().suggestions()) {
    auto* card = new TintBox();
    card->setLook(inkTint(card, 0.05f), nullptr, 12);
    auto* col = columnLayout(6, card);
    col->setContentsMargins(10, 10, 10, 10);
    int listed = 0;
    // Walks the model's questions rather than the group's ids, so the lines follow the order of
    // questions(), and an id with no question there gets no line.
    for (const QuestionFull& q : model.questions()) {
      if (std::find(group.begin(), group.end(), q.id) == group.end()) continue;
      ++listed;
      auto [line, ll] = holder<QHBoxLayout>(6);
      ll->setAlignment(Qt::AlignTop);
      auto* flag = new SymbolLabel({}, qs(Lang::flag(q.originalLang)), FontSpec::system(12), nullptr);
      ll->addWidget(flag, 0, Qt::AlignTop);
      auto* text = wrapText(qs(QnaModel::textIn(q, lang)), 13, FontWeight::semibold);
      text->setMaxLines(2);
      ll->addWidget(text, 1);
      ll->addSpacing(4);
      ll->addWidget(lineText(QString("\u2665 %1").arg(q.likes), 11, FontWeight::heavy, true), 0, Qt::AlignTop);
      col->addWidget(line);
    }
    auto [buttons, bl] = holder<QHBoxLayout>(8);
    bl->addStretch(1);
    // The number counts the lines listed above, so it is known only after the loop. The lambda
    // holds its own copy of the group, because the loop's reference is gone by the time of a
    // click.
    bl->addWidget(pill(QString("Merge %1").arg(listed), PillButton::Kind::primary, [m, group] {
                    if (m) m->qna().merge(group);
                  },
                       "Likes and threads combine; the copies leave the phones (M)"));
    bl->addWidget(pill("Not the same", PillButton::Kind::ghost, [m, group] {
      if (m) m->qna().dismiss(group);
    }));
    bl->addStretch(1);
    col->addWidget(buttons);
    cl->addWidget(card);
  }
  return sectionBox("Look like the same question", "arrow.triangle.merge", aqua(), content);
}

}  // namespace qv::qa
