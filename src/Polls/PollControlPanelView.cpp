/*
 * Shows the active poll with its results and buttons or, when there is none, the prepared polls
 * and the last result. The watcher calls refresh, which picks buildActive or buildPrepared; both
 * fill the same column and note in shownPoll_ a key of what they built. Widgets are made anew only
 * when the view or its key changes, while an active poll's figures are written into the existing
 * ones on each call. Pointers to widgets in the column hold only for the view that made them,
 * which builtActive_ and builtPrepared_ record.
 */
#include "Polls/PollControlPanelView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Polls/PollWiring.h"
#include "Shared/PollDraft.h"
#include "Polls/PollResultViews.h"
#include "Polls/PollViewSupport.h"
#include "Shared/Foundation/Text.h"
#include "Shared/PollModel.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleEnv.h"

namespace qv::polls {

using panels::PanelText;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;

// Without a tally the total is 0. The share is rounded to a whole percent and left out when nobody
// is counted as here, which also avoids dividing by zero. For a closed poll with 7 votes and 9
// attendees, 77.8 becomes 78, and the vote count is followed by "· 78% of 9 here · closed".
QString statusLine(const std::optional<PollTally>& tally, std::int64_t attendees, bool open) {
  const std::int64_t total = tally ? tally->total : 0;
  QString text = votesText(total, tally && total == 1);
  if (attendees >= 1) {
    const auto share = static_cast<long long>(std::round(static_cast<double>(total) * 100.0 / static_cast<double>(attendees)));
    text += QStringLiteral(" \u00B7 ") + QString::number(share) + "% of " + QString::number(attendees) + " here";
  }
  if (!open) text += QStringLiteral(" \u00B7 closed");
  return text;
}

namespace {

// A symbol drawn in a font the view's palette decides.
style::SymbolView* paletteSymbol(const char* name, double size, FontWeight weight, bool warning = false) {
  // Size, weight and warning are captured by value, because the functions are kept by the symbol
  // and run after this call has returned.
  return new style::SymbolView(
      name, [size, weight](const style::StyleEnv& e) { return FontSpec::system(size, weight, paletteDesign(e)); },
      [warning](const style::StyleEnv& e) { return warning ? paletteWarning(e) : paletteAccent(e); });
}

}  // namespace

PollControlPanelView::PollControlPanelView(QWidget* parent) : StyledWidget(parent) {
  body_ = new QWidget;
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(12);
  // watcher_ does not exist yet at this point; the lambda reads it only when the button is
  // clicked.
  auto* tool = new panels::ToolButton("plus", std::nullopt, "Quick poll (" + composerShortcut() + ")", [this] {
    if (AppModel* m = watcher_->model()) m->pollWiring().openPollComposer();
  });
  // Taller than the panel at its least size, the column scrolls, whole, rather than squeeze.
  chrome_ = new panels::PanelChrome("Polls", tool, style::seeThroughScrollArea(body_), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(chrome_);
  // Made last, since its callback runs refresh, which needs chrome_ and column_.
  watcher_ = new ModelWatcher(this, [this] { refresh(); });
  watcher_->rebind();
}

namespace {
// The chrome's title text (the kit's text views carry no meta-object of their own).
style::TextBlock* titleText(panels::PanelChrome* chrome) {
  // The first match wins, so the title has to come before any other TextBlock in the title bar.
  // Callers must expect null.
  for (QWidget* w : chrome->titleBar()->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<style::TextBlock*>(w)) return t;
  return nullptr;
}
}  // namespace

QString PollControlPanelView::title() const {
  auto* t = titleText(chrome_);
  return t ? t->text() : QString();
}

bool PollControlPanelView::showsActivePoll() const { return builtActive_; }
// Once the prepared list is built, status_ still holds the address of a widget that was cleared
// away, so a test for null is not enough; the flag decides.
QString PollControlPanelView::statusText() const { return status_ && builtActive_ ? status_->text() : QString(); }
QString PollControlPanelView::countdown() const {
  return builtActive_ && countdown_ && !countdown_->isHidden() ? countdown_->time() : QString();
}
QColor PollControlPanelView::countdownColor() const { return countdown_ ? countdown_->color() : QColor(); }
// Word chips exist only for a word cloud that has words, so other polls give 0.
int PollControlPanelView::chipCount() const { return chips_ && builtActive_ ? chips_->chipCount() : 0; }
std::vector<PillButton*> PollControlPanelView::openButtons() const { return builtPrepared_ ? openButtons_ : std::vector<PillButton*>{}; }
QString PollControlPanelView::lastLine() const { return last_ && builtPrepared_ ? last_->text() : QString(); }

void PollControlPanelView::refresh() {
  AppModel* m = watcher_->model();
  const PollModel* p = m ? &m->polls() : nullptr;
  // Set on each refresh, apart from the key, because the title bar is not part of the column that
  // gets rebuilt.
  if (auto* t = titleText(chrome_))
    t->setText(p && p->isOpen() ? QStringLiteral("\u25CF Poll open") : QStringLiteral("Polls"));
  // A poll can be active without being open: after closing it stays here with its results, a "New
  // poll" button and the plain title "Polls".
  if (p && p->active()) {
    buildActive();
  } else {
    buildPrepared();
  }
}

// Call only with a model and an active poll, as refresh does; both are dereferenced without a
// test.
void PollControlPanelView::buildActive() {
  AppModel& m = *watcher_->model();
  const PollModel& p = m.polls();
  const PollFull& poll = *p.active();
  const std::string lang = presenterLang(m);
  const bool open = p.isOpen();
  const bool stageOpen = m.panelWiring().openPanels().count("pollStage") != 0;
  const std::vector<PollRow> rows = p.rows(lang);
  const bool cloud = poll.type == PollKind::wordcloud;
  // Holds just what decides which widgets there are. A word cloud "p7" starts as "p7|open" and
  // shows the note; its first word makes it "p7|open|words", and chips replace the note. Vote
  // counts stay out, so a new vote does not replace a button that is about to be clicked.
  const std::string key = poll.id + (open ? "|open" : "|closed") + (stageOpen ? "|stage" : "") +
                          (cloud && !rows.empty() ? "|words" : "");

  if (!builtActive_ || key != shownPoll_) {
    clearLayout(column_);
    builtActive_ = true;
    builtPrepared_ = false;
    shownPoll_ = key;
    // Only some polls make bars or chips. Without the reset, the updates at the end would reach
    // for widgets cleared from the column.
    bars_ = nullptr;
    chips_ = nullptr;

    // Kind and countdown.
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const KindLook look = kindLook(poll.type);
    auto* kindBox = new QWidget;
    auto* kindRow = new QHBoxLayout(kindBox);
    kindRow->setContentsMargins(0, 0, 0, 0);
    kindRow->setSpacing(4);
    kindSymbol_ = paletteSymbol(look.symbol, 11, FontWeight::heavy);
    kindRow->addWidget(kindSymbol_);
    kind_ = paletteFigure(11, [](const style::StyleEnv& e) { return paletteAccent(e); });
    kind_->setText(look.label);
    kindRow->addWidget(kind_);
    head->addWidget(kindBox);
    head->addStretch(1);
    countdown_ = new PollCountdown(13, 4);
    head->addWidget(countdown_);
    column_->addLayout(head);

    question_ = new PanelText("", 17, FontWeight::heavy);
    question_->setMaxLines(0);
    column_->addWidget(question_);
    status_ = new PanelText("", 12, FontWeight::bold, true);
    column_->addWidget(status_);

    // Results.
    if (cloud && !rows.empty()) {
      column_->addWidget(new PanelText("Click a word to hide it from the projector", 11, FontWeight::semibold, true));
      // The button and chip callbacks may outlast the model, so they hold a guarded pointer and do
      // nothing once it is gone.
      QPointer<AppModel> model(&m);
      chips_ = new WordChips([model](const PollRow& row) {
        if (model) model->polls().toggleHidden(row);
      });
      column_->addWidget(chips_);
    } else if (cloud) {
      auto* note = new PanelText("Answers appear here as they come in, grouped by meaning.", 12, FontWeight::medium, true);
      note->setMaxLines(0);
      column_->addWidget(note);
    } else {
      bars_ = new PollBars(14, true);
      column_->addWidget(bars_);
    }
    column_->addStretch(1);

    // Actions; where the two do not fit on one line, the stage button goes below.
    QPointer<AppModel> model(&m);
    if (open) {
      primary_ = new PillButton("Close poll", PillButton::Kind::danger);
      primary_->setSymbol("stop.fill");
      connect(primary_, &style::StyledButton::clicked, this, [model] {
        if (!model) return;
        PollModel& polls = model->polls();
        // Read again: the poll may have closed since the panel was drawn.
        if (polls.active() && polls.isOpen())
          polls.send(PresenterMessage{PresenterMessage::PollClose{polls.active()->id}});
      });
    } else {
      primary_ = new PillButton("New poll", PillButton::Kind::secondary);
      primary_->setSymbol("plus");
      connect(primary_, &style::StyledButton::clicked, this, [model] {
        if (model) model->pollWiring().openPollComposer();
      });
    }
    // Both forms of the button call the same toggle below; only the label and symbol tell which
    // way it goes. Open and stage state are both in the key, so a change of either makes the
    // button anew with the right words.
    if (stageOpen) {
      stage_ = new PillButton("Hide from stage", PillButton::Kind::ghost);
      stage_->setSymbol("rectangle.slash");
    } else {
      stage_ = new PillButton(open ? "Show on stage" : "Show results on stage", PillButton::Kind::primary);
      stage_->setSymbol("rectangle.on.rectangle");
    }
    connect(stage_, &style::StyledButton::clicked, this, [model] {
      if (model) model->pollWiring().togglePollStage();
    });
    auto* actions = new QWidget;
    new style::BesideOrBelow(primary_, stage_, 8, Qt::AlignVCenter, actions);
    column_->addWidget(actions);
  }

  // What changes with every tally and tick.
  question_->setText(qs(poll.questionText(lang)));
  status_->setText(statusLine(p.tally(), m.attendees(), open));
  countdown_->setLeft(p.remaining(m.now()), env());
  if (bars_) bars_->setRows(rows);
  if (chips_) {
    // Shows at most the first 40 words, and min keeps the end inside the list: 65 rows give 40
    // chips, 12 rows give 12.
    std::vector<PollRow> first(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(40, rows.size())));
    chips_->setRows(first);
  }
}

// Works without a model too: there are then no drafts, nothing can be opened, and the hint and the
// quick button remain.
void PollControlPanelView::buildPrepared() {
  AppModel* m = watcher_->model();
  const std::vector<PollDraft> drafts = m ? m->config().polls : std::vector<PollDraft>{};
  const bool canOpen = m && m->isLive() && !m->polls().isOpening();
  std::string key = canOpen ? "open|" : "|";
  // The whole draft goes into the key as JSON, so a change to any field written there, not just
  // the question, rebuilds the list and gives its button the new draft.
  for (const PollDraft& d : drafts) key += json::dump(json::Json(d)) + "|";
  // The language belongs here because the last question is shown in the presenter's language.
  if (m && !m->polls().history().empty()) key += m->polls().history().back().poll.id + presenterLang(*m);
  const std::optional<std::string> unsent = m ? m->polls().unsent() : std::nullopt;
  if (unsent) key += "|unsent";
  // The key alone does not settle it, as buildActive uses shownPoll_ too. The flag makes sure the
  // list is built on the first call and after an active poll.
  if (builtPrepared_ && key == shownPoll_) return;
  shownPoll_ = key;
  clearLayout(column_);
  builtPrepared_ = true;
  builtActive_ = false;
  bars_ = nullptr;
  chips_ = nullptr;
  // Its pointers lead to the buttons just cleared from the column. last_ is reset too, as it is
  // made only when there is a history.
  openButtons_.clear();
  last_ = nullptr;

  auto* list = new QVBoxLayout;
  list->setSpacing(8);
  list->addWidget(new PanelText("No poll open", 15, FontWeight::heavy));
  if (unsent) {
    auto* note = new PanelText(qs(*unsent), 12, FontWeight::medium, true);
    note->setMaxLines(0);
    list->addWidget(note);
  }
  if (drafts.empty()) {
    auto* hint = new PanelText("Prepare polls in the Quorvella window, or press " + composerShortcut() + " for a quick one.",
                               12, FontWeight::medium, true);
    hint->setMaxLines(0);
    list->addWidget(hint);
  }
  QPointer<AppModel> model(m);
  for (const PollDraft& draft : drafts) {
    // Drafts that are not valid get no row, so a position in openButtons_ need not match the one
    // in the configured list.
    if (!draft.isValid()) continue;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* symbol = paletteSymbol(kindLook(draft.kind).symbol, 13, FontWeight::regular);
    symbol->setFixedBoxWidth(18);
    row->addWidget(symbol);
    auto* q = new PanelText(qs(trimmedWhitespaceAndNewlines(draft.question)), 13, FontWeight::semibold);
    q->setMaxLines(2);
    row->addWidget(q, 1);
    auto* open = new PillButton("Open", PillButton::Kind::primary);
    open->setEnabled(canOpen);
    // draft is captured by value: the reference points into a local list that is gone when the
    // button is clicked. The poll opened is thus the one the row showed.
    connect(open, &style::StyledButton::clicked, this, [model, draft] {
      if (model) model->pollWiring().openPoll(draft);
    });
    openButtons_.push_back(open);
    row->addWidget(open);
    list->addLayout(row);
  }
  if (m && !m->polls().history().empty()) {
    // The reference into the history is used only for the text made here; none of the callbacks
    // keeps it.
    const PollRecord& lastRecord = m->polls().history().back();
    last_ = new PanelText("Last: " + qs(lastRecord.poll.questionText(presenterLang(*m))) + QStringLiteral(" \u00B7 ") +
                              QString::number(lastRecord.tally.total) + " votes",
                          11, FontWeight::medium, true);
    list->addWidget(last_);
  }
  auto* quick = new PillButton("Quick poll", PillButton::Kind::secondary);
  quick->setSymbol("plus");
  connect(quick, &style::StyledButton::clicked, this, [model] {
    if (model) model->pollWiring().openPollComposer();
  });
  auto* quickRow = new QHBoxLayout;
  quickRow->addWidget(quick);
  quickRow->addStretch(1);
  list->addLayout(quickRow);
  column_->addLayout(list);
  column_->addStretch(1);
}

}  // namespace qv::polls
