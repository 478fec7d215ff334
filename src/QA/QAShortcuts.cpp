/*
 * Turns one key press into a moderation, selection or thread change. handle first settles which
 * question is meant, then deals with the arrows, then with the letters. A key it knows counts as
 * used even when there is nothing to act on. A key added to handle must be added to keys() too, as
 * nothing links the two.
 */
#include "QA/QAShortcuts.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "App/AppModel.h"
#include "QA/QnaWiring.h"
#include "QA/QAConsole.h"
#include "QA/QAConsoleKit.h"
#include "QA/QnaModel.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// ---- keys --------------------------------------------------------------------------------------

const std::vector<int>& QAShortcuts::keys() {
  static const std::vector<int> used{Qt::Key_Up, Qt::Key_Down, Qt::Key_N, Qt::Key_P,
                                     Qt::Key_A,  Qt::Key_H,    Qt::Key_M, Qt::Key_T};
  return used;
}

bool QAShortcuts::handle(const QKeyEvent& event, AppModel& model) {
  const std::vector<QuestionFull> list = model.sortedQuestions();
  QnaModel& qna = model.qna();
  std::optional<QuestionFull> current;
  if (qna.selectedId()) {
    for (const QuestionFull& q : list)
      if (q.id == *qna.selectedId()) current = q;
  }
  // The selected question comes first, then the pinned one, then the top of the list. A selected
  // id no longer in the list falls through in the same way.
  if (!current) current = model.pinnedQuestion();
  if (!current && !list.empty()) current = list.front();

  if (event.key() == Qt::Key_Down || event.key() == Qt::Key_Up) {
    if (list.empty()) return true;
    int i = 0;
    for (std::size_t k = 0; k < list.size(); ++k)
      if (current && list[k].id == current->id) i = int(k);
    // The ends hold without wrapping: with three questions, Down at index 2 stays at 2.
    const int j = std::clamp(i + (event.key() == Qt::Key_Down ? 1 : -1), 0, int(list.size()) - 1);
    qna.setSelectedId(list[std::size_t(j)].id);
    return true;
  }
  QString text = event.text().toLower();
  // Some key events carry no text, so the letter is worked out from the key code.
  if (text.isEmpty() && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
    text = QString(QChar('a' + (event.key() - Qt::Key_A)));
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  QnaWiring& wiring = model.qnaWiring();
  if (c == 'n') {
    wiring.companionPinNextQuestion();
  } else if (c == 'p') {
    if (current) wiring.moderate(current->id, std::nullopt, !current->pinned, std::nullopt);
  } else if (c == 'a') {
    if (current) wiring.moderate(current->id, !current->answered, std::nullopt, std::nullopt);
  } else if (c == 'h') {
    // The selection moves on only once the hide is on its way.
    if (current && wiring.moderate(current->id, std::nullopt, std::nullopt, true)) qna.setSelectedId(std::nullopt);
  } else if (c == 'm') {
    if (!qna.suggestions().empty()) qna.merge(qna.suggestions().front());
  } else if (c == 't') {
    // Pressing again for the question whose thread is open closes it.
    if (current) qna.setOpenThread(qna.openThread() == current->id ? std::nullopt : std::optional(current->id));
  } else {
    return false;
  }
  return true;
}

}  // namespace qv::qa
