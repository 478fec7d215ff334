// The session store of the application model on a real file in the test's data folder: going live
// on the in-process relay records the talk, a question and a caption become log entries, ending
// stores the statistics, and another store on the same file reads it all back.

#include <QFile>
#include <qcoro/qcorotimer.h>

#include "AppModelFixture.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Platform/Translation/FakePipelines.h"
#include "Shared/RecapDocument.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/QuorvellaBundle.h"

using namespace qv;
using namespace qv::test;

namespace {

// An engine the test speaks through.
class ScriptedEngine : public SpeechEngine {
 public:
  QCoro::Task<void> start(SpeechLocale, std::vector<std::string>) override { co_return; }
  QCoro::Task<void> stop() override { co_return; }
};

// "<to>: <text>", Spanish only once the test lets it go. (Its state lives in the coroutine's own
// frame: a translation may still be waking when the model is gone.)
QCoro::Task<std::optional<std::string>> heldWhile(std::shared_ptr<bool> spanishHeld, std::string text, std::string to) {
  while (to == "es" && *spanishHeld) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  co_return to + ": " + text;
}

// Each language's translations wait while the test holds that language.
struct Held {
  bool es = true;
  bool ca = true;
};
QCoro::Task<std::optional<std::string>> heldLanguages(std::shared_ptr<Held> held, std::string text, std::string to) {
  while ((to == "es" && held->es) || (to == "ca" && held->ca)) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  co_return to + ": " + text;
}

bool reads(const TestAttendee& phone, const QString& text) {
  return phone.find("segment", [&](const QJsonObject& f) { return f["segment"].toObject()["text"].toString() == text; });
}

}  // namespace

TEST_F(AppModelTest, ATalkGivenLiveIsStoredWithItsLogAndStatistics) {
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  makeEngine = [engine] { return engine; };
  // No scripted-run variables: the store lives on disk in the data folder.
  auto model = makeModel(Environment{});
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "stored-room";
    c.title = "Stored talk";
    c.targetLangs = {"es"};
  });
  goLive(*model);
  ASSERT_TRUE(model->session()) << "no stored session";
  EventStore* store = model->store();
  ASSERT_TRUE(store);
  const std::string path = EventStore::defaultURL();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
  const std::shared_ptr<Session> session = model->session();
  EXPECT_EQ(session->title(), "Stored talk");
  EXPECT_EQ(session->slug(), "stored-room");
  EXPECT_EQ(session->languages(), (std::vector<std::string>{"en", "es"}));
  EXPECT_EQ(session->recapRelease(), "review");
  EXPECT_EQ(session->startedAt(), clock.now());

  TestAttendee ann(*model->hostedPort(), "stored-room", "ann-000001", "en");
  ann.send(R"({"type":"question.ask","text":"Where is the library?"})");
  ASSERT_TRUE(runUntil([&] { return store->questions(*session).size() == 1; }));
  engine->onEvent(TranscriptEvent::makeFinal("Welcome to the talk"));
  ASSERT_TRUE(runUntil([&] { return store->timedTranscript(*session).size() == 1; }));
  EXPECT_EQ(store->timedTranscript(*session)[0].segment.text, "Welcome to the talk");

  clock.advance(600);
  runTask(model->endSession(false));
  EXPECT_FALSE(model->session());
  EXPECT_EQ(session->endedAt(), clock.now());
  ASSERT_TRUE(session->aggregates());
  EXPECT_EQ(session->aggregates()->questions, 1);
  EXPECT_EQ(session->aggregates()->segments, 1);

  EventStore reader(false, path, false);
  ASSERT_EQ(reader.allSessions().size(), 1u);
  const auto& stored = reader.allSessions()[0];
  EXPECT_EQ(stored->id(), session->id());
  EXPECT_EQ(stored->endedAt(), clock.now());
  EXPECT_EQ(stored->aggregates(), session->aggregates());
  EXPECT_EQ(stored->event()->series()->name(), "My talks");
  EXPECT_EQ(reader.questions(*stored).at(0).original, "Where is the library?");
  EXPECT_EQ(reader.timedTranscript(*stored).size(), 1u);

  // A second talk the same day joins the same event.
  goLive(*model);
  ASSERT_TRUE(model->session());
  EXPECT_EQ(model->session()->event(), session->event());
}

// A caption goes out without a language that is slow to come; when it comes, after the talk has
// ended too, it reaches the phones as the same segment and the stored transcript under the same
// segment, which is counted once.
TEST_F(AppModelTest, ALateTranslationOfACaptionReachesTheStoredTranscript) {
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  makeEngine = [engine] { return engine; };
  auto model = makeModel(Environment{});
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "late-room";
    c.targetLangs = {"es", "ca"};
  });
  auto spanishHeld = std::make_shared<bool>(true);
  model->translator().external = [spanishHeld](std::string text, std::string, std::string to) {
    return heldWhile(spanishHeld, std::move(text), std::move(to));
  };
  goLive(*model);
  const std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);
  TestAttendee marta(*model->hostedPort(), "late-room", "marta-0001", "ca");
  engine->onEvent(TranscriptEvent::makeFinal("Good morning"));
  EventStore* store = model->store();
  auto caption = [&](const char* text) {
    return marta.find("segment", [&](const QJsonObject& f) { return f["segment"].toObject()["text"].toString() == text; });
  };
  ASSERT_TRUE(runUntil([&] { return caption("ca: Good morning") != nullptr; })) << "Catalan does not wait for Spanish";
  ASSERT_EQ(store->timedTranscript(*session).size(), 1u);
  EXPECT_EQ(store->timedTranscript(*session)[0].segment.translations,
            (std::map<std::string, std::string>{{"ca", "ca: Good morning"}}));

  // It comes once the talk has ended and the next one is live: into its own talk's log only.
  runTask(model->endSession(false));
  model->updateConfig([](Config& c) { c.slug = "next-room"; });
  goLive(*model);
  const std::shared_ptr<Session> next = model->session();
  ASSERT_TRUE(next && next != session);
  TestAttendee pau(*model->hostedPort(), "next-room", "pau-0001", "ca");
  *spanishHeld = false;
  ASSERT_TRUE(runUntil([&] { return store->timedTranscript(*session)[0].segment.translations.count("es") > 0; }));
  ASSERT_EQ(store->timedTranscript(*session).size(), 1u);
  EXPECT_EQ(session->aggregates()->segments, 1);
  engine->onEvent(TranscriptEvent::makeFinal("Welcome back"));
  ASSERT_TRUE(runUntil([&] {
    return pau.find("segment", [](const QJsonObject& f) { return f["segment"].toObject()["text"] == "ca: Welcome back"; });
  }));
  EXPECT_FALSE(pau.find("segment", [](const QJsonObject& f) { return f["segment"].toObject()["text"] == "ca: Good morning"; }))
      << "the last talk's caption reached the next talk's room";
  ASSERT_EQ(store->timedTranscript(*next).size(), 1u);
  EXPECT_EQ(store->timedTranscript(*next)[0].segment.text, "Welcome back");
  runTask(model->endSession(false));
  store->save();
  EventStore reader(false, EventStore::defaultURL(), false);
  const std::shared_ptr<Session> stored = reader.session(session->id());
  ASSERT_TRUE(stored);
  const std::vector<TimedSegment> read = reader.timedTranscript(*stored);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].segment.translations,
            (std::map<std::string, std::string>{{"ca", "ca: Good morning"}, {"es", "es: Good morning"}}));
}

TEST_F(AppModelTest, AScriptedRunKeepsItsStoreInMemoryAndAFailedRecordLeavesNoSession) {
  auto model = makeModel();
  localTalk(*model, "memory-room");
  ASSERT_TRUE(model->store());
  model->store()->beforeCommit = [] { throw StoreError("The event store couldn't be saved: disk full"); };
  goLive(*model);
  EXPECT_FALSE(model->session());
  EXPECT_TRUE(model->store()->allSessions().empty());
  // Nothing is logged for the talk, and ending it still works.
  runTask(model->endSession(false));
  EXPECT_FALSE(model->isLive());
}

// The last sentence, said as End is pressed, is the talk's: its room reads it and its transcript
// holds it. A late text reaches only the room of the talk it was said in, also when that talk was
// not recorded; once the next talk is live, the earlier talks' late texts go to their logs only.
// The bundle carries a segment logged again for its late language once.
TEST_F(AppModelTest, ASentenceSaidAsTheTalkEndsIsItsOwnAndItsLateTextReachesNoLaterTalk) {
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  makeEngine = [engine] { return engine; };
  auto model = makeModel(Environment{});
  localTalk(*model, "end-room", {"es", "ca"});
  auto held = std::make_shared<Held>();
  model->translator().external = [held](std::string text, std::string, std::string to) {
    return heldLanguages(held, std::move(text), std::move(to));
  };
  goLive(*model);
  const std::shared_ptr<Session> first = model->session();
  ASSERT_TRUE(first);
  EventStore* store = model->store();
  TestAttendee marta(*model->hostedPort(), "end-room", "marta-0001", "ca");

  engine->onEvent(TranscriptEvent::makeFinal("Thank you all for coming"));
  // Catalan comes while the talk is ending; Spanish is slower than a caption waits.
  QTimer::singleShot(std::chrono::milliseconds(300), [held] { held->ca = false; });
  runTask(model->endSession(false), std::chrono::seconds(60));
  EXPECT_TRUE(runUntil([&] { return reads(marta, "ca: Thank you all for coming"); }))
      << "the room closed before its last sentence";
  ASSERT_EQ(store->timedTranscript(*first).size(), 1u) << "the last sentence is missing from the transcript";
  EXPECT_EQ(store->timedTranscript(*first)[0].segment.translations,
            (std::map<std::string, std::string>{{"ca", "ca: Thank you all for coming"}}));
  EXPECT_EQ(first->aggregates()->segments, 1);

  // A talk the store could not record: its sentence still waits for Spanish as it ends.
  store->beforeCommit = [] { throw StoreError("The event store couldn't be saved: disk full"); };
  model->updateConfig([](Config& c) { c.slug = "unrecorded-room"; });
  goLive(*model);
  EXPECT_FALSE(model->session());
  store->beforeCommit = nullptr;
  engine->onEvent(TranscriptEvent::makeFinal("Off the record"));
  runTask(model->endSession(false), std::chrono::seconds(60));

  model->updateConfig([](Config& c) { c.slug = "next-room"; });
  goLive(*model);
  const std::shared_ptr<Session> next = model->session();
  ASSERT_TRUE(next && next != first);
  TestAttendee pau(*model->hostedPort(), "next-room", "pau-0001", "es");
  held->es = false;
  auto spanishCame = [&](const std::string& text) {
    for (const TranscriptLine& line : model->lines())
      if (line.text == text) return line.translations.count("es") > 0;
    return false;
  };
  ASSERT_TRUE(runUntil([&] { return spanishCame("Thank you all for coming") && spanishCame("Off the record"); }));
  engine->onEvent(TranscriptEvent::makeFinal("Welcome back"));
  ASSERT_TRUE(runUntil([&] { return reads(pau, "es: Welcome back"); }));
  EXPECT_FALSE(reads(pau, "es: Off the record")) << "an unrecorded talk's late text reached the next talk's room";
  EXPECT_FALSE(reads(pau, "es: Thank you all for coming")) << "the last talk's late text reached the next talk's room";

  // Logged again with its Spanish, it is read, and carried in the bundle, once.
  ASSERT_EQ(store->timedTranscript(*first).size(), 1u);
  EXPECT_EQ(store->timedTranscript(*first)[0].segment.translations.size(), 2u);
  std::size_t entries = 0;
  for (const LogEntry& e : store->log(*first)) entries += e.kind == "segment";
  EXPECT_EQ(entries, 2u);
  const QuorvellaBundle::Document bundle = QuorvellaBundle::document(*first, store, clock.now());
  const std::vector<QuorvellaBundle::LogItem>& log = bundle.series.at(0).events.at(0).sessions.at(0).log;
  ASSERT_EQ(std::count_if(log.begin(), log.end(), [](const auto& item) { return item.kind == "segment"; }), 1);
  EXPECT_EQ(log[0].payload["translations"].size(), 2u);
  runTask(model->endSession(false), std::chrono::seconds(60));
}

// Spanish down for the whole talk and at End: the lines it missed are translated when the Release,
// wanting Spanish for the summary, brings it back; the transcript the release reads, and so its
// Spanish page, has every one of them.
TEST_F(AppModelTest, LinesALanguageMissedComeBackIntoTheRecapBeingReleased) {
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  makeEngine = [engine] { return engine; };
  FakePipelines pipelines({"eng-spa", "spa-eng"});
  pipelines.hold("eng-spa", true);
  translation = std::make_shared<ApertiumTranslation>(
      pipelines.translation(std::chrono::milliseconds(500), std::chrono::milliseconds(100), std::chrono::seconds(1)));
  auto model = makeModel(Environment{{"QUORVELLA_RECAP_ENGINE", "extractive"}});
  localTalk(*model, "release-room", {"es"});
  ASSERT_TRUE(runUntil([&] { return model->languages().capabilitiesLoaded(); }));
  goLive(*model);
  const std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);
  EventStore* store = model->store();
  // More lines than the summary has: asked again one at a time, they outlast its translation.
  std::vector<std::string> said;
  for (int i = 1; i <= 30; ++i) said.push_back("The reading room number " + std::to_string(i) + " opens at nine");
  for (const std::string& line : said) engine->onEvent(TranscriptEvent::makeFinal(line));
  auto logged = [&] { return store->timedTranscript(*session).size() == said.size(); };
  ASSERT_TRUE(runUntil(logged, std::chrono::seconds(30)));
  for (const TimedSegment& s : store->timedTranscript(*session)) EXPECT_EQ(s.segment.translations.count("es"), 0u);
  runTask(model->endSession(false), std::chrono::seconds(60));
  ASSERT_TRUE(session->recap()) << "no recap drafted at End";
  ApertiumPipeline* spanish = translation->pipeline("eng-spa");
  ASSERT_TRUE(runUntil([&] { return spanish->resting(); }, std::chrono::seconds(20)));

  pipelines.hold("eng-spa", false);
  runTask(model->recap().release(session, true), std::chrono::seconds(60));
  ASSERT_EQ(session->recap()->status, RecapArtifact::Status::released);
  std::vector<std::string> spanishLines, expected;
  for (const TimedSegment& s : store->timedTranscript(*session))
    if (s.segment.translations.count("es")) spanishLines.push_back(s.segment.translations.at("es"));
  for (const std::string& line : said) expected.push_back("eng-spa:" + line);
  std::sort(spanishLines.begin(), spanishLines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(spanishLines, expected) << "lines Spanish translated during the Release were thrown away";
  const std::string page = RecapDocument(*session, *store).onePagerHTML("es");
  for (const std::string& line : expected) EXPECT_NE(page.find(line), std::string::npos) << line;
}
