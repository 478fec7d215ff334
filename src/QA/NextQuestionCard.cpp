/*
 * Builds the card for the question the presenter deals with now, and picks that question. The
 * choice also decides the buttons: a pinned question can be finished or unpinned, another one can
 * be put on stage. Under the question come the asker, then a private answer hint or the button
 * that requests one, and the replies when this question's thread is open. The buttons only call
 * into the model and its wiring; the card itself shows the state it was built from.
 */
#include <QAbstractSpinBox>

#include "App/AppModel.h"
#include "QA/QnaWiring.h"
#include "QA/QAConsole.h"
#include "QA/QAConsoleKit.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "UI/Style/BesideOrBelow.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

std::string askerLine(const QuestionFull& q) {
  std::string s = "\u2014 " + (q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName()) + " " +
                  Lang::flag(q.originalLang);
  // The merged ids do not include the question itself, hence the one added: two merged ids read
  // "asked 3×".
  if (q.mergedIds && !q.mergedIds->empty()) s += " \u00B7 asked " + std::to_string(q.mergedIds->size() + 1) + "\u00D7";
  return s;
}

// The pinned question comes first, even if it is already answered; otherwise the first unanswered
// one in sorted order is taken, and nothing is returned when none is left. onStage may be null; if
// given, it is written on every path, also when there is no question.
std::optional<QuestionFull> cardQuestion(const AppModel& model, bool* onStage) {
  if (auto p = model.pinnedQuestion()) {
    if (onStage) *onStage = true;
    return p;
  }
  if (onStage) *onStage = false;
  for (const QuestionFull& q : model.sortedQuestions())
    if (!q.answered) return q;
  return std::nullopt;
}

// ---- hint box ----------------------------------------------------------------------------------

QWidget* hintBox(AppModel& model, const QuestionFull& q) {
  QnaModel& qna = model.qna();
  auto it = qna.hints().find(q.id);
  // A stored hint replaces the button, so this box offers no second request for a question that
  // has one.
  if (it != qna.hints().end()) {
    auto* box = new TintBox();
    box->setLook(aqua(0.12), nullptr, 12);
    auto* col = columnLayout(4, box);
    col->setContentsMargins(10, 10, 10, 10);
    auto [head, hl] = holder<QHBoxLayout>(5);
    hl->addWidget(new SymbolLabel("lightbulb", {}, FontSpec::system(11, FontWeight::heavy), aqua()));
    hl->addWidget(lineText("Answer hint \u00B7 only you see this", 11, FontWeight::heavy, true));
    hl->addStretch(1);
    col->addWidget(head);
    // Slightly smaller than the question text but never below 12: a setting of 20 gives 17, while
    // 14 would give 11.9 and is raised to 12.
    col->addWidget(wrapText(qs(it->second), std::max(model.config().qaFontSize * 0.85, 12.0), FontWeight::medium));
    return box;
  }
  auto [row, rl] = holder<QHBoxLayout>(8);
  // Looked up by question id, so a run for one question leaves the button of another enabled.
  const bool running = qna.hintRunning().count(q.id) > 0;
  const bool ai = model.config().llmProvider != LLMProvider::none;
  QPointer<AppModel> m(&model);
  // The lambda runs long after this call, when the caller's question may be gone, so it keeps a
  // whole copy.
  const QuestionFull copy = q;
  auto* b = pill(running ? "Thinking\u2026" : "Suggest answer", PillButton::Kind::secondary,
                 [m, copy] {
                   if (m) m->qna().suggestAnswer(copy);
                 },
                 ai ? "Ask your AI CLI for a private hint from your slides and transcript" : "Needs an AI CLI (Setup \u203A AI)");
  b->setSymbol("lightbulb");
  b->setEnabled(!running);
  rl->addWidget(b);
  // The model's last note is shown only while no AI provider is set. The button stays enabled in
  // that case, so a press still reaches suggestAnswer.
  if (qna.lastAgentNote() && !ai) {
    auto* note = wrapText(qs(*qna.lastAgentNote()), 11, FontWeight::medium, true);
    note->setMaxLines(2);
    rl->addWidget(note, 1);
  } else {
    rl->addStretch(1);
  }
  return row;
}

// ---- next-question card ------------------------------------------------------------------------


QWidget* nextCard(AppModel& model, std::map<std::string, QString>& drafts) {
  bool onStage = false;
  const std::optional<QuestionFull> q = cardQuestion(model, &onStage);
  if (!q) {
    auto [empty, el] = holder<QVBoxLayout>(8, QMargins(0, 30, 0, 30));
    el->addWidget(new SymbolLabel("hand.raised", {}, FontSpec::system(34, FontWeight::light), secondaryFn()), 0,
                  Qt::AlignHCenter);
    el->addWidget(wrapText("Questions from the audience appear here", 14, FontWeight::medium, true, Qt::AlignHCenter));
    return empty;
  }
  const std::string lang = presenterLang(model);
  const bool clear = model.config().panelStyle == PanelStyle::clear;
  // A press on the card's question selects it, as on a queue row.
  auto* card = new QuestionBox(model, q->id);
  card->setObjectName("qaNextCard");
  // In the clear panel style the factor 0 makes both fill and border fully transparent; the border
  // keeps its width of 1, so the layout call is the same for both styles.
  card->setLook(coral(clear ? 0 : 0.12), coral(clear ? 0 : 0.35), 18, 1);
  auto* col = columnLayout(8, card);
  col->setContentsMargins(14, 14, 14, 14);

  auto [header, hl] = holder<QHBoxLayout>(8);
  auto* label = new SymbolLabel(onStage ? "sparkles.tv" : "arrow.forward.circle", onStage ? "On stage" : "Next up",
                                FontSpec::system(12, FontWeight::heavy), coral());
  hl->addWidget(label);
  hl->addStretch(1);
  if (q->replies && !q->replies->empty())
    hl->addWidget(new SymbolLabel("bubble.left.and.bubble.right", QString::number(visibleReplies(*q)),
                                  FontSpec::system(12, FontWeight::bold), secondaryFn()));
  hl->addWidget(new SymbolLabel("heart.fill", QString::number(q->likes), FontSpec::system(13, FontWeight::heavy), coral()));
  col->addWidget(header);
  col->addWidget(wrapText(qs(questionText(*q, lang)), model.config().qaFontSize * 1.45, FontWeight::bold));
  col->addWidget(wrapText(qs(askerLine(*q)), 12, FontWeight::medium, true));
  col->addWidget(hintBox(model, *q));

  QPointer<AppModel> m(&model);
  const std::string id = q->id;
  // The stage's buttons, and the thread's beside them or, in a narrow console, below.
  auto [lead, al] = holder<QHBoxLayout>(8);
  if (!onStage) {
    al->addWidget(pill("Put on stage", PillButton::Kind::primary, [m, id] {
      // Only the pinned value is given; the empty answered and hidden values say nothing about
      // those two states.
      if (m) sendModerate(*m, id, std::nullopt, true, std::nullopt);
    }));
  } else {
    al->addWidget(pill("Answered \u00B7 next", PillButton::Kind::primary, [m] {
                    // No id is passed, unlike for the other buttons: the wiring works out which
                    // questions are meant at the time of the click.
                    if (m) m->qnaWiring().companionPinNextQuestion();
                  },
                       "Mark answered and put the next question on stage (N)"));
    al->addWidget(pill("Unpin", PillButton::Kind::ghost, [m, id] {
      if (m) sendModerate(*m, id, std::nullopt, false, std::nullopt);
    }));
  }
  al->addStretch(1);
  auto* thread = pill("Thread", PillButton::Kind::ghost, [m, id] {
    if (!m) return;
    QnaModel& qna = m->qna();
    // Compares at click time, not build time, so the same button opens and closes the thread. The
    // model holds one open id, so opening this thread replaces another that was open.
    qna.setOpenThread(qna.openThread() == id ? std::nullopt : std::optional(id));
  });
  thread->setSymbol("text.bubble");
  auto* actions = new QWidget;
  new style::BesideOrBelow(lead, thread, 8, Qt::AlignVCenter, actions);
  col->addWidget(actions);
  // The drafts belong to the caller and are passed on by reference, so they are not tied to the
  // life of this card.
  if (model.qna().openThread() == id) col->addWidget(threadView(model, *q, drafts));
  return card;
}

}  // namespace qv::qa
