/*
 * Builds the reply thread of one question: a row for each reply, then a box in which the presenter
 * answers. Typed text passes through onChange into the caller's draft map under the question's id,
 * so a thread built anew starts with the unfinished text. Return in the box and the Reply button
 * share one lambda, which empties the draft and hands the text to the question model. The lambdas
 * keep a plain pointer to the draft map, so the map must outlive the view.
 */
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "App/AppModel.h"
#include "QA/QAConsoleKit.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "UI/Panels/ToolButton.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// Both notes can follow the author and flag; an absent pending value counts as not pending.
std::string replyMetaLine(const ReplyFull& r) {
  std::string s = r.authorLabel() + " " + Lang::flag(r.originalLang);
  if (r.pending.value_or(false)) s += " \u00B7 waiting for approval";
  if (r.hidden) s += " \u00B7 hidden";
  return s;
}

// ---- reply thread ------------------------------------------------------------------------------

namespace {

class ReplyEdit : public QPlainTextEdit {
 public:
  std::function<void()> onReturn;
  std::function<void()> onChange;
  explicit ReplyEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // onChange may still be empty when this signal fires, as it is while threadView loads a saved
    // draft, hence the test.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
      fit();
      if (onChange) onChange();
    });
    fit();
  }
  // Grows from one to three lines.
  void fit() {
    // A plain text document reports its height in lines, not pixels, so the clamp counts lines:
    // five lines give 3. With a line spacing of 16, two lines make the box 2 * 16 + 12 = 44 pixels
    // high.
    const int lines = std::clamp(int(document()->size().height()), 1, 3);
    const QFontMetrics fm(font());
    setFixedHeight(lines * fm.lineSpacing() + 12);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Returning without the base class keeps the line break out of the text. With Shift held the
    // key falls through and breaks the line.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
      if (onReturn) onReturn();
      return;
    }
    QPlainTextEdit::keyPressEvent(e);
  }
};

// Spaces and tabs at both ends do not count; line breaks do.
bool blankDraft(const QString& s) {
  // An empty draft and " \t" are blank; " \n" is not.
  for (QChar c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

}  // namespace

QWidget* threadView(AppModel& model, const QuestionFull& q, std::map<std::string, QString>& drafts) {
  const std::string lang = presenterLang(model);
  auto [view, col] = holder<QVBoxLayout>(6, QMargins(0, 4, 0, 0));
  const std::vector<ReplyFull> replies = q.replies.value_or(std::vector<ReplyFull>{});
  if (replies.empty())
    col->addWidget(wrapText("No replies yet. Attendees can reply from their phones.", 12, FontWeight::medium, true));
  QPointer<AppModel> m(&model);
  for (const ReplyFull& r : replies) {
    const bool mine = r.presenter.value_or(false);
    auto* row = new TintBox();
    row->setLook(mine ? coral(0.14) : inkTint(row, 0.04f), nullptr, 10);
    auto* rl = rowLayout(8, row);
    rl->setContentsMargins(8, 8, 8, 8);
    rl->setAlignment(Qt::AlignTop);
    // The presenter's mark wins over the asker's when a reply carries both.
    const QString icon = mine ? "mic.fill" : r.asker.value_or(false) ? "person.crop.circle.badge.questionmark" : "person.crop.circle";
    auto* sym = new SymbolLabel(icon, {}, FontSpec::system(13), mine ? coral() : secondaryFn());
    sym->setFixedWidth(18);
    rl->addWidget(sym, 0, Qt::AlignTop);
    auto [text, tl] = holder<QVBoxLayout>(2);
    tl->addWidget(wrapText(qs(replyMetaLine(r)), 11, FontWeight::heavy, true));
    // Replies are set at 85% of the question size but never under 12: 20 gives 17, while 13 would
    // give 11.05 and is raised to 12.
    auto* body = wrapText(qs(replyText(r, lang)), std::max(model.config().qaFontSize * 0.85, 12.0), FontWeight::medium);
    if (r.hidden) body->setOpacity(0.45);
    tl->addWidget(body);
    rl->addWidget(text, 1);
    rl->addSpacing(4);
    if (!mine) {
      // The click comes after this function has returned and its reply list is gone, so the
      // handler holds copies. It sends the opposite of the hidden state the row was built with.
      const std::string qid = q.id, rid = r.id;
      const bool hidden = r.hidden;
      rl->addWidget(new ToolButton(hidden ? "eye" : "eye.slash", std::nullopt, hidden ? "Show again" : "Hide this reply",
                                   [m, qid, rid, hidden] {
                                     if (m) m->qna().send(PresenterMessage{PresenterMessage::ReplyHide{qid, rid, !hidden}});
                                   }),
                    0, Qt::AlignTop);
    }
    col->addWidget(row);
  }
  // The reply box.
  auto [box, bl] = holder<QHBoxLayout>(6);
  auto* edit = new ReplyEdit();
  edit->setObjectName("qaReplyEdit");
  edit->setProperty("qaQuestion", qs(q.id));
  edit->setPlaceholderText("Reply to everyone (translated for each phone)");
  // Indexing the map adds an empty draft for a question that has none. This runs before onChange
  // is set, so loading the text does not write it back.
  edit->setPlainText(drafts[q.id]);
  auto* send = pill("Reply", PillButton::Kind::secondary, nullptr);
  send->setEnabled(!blankDraft(edit->toPlainText()));
  const std::string qid = q.id;
  const QuestionFull copy = q;
  auto* draftsPtr = &drafts;
  QPointer<ReplyEdit> e(edit);
  auto doSend = [m, copy, e, draftsPtr, qid] {
    if (!e) return;
    // The text must be read before the box is cleared. Clearing fires onChange, which stores the
    // empty draft again and disables the button.
    const std::string text = e->toPlainText().toStdString();
    (*draftsPtr)[qid].clear();
    e->clear();
    if (m) m->qna().reply(copy, text);
  };
  edit->onReturn = doSend;
  edit->onChange = [e, send, draftsPtr, qid] {
    if (!e) return;
    (*draftsPtr)[qid] = e->toPlainText();
    send->setEnabled(!blankDraft(e->toPlainText()));
  };
  // With the button as context, the connection ends when the button is destroyed.
  QObject::connect(send, &style::StyledButton::clicked, send, doSend);
  bl->addWidget(edit, 1);
  bl->addWidget(send);
  col->addWidget(box);
  return view;
}

}  // namespace qv::qa
