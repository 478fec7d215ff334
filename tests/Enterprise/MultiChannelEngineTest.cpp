/*
 * Drives MultiChannelEngine with fake sources and a timer fired by hand, so turn-taking runs
 * without audio or waiting. Levels go through the handover rule to choose the active speaker,
 * whose events become captions; finals from a channel without the floor go to the log. If the
 * floor changes while the old speaker has unfinished text, the engine drains: the new speaker's
 * events wait for the old one's final or for the timer.
 */
#include <gtest/gtest.h>

#include "Enterprise/Audio/MultiChannelEngine.h"
#include "Shared/Foundation/Err.h"
#include "support/RunTask.h"

namespace qv {
namespace {

using test::runTask;
using E = TranscriptEvent;

// say() and loud() call the callbacks that a source carries for the engine, so the test plays
// recognizer and microphone in turn.
class FakeSource final : public CaptionSource {
 public:
  explicit FakeSource(std::string id, bool fails = false) : id_(std::move(id)), fails_(fails) {}
  std::string id() const override { return id_; }
  std::string label() const override { return "Label " + id_; }
  std::string lang() const override { return "en"; }
  QCoro::Task<void> start() override {
    if (fails_) throw Err(id_ + " failed");
    running = true;
    co_return;
  }
  QCoro::Task<void> stop() override {
    running = false;
    co_return;
  }
  void say(const E& e) { onEvent(e); }
  void loud(double t, float level = 0.8f) { onLevel(level, instantFromSecondsSince1970(t)); }
  bool running = false;

 private:
  std::string id_;
  bool fails_;
};

// Wires an engine to recorders with an attack of 0.25 s and a hold of 1 s. The lambdas keep the
// rig's address, so a rig must stay where it was built.
struct Rig {
  std::shared_ptr<FakeSource> a = std::make_shared<FakeSource>("a");
  std::shared_ptr<FakeSource> b = std::make_shared<FakeSource>("b");
  std::shared_ptr<MultiChannelEngine> engine;
  std::vector<std::pair<std::string, E>> captions;  // speaker id, event
  std::vector<std::string> logged;
  std::vector<float> meter;
  std::function<void()> drainAction;
  double drainDelay = 0;

  explicit Rig(std::vector<std::shared_ptr<CaptionSource>> sources = {}) {
    if (sources.empty()) sources = {a, b};
    Handover h;
    h.attack = 0.25;
    h.hold = 1.0;
    engine = std::make_shared<MultiChannelEngine>(std::move(sources), h);
    // The speaker is read when the event comes out, so a caption released late must already carry
    // the right name.
    engine->onEvent = [this](const E& e) { captions.emplace_back(engine->speaking()->id(), e); };
    engine->onLog = [this](CaptionSource& s, const std::string& t) { logged.push_back(s.id() + ":" + t); };
    engine->onLevel = [this](float v) { meter.push_back(v); };
    engine->schedule = [this](double delay, std::function<void()> action) -> std::function<void()> {
      drainDelay = delay;
      drainAction = std::move(action);
      // Cancelling empties drainAction, which lets a test tell a cancelled timer from one still
      // waiting.
      return [this] { drainAction = nullptr; };
    };
  }
  // Two loud levels 0.25 s apart just meet the attack. To take over from another speaker, t + 0.25
  // must also lie at least the 1 s hold after that speaker's last loud level.
  void giveFloorTo(FakeSource& s, double t) {
    s.loud(t);
    s.loud(t + 0.25);
  }
};

TEST(MultiChannelEngine, OneSourceIsActiveAtOnceAndNeverHandsOver) {
  auto only = std::make_shared<FakeSource>("solo");
  Rig rig({only});
  runTask(rig.engine->start(SpeechLocale("en-US"), {}));
  EXPECT_EQ(rig.engine->activeId(), "solo");
  only->say(E::makeVolatile("hi"));
  only->loud(0, 0.1f);
  EXPECT_EQ(rig.captions.size(), 1u);
  EXPECT_EQ(rig.meter, std::vector<float>{0.1f});
  // A lone source bypasses the handover rule, so no level was ever noted there, though 0.1 still
  // reached the meter.
  EXPECT_TRUE(rig.engine->handover().lastAbove.empty());
  runTask(rig.engine->stop());
  EXPECT_EQ(rig.meter.back(), 0.0f);
  EXPECT_FALSE(only->running);
}

TEST(MultiChannelEngine, SilentChannelsOnlyReachTheLog) {
  Rig rig;
  runTask(rig.engine->start(SpeechLocale("en-US"), {}));
  EXPECT_EQ(rig.engine->activeId(), std::nullopt);
  rig.a->say(E::makeFinal("one"));
  rig.b->say(E::makeVolatile("two"));
  EXPECT_TRUE(rig.captions.empty());
  // The volatile "two" is missing: a silent channel logs its finals but not its interim text.
  EXPECT_EQ(rig.logged, std::vector<std::string>{"a:one"});
  rig.a->loud(0, 0.1f);
  rig.b->loud(0, 0.2f);
  // With nobody active, levels from both channels reach the meter; both are too quiet to take the
  // floor.
  EXPECT_EQ(rig.meter, (std::vector<float>{0.1f, 0.2f}));
}

TEST(MultiChannelEngine, NewSpeakerWaitsForThePreviousSpeakersFinal) {
  Rig rig;
  runTask(rig.engine->start(SpeechLocale("en-US"), {}));
  rig.giveFloorTo(*rig.a, 0);
  ASSERT_EQ(rig.engine->activeId(), "a");
  rig.a->say(E::makeVolatile("so as I was"));
  // a goes quiet; b speaks for the attack after a's hold.
  rig.a->loud(0.5, 0.0f);
  rig.b->say(E::makeVolatile("thank"));
  // Loud at 1.25 and 1.5, while a was last loud at 0.25: 1.25 s of quiet exceeds the hold, so b
  // takes the floor.
  rig.giveFloorTo(*rig.b, 1.25);
  ASSERT_EQ(rig.engine->activeId(), "b");
  EXPECT_EQ(rig.engine->draining(), "a");
  EXPECT_EQ(rig.drainDelay, 2.5);
  rig.a->say(E::makeVolatile("so as I was saying"));
  rig.b->say(E::makeFinal("thank you"));
  rig.b->say(E::makeVolatile("my question"));
  rig.a->say(E::makeFinal("so as I was saying."));
  EXPECT_EQ(rig.engine->draining(), std::nullopt);
  // b's events waited behind a's final. The early "thank" is gone because the final "thank you"
  // replaced it, and the later volatile follows in order.
  std::vector<std::pair<std::string, E>> expected{
      {"a", E::makeVolatile("so as I was")},        {"a", E::makeVolatile("so as I was saying")},
      {"a", E::makeFinal("so as I was saying.")},  {"b", E::makeFinal("thank you")},
      {"b", E::makeVolatile("my question")}};
  EXPECT_EQ(rig.captions, expected);
  EXPECT_EQ(rig.drainAction, nullptr);  // the timer was cancelled
}

TEST(MultiChannelEngine, DrainTimesOutWithThePendingTextAsFinal) {
  Rig rig;
  runTask(rig.engine->start(SpeechLocale("en-US"), {}));
  rig.giveFloorTo(*rig.a, 0);
  rig.a->say(E::makeVolatile("trailing off"));
  rig.giveFloorTo(*rig.b, 2);
  rig.b->say(E::makeVolatile("hello"));
  ASSERT_TRUE(rig.drainAction);
  // Fires the timeout by hand. The text a left pending is closed as a final, and then b's waiting
  // text appears.
  rig.drainAction();
  std::vector<std::pair<std::string, E>> expected{{"a", E::makeVolatile("trailing off")},
                                                  {"a", E::makeFinal("trailing off")},
                                                  {"b", E::makeVolatile("hello")}};
  EXPECT_EQ(rig.captions, expected);
}

TEST(MultiChannelEngine, FloorToASpeakerWithNothingPendingShowsItsTextAtOnce) {
  Rig rig;
  runTask(rig.engine->start(SpeechLocale("en-US"), {}));
  rig.giveFloorTo(*rig.a, 0);
  rig.b->say(E::makeVolatile("already talking"));
  rig.giveFloorTo(*rig.b, 2);
  // a had said nothing, so there is nothing to drain and b's latest volatile comes out as soon as
  // b gets the floor.
  EXPECT_EQ(rig.captions, (std::vector<std::pair<std::string, E>>{{"b", E::makeVolatile("already talking")}}));
  std::size_t before = rig.captions.size();
  rig.engine->setActive("b");  // already active: nothing at all
  EXPECT_EQ(rig.captions.size(), before);
}

TEST(MultiChannelEngine, StartFailsOnlyWhenEverySourceFails) {
  auto bad1 = std::make_shared<FakeSource>("x", true);
  auto bad2 = std::make_shared<FakeSource>("y", true);
  {
    Rig rig({bad1, bad2});
    std::vector<std::string> errors;
    rig.engine->onSourceError = [&](CaptionSource& s, const std::string& m) { errors.push_back(s.id() + " " + m); };
    bool audio = false;
    rig.engine->startAudio = [&]() -> QCoro::Task<void> {
      audio = true;
      co_return;
    };
    try {
      runTask(rig.engine->start(SpeechLocale("en-US"), {}));
      FAIL();
    } catch (const Err& e) {
      // Each failure is reported through onSourceError, and the last one is thrown when no source
      // is left; audio must not have started by then.
      EXPECT_STREQ(e.what(), "y failed");
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"x x failed", "y y failed"}));
    EXPECT_FALSE(audio);
  }
  auto good = std::make_shared<FakeSource>("z");
  // One working source is enough for start() to succeed.
  Rig mixed({bad1, good});
  runTask(mixed.engine->start(SpeechLocale("en-US"), {}));
  EXPECT_TRUE(good->running);
  runTask(mixed.engine->add(std::make_shared<FakeSource>("z")));  // same id: ignored
  // The count is still 2: the source that failed to start stays in the list, and the duplicate id
  // adds nothing.
  EXPECT_EQ(mixed.engine->sources().size(), 2u);
}

}  // namespace
}  // namespace qv
