// Library › Poll templates: every poll kept with a show of the library; one click copies it into
// this talk's poll drafts. A question the talk already asks reads "Added".

#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Config.h"
#include "Polls/PollViewSupport.h"
#include "Shared/Foundation/QtText.h"
#include "Stage/StageController.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"

namespace qv::library {

using namespace style;

namespace {

// Lists the polls found in the stored shows. showEvent() loads the shows, shownKey() sums up what
// the list depends on, and build() makes the rows from the same shows_. Config changes are
// followed because they decide which rows read "Added".
class PollTemplatesBody : public prepare::PageBody {
 public:
  PollTemplatesBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    setObjectName("pollTemplates");
    follow(&model, &AppModel::configChanged);
  }

 protected:
  void showEvent(QShowEvent* e) override {
    PageBody::showEvent(e);
    StageController* c = stageOf(model());
    // Read again each time the page is shown, so shows saved in the meantime appear; with no stage
    // controller the list is empty.
    shows_ = c ? c->store().list() : std::vector<StageShow>();
    // Changes the key even when every added flag is the same, for instance after a question was
    // only reworded.
    ++revision_;
    scheduleRebuild();
  }

  std::optional<std::string> shownKey() const override {
    std::string k = std::to_string(revision_);
    // One digit per poll after the revision: revision 3 with the second of two polls added gives
    // "301". Adding the first turns it into "311", which calls for new rows.
    for (const SavedPoll& p : savedPolls(shows_)) k += pollAdded(*p.poll, model().config().polls) ? "1" : "0";
    return k;
  }

  void build(QVBoxLayout* col) override {
    const std::vector<SavedPoll> polls = savedPolls(shows_);
    auto* body = prepare::column(0);
    if (polls.empty()) {
      body->layout()->addWidget(new EmptyNote("chart.bar",
                                              "Shows keep the polls of the talk they were made from. Prepare polls, "
                                              "then create a show in Library \u203A Shows."));
    }
    // Becomes null when the model is destroyed, so a late click does nothing.
    QPointer<AppModel> m(&model());
    for (std::size_t i = 0; i < polls.size(); ++i) {
      const ShowPoll& poll = *polls[i].poll;
      auto* content = prepare::row(10);
      // The cast is unchecked and relies on prepare::row() making a horizontal layout.
      auto* h = static_cast<QHBoxLayout*>(content->layout());
      auto* icon = new SymbolView(
          qs(polls::kindLook(poll.kind).symbol),
          [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
          [](const StyleEnv& e) { return e.color(e.appStyle->accent); });
      icon->setFixedBoxWidth(18);
      h->addWidget(icon, 0, Qt::AlignVCenter);
      auto* text = prepare::column(2);
      // Questions and options may come from agents: shown as plain text.
      auto* question = prepare::bodyText(qs(pollTitle(poll)), &AppStyle::ink);
      question->setObjectName("question");
      text->layout()->addWidget(question);
      auto* detail = prepare::smallText(qs(pollDetail(*polls[i].show, poll)), &AppStyle::inkTertiary);
      detail->setObjectName("detail");
      text->layout()->addWidget(detail);
      h->addWidget(text, 1);
      // The same test as in shownKey(); if the two differed, a button could keep an outdated
      // label.
      const bool added = pollAdded(poll, model().config().polls);
      auto* add = new PillButton(added ? "Added" : "Add to this talk", PillButton::Kind::secondary);
      add->setObjectName("add");
      add->setEnabled(!added);
      // The poll is captured by value although `poll` is a reference, so the click does not depend
      // on shows_, which the next showEvent() replaces.
      connect(add, &StyledButton::clicked, this, [m, poll] {
        if (!m) return;
        // The draft is appended to a copy and the whole config handed back through setConfig(), so
        // the model gets the change in one step.
        Config next = m->config();
        next.polls.push_back(draftFrom(poll));
        m->setConfig(std::move(next));
      });
      h->addWidget(add, 0, Qt::AlignVCenter);
      // The second argument marks the last row: with three polls it is true for i = 2.
      auto* frame = new ListRowFrame(false, i + 1 == polls.size(), content);
      frame->setObjectName(qs("poll-" + polls[i].key));
      body->layout()->addWidget(frame);
    }
    // The card is made for an empty list too, around the note. Its subtitle gets the count of all
    // shows, including those without polls.
    auto* card = new StyledCard("Saved polls", QString("list.bullet.rectangle"),
                                qs(savedPollsSubtitle(polls.size(), shows_.size())), body);
    card->setObjectName("savedPolls");
    col->addWidget(card);
  }

 private:
  std::vector<StageShow> shows_;
  std::uint64_t revision_ = 0;
};

}  // namespace

// Wraps the list in the page frame; `scrolls` is passed on unchanged, so the caller decides
// whether the page scrolls itself.
QWidget* makePollTemplatesPage(AppModel& model, Workspace* ws, bool scrolls) {
  return new PageScaffold(eyebrow, "Poll templates", QString("Polls saved with your shows. Add one to this talk in a click."),
                          scrolls, maxWidth, nullptr, new PollTemplatesBody(model, ws));
}

}  // namespace qv::library
