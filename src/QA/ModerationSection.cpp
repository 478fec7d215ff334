/*
 * Builds the list of questions and replies that wait for the presenter's decision. Each entry of
 * the Q&A model's moderation queue becomes a row with its text, a caption and two buttons, which
 * send an approve or reject message through that model. A click does not remove the row here: the
 * rows mirror the queue as it was when the section was built.
 */
#include <QAbstractSpinBox>

#include "App/AppModel.h"
#include "QA/QAConsole.h"
#include "QA/QAConsoleKit.h"
#include "QA/QnaModel.h"
#include "Shared/Foundation/Text.h"
#include "UI/Panels/ToolButton.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

std::string moderationCaption(const QuestionFull& q, const std::optional<ReplyFull>& r, const std::string& lang) {
  std::string s;
  bool flagged = false;
  if (r) {
    s = "Reply to \u201C" + firstGraphemes(questionText(q, lang), 40) + "\u2026\u201D";
    // A reply's own flag wins even when it is false; only a reply without one takes the
    // question's. A reply marked false under a flagged question therefore gets no "profanity
    // filter" note.
    flagged = r->flagged.has_value() ? *r->flagged : q.flagged.value_or(false);
  } else {
    s = "Question";
    flagged = q.flagged.value_or(false);
  }
  if (flagged) s += " \u00B7 profanity filter";
  return s;
}

// ---- moderation --------------------------------------------------------------------------------

QWidget* moderationSection(AppModel& model) {
  const std::string lang = presenterLang(model);
  // Scales with the console's font setting: at 20 the entries are drawn at 18.
  const double size = model.config().qaFontSize * 0.9;
  auto [content, rows] = holder<QVBoxLayout>(8);
  for (const ModerationEntry& e : model.qna().moderationQueue()) {
    auto [row, rl] = holder<QHBoxLayout>(8);
    rl->setAlignment(Qt::AlignTop);
    auto [text, tl] = holder<QVBoxLayout>(3);
    tl->addWidget(wrapText(qs(e.reply ? replyText(*e.reply, lang) : questionText(e.question, lang)), size,
                           FontWeight::semibold));
    tl->addWidget(lineText(qs(moderationCaption(e.question, e.reply, lang)), 11, FontWeight::medium, true));
    rl->addWidget(text, 1);
    rl->addSpacing(6);
    const std::string id = e.question.id;
    // The question's id goes into the message in both cases; the reply id is set only for a reply,
    // and its absence means the decision is about the question itself. Both are copied for the
    // lambdas, which run after the loop's entry is gone.
    const std::optional<std::string> rid = e.reply ? std::optional(e.reply->id) : std::nullopt;
    QPointer<AppModel> m(&model);
    rl->addWidget(new ToolButton("checkmark", std::nullopt, "Approve", [m, id, rid] {
                    if (m) m->qna().send(PresenterMessage{PresenterMessage::QuestionApprove{id, rid}});
                  }),
                  0, Qt::AlignTop);
    rl->addWidget(new ToolButton("xmark", std::nullopt, "Reject", [m, id, rid] {
                    if (m) m->qna().send(PresenterMessage{PresenterMessage::QuestionReject{id, rid}});
                  }),
                  0, Qt::AlignTop);
    rows->addWidget(row);
  }
  return sectionBox("Waiting for approval", "checkmark.shield", fixed(QColor(255, 149, 0)), content);
}

}  // namespace qv::qa
