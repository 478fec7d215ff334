// The invented talk of the design snapshot: settings, shows, deck, recap, an agent's draft, and
// the live session the live pages show. Everything goes through the model's own setters and
// its feature models, so every view rendered afterwards sees it.

#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Translate/LanguageWiring.h"
#include "MCP/MCPWiring.h"
#include "MCP/AgentAccess.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/TalkTemplates.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapSnapshot.h"
#include "Shared/EventStore.h"
#include "Shared/PollModel.h"
#include "Shared/Presentation.h"
#include "Shared/SampleQuestions.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckModel.h"
#include "Slides/SampleDeck.h"
#include "Stage/StageBridge.h"
#include "Stage/StageSample.h"
#include "App/Modes/Snapshots/DemoSnapshot.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"

namespace qv::DesignSnapshot {

namespace {

namespace fs = std::filesystem;

// Goes into the configuration in setUp and into the room and join link in goLive, so idle and live
// pages agree.
constexpr const char* slug = "cosmic-otter-42";
constexpr const char* talkTitle = "On-device ML for live events";
constexpr const char* meetupName = "Bangkok Swift Meetup";
constexpr const char* eventName = "Mekong Developer Summit";
constexpr const char* eventShortName = "MDS";
constexpr const char* agentLabel = "Prep agent (Claude Code)";
constexpr const char* agentAddress = "192.168.1.24";

const std::vector<std::string>& languages() {
  static const std::vector<std::string> list = {"ar", "de", "en", "es", "fr", "ja", "ko", "th", "vi", "zh"};
  return list;
}

// The machine's language lists as the sample states them; the capability loader may have
// written its own meanwhile, so every state switch puts them back.
void sampleLanguages(AppModel& model) {
  model.setTranslationLanguages(languages(), std::set<std::string>(languages().begin(), languages().end()), {});
  model.languages().setSpeechLocalesForRender({SpeechLocale("en_US"), SpeechLocale("th_TH"), SpeechLocale("de_DE")});
  model.languages().setMissingPairsForRender({});
  model.languages().setUntranslatedForRender({});
}

// The sections add up to 5 + 12 + 10 + 3 = 30. The instants goLive gives its timer are chosen to
// fit the first two, so change them together.
TalkTimer samplePlan() {
  return StageSample::plan({TalkTimer::Section("Intro", 5), TalkTimer::Section("Neural Engine", 12),
                            TalkTimer::Section("Live demo", 10), TalkTimer::Section("Wrap-up", 3)},
                           10);
}

// Three shows that look different in the library: one with the template's own colours, one with
// its accent and background replaced, and one marked as a template. They share one instant, so
// their times do not differ by the speed of the run.
void makeShows(AppModel& model, const fs::path& dir) {
  const double aspect = 16.0 / 9.0;
  const Instant now = systemNow();
  StageShow first = StageTemplates::newShow(std::string(meetupName) + " \u00B7 October", aspect, now);
  first.branding.seriesName = meetupName;
  StageShow second = StageTemplates::newShow(eventName, aspect, now);
  second.branding.seriesName = eventShortName;
  second.branding.accent = "#F9606C";
  second.branding.background = "#1B1A17";
  StageShow third = StageTemplates::newShow("Panel with interpreters", aspect, now);
  third.isTemplate = true;
  DemoSnapshot::openShows(model, stageController(model), dir, {first, second, third}, std::nullopt);
}

// Takes the deck folder named in the environment if it loads, else makes the sample deck inside
// the output folder. When neither works the model's deck is left as it was, and makeDraft then
// writes a plan without a deck.
void makeDeck(AppModel& model, const fs::path& dir) {
  if (const char* named = std::getenv("QUORVELLA_SNAPSHOT_DECK")) {
    const fs::path folder(named);
    if (auto deck = DeckFolder::load(folder)) {
      model.deck().set(*deck, folder);
      // The presentation is derived from the very deck just set, so the views reading either one
      // show the same slides.
      model.setPresentation(Presentation::fromDeck(*deck));
      return;
    }
  }
  const fs::path folder = dir / "sample-deck";
  if (auto made = SampleDeck::make(folder, &importDeckFile)) {
    // Only the sample deck moves the deck root; a deck named by the environment leaves it alone.
    model.deck().setRoot(folder / "Decks");
    model.deck().set(made->deck, made->folder);
    model.setPresentation(Presentation::fromDeck(made->deck));
  }
}

// Without a store, or when the sample session cannot be made, the recap selection is left
// untouched and setUp carries on with the draft.
void makeRecap(AppModel& model) {
  EventStore* store = model.store();
  if (!store) return;
  try {
    if (std::shared_ptr<Session> session = RecapSnapshot::sample(*store)) model.recap().setSelected(session->id());
  } catch (const std::exception&) {
    // No recap selected.
  }
}

// Writes one talk plan as an agent would: create the draft, submit it, then log the agent's
// actions. A store that already holds a draft is left alone, so a repeated setUp does not pile up
// copies. Must run after makeDeck, whose deck it describes.
void makeDraft(AppModel& model) {
  PrepStore& store = model.prep().store;
  if (!store.drafts().empty()) return;
  TalkPlan plan;
  if (const TalkTemplate* meetup = TalkTemplates::find("meetup-talk")) plan = meetup->plan;
  TalkPlan::Talk talk;
  talk.title = "On-device ML without the cloud";
  talk.presenter = presenterName;
  talk.startsAt = "2026-10-14T19:00:00+07:00";
  TalkPlan::Venue venue;
  venue.name = "True Digital Park";
  venue.room = "Hall B";
  talk.venue = venue;
  talk.meetupName = meetupName;
  talk.noteForPresenter = "Slide 4's code is small on a projector; consider zooming it.";
  plan.talk = talk;
  TalkPlan::Languages langs;
  langs.spoken = "en_US";
  langs.audience = std::vector<std::string>{"th", "zh", "ja"};
  plan.languages = langs;
  TalkPlan::GlossaryPlan glossary;
  glossary.doNotTranslate = std::vector<std::string>{"Swift", "Neural Engine", "Quorvella", "Core ML"};
  plan.glossary = glossary;
  // Set only when the template brought a stage part; with no template found the plan starts empty
  // and this is skipped.
  if (plan.stage) {
    plan.stage->style = "aurora";
    plan.stage->captionAlsoLanguages = std::vector<std::string>{"th"};
  }
  if (const auto& deck = model.deck().deck()) {
    TalkPlan::DeckPlan d;
    d.deckId = deck->id.string();
    d.fileName = deck->sourceName;
    d.slideCount = int(deck->slides.size());
    plan.deck = d;
  }
  TalkDraft draft;
  try {
    // The draft has to exist before it can be submitted, since submit finds it by id. If creation
    // fails there is no id for the activity entries either, hence the early return.
    draft = store.create(std::move(plan), agentLabel, TalkDraft::Status::preparing);
  } catch (const std::exception&) {
    return;
  }
  try {
    store.submit(draft.id, std::string("Meetup template with a Thai second caption line, 4 glossary terms from the "
                                       "slides, two polls. Please check slide 4."));
  } catch (const std::exception&) {
    // The draft stays preparing.
  }
  for (const char* action : {"create_talk", "upload_deck", "set_glossary", "render_stage_preview", "submit_for_review"})
    model.agents().agentAccess().addActivity(agentLabel, agentAddress, action, true, draft.id.string().substr(0, 200));
}

using sample::question;

// Covers the states a question list has to draw: q1 pinned, q2 and q3 plain, q4 answered. The
// first three carry an English translation, while q4 is already in English and has none. The
// catalogue selects "q1" in the inspector by its id, so that id must stay.
std::vector<QuestionFull> sampleQuestions() {
  const Author lucia{"u1", "Luc\u00EDa", "fox", "#ff7a59", "es"};
  const Author jonas{"u2", "Jonas", "owl", "#3366ff", "de"};
  const Author niran{"u3", "Niran", "cat", "#f9606c", "th"};
  QuestionFull q1 = question("q1", lucia, "es", "\u00BFCu\u00E1nta bater\u00EDa consume?",
                             {{"en", "How much battery does on-device transcription use?"}}, 14, 1);
  q1.pinned = true;
  QuestionFull q2 = question("q2", jonas, "de", "Funktioniert das auch offline?",
                             {{"en", "Does this also work fully offline?"}}, 9, 2);
  QuestionFull q3 = question("q3", niran, "th", "\u0E43\u0E0A\u0E49\u0E01\u0E31\u0E1A Keynote \u0E44\u0E14\u0E49\u0E44\u0E2B\u0E21",
                             {{"en", "Does it work with Keynote in fullscreen?"}}, 6, 3);
  QuestionFull q4 = question("q4", lucia, "en", "Can I use my own model?", {}, 3, 4);
  q4.answered = true;
  return {q1, q2, q3, q4};
}

// The last line carries false where the others carry true. goLive reaches it as lines[3], so there
// must be at least four lines.
std::vector<TranscriptLine> sampleLines() {
  std::vector<TranscriptLine> lines = {
      {1, "Welcome everyone, tonight is about speech recognition on your laptop.", true, {}},
      {2, "Nothing leaves the machine, so private conversations stay private.", true, {}},
      {3, "The Neural Engine does the heavy lifting,", true, {}},
      {4, "so the battery barely notices", false, {}},
  };
  return lines;
}

}  // namespace

// Only the single choice has options and a duration; the other two keep the defaults of PollDraft.
// goLive's open poll repeats the first question and the options setUp passes, so the prepared and
// the live poll match.
std::vector<PollDraft> samplePolls(const std::vector<std::string>& options) {
  PollDraft single;
  single.kind = PollKind::single;
  single.question = "Which language do you ship in?";
  single.options = options;
  single.duration = 60;
  PollDraft cloud;
  cloud.kind = PollKind::wordcloud;
  cloud.question = "One word for on-device ML?";
  PollDraft scale;
  scale.kind = PollKind::scale;
  scale.question = "How useful was this talk?";
  return {single, cloud, scale};
}

// The cast gives null both for a model without a stage and for a stage of another kind, so callers
// have to check the result.
StageController* stageController(AppModel& model) {
  auto* bridge = dynamic_cast<StageBridge*>(model.stage());
  return bridge ? &bridge->controller() : nullptr;
}

// Fills the configuration first, then makes the content that builds on it. goLive and goIdle read
// the talk plan stored here, so this runs before either of them.
void setUp(AppModel& model, const QString& dirText) {
  const fs::path dir(dirText.toStdString());
  sampleLanguages(model);
  model.updateConfig([](Config& c) { c.presenterLocale = "en_US"; });
  model.updateConfig([](Config& c) { c.targetLangs = {"th", "zh", "ja", "es"}; });
  model.updateConfig([](Config& c) { c.title = talkTitle; });
  model.updateConfig([](Config& c) { c.presenterName = presenterName; });
  model.updateConfig([](Config& c) { c.slug = slug; });
  model.updateConfig([](Config& c) { c.linkMode = LinkMode::publicLink; });
  model.updateConfig([](Config& c) { c.llmProvider = LLMProvider::claude; });
  model.updateConfig([](Config& c) { c.glossary = {"Swift", "Neural Engine", "Quorvella"}; });
  model.updateConfig([](Config& c) { c.talkPlan = samplePlan(); });
  model.updateConfig([](Config& c) { c.polls = samplePolls({"Rust", "Go", "Swift", "Kotlin"}); });
  // sampleLanguages cleared both lists before the locale and target languages changed; clearing
  // again drops whatever those changes brought in.
  model.languages().setMissingPairsForRender({});
  model.languages().setUntranslatedForRender({});
  makeShows(model, dir);
  makeDeck(model, dir);
  makeRecap(model);
  makeDraft(model);
}

// Sets the state of a running session by hand through the model's setters, so the figures have to
// agree with each other: nothing here computes one from another.
void goLive(AppModel& model) {
  sampleLanguages(model);
  // The timer, the poll's closing time, the alert and the model's clock all derive from this one
  // instant.
  const Instant now = systemNow();
  RoomInfo room;
  room.slug = slug;
  room.title = talkTitle;
  room.presenterName = presenterGivenName;
  room.presenterLang = "en";
  // The presenter's English plus the four target languages that setUp configured.
  room.languages = {"en", "th", "zh", "ja", "es"};
  room.llmEnabled = true;
  room.live = true;
  room.attendeeCount = 37;
  model.setRoom(room);
  model.setJoinURL(std::string("https://") + slug + ".quorvella.link");
  model.setRelayStateForRender(RelayClient::State::connected);
  // The shares add up to the total, 14 + 11 + 7 + 5 = 37, which is also the room's attendee count;
  // change all three together.
  model.setAudienceForRender(37, {{"th", 14}, {"en", 11}, {"zh", 7}, {"ja", 5}});
  model.captions().setTranscribing(true);
  model.setLevelForRender(0.42f);
  model.setQuestions(sampleQuestions());
  std::vector<TranscriptLine> lines = sampleLines();
  model.captions().setLines(lines);
  lines[3].translations = {{"th", "\u0E41\u0E1A\u0E15\u0E40\u0E15\u0E2D\u0E23\u0E35\u0E48\u0E08\u0E36\u0E07\u0E41\u0E17\u0E1A\u0E44\u0E21\u0E48\u0E23\u0E39\u0E49\u0E2A\u0E36\u0E01\u0E2D\u0E30\u0E44\u0E23\u0E40\u0E25\u0E22"},
                           {"zh", "\u6240\u4EE5\u7535\u6C60\u51E0\u4E4E\u611F\u89C9\u4E0D\u5230"},
                           {"es", "as\u00ED que la bater\u00EDa apenas lo nota"}};
  model.captions().setLines(lines);

  // The two instants lie 840 - 540 = 300 s apart, five minutes, which matches the plan's 5 for
  // "Intro". That leaves nine minutes spent in "Neural Engine", planned at 12.
  model.setTimer(StageSample::running(model.config().talkPlan, addSeconds(now, -840), {addSeconds(now, -540)}));
  // The clock the views read gets the timer's own base instant, so elapsed times come out at
  // exactly these figures.
  model.setNow(now);

  PollFull poll;
  poll.id = "p1";
  poll.type = PollKind::single;
  poll.question = {{"en", "Which language do you ship in?"}};
  const char* texts[] = {"Rust", "Go", "Swift", "Kotlin"};
  // Ids run from o1 to o4. The tally below builds the same ids from the same index, which is what
  // ties a count to its option: o1 is "Rust" with 12.
  for (int i = 0; i < 4; ++i) poll.options.push_back({"o" + std::to_string(i + 1), {{"en", texts[i]}}});
  poll.state = "open";
  // In milliseconds, hence the factor 1000: the poll closes 42 s from now, so 18 s of the 60 s in
  // the prepared draft have passed.
  const double closesAt = secondsSince1970(now) * 1000.0 + 42000.0;
  poll.closesAt = closesAt;
  PollTally tally;
  tally.id = "p1";
  tally.state = "open";
  tally.closesAt = closesAt;
  // The sum of the counts below: 12 + 5 + 9 + 3 = 29, fewer than the 37 attendees.
  tally.total = 29;
  const std::int64_t counts[] = {12, 5, 9, 3};
  for (int i = 0; i < 4; ++i) tally.results.push_back({"o" + std::to_string(i + 1), std::nullopt, counts[i]});
  model.polls().restore(poll, tally);

  // A copy is changed and then handed back through the setter; posting to the copy alone would not
  // reach the model.
  AlertCenter alerts = model.alerts();
  alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::questions, "3 new questions", now, 1));
  model.setAlerts(std::move(alerts));

  // Iterates over a copy, because closing a panel changes the set of open ones. Closing everything
  // first leaves just the three panels below open, whatever was open before.
  for (const std::string& id : std::set<std::string>(model.panelWiring().openPanels())) model.panelWiring().setPanelOpen(id, false);
  for (const char* id : {"qr", "captions", "timer"}) model.panelWiring().setPanelOpen(id, true);
}

// Clears the session's state and leaves the configuration, shows, deck, recap and draft alone. It
// also works when nothing is live: renderStyle calls it before the idle pages, and again after the
// panels for the idle menu.
void goIdle(AppModel& model) {
  sampleLanguages(model);
  model.setRoom(std::nullopt);
  model.setJoinURL(std::nullopt);
  model.setAudienceForRender(0, {});
  model.captions().setTranscribing(false);
  model.setLevelForRender(0);
  model.setQuestions({});
  model.captions().setLines({});
  // The stored plan has not been started, so setting it replaces a timer left running by goLive or
  // by the catalogue's program run.
  model.setTimer(model.config().talkPlan);
  model.polls().reset();
  model.setAlerts(AlertCenter());
  model.setQuestionAlertAt(std::nullopt);
  for (const std::string& id : std::set<std::string>(model.panelWiring().openPanels())) model.panelWiring().setPanelOpen(id, false);
}

void finishSetUp(AppModel& model) {
  // The scratch drafts folder of a scripted model lies in the temporary directory; nothing of the
  // presenter's own store is ever removed.
  const std::optional<fs::path>& folder = model.prep().store.folder();
  // A store without a folder leaves nothing on disk to remove.
  if (!folder) return;
  std::error_code ec;
  // Both paths are resolved the same way, so a symbolic link or a ".." in one of them does not
  // spoil the comparison.
  const fs::path temp = fs::weakly_canonical(fs::temp_directory_path(), ec);
  const fs::path drafts = fs::weakly_canonical(*folder, ec);
  // Only a folder directly inside the temporary directory goes on to removal: temp/x passes, while
  // temp/x/y and temp itself do not.
  if (ec || drafts.parent_path() != temp) return;
  // The overload with an error code does not throw on a file-system error, so a folder that cannot
  // be removed does not stop the end of the run.
  fs::remove_all(drafts, ec);
}

}  // namespace qv::DesignSnapshot
