// The caption pipeline event by event: a hand-answered translator, a manual clock and the
// messages the relay would get.
#include <gtest/gtest.h>

#include "Captions/CaptionPipeline.h"
#include "LiveFakes.h"
#include "Shared/PresenterMessage.h"
#include "support/RunTask.h"

using namespace qv;
using qv::test::FakeTranslator;
using qv::test::GatedEngine;
using qv::test::ManualScheduler;
using Segment = PresenterMessage::Segment;
using qv::test::Translations;

namespace {

class Captions : public ::testing::Test {
 protected:
  Captions() {
    CaptionPipeline::Collaborators c;
    c.translate = translator.function();
    c.send = [this](const PresenterMessage& m) {
      ASSERT_TRUE(m.is<Segment>());
      sent.push_back(*m.as<Segment>());
    };
    c.writeLog = [this](const CaptionPipeline::FinalSegment& s) { logged.push_back(s); };
    c.context = [this] { return context; };
    c.locale = [] { return std::string("en-US"); };
    c.keywords = [this] { return keywords; };
    c.setStatus = [this](const std::string& s) { statuses.push_back(s); };
    c.setError = [this](const std::string& e) { errors.push_back(e); };
    c.onStarted = [this] { ++starts; };
    c.makeEngine = [this] {
      ++enginesMade;
      engine = std::make_shared<GatedEngine>();
      return engine;
    };
    c.clock = sched.clock.clock();
    c.after = sched.function();
    pipeline = std::make_unique<CaptionPipeline>(std::move(c));
  }
  // Translations a test left waiting are answered, so no suspended task outlives the test.
  ~Captions() override {
    for (std::size_t i = 0; i < translator.calls.size(); ++i)
      if (translator.calls[i].gate->waiting) translator.answer(i);
  }

  void say(const std::string& text) { pipeline->onTranscript(TranscriptEvent::makeVolatile(text)); }
  void settle(const std::string& text) { pipeline->onTranscript(TranscriptEvent::makeFinal(text)); }

  // "P:<text>" for an untranslated partial, "T:<text>" for a translated one, "F:<text>" for a final.
  std::vector<std::string> sentKinds() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back((s.final ? "F:" : s.texts.empty() ? "P:" : "T:") + s.source);
    return out;
  }

  ManualScheduler sched;
  FakeTranslator translator;
  CaptionPipeline::Context context{"en", std::nullopt, "en", {"en", "es", "ca"}};
  std::vector<std::string> keywords;
  std::vector<Segment> sent;
  std::vector<CaptionPipeline::FinalSegment> logged;
  std::vector<std::string> statuses, errors;
  int starts = 0, enginesMade = 0;
  std::shared_ptr<GatedEngine> engine;
  std::unique_ptr<CaptionPipeline> pipeline;
};

TEST_F(Captions, PartialsAreThrottledOneInFlightAndTheNewestWins) {
  const auto id = pipeline->segId();
  say("the");  // the first partial after creation goes out at once
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:the"}));
  EXPECT_EQ(sent[0].id, id);
  EXPECT_EQ(sent[0].lang, std::optional<std::string>("en"));
  ASSERT_EQ(translator.calls.size(), 1u);
  EXPECT_EQ(translator.calls[0].to, (std::vector<std::string>{"en", "es", "ca"}));

  sched.advance(0.1);
  say("the talk");
  sched.advance(0.1);
  say("the talk begins");
  EXPECT_EQ(sent.size(), 1u) << "nothing goes out while a partial is being translated";
  EXPECT_EQ(translator.calls.size(), 1u);
  EXPECT_EQ(pipeline->lines().back().text, "the talk begins") << "the line follows every result at once";

  sched.advance(0.1);  // 0.3 s after the first send
  translator.answer(0);
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:the", "T:the"}));
  EXPECT_EQ(sent[1].texts.at("es"), "es:the");
  EXPECT_TRUE(pipeline->lines().back().translations.count("es"));
  EXPECT_EQ(sent.size(), 2u) << "the next partial waits for 0.45 s since the last send";

  sched.advance(0.1);
  EXPECT_EQ(sent.size(), 2u);
  sched.advance(0.06);  // 0.46 s
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:the", "T:the", "P:the talk begins"}))
      << "only the newest text of the interval is sent";
  EXPECT_EQ(translator.calls.size(), 2u);
  EXPECT_FALSE(pipeline->pendingPartial());
}

TEST_F(Captions, AFinalDropsTheLatePartialAndCarriesItsOwnTranslations) {
  const auto id = pipeline->segId();
  say("hello");
  sched.advance(0.2);
  say("hello every");  // waiting behind the translation in flight
  settle("hello everyone");
  EXPECT_FALSE(pipeline->pendingPartial()) << "an unsent partial is dropped by the final";
  EXPECT_EQ(pipeline->segId(), id + 1);
  ASSERT_EQ(translator.calls.size(), 2u);

  translator.answer(0);  // the partial's translation comes back late
  EXPECT_EQ(sentKinds(), (std::vector<std::string>{"P:hello"})) << "a late partial translation sends nothing";
  ASSERT_EQ(pipeline->lines().size(), 1u);
  EXPECT_TRUE(pipeline->lines()[0].translations.empty()) << "and leaves the final line alone";
  EXPECT_TRUE(pipeline->lines()[0].final);
  EXPECT_EQ(pipeline->lines()[0].text, "hello everyone");

  translator.answer(1);
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:hello", "F:hello everyone"}));
  EXPECT_EQ(sent[1].id, id);
  EXPECT_EQ(sent[1].texts, (Translations{{"ca", "ca:hello everyone"}, {"es", "es:hello everyone"}}));
  EXPECT_EQ(pipeline->lines()[0].translations, sent[1].texts);
  sched.advance(1);
  EXPECT_EQ(sent.size(), 2u) << "no retry sends the dropped partial later";
}

TEST_F(Captions, FinalsGoOutInTheOrderTheirTranslationsFinish) {
  const auto first = pipeline->segId();
  settle("first sentence");
  settle("second sentence");
  ASSERT_EQ(translator.calls.size(), 2u);
  translator.answer(1);
  translator.answer(0);
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:second sentence", "F:first sentence"}));
  EXPECT_EQ(sent[0].id, first + 1);
  EXPECT_EQ(sent[1].id, first);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].id, first + 1);
  EXPECT_EQ(logged[1].text, "first sentence");
  ASSERT_EQ(pipeline->lines().size(), 2u);
  EXPECT_EQ(pipeline->lines()[0].translations.at("es"), "es:first sentence");
  EXPECT_EQ(pipeline->lines()[1].translations.at("es"), "es:second sentence");
}

TEST_F(Captions, EmptyResultsAndTheLogRecord) {
  const auto id = pipeline->segId();
  say("");
  EXPECT_TRUE(pipeline->lines().empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(translator.calls.empty());

  settle("");  // an empty final still closes its segment, is logged and sent
  EXPECT_EQ(pipeline->segId(), id + 1);
  EXPECT_TRUE(pipeline->isFinalized(id));
  translator.answer(0);
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:"}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].lang, std::nullopt) << "the presenter's own language is left out of the log";
  EXPECT_EQ(sent[0].lang, std::optional<std::string>("en")) << "but still sent";

  // A speaking channel in another language, with a speaker label.
  context.sourceLang = "ca";
  context.speaker = "Guest";
  settle("bon dia");
  translator.answer(1);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].lang, std::optional<std::string>("ca"));
  EXPECT_EQ(json::Json(logged[1]).dump(),
            R"({"id":)" + std::to_string(id + 1) +
                R"(,"lang":"ca","speaker":"Guest","text":"bon dia","translations":{"en":"en:bon dia","es":"es:bon dia"}})");
  EXPECT_EQ(sent[1].speaker, std::optional<std::string>("Guest"));
}

TEST_F(Captions, AtMost400LinesAreKept) {
  const auto first = pipeline->segId();
  for (int i = 0; i < 401; ++i) settle("line " + std::to_string(i));
  ASSERT_EQ(pipeline->lines().size(), 400u);
  EXPECT_EQ(pipeline->lines().front().id, first + 1);
  EXPECT_EQ(pipeline->lines().back().text, "line 400");
  for (std::size_t i = 0; i < translator.calls.size(); ++i) translator.answer(i);
  EXPECT_EQ(sent.size(), 401u) << "a segment whose line is gone is still sent";
}

TEST_F(Captions, OneEngineAtATimeAndTheStartOutcomes) {
  keywords.assign(75, "word");
  auto firstStart = pipeline->start();
  EXPECT_TRUE(pipeline->isStarting());
  EXPECT_EQ(statuses, (std::vector<std::string>{"Starting mic…"}));
  test::runTask(pipeline->start());  // refused: the first still awaits its engine
  EXPECT_EQ(enginesMade, 1);
  EXPECT_EQ(engine->locale->identifier(), "en-US");
  EXPECT_EQ(engine->hints.size(), 60u);

  engine->started->open(true);
  EXPECT_TRUE(pipeline->isTranscribing());
  EXPECT_EQ(statuses.back(), "Listening");
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(pipeline->transcribingSince(), sched.clock.now());
  test::runTask(pipeline->start());
  EXPECT_EQ(enginesMade, 1) << "a start while transcribing changes nothing";

  // The engine's events reach the pipeline.
  sched.advance(3);
  engine->onEvent(TranscriptEvent::makeVolatile("hi"));
  EXPECT_EQ(pipeline->lastCaptionAt(), sched.clock.now());
  EXPECT_EQ(sent.size(), 1u);

  auto running = engine;
  test::runTask(pipeline->stop());
  EXPECT_FALSE(pipeline->isTranscribing());
  EXPECT_EQ(running->stops, 1);

  // A failing start: no engine, the error and "Mic stopped".
  auto failing = pipeline->start();
  engine->started->fail("Microphone access denied");
  EXPECT_FALSE(pipeline->isTranscribing());
  EXPECT_FALSE(pipeline->isStarting());
  EXPECT_EQ(errors, (std::vector<std::string>{"Microphone access denied"}));
  EXPECT_EQ(statuses.back(), "Mic stopped");
  EXPECT_EQ(starts, 1);
}

TEST_F(Captions, AStopWhileStartingLeavesNoEngineRunning) {
  auto starting = pipeline->start();
  auto first = engine;
  test::runTask(pipeline->stop());
  first->started->open(true);
  EXPECT_FALSE(pipeline->isTranscribing());
  EXPECT_EQ(starts, 0);
  EXPECT_GE(first->stops, 1);
  EXPECT_FALSE(first->onEvent) << "the stopped engine no longer feeds the pipeline";
  auto again = pipeline->start();
  EXPECT_EQ(enginesMade, 2);
  engine->started->open(true);
  EXPECT_TRUE(pipeline->isTranscribing());
}

}  // namespace
