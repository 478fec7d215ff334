/*
 * Builds the list of waiting questions, leaving out the one cardQuestion returns. Each row reads
 * the model once, while it is constructed, and its selection and answered state stay as they were
 * then. Its quick actions go back to the model as moderation messages or as a change of the open
 * thread. The row whose thread is open also holds the reply view, so the draft map passed through
 * here must outlive the rows.
 */
#include <QAbstractSpinBox>
#include <QPlainTextEdit>

#include "App/AppModel.h"
#include "QA/QAConsole.h"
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

// An anonymous question never shows its author's name; an absent flag counts as not anonymous.
std::string queueMetaLine(const QuestionFull& q) {
  std::string s = (q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName()) + " " +
                  Lang::flag(q.originalLang);
  const int n = visibleReplies(q);
  if (n > 0) s += "  \u00B7  " + std::to_string(n) + (n == 1 ? " reply" : " replies");
  // The question itself adds one to those merged into it: two merged ids read as "asked 3×". A
  // missing or empty list adds nothing.
  if (q.mergedIds && !q.mergedIds->empty()) s += "  \u00B7  asked " + std::to_string(q.mergedIds->size() + 1) + "\u00D7";
  return s;
}

// ---- queue -------------------------------------------------------------------------------------

namespace {

class QueueRow : public QuestionBox {
 public:
  QueueRow(AppModel& model, const QuestionFull& q, std::map<std::string, QString>& drafts) : QuestionBox(model, q.id) {
    const std::string lang = presenterLang(model);
    const bool selected = model.qna().selectedId() == q.id;
    const bool clear = model.config().panelStyle == PanelStyle::clear;
    // In the clear panel style the fill stays fully transparent even when selected, so the outline
    // alone marks the selection. Otherwise the fill goes from 0.05 to 0.12.
    setLook(inkTint(this, clear ? 0.f : selected ? 0.12f : 0.05f), aqua(selected ? 0.7 : 0), 14, 1.5);
    // Without this attribute Qt sends the widget no HoverEnter or HoverLeave, which event()
    // listens for.
    setAttribute(Qt::WA_Hover);
    auto* col = columnLayout(0, this);
    col->setContentsMargins(12, 12, 12, 12);
    auto [top, tl] = holder<QHBoxLayout>(12);
    tl->setAlignment(Qt::AlignTop);
    auto [likes, ll] = holder<QVBoxLayout>(1);
    likes->setFixedWidth(34);
    ColorFn likeColor = q.likes < 1 ? secondaryFn() : ColorFn([](const StyleEnv& e) { return QaColors::of(e).warm; });
    ll->addWidget(new SymbolLabel("heart.fill", {}, FontSpec::system(11), likeColor), 0, Qt::AlignHCenter);
    FontSpec num = FontSpec::system(16, FontWeight::heavy, style::PanelPalette{style::styleEnv(this).skinned()}.design());
    // Digits of equal width keep the counts aligned from row to row.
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
    // The smaller line is 72% of the question size with a floor of 11: 20 gives 14.4, while 14
    // would give 10.08 and becomes 11.
    xl->addWidget(wrapText(qs(queueMetaLine(q)), std::max(model.config().qaFontSize * 0.72, 11.0), FontWeight::medium, true));
    tl->addWidget(text, 1);
    // Quick actions on hover or selection.
    actions_ = new TintBox();
    actions_->setLook(fixed(QColor::fromRgbF(0, 0, 0, 0.5f)), nullptr, 0, 1, true);
    auto* al = rowLayout(6, actions_);
    al->setContentsMargins(4, 4, 4, 4);
    QPointer<AppModel> m(&model);
    // The handlers outlive the question they were built from, which sits in a list local to
    // queueSection, so they capture copies.
    const std::string id = q.id;
    const bool answered = q.answered;
    // Each moderating button fills one of the three optional arguments (answered, on stage,
    // hidden) and passes nullopt for the other two.
    al->addWidget(new ToolButton("pin.fill", std::nullopt, "Put on stage (P)", [m, id] {
      if (m) sendModerate(*m, id, std::nullopt, true, std::nullopt);
    }));
    // Works as a toggle from the state at construction: a row built as answered sends false.
    al->addWidget(new ToolButton("checkmark", std::nullopt, "Mark answered (A)", [m, id, answered] {
      if (m) sendModerate(*m, id, !answered, std::nullopt, std::nullopt);
    }));
    al->addWidget(new ToolButton("text.bubble", std::nullopt, "Thread (T)", [m, id] {
      if (!m) return;
      // A second click on the same row closes its thread; a click on another row moves the open
      // thread there.
      m->qna().setOpenThread(m->qna().openThread() == id ? std::nullopt : std::optional(id));
    }));
    al->addWidget(new ToolButton("eye.slash", std::nullopt, "Hide (H)", [m, id] {
      if (m) sendModerate(*m, id, std::nullopt, std::nullopt, true);
    }));
    // The strip is half-transparent black whatever the app's theme, so its buttons take the dark
    // scheme.
    style::setColorScheme(actions_, style::ColorScheme::dark);
    actions_->setVisible(selected);
    selected_ = selected;
    tl->addWidget(actions_, 0, Qt::AlignTop);
    col->addWidget(top);
    if (model.qna().openThread() == q.id) col->addWidget(threadView(model, q, drafts));
  }

 protected:
  // Leaving the row restores the state it was built with, so a selected row keeps its buttons. The
  // event still goes on to the base class.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::Enter) actions_->setVisible(true);
    if (e->type() == QEvent::HoverLeave || e->type() == QEvent::Leave) actions_->setVisible(selected_);
    return QuestionBox::event(e);
  }

 private:
  TintBox* actions_;
  bool selected_ = false;
};

}  // namespace

QWidget* queueSection(AppModel& model, std::map<std::string, QString>& drafts) {
  std::optional<QuestionFull> current = cardQuestion(model);
  std::vector<QuestionFull> queue;
  for (const QuestionFull& q : model.sortedQuestions())
    if (!current || q.id != current->id) queue.push_back(q);
  // Callers must expect null when no question is left to list.
  if (queue.empty()) return nullptr;
  auto [view, col] = holder<QVBoxLayout>(8);
  col->addWidget(new PanelText("Queue \u00B7 by likes", 12, FontWeight::heavy, true, Qt::AlignLeft, true));
  // Caps the widgets built: 45 waiting questions give the first 30 rows in sorted order.
  for (std::size_t i = 0; i < std::min<std::size_t>(30, queue.size()); ++i)
    col->addWidget(new QueueRow(model, queue[i], drafts));
  return view;
}

}  // namespace qv::qa
