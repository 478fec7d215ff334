// The session store of the application model on a real file in the test's data folder: going live
// on the in-process relay records the talk, a question and a caption become log entries, ending
// stores the statistics, and another store on the same file reads it all back.

#include <QFile>
#include <qcoro/qcorotimer.h>

#include "AppModelFixture.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"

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
