// The caption pipeline event by event: a hand-answered translator, a manual clock and the
// messages the relay would get.
#include <gtest/gtest.h>

#include "Captions/CaptionPipeline.h"
#include "Platform/Translation/ApertiumPipeline.h"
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
    // A final's first entry goes to `logged`, the ones its late languages write to `relogged`
    // (each answered as `relogAs` says).
    c.logFinal = [this] {
      auto first = std::make_shared<bool>(true);
      return CaptionPipeline::LogUpdate([this, first](const CaptionPipeline::FinalSegment& s) {
        if (std::exchange(*first, false)) {
          logged.push_back(s);
          return CaptionPipeline::Logged::kept;
        }
        relogged.push_back(s);
        return relogAs;
      });
    };
    c.talk = [this] { return CaptionPipeline::TalkLive([this, at = talk] { return talk == at; }); };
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
    c.languageDown = [this](const std::string&, const std::string& to) { return down.count(to) > 0; };
    pipeline = std::make_unique<CaptionPipeline>(std::move(c));
  }
  // Translations a test left waiting are answered, so no suspended task outlives the test.
  ~Captions() override {
    for (std::size_t i = 0; i < translator.calls.size(); ++i)
      if (translator.calls[i].gate->waiting) translator.answer(i);
  }

  void say(const std::string& text) { pipeline->onTranscript(TranscriptEvent::makeVolatile(text)); }
  // Answers the waiting translations of `text` (into `lang` only, when given).
  void answer(const std::string& text, const std::string& lang = {}) {
    for (std::size_t i = 0; i < translator.calls.size(); ++i) {
      const auto& call = translator.calls[i];
      if (call.text == text && call.gate->waiting && (lang.empty() || call.to == std::vector<std::string>{lang}))
        translator.answer(i);
    }
  }
  // The waiting translations of `text` into `lang` give nothing.
  void nothing(const std::string& text, const std::string& lang) {
    for (auto& call : translator.calls)
      if (call.text == text && call.gate->waiting && call.to == std::vector<std::string>{lang}) call.gate->open({});
  }
  std::vector<std::string> asked(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& call : translator.calls)
      if (call.text == text) out.insert(out.end(), call.to.begin(), call.to.end());
    return out;
  }
  // How long a caption waits on one language: a warm translation pipeline's bound.
  static double languageWait() {
    return std::chrono::duration<double>(ApertiumPipeline::Options{}.requestTimeout).count();
  }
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
  std::set<std::string> down;  // languages the translator says do not answer now
  std::vector<Segment> sent;
  std::vector<CaptionPipeline::FinalSegment> logged, relogged;
  CaptionPipeline::Logged relogAs = CaptionPipeline::Logged::kept;
  int talk = 1;  // the live talk: a caption reaches the room only while the one it was said in is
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
  EXPECT_EQ(asked("the"), (std::vector<std::string>{"es", "ca"})) << "each language on its own, the source never";

  sched.advance(0.1);
  say("the talk");
  sched.advance(0.1);
  say("the talk begins");
  EXPECT_EQ(sent.size(), 1u) << "nothing goes out while a partial is being translated";
  EXPECT_EQ(translator.calls.size(), 2u);
  EXPECT_EQ(pipeline->lines().back().text, "the talk begins") << "the line follows every result at once";

  sched.advance(0.1);  // 0.3 s after the first send
  answer("the", "es");
  EXPECT_EQ(sent.size(), 1u) << "the partial waits for its other language";
  answer("the", "ca");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:the", "T:the"}));
  EXPECT_EQ(sent[1].texts.at("es"), "es:the");
  EXPECT_TRUE(pipeline->lines().back().translations.count("es"));
  EXPECT_EQ(sent.size(), 2u) << "the next partial waits for 0.45 s since the last send";

  sched.advance(0.1);
  EXPECT_EQ(sent.size(), 2u);
  sched.advance(0.06);  // 0.46 s
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:the", "T:the", "P:the talk begins"}))
      << "only the newest text of the interval is sent";
  EXPECT_EQ(translator.calls.size(), 4u);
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
  ASSERT_EQ(translator.calls.size(), 4u);

  answer("hello");  // the partial's translations come back late
  EXPECT_EQ(sentKinds(), (std::vector<std::string>{"P:hello"})) << "a late partial translation sends nothing";
  ASSERT_EQ(pipeline->lines().size(), 1u);
  EXPECT_TRUE(pipeline->lines()[0].translations.empty()) << "and leaves the final line alone";
  EXPECT_TRUE(pipeline->lines()[0].final);
  EXPECT_EQ(pipeline->lines()[0].text, "hello everyone");

  answer("hello everyone");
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
  ASSERT_EQ(translator.calls.size(), 4u);
  answer("second sentence");
  answer("first sentence");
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

// A stalled language (a replacement pipeline stopped as it starts) holds neither the source nor
// the other languages past a warm pipeline's bound; its text follows as the same final segment.
TEST_F(Captions, ASlowLanguageFollowsTheFinalItMissed) {
  const auto id = pipeline->segId();
  settle("good morning");
  answer("good morning", "ca");
  EXPECT_TRUE(sent.empty()) << "a language still inside the bound is waited for";
  sched.advance(languageWait() - 0.05);
  EXPECT_TRUE(sent.empty());
  sched.advance(0.1);
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:good morning"}));
  EXPECT_EQ(sent[0].texts, (Translations{{"ca", "ca:good morning"}}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].translations, sent[0].texts);
  EXPECT_EQ(pipeline->lines()[0].translations, sent[0].texts);

  // Spanish missed that wait: the next sentence does not wait on it, and the late Spanish of the
  // first follows.
  settle("the agenda");
  EXPECT_EQ(asked("the agenda"), (std::vector<std::string>{"es", "ca"})) << "still asked";
  answer("the agenda", "ca");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:good morning", "F:the agenda"}));
  answer("good morning", "es");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:good morning", "F:the agenda", "F:good morning"}));
  EXPECT_EQ(sent[2].id, id);
  EXPECT_EQ(sent[2].texts, (Translations{{"ca", "ca:good morning"}, {"es", "es:good morning"}}));
  EXPECT_EQ(pipeline->lines()[0].translations, sent[2].texts);
  ASSERT_EQ(relogged.size(), 1u) << "the session log gets the late language, under the same segment";
  EXPECT_EQ(relogged[0].id, id);
  EXPECT_EQ(relogged[0].translations, sent[2].texts);
  EXPECT_EQ(logged.size(), 2u) << "and counts the segment once";

  answer("the agenda", "es");
  EXPECT_EQ(sent.back().texts.count("es"), 1u);
  EXPECT_EQ(sent.back().id, id + 1);
  sched.advance(10);
  EXPECT_EQ(sent.size(), 4u);
  EXPECT_EQ(relogged.size(), 2u);

  // Spanish answered, so it is waited on again. Late once its talk has ended (another may be live
  // in the room): logged, not sent.
  settle("thank you");
  answer("thank you", "ca");
  EXPECT_EQ(sent.size(), 4u);
  sched.advance(languageWait() + 0.1);
  ASSERT_EQ(sent.size(), 5u);
  ++talk;
  answer("thank you", "es");
  EXPECT_EQ(sent.size(), 5u);
  ASSERT_EQ(relogged.size(), 3u);
  EXPECT_EQ(relogged.back().translations.count("es"), 1u);
  EXPECT_EQ(pipeline->lines().back().translations.count("es"), 1u);
}

// A language the translator says is down (its pipeline being started again) holds no caption; the
// finals it gave nothing for are asked again once it answers, one at a time, and follow as the same
// segment into the room and the log.
TEST_F(Captions, ALanguageKnownDownIsNotWaitedOnAndWhatItMissedFollows) {
  const auto id = pipeline->segId();
  down = {"es"};
  settle("hello");
  answer("hello", "ca");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:hello"})) << "no wait on Spanish";
  EXPECT_EQ(sent[0].texts, (Translations{{"ca", "ca:hello"}}));
  nothing("hello", "es");
  settle("again");
  answer("again", "ca");
  nothing("again", "es");
  EXPECT_EQ(pipeline->finalsMissed(), 2u);
  pipeline->retryMissed();
  EXPECT_EQ(asked("hello"), (std::vector<std::string>{"es", "ca"})) << "not asked while it is still down";

  down.clear();
  pipeline->retryMissed();
  EXPECT_EQ(asked("hello"), (std::vector<std::string>{"es", "ca", "es"}));
  EXPECT_EQ(asked("again"), (std::vector<std::string>{"es", "ca"})) << "one at a time";
  answer("hello", "es");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:hello", "F:again", "F:hello"}));
  EXPECT_EQ(sent[2].id, id);
  EXPECT_EQ(sent[2].texts, (Translations{{"ca", "ca:hello"}, {"es", "es:hello"}}));
  ASSERT_EQ(relogged.size(), 1u);
  EXPECT_EQ(relogged[0].translations, sent[2].texts);
  // Nothing for the next one from a language that answers: that text has none, and is not asked again.
  nothing("again", "es");
  EXPECT_EQ(pipeline->finalsMissed(), 0u);
  EXPECT_EQ(sent.size(), 3u);

  // Missed while down, asked again when the language's next translation comes.
  down = {"es"};
  settle("one");
  answer("one", "ca");
  nothing("one", "es");
  down.clear();
  settle("two");
  answer("two");
  EXPECT_EQ(sentKinds().back(), "F:two");
  EXPECT_EQ(asked("one"), (std::vector<std::string>{"es", "ca", "es"}));
  ++talk;
  answer("one", "es");
  EXPECT_EQ(sentKinds().back(), "F:two") << "its talk has ended: logged, not sent";
  EXPECT_EQ(relogged.back().text, "one");
  EXPECT_EQ(relogged.back().translations.count("es"), 1u);
  EXPECT_EQ(pipeline->finalsMissed(), 0u);
}

// A final a language missed is struck off only once its talk's log keeps the late text: a write
// that fails leaves it to be asked again, one the log refuses for good (its recap has gone out)
// leaves it as it was said there. Every late send is an update, which a room no longer keeping
// the segment drops; the first send of a final is not.
TEST_F(Captions, AMissedFinalIsStruckOffOnlyOnceItsLateTextIsKept) {
  down = {"es"};
  settle("hello");
  answer("hello", "ca");
  nothing("hello", "es");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:hello"}));
  EXPECT_FALSE(sent[0].update);
  down.clear();

  struct Case {
    CaptionPipeline::Logged log;
    std::size_t missedAfter;  // finals still kept to be asked again
  };
  for (const Case& c : {Case{CaptionPipeline::Logged::failed, 1}, Case{CaptionPipeline::Logged::kept, 0}}) {
    SCOPED_TRACE(int(c.log));
    relogAs = c.log;
    const std::size_t asks = asked("hello").size(), relogs = relogged.size(), sends = sent.size();
    pipeline->retryMissed();
    ASSERT_EQ(asked("hello").size(), asks + 1) << "asked again";
    answer("hello", "es");
    ASSERT_EQ(relogged.size(), relogs + 1);
    EXPECT_EQ(relogged.back().translations.count("es"), 1u);
    ASSERT_EQ(sent.size(), sends + 1);
    EXPECT_TRUE(sent.back().update);
    EXPECT_EQ(pipeline->finalsMissed(), c.missedAfter);
  }
  pipeline->retryMissed();
  EXPECT_EQ(asked("hello").size(), 4u) << "kept: not asked again";

  // Refused for good: struck off, and the next finals are still asked.
  down = {"es"};
  settle("one");
  answer("one", "ca");
  nothing("one", "es");
  settle("two");
  answer("two", "ca");
  nothing("two", "es");
  down.clear();
  relogAs = CaptionPipeline::Logged::refused;
  pipeline->retryMissed();
  answer("one", "es");
  answer("two", "es");
  EXPECT_EQ(pipeline->finalsMissed(), 0u);
  EXPECT_EQ(relogged.back().text, "two");
}

// A caption said in a talk that has ended meanwhile (another may be live in the room) reaches no
// room: neither a partial's translated send nor a final's first; the final is still in its talk's log.
TEST_F(Captions, ACaptionOfATalkThatEndedReachesNoRoom) {
  say("hello");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:hello"}));
  ++talk;
  answer("hello");
  EXPECT_EQ(sentKinds(), (std::vector<std::string>{"P:hello"}));
  EXPECT_FALSE(pipeline->partialInFlight());

  settle("last words");
  EXPECT_EQ(pipeline->finalsOut(), 1u);
  int delivered = 0;
  QObject::connect(pipeline.get(), &CaptionPipeline::finalsDelivered, [&] { ++delivered; });
  ++talk;
  answer("last words");
  EXPECT_EQ(sentKinds(), (std::vector<std::string>{"P:hello"}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, "last words");
  EXPECT_EQ(logged[0].translations.size(), 2u);
  EXPECT_EQ(pipeline->finalsOut(), 0u);
  EXPECT_EQ(delivered, 1);

  // Said in the talk now live, it goes out as before.
  settle("next talk");
  answer("next talk");
  EXPECT_EQ(sentKinds(), (std::vector<std::string>{"P:hello", "F:next talk"}));
}

// Partials: the untranslated text still goes first; a slow language is left out of the translated
// send after the bound, is not handed the next partial while it works on one, is dropped when it
// comes late, and the final still asks it.
TEST_F(Captions, ASlowLanguageIsLeftOutOfPartials) {
  say("hello");
  answer("hello", "ca");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:hello"}));
  EXPECT_TRUE(pipeline->partialInFlight());
  sched.advance(languageWait() + 0.01);
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:hello", "T:hello"}));
  EXPECT_EQ(sent[1].texts, (Translations{{"ca", "ca:hello"}}));
  EXPECT_FALSE(pipeline->partialInFlight());

  say("hello there");
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"P:hello", "T:hello", "P:hello there"}));
  EXPECT_EQ(asked("hello there"), (std::vector<std::string>{"ca"})) << "Spanish still has the first partial";
  answer("hello there");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].texts, (Translations{{"ca", "ca:hello there"}}));

  settle("hello there everyone");
  EXPECT_EQ(asked("hello there everyone"), (std::vector<std::string>{"es", "ca"}));
  answer("hello");  // the first partial's Spanish, long after
  EXPECT_EQ(sent.size(), 4u) << "a late partial translation sends nothing";
  answer("hello there everyone");
  ASSERT_EQ(sentKinds().back(), "F:hello there everyone");
  EXPECT_EQ(sent.back().texts.size(), 2u);
}

TEST_F(Captions, EmptyResultsAndTheLogRecord) {
  const auto id = pipeline->segId();
  say("");
  EXPECT_TRUE(pipeline->lines().empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(translator.calls.empty());

  settle("");  // an empty final still closes its segment, is logged and sent, at once
  EXPECT_EQ(pipeline->segId(), id + 1);
  EXPECT_TRUE(pipeline->isFinalized(id));
  EXPECT_TRUE(translator.calls.empty());
  ASSERT_EQ(sentKinds(), (std::vector<std::string>{"F:"}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].lang, std::nullopt) << "the presenter's own language is left out of the log";
  EXPECT_EQ(sent[0].lang, std::optional<std::string>("en")) << "but still sent";

  // A speaking channel in another language, with a speaker label.
  context.sourceLang = "ca";
  context.speaker = "Guest";
  settle("bon dia");
  EXPECT_EQ(asked("bon dia"), (std::vector<std::string>{"en", "es"}));
  answer("bon dia");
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

TEST_F(Captions, AStopThatOutlivesItsTalkLeavesTheNextTalksEngineRunning) {
  auto first = pipeline->start();
  engine->started->open(true);
  auto old = engine;
  old->stopping = std::make_shared<test::Gate<bool>>();
  auto stopping = pipeline->stop();  // the device is slow to let go

  auto second = pipeline->start();
  EXPECT_EQ(enginesMade, 2) << "a talk started while the last one's engine stops gets its own";
  engine->started->open(true);
  EXPECT_TRUE(pipeline->isTranscribing());
  EXPECT_EQ(statuses.back(), "Listening");

  old->stopping->open(true);
  EXPECT_TRUE(pipeline->isTranscribing()) << "the late stop does not speak for the new talk";
  EXPECT_FALSE(old->onEvent);
  sched.advance(1);
  engine->onEvent(TranscriptEvent::makeVolatile("still here"));
  EXPECT_EQ(pipeline->lastCaptionAt(), sched.clock.now());
}

}  // namespace
