#include "QA/QAConsole.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <cmath>

#include "AppModel.h"
#include "Platform/NaturalLanguage/NaturalLanguage.h"
#include "QA/QAPanelSpecs.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayClient.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelLook.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Panels/ToolButton.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/Fields.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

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

namespace {

using ColorFn = std::function<QColor(const StyleEnv&)>;

ColorFn aqua(double a = 1) {
  return [a](const StyleEnv& e) {
    QColor c = QaColors::of(e).aqua;
    c.setAlphaF(float(c.alphaF() * a));
    return c;
  };
}
ColorFn coral(double a = 1) {
  return [a](const StyleEnv& e) {
    QColor c = QaColors::of(e).coral;
    c.setAlphaF(float(c.alphaF() * a));
    return c;
  };
}
ColorFn fixed(QColor c) {
  return [c](const StyleEnv&) { return c; };
}

void sendModerate(AppModel& model, const std::string& id, std::optional<bool> answered, std::optional<bool> pinned,
                  std::optional<bool> hidden) {
  if (RelayClient* r = model.relay())
    r->send(PresenterMessage{PresenterMessage::QuestionModerate{id, answered, pinned, hidden}});
}

PillButton* pill(const QString& text, PillButton::Kind kind, std::function<void()> action,
                 const QString& help = {}) {
  auto* b = new PillButton(text, kind, false);
  if (!help.isEmpty()) b->setToolTip(plainToolTip(help));
  QObject::connect(b, &style::StyledButton::clicked, b, [action] {
    if (action) action();
  });
  return b;
}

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
ColorFn secondaryFn() {
  return [](const StyleEnv& e) {
    return panels::panelTextLook(12, FontWeight::regular, true, false, e.panelSkin, PanelStyle::glass, e.scheme).color;
  };
}

}  // namespace

// ---- texts ------------------------------------------------------------------------------------

std::string QASpeakerView::titleFor(std::size_t shown, std::size_t waiting) {
  std::string t = "Q&A \u00B7 " + std::to_string(shown);
  if (waiting > 0) t += " \u00B7 " + std::to_string(waiting) + " waiting";
  return t;
}

std::string askerLine(const QuestionFull& q) {
  std::string s = "\u2014 " + (q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName()) + " " +
                  Lang::flag(q.originalLang);
  if (q.mergedIds && !q.mergedIds->empty()) s += " \u00B7 asked " + std::to_string(q.mergedIds->size() + 1) + "\u00D7";
  return s;
}

std::string queueMetaLine(const QuestionFull& q) {
  std::string s = (q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName()) + " " +
                  Lang::flag(q.originalLang);
  const int n = visibleReplies(q);
  if (n > 0) s += "  \u00B7  " + std::to_string(n) + (n == 1 ? " reply" : " replies");
  if (q.mergedIds && !q.mergedIds->empty()) s += "  \u00B7  asked " + std::to_string(q.mergedIds->size() + 1) + "\u00D7";
  return s;
}

std::string replyMetaLine(const ReplyFull& r) {
  std::string s = r.authorLabel() + " " + Lang::flag(r.originalLang);
  if (r.pending.value_or(false)) s += " \u00B7 waiting for approval";
  if (r.hidden) s += " \u00B7 hidden";
  return s;
}

std::string moderationCaption(const QuestionFull& q, const std::optional<ReplyFull>& r, const std::string& lang) {
  std::string s;
  bool flagged = false;
  if (r) {
    s = "Reply to \u201C" + nl::leadingCharacters(questionText(q, lang), 40) + "\u2026\u201D";
    flagged = r->flagged.has_value() ? *r->flagged : q.flagged.value_or(false);
  } else {
    s = "Question";
    flagged = q.flagged.value_or(false);
  }
  if (flagged) s += " \u00B7 profanity filter";
  return s;
}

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

// ---- section box -------------------------------------------------------------------------------

QWidget* sectionBox(const QString& title, const QString& icon, ColorFn tint, QWidget* content) {
  auto* box = new TintBox();
  box->setLook(
      [tint](const StyleEnv& e) {
        QColor c = tint(e);
        c.setAlphaF(0.08f);
        return c;
      },
      [tint](const StyleEnv& e) {
        QColor c = tint(e);
        c.setAlphaF(0.3f);
        return c;
      },
      16, 1);
  auto* col = vcol(8, box);
  col->setContentsMargins(12, 12, 12, 12);
  auto [header, hl] = holder<QHBoxLayout>(6);
  hl->addWidget(new SymbolLabel(icon, {}, FontSpec::system(12, FontWeight::heavy), tint));
  hl->addWidget(new PanelText(title, 12, FontWeight::heavy, false, Qt::AlignLeft, true));
  hl->addStretch(1);
  col->addWidget(header);
  col->addWidget(content);
  return box;
}

// ---- moderation --------------------------------------------------------------------------------

QWidget* moderationSection(AppModel& model) {
  const std::string lang = presenterLang(model);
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

// ---- hint box ----------------------------------------------------------------------------------

QWidget* hintBox(AppModel& model, const QuestionFull& q) {
  QnaModel& qna = model.qna();
  auto it = qna.hints().find(q.id);
  if (it != qna.hints().end()) {
    auto* box = new TintBox();
    box->setLook(aqua(0.12), nullptr, 12);
    auto* col = vcol(4, box);
    col->setContentsMargins(10, 10, 10, 10);
    auto [head, hl] = holder<QHBoxLayout>(5);
    hl->addWidget(new SymbolLabel("lightbulb", {}, FontSpec::system(11, FontWeight::heavy), aqua()));
    hl->addWidget(lineText("Answer hint \u00B7 only you see this", 11, FontWeight::heavy, true));
    hl->addStretch(1);
    col->addWidget(head);
    col->addWidget(wrapText(qs(it->second), std::max(model.config().qaFontSize * 0.85, 12.0), FontWeight::medium));
    return box;
  }
  auto [row, rl] = holder<QHBoxLayout>(8);
  const bool running = qna.hintRunning().count(q.id) > 0;
  const bool ai = model.config().llmProvider != LLMProvider::none;
  QPointer<AppModel> m(&model);
  const QuestionFull copy = q;
  auto* b = pill(running ? "Thinking\u2026" : "Suggest answer", PillButton::Kind::secondary,
                 [m, copy] {
                   if (m) m->qna().suggestAnswer(copy);
                 },
                 ai ? "Ask your AI CLI for a private hint from your slides and transcript" : "Needs an AI CLI (Setup \u203A AI)");
  b->setSymbol("lightbulb");
  b->setEnabled(!running);
  rl->addWidget(b);
  if (qna.lastAgentNote() && !ai) {
    auto* note = wrapText(qs(*qna.lastAgentNote()), 11, FontWeight::medium, true);
    note->setMaxLines(2);
    rl->addWidget(note, 1);
  } else {
    rl->addStretch(1);
  }
  return row;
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
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
      fit();
      if (onChange) onChange();
    });
    fit();
  }
  // Grows from one to three lines.
  void fit() {
    const int lines = std::clamp(int(document()->size().height()), 1, 3);
    const QFontMetrics fm(font());
    setFixedHeight(lines * fm.lineSpacing() + 12);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
      if (onReturn) onReturn();
      return;
    }
    QPlainTextEdit::keyPressEvent(e);
  }
};

// Spaces and tabs at both ends do not count; line breaks do.
bool blankDraft(const QString& s) {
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
    row->setLook(mine ? coral(0.14) : ColorFn([row](const StyleEnv&) {
                   QColor c = primaryInk(row);
                   c.setAlphaF(0.04f);
                   return c;
                 }),
                 nullptr, 10);
    auto* rl = hrow(8, row);
    rl->setContentsMargins(8, 8, 8, 8);
    rl->setAlignment(Qt::AlignTop);
    const QString icon = mine ? "mic.fill" : r.asker.value_or(false) ? "person.crop.circle.badge.questionmark" : "person.crop.circle";
    auto* sym = new SymbolLabel(icon, {}, FontSpec::system(13), mine ? coral() : secondaryFn());
    sym->setFixedWidth(18);
    rl->addWidget(sym, 0, Qt::AlignTop);
    auto [text, tl] = holder<QVBoxLayout>(2);
    tl->addWidget(wrapText(qs(replyMetaLine(r)), 11, FontWeight::heavy, true));
    auto* body = wrapText(qs(replyText(r, lang)), std::max(model.config().qaFontSize * 0.85, 12.0), FontWeight::medium);
    if (r.hidden) body->setOpacity(0.45);
    tl->addWidget(body);
    rl->addWidget(text, 1);
    rl->addSpacing(4);
    if (!mine) {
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
  edit->setPlainText(drafts[q.id]);
  auto* send = pill("Reply", PillButton::Kind::secondary, nullptr);
  send->setEnabled(!blankDraft(edit->toPlainText()));
  const std::string qid = q.id;
  const QuestionFull copy = q;
  auto* draftsPtr = &drafts;
  QPointer<ReplyEdit> e(edit);
  auto doSend = [m, copy, e, draftsPtr, qid] {
    if (!e) return;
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
  QObject::connect(send, &style::StyledButton::clicked, send, doSend);
  bl->addWidget(edit, 1);
  bl->addWidget(send);
  col->addWidget(box);
  return view;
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
  auto* card = new TintBox();
  card->setLook(coral(clear ? 0 : 0.12), coral(clear ? 0 : 0.35), 18, 1);
  auto* col = vcol(8, card);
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
  auto [actions, al] = holder<QHBoxLayout>(8);
  if (!onStage) {
    al->addWidget(pill("Put on stage", PillButton::Kind::primary, [m, id] {
      if (m) sendModerate(*m, id, std::nullopt, true, std::nullopt);
    }));
  } else {
    al->addWidget(pill("Answered \u00B7 next", PillButton::Kind::primary, [m] {
                    if (m) m->companionPinNextQuestion();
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
    qna.setOpenThread(qna.openThread() == id ? std::nullopt : std::optional(id));
  });
  thread->setSymbol("text.bubble");
  al->addWidget(thread);
  col->addWidget(actions);
  if (model.qna().openThread() == id) col->addWidget(threadView(model, *q, drafts));
  return card;
}

// ---- merge suggestions -------------------------------------------------------------------------

QWidget* mergeSection(AppModel& model) {
  const std::string lang = presenterLang(model);
  auto [content, cl] = holder<QVBoxLayout>(8);
  QPointer<AppModel> m(&model);
  for (const std::vector<std::string>& group : model.qna().suggestions()) {
    auto* card = new TintBox();
    card->setLook(
        [card](const StyleEnv&) {
          QColor c = primaryInk(card);
          c.setAlphaF(0.05f);
          return c;
        },
        nullptr, 12);
    auto* col = vcol(6, card);
    col->setContentsMargins(10, 10, 10, 10);
    int listed = 0;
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

// ---- themes ------------------------------------------------------------------------------------

namespace {

class ThemeChip : public TintBox {
 public:
  ThemeChip(const QString& title, int count) {
    setLook(aqua(0.18), nullptr, 0, 1, true);
    auto* l = hrow(4, this);
    l->setContentsMargins(10, 5, 10, 5);
    l->addWidget(new SymbolLabel({}, title, FontSpec::system(12, FontWeight::bold), [this](const StyleEnv&) {
      return primaryInk(this);
    }));
    l->addWidget(new SymbolLabel({}, QString::number(count), FontSpec::system(11, FontWeight::heavy), secondaryFn()));
  }
};

}  // namespace

QWidget* themesSection(AppModel& model) {
  QnaModel& qna = model.qna();
  if (model.sortedQuestions().size() <= 2 && qna.themes().empty()) return nullptr;
  auto [view, col] = holder<QVBoxLayout>(6);
  auto [header, hl] = holder<QHBoxLayout>(8);
  QString heading = "Themes";
  if (!qna.themes().empty()) heading += qna.themesSource() == "ai" ? " \u00B7 AI" : " \u00B7 on this computer";
  hl->addWidget(new PanelText(heading, 12, FontWeight::heavy, true, Qt::AlignLeft, true));
  hl->addStretch(1);
  const bool ai = model.config().llmProvider != LLMProvider::none;
  QPointer<AppModel> m(&model);
  auto* b = pill(qna.themesRunning() ? "Grouping\u2026" : "Group into themes", PillButton::Kind::ghost,
                 [m] {
                   if (m) m->qna().groupThemes();
                 },
                 ai ? "Ask your AI CLI to group the questions (MCP)"
                    : "Groups similar questions on this computer; connect an AI CLI for named themes");
  b->setSymbol("square.stack.3d.up");
  b->setEnabled(!qna.themesRunning());
  hl->addWidget(b);
  col->addWidget(header);
  if (!qna.themes().empty()) {
    auto* chips = new style::StyledBox();
    auto* flow = new style::FlowLayout(6, chips);
    for (const QATheme& t : qna.themes())
      flow->addWidget(new ThemeChip(qs(t.title), static_cast<int>(t.questionIds.size())));
    col->addWidget(chips);
  }
  if (qna.lastAgentNote() && (qna.themesSource() || qna.themesRunning()))
    col->addWidget(wrapText(qs(*qna.lastAgentNote()), 11, FontWeight::medium, true));
  return view;
}

// ---- queue -------------------------------------------------------------------------------------

namespace {

class QueueRow : public TintBox {
 public:
  QueueRow(AppModel& model, const QuestionFull& q, std::map<std::string, QString>& drafts) : model_(&model), id_(q.id) {
    const std::string lang = presenterLang(model);
    const bool selected = model.qna().selectedId() == q.id;
    const bool clear = model.config().panelStyle == PanelStyle::clear;
    setLook(
        [this, selected, clear](const StyleEnv&) {
          QColor c = primaryInk(this);
          c.setAlphaF(clear ? 0.f : selected ? 0.12f : 0.05f);
          return c;
        },
        aqua(selected ? 0.7 : 0), 14, 1.5);
    setAttribute(Qt::WA_Hover);
    auto* col = vcol(0, this);
    col->setContentsMargins(12, 12, 12, 12);
    auto [top, tl] = holder<QHBoxLayout>(12);
    tl->setAlignment(Qt::AlignTop);
    auto [likes, ll] = holder<QVBoxLayout>(1);
    likes->setFixedWidth(34);
    ColorFn likeColor = q.likes < 1 ? secondaryFn() : ColorFn([](const StyleEnv& e) { return QaColors::of(e).warm; });
    ll->addWidget(new SymbolLabel("heart.fill", {}, FontSpec::system(11), likeColor), 0, Qt::AlignHCenter);
    FontSpec num = FontSpec::system(16, FontWeight::heavy, style::PanelPalette{style::styleEnv(this).skinned()}.design());
    num.tabularDigits = true;
    ll->addWidget(new SymbolLabel({}, QString::number(q.likes), num, likeColor), 0, Qt::AlignHCenter);
    tl->addWidget(likes, 0, Qt::AlignTop);
    auto [text, xl] = holder<QVBoxLayout>(4);
    auto* t = wrapText(qs(QnaModel::textIn(q, lang)), model.config().qaFontSize, FontWeight::semibold);
    if (q.answered) {
      t->setOpacity(0.55);
      t->setStrikeOut(true);
    }
    xl->addWidget(t);
    xl->addWidget(wrapText(qs(queueMetaLine(q)), std::max(model.config().qaFontSize * 0.72, 11.0), FontWeight::medium, true));
    tl->addWidget(text, 1);
    // Quick actions on hover or selection.
    actions_ = new TintBox();
    actions_->setLook(fixed(QColor::fromRgbF(0, 0, 0, 0.5f)), nullptr, 0, 1, true);
    auto* al = hrow(6, actions_);
    al->setContentsMargins(4, 4, 4, 4);
    QPointer<AppModel> m(&model);
    const std::string id = q.id;
    const bool answered = q.answered;
    al->addWidget(new ToolButton("pin.fill", std::nullopt, "Put on stage (P)", [m, id] {
      if (m) sendModerate(*m, id, std::nullopt, true, std::nullopt);
    }));
    al->addWidget(new ToolButton("checkmark", std::nullopt, "Mark answered (A)", [m, id, answered] {
      if (m) sendModerate(*m, id, !answered, std::nullopt, std::nullopt);
    }));
    al->addWidget(new ToolButton("text.bubble", std::nullopt, "Thread (T)", [m, id] {
      if (!m) return;
      m->qna().setOpenThread(m->qna().openThread() == id ? std::nullopt : std::optional(id));
    }));
    al->addWidget(new ToolButton("eye.slash", std::nullopt, "Hide (H)", [m, id] {
      if (m) sendModerate(*m, id, std::nullopt, std::nullopt, true);
    }));
    style::setColorScheme(actions_, style::ColorScheme::dark);
    actions_->setVisible(selected);
    selected_ = selected;
    tl->addWidget(actions_, 0, Qt::AlignTop);
    col->addWidget(top);
    if (model.qna().openThread() == q.id) col->addWidget(threadView(model, q, drafts));
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::Enter) actions_->setVisible(true);
    if (e->type() == QEvent::HoverLeave || e->type() == QEvent::Leave) actions_->setVisible(selected_);
    return TintBox::event(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !model_) return TintBox::mousePressEvent(e);
    QPointer<AppModel> m = model_;
    const std::string id = id_;
    m->qna().setSelectedId(id);
    if (m && m->panels()) m->panels()->makeKey(QAPanelSpecs::consoleId);
  }

 private:
  QPointer<AppModel> model_;
  std::string id_;
  TintBox* actions_;
  bool selected_ = false;
};

}  // namespace

QWidget* queueSection(AppModel& model, std::map<std::string, QString>& drafts) {
  std::optional<QuestionFull> current = cardQuestion(model);
  std::vector<QuestionFull> queue;
  for (const QuestionFull& q : model.sortedQuestions())
    if (!current || q.id != current->id) queue.push_back(q);
  if (queue.empty()) return nullptr;
  auto [view, col] = holder<QVBoxLayout>(8);
  col->addWidget(new PanelText("Queue \u00B7 by likes", 12, FontWeight::heavy, true, Qt::AlignLeft, true));
  for (std::size_t i = 0; i < std::min<std::size_t>(30, queue.size()); ++i)
    col->addWidget(new QueueRow(model, queue[i], drafts));
  return view;
}

// ---- sections column ---------------------------------------------------------------------------

ConsoleSections::ConsoleSections(QWidget* parent) : ModelView(parent) {
  auto* col = vcol(12, this);
  col->setContentsMargins(0, 0, 0, 8);
  col->setAlignment(Qt::AlignTop);
}

void ConsoleSections::rebuild() {
  // Typing in a reply box survives the rebuild: its question, text and cursor come back.
  std::optional<std::pair<QString, int>> typing;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()); edit && isAncestorOf(edit))
    typing = std::make_pair(edit->property("qaQuestion").toString(), edit->textCursor().position());
  clearLayout(layout());
  AppModel* m = model();
  if (!m) return;
  auto* col = static_cast<QVBoxLayout*>(layout());
  if (m->qna().moderationCount() > 0) col->addWidget(moderationSection(*m));
  col->addWidget(nextCard(*m, drafts_));
  if (!m->qna().suggestions().empty()) col->addWidget(mergeSection(*m));
  if (QWidget* w = themesSection(*m)) col->addWidget(w);
  if (QWidget* w = queueSection(*m, drafts_)) col->addWidget(w);
  if (typing) {
    for (auto* edit : findChildren<QPlainTextEdit*>("qaReplyEdit")) {
      if (edit->property("qaQuestion").toString() != typing->first) continue;
      edit->setFocus();
      QTextCursor c = edit->textCursor();
      c.setPosition(std::min(typing->second, int(edit->toPlainText().size())));
      edit->setTextCursor(c);
    }
  }
}

// ---- segment bar -------------------------------------------------------------------------------

std::string SegmentBar::detailLine(const AppModel& model) {
  std::int64_t total = 0;
  for (const auto& [k, v] : model.qna().reactionTotals()) total += v;
  std::string s = "reactions on \u00B7 " + std::to_string(total) + " so far";
  const TalkTimer& t = model.timer();
  if (t.isQA()) s = TalkTimer::format(t.remaining(model.now())) + " left \u00B7 " + s;
  return s;
}

SegmentBar::SegmentBar(QWidget* parent) : ModelView(parent) {
  setFollowsClock(true);
  hrow(10, this);
}

void SegmentBar::rebuild() {
  clearLayout(layout());
  AppModel* m = model();
  if (!m) return;
  auto* row = static_cast<QHBoxLayout*>(layout());
  const bool open = m->qna().segmentOpen();
  auto* dot = new TintBox();
  dot->setFixedSize(9, 9);
  dot->setLook(open ? fixed(QColor(52, 199, 89)) : ColorFn([dot](const StyleEnv&) {
                 QColor c = secondaryInk(dot);
                 c.setAlphaF(c.alphaF() * 0.5f);
                 return c;
               }),
               nullptr, 0, 1, true);
  row->addWidget(dot, 0, Qt::AlignVCenter);
  auto [text, tl] = holder<QVBoxLayout>(1);
  tl->addWidget(lineText(open ? "Q&A open" : "Q&A closed \u00B7 questions keep coming in", 13, FontWeight::heavy));
  if (open) tl->addWidget(lineText(qs(detailLine(*m)), 11, FontWeight::semibold, true));
  row->addWidget(text, 1);
  QPointer<AppModel> mm(m);
  row->addWidget(pill(open ? "Close Q&A" : "Open Q&A", open ? PillButton::Kind::ghost : PillButton::Kind::primary,
                      [mm] {
                        if (!mm) return;
                        if (mm->qna().segmentOpen()) {
                          mm->endQA();
                        } else {
                          mm->startQA();
                        }
                      },
                      open ? "End the Q&A segment (reactions lock, the timer's Q&A countdown stops)"
                           : "Start the Q&A segment: questions on stage, reactions unlock, Q&A countdown starts"));
}

// ---- glow --------------------------------------------------------------------------------------

QAGlow::QAGlow(QWidget* parent) : StyledWidget(parent), anim_(new QTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  anim_->setInterval(16);
  connect(anim_, &QTimer::timeout, this, [this] {
    const double t = std::min(1.0, clock_.elapsed() / 400.0);
    level_ = from_ + (to_ - from_) * style::easeInOut(t);
    if (t >= 1) anim_->stop();
    update();
  });
}

bool QAGlow::glowing(std::optional<Instant> at, Instant now) { return at && secondsBetween(*at, now) < 2.5; }

void QAGlow::setState(std::optional<Instant> at, Instant now) {
  const double target = glowing(at, now) ? 1 : 0;
  if (target == to_) return;
  to_ = target;
  if (!style::animationsEnabled() || !isVisible()) {
    level_ = to_;
    update();
    return;
  }
  from_ = level_;
  clock_.start();
  anim_->start();
}

void QAGlow::paintEvent(QPaintEvent*) {
  if (level_ <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const QColor c = QaColors::of(e).aqua;
  const QRectF r = QRectF(rect()).adjusted(10, 10, -10, -10);
  const style::Shape shape = style::Shape::rounded(cardRadius(e, 22));
  const double w = 4 * level_;
  // The glow: the stroke's own outline blurred in the accent colour.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QImage mask(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(dpr);
  mask.fill(Qt::transparent);
  {
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing);
    style::strokeInside(mp, shape, r, Qt::white, w);
  }
  QColor g = c;
  g.setAlphaF(float(0.9 * level_));
  style::drawMaskGlow(p, QString("qaglow|%1x%2|%3").arg(width()).arg(height()).arg(w), mask, QPointF(0, 0), g, 14);
  style::strokeInside(p, shape, r, c, w);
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
  auto* col = vcol(10, content);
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
    scroll_ = new QScrollArea();
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    scroll_->setWidget(sections_);
    col->addWidget(scroll_, 1);
  }
  auto* hint = new PanelText(kShortcutHint, 10.5, FontWeight::semibold, true);
  hint->setMaxLines(1);
  col->addWidget(hint);

  auto [tools, tl] = holder<QHBoxLayout>(6);
  QPointer<QASpeakerView> self(this);
  moderation_ = new ToolButton("checkmark.shield", std::nullopt, {}, [self] {
    if (self && self->model()) self->model()->setModeration(!self->model()->config().qaModeration);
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
  auto* outer = vcol(0, this);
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

// ---- keys --------------------------------------------------------------------------------------

bool QAShortcuts::handle(const QKeyEvent& event, AppModel& model) {
  const std::vector<QuestionFull> list = model.sortedQuestions();
  QnaModel& qna = model.qna();
  std::optional<QuestionFull> current;
  if (qna.selectedId()) {
    for (const QuestionFull& q : list)
      if (q.id == *qna.selectedId()) current = q;
  }
  if (!current) current = model.pinnedQuestion();
  if (!current && !list.empty()) current = list.front();

  if (event.key() == Qt::Key_Down || event.key() == Qt::Key_Up) {
    if (list.empty()) return true;
    int i = 0;
    for (std::size_t k = 0; k < list.size(); ++k)
      if (current && list[k].id == current->id) i = int(k);
    const int j = std::clamp(i + (event.key() == Qt::Key_Down ? 1 : -1), 0, int(list.size()) - 1);
    qna.setSelectedId(list[std::size_t(j)].id);
    return true;
  }
  QString text = event.text().toLower();
  if (text.isEmpty() && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
    text = QString(QChar('a' + (event.key() - Qt::Key_A)));
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  RelayClient* relay = model.relay();
  if (c == 'n') {
    model.companionPinNextQuestion();
  } else if (c == 'p') {
    if (current && relay)
      relay->send(PresenterMessage{PresenterMessage::QuestionModerate{current->id, std::nullopt, !current->pinned, std::nullopt}});
  } else if (c == 'a') {
    if (current && relay)
      relay->send(PresenterMessage{PresenterMessage::QuestionModerate{current->id, !current->answered, std::nullopt, std::nullopt}});
  } else if (c == 'h') {
    if (current) {
      if (relay) relay->send(PresenterMessage{PresenterMessage::QuestionModerate{current->id, std::nullopt, std::nullopt, true}});
      qna.setSelectedId(std::nullopt);
    }
  } else if (c == 'm') {
    if (!qna.suggestions().empty()) qna.merge(qna.suggestions().front());
  } else if (c == 't') {
    if (current) qna.setOpenThread(qna.openThread() == current->id ? std::nullopt : std::optional(current->id));
  } else {
    return false;
  }
  return true;
}

}  // namespace qv::qa
