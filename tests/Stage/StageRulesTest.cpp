/*
 * Checks the decisions that turn a talk's state into what is shown: the events a change of inputs
 * raises, when a question pop-up may appear, and which question, look, frame rate and layout
 * apply. Events come from comparing two snapshots of the inputs, while the pop-up gate keeps state
 * between runs, so its calls must follow in time order. Times are passed in as values, so no test
 * waits for a real clock. The last part checks that the sample content agrees with itself.
 */
#include <gtest/gtest.h>

#include "Stage/StageEvents.h"
#include "Stage/StageProgram.h"

namespace qv {
namespace {

// A fixed start: the other times are offsets from it, so expected and computed instants can be
// compared directly.
const Instant t0 = instantFromSecondsSince1970(1'700'000'000);

// The question carries no translations, so one in "de" counts as untranslated for "en" until a
// test fills in its texts.
QuestionFull question(std::string id, std::string lang = "en", bool answered = false, bool pinned = false) {
  QuestionFull q;
  q.id = std::move(id);
  q.original = "text";
  q.originalLang = std::move(lang);
  q.answered = answered;
  q.pinned = pinned;
  return q;
}

SlideDeck deckOf(int slides) {
  SlideDeck d;
  for (int i = 0; i < slides; ++i) {
    Slide s;
    s.frames.push_back(FrameRef{});
    d.slides.push_back(s);
  }
  return d;
}

TEST(StageEventsTest, FirstTickGivesTimeClockSlideAndQaOnly) {
  StageInputs now;
  now.deck = deckOf(3);
  now.position = {2, 0};
  now.questions = {question("q1")};
  now.timer.talkStart = t0;
  now.timer.sectionStart = t0;
  now.timer.qaStart = t0;
  // No previous snapshot stands for the first tick. The question q1 is already there, so it is not
  // reported as new.
  const auto events = StageEvents::between(std::nullopt, now, addSeconds(t0, 30));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<StageEvent::Time>(events[0].value));
  const auto& clock = std::get<StageEvent::Clock>(events[1].value);
  EXPECT_EQ(clock.segmentKey, -1);
  // Slides count from 0, so index 2 of 3 is the last one and the flag is true; slide 0 of 5 in the
  // next test gives false.
  EXPECT_EQ(events[2], StageEvent(StageEvent::Slide{2, true}));
  EXPECT_EQ(events[3], StageEvent(StageEvent::QaSegment{true}));
}

TEST(StageEventsTest, ChangesBetweenTwoSnapshots) {
  StageInputs prev;
  prev.deck = deckOf(5);
  // Both are pinned, and a comes first, which makes it the pinned question until it is deleted
  // below.
  prev.questions = {question("a", "en", false, true), question("b", "en", false, true)};
  PollFull poll;
  poll.id = "p1";
  prev.poll = poll;
  prev.pollOpen = true;

  StageInputs now = prev;
  now.questions = {question("b", "en", false, true), question("c")};  // a deleted, c added
  now.position = {0, 1};                                              // build step only
  PollFull other;
  other.id = "p2";
  now.poll = other;
  PollTally tally;
  tally.total = 3;
  now.tally = tally;

  auto events = StageEvents::between(prev, now, t0);
  // Drops the time and clock events that lead the list, leaving only what the changes caused.
  events.erase(events.begin(), events.begin() + 2);
  // The pin on b is not new: it is reported because a is gone and b takes its place. The deletion
  // and the build step raise nothing of their own. The poll stays open throughout, so the changed
  // id alone yields both the opening of p2 and the closing of p1.
  const std::vector<StageEvent> want = {StageEvent::QuestionNew{"c"}, StageEvent::QuestionPinned{"b"},
                                        StageEvent::PollOpened{"p2"}, StageEvent::PollClosed{"p1"},
                                        StageEvent::PollVotes{3}};
  EXPECT_EQ(events, want);

  StageInputs again = now;
  again.deck->id = Uuid::random();  // another deck at the same index
  events = StageEvents::between(now, again, t0);
  // Time, clock and the slide: the poll and its three votes are the same in both snapshots and are
  // not reported again.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], StageEvent(StageEvent::Slide{0, false}));
}

TEST(StageEventsTest, TranslatedByBaseLanguage) {
  struct Row { const char* asked; std::map<std::string, std::string> texts; const char* into; bool want; };
  // Only the part before "-" or "_" is compared, so a zh-TW text serves zh-CN. A question already
  // in the target language needs no text, and one with an unknown language counts as translated,
  // since a wait for it could not be justified.
  const std::vector<Row> rows = {
      {"pt-BR", {}, "pt", true},       {"de", {{"zh-TW", "x"}}, "zh-CN", true}, {"en", {}, "en_GB", true},
      {"de", {}, "en", false},         {"", {}, "fr", true},                   {"de", {{"en", "x"}}, "en", true},
      {"de", {{"es", "x"}}, "en", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.asked) + " into " + row.into);
    QuestionFull q = question("q", row.asked);
    for (const auto& [k, v] : row.texts) q.texts[k] = v;
    EXPECT_EQ(StageEvents::isTranslated(q, row.into), row.want);
  }
}

TEST(PopupGateTest, GermanQuestionWaitsForItsTranslationOrFiveSeconds) {
  for (const bool translationArrives : {true, false}) {
    SCOPED_TRACE(translationArrives);
    RuleEngine engine;
    PopupGate gate;
    std::vector<std::string> lines;
    const auto trace = [&](const std::string& l) { lines.push_back(l); };
    StageInputs inputs;
    inputs.questions = {question("q2", "de")};
    // Set by hand in place of a rule that fired; the engine itself is not run here.
    engine.runtime.blurb = StageBlurb{"q2", t0, addSeconds(t0, 12)};
    gate.run(engine, inputs, "en", t0, trace);
    EXPECT_FALSE(engine.runtime.blurb.has_value());
    ASSERT_TRUE(gate.pending.has_value());
    // The gate takes the pop-up off the runtime and keeps its length, 12 s, instead of its end
    // time, so that waiting does not shorten the showing.
    EXPECT_EQ(gate.pending->seconds, 12);

    gate.run(engine, inputs, "en", addSeconds(t0, 1), trace);
    EXPECT_FALSE(engine.runtime.blurb.has_value());
    // The text arrives between two runs; the gate notices it at the next one, 2 s after the start.
    if (translationArrives) inputs.questions[0].texts["en"] = "translated";
    const Instant release = addSeconds(t0, translationArrives ? 2 : 5);
    if (!translationArrives) gate.run(engine, inputs, "en", addSeconds(t0, 2), trace);
    EXPECT_FALSE(engine.runtime.blurb.has_value());
    gate.run(engine, inputs, "en", release, trace);
    ASSERT_TRUE(engine.runtime.blurb.has_value());
    EXPECT_EQ(engine.runtime.blurb->since, release);
    // The full 12 s count from the release: without a translation the pop-up shows from 5 s to 17
    // s, not until the 12 s first set.
    EXPECT_EQ(engine.runtime.blurb->until, addSeconds(release, 12));
    EXPECT_EQ(lines.back(), translationArrives ? "stage: Q&A pop-up q2 translated, on the program"
                                               : "stage: Q&A pop-up q2 not translated after 5 s, showing the original");
    EXPECT_EQ(lines.front(), "stage: Q&A pop-up waits for the en translation of q2");
    gate.run(engine, inputs, "en", addSeconds(release, 1), trace);  // passed: not gated again
    EXPECT_TRUE(engine.runtime.blurb.has_value());
  }
}

TEST(PopupGateTest, CardSwitchedOffDropsTheWaitingPopup) {
  RuleEngine engine;
  PopupGate gate;
  StageInputs inputs;
  inputs.questions = {question("q2", "de")};
  engine.runtime.blurb = StageBlurb{"q2", t0, addSeconds(t0, 12)};
  gate.run(engine, inputs, "en", t0, {});
  engine.runtime.visibility[StageElement::qaBlurb] = false;
  // Six seconds is past the 5 s limit, when a waiting pop-up would be released. Finding neither a
  // pending nor a shown one proves that it was dropped and not just delayed.
  gate.run(engine, inputs, "en", addSeconds(t0, 6), {});
  EXPECT_FALSE(gate.pending.has_value());
  EXPECT_FALSE(engine.runtime.blurb.has_value());
}

TEST(StageFrameTest, BlurbQuestionAndPresence) {
  StageFrame frame;
  frame.time = t0;
  frame.inputs.questions = {question("a", "en", true), question("b"), question("c", "en", false, true)};
  frame.runtime.blurb = StageBlurb{"gone", addSeconds(t0, -1), addSeconds(t0, 5)};
  EXPECT_EQ(frame.blurbQuestion()->id, "c");  // left the list: the pinned one
  frame.inputs.questions[2].pinned = false;
  // With nothing pinned the first unanswered question is taken, which passes over a.
  EXPECT_EQ(frame.blurbQuestion()->id, "b");
  // The end is exclusive: a pop-up whose end equals the frame's time is already over, and no
  // fallback question is shown for it.
  frame.runtime.blurb->until = t0;
  EXPECT_EQ(frame.blurbQuestion(), nullptr);

  EXPECT_EQ(frame.presence(t0, addSeconds(t0, 10), 0.5), 0);
  frame.time = addSeconds(t0, 0.25);
  // Halfway through the 0.5 s fade gives 1 - 0.5^3 = 0.875, a cubic ease-out. At both ends of the
  // span the presence is 0.
  EXPECT_DOUBLE_EQ(frame.presence(t0, addSeconds(t0, 10), 0.5), 0.875);
  frame.time = addSeconds(t0, 10);
  EXPECT_EQ(frame.presence(t0, addSeconds(t0, 10), 0.5), 0);
  frame.time = addSeconds(t0, 0.3);
  // A span of 0.6 s is too short for two fades of 0.5 s. They overlap, so even the middle stays
  // below full presence.
  EXPECT_LT(frame.presence(t0, addSeconds(t0, 0.6), 0.5), 1);

  frame.show.edit().look = StageLook::matchApp;
  frame.inputs.appLook = StageLook::paper;
  EXPECT_EQ(frame.look(), StageLook::paper);
  // An app look that is itself matchApp would refer back to itself, so the choice ends at glass.
  frame.inputs.appLook = StageLook::matchApp;
  EXPECT_EQ(frame.look(), StageLook::glass);
}

StageOutputConfig output(StageOutputConfig::Kind kind, std::int64_t fps, bool enabled) {
  StageOutputConfig o;
  o.kind = kind;
  o.fps = fps;
  o.enabled = enabled;
  return o;
}

TEST(StageProgramTest, ClockRateFromEnabledOutputs) {
  using K = StageOutputConfig::Kind;
  EXPECT_EQ(StageProgram::fps(nullptr), 30);
  StageShow show;
  show.outputs = {output(K::projector, 25, true), output(K::stream, 60, true), output(K::recording, 120, false)};
  // The fastest enabled output sets the rate; the recording at 120 is switched off and does not
  // count.
  EXPECT_EQ(StageProgram::fps(&show), 60);
  show.outputs = {output(K::projector, 0, true)};
  // A rate of 0 is raised to 1, so a frame length computed as 1 / fps stays finite.
  EXPECT_EQ(StageProgram::fps(&show), 1);
  show.outputs = {output(K::projector, 60, false)};
  // With no output enabled the rate is 30, the same as without a show.
  EXPECT_EQ(StageProgram::fps(&show), 30);
}

TEST(StageProgramTest, LayoutPrecedence) {
  using K = StageOutputConfig::Kind;
  StageShow show;
  StageLayout projectorA, projectorB, streamA;
  streamA.purpose = StagePurpose::stream;
  show.layouts = {projectorA, projectorB, streamA};
  show.defaultLayoutID = projectorA.id;
  show.defaultStreamLayoutID = streamA.id;
  // Slide 4 asks for projectorB; this comes into play only once the switched layout is cleared.
  show.slideLayouts = {SlideLayoutOverride{std::nullopt, 4, projectorB.id}};

  StageFrame frame;
  StageRuntime engine;
  StageOutputConfig projector = output(K::projector, 30, true);
  projector.layoutID = projectorA.id;
  StageOutputConfig stream = output(K::stream, 30, true);
  stream.layoutID = streamA.id;
  StageOutputConfig recording = output(K::recording, 30, true);

  // A switched layout reaches only outputs of its own purpose: projectorB goes to the projector
  // and to the recording, which names no layout, while the stream keeps streamA.
  engine.switchedLayout = projectorB.id;
  EXPECT_EQ(StageProgram::layoutFor(&show, stream, frame, engine, {})->id, streamA.id);
  EXPECT_EQ(StageProgram::layoutFor(&show, projector, frame, engine, {})->id, projectorB.id);
  EXPECT_EQ(StageProgram::layoutFor(&show, recording, frame, engine, {})->id, projectorB.id);
  engine.switchedLayout.reset();

  frame.inputs.position.slide = 4;
  EXPECT_EQ(StageProgram::layoutFor(&show, projector, frame, engine, {})->id, projectorB.id);
  // An output that does not follow keeps its own layout, even on slide 4.
  projector.follow = false;
  EXPECT_EQ(StageProgram::layoutFor(&show, projector, frame, engine, {})->id, projectorA.id);

  recording.layoutID = Uuid::random();  // names no layout: the default stream layout
  EXPECT_EQ(StageProgram::layoutFor(&show, recording, frame, engine, {})->id, streamA.id);
  EXPECT_EQ(StageProgram::renderPurpose(&show, recording), StagePurpose::stream);
  // Without a layout id the recording counts as a projector output; an id that matches nothing
  // made it a stream.
  recording.layoutID.reset();
  EXPECT_EQ(StageProgram::renderPurpose(&show, recording), StagePurpose::projector);

  projector.layoutID = streamA.id;  // own layout: no purpose test
  EXPECT_EQ(StageProgram::layoutFor(&show, projector, frame, engine, {})->id, streamA.id);

  // A copy keeps the id, and the edited layout replaces the stored one only where that id is
  // chosen. With projectorB chosen the edit has no effect.
  StageLayout edited = projectorA;
  edited.name = "Edited";
  projector.layoutID = projectorA.id;
  EXPECT_EQ(StageProgram::layoutFor(&show, projector, frame, engine, edited)->name, "Edited");
  projector.layoutID = projectorB.id;
  EXPECT_NE(StageProgram::layoutFor(&show, projector, frame, engine, edited)->name, "Edited");
}

}  // namespace
}  // namespace qv

#include "Stage/StageSample.h"

namespace qv {
namespace {

TEST(StageSampleTest, SampleContent) {
  const Instant now = instantFromSecondsSince1970(1'700'000'000);
  const StageInputs without = StageSample::inputs(std::nullopt, 5, now);
  EXPECT_FALSE(without.deck.has_value());
  EXPECT_EQ(without.position, (SlidePosition{0, 0}));
  StageSample::SampleDeck deck{SlideDeck{}, "/tmp/deck"};
  // The slide asked for is kept although this deck is empty: only a missing deck sends the
  // position back to 0.
  EXPECT_EQ(StageSample::inputs(deck, 5, now).position, (SlidePosition{5, 0}));

  for (const auto& [poll, tally] : {StageSample::choicePoll(), StageSample::cloudPoll()}) {
    std::int64_t sum = 0;
    for (const auto& r : tally.results) sum += r.count;
    EXPECT_EQ(sum, tally.total) << poll.id;
  }
  EXPECT_EQ(StageSample::cloudPoll().second.results[7].word, "instant");
  EXPECT_TRUE(StageSample::questions()[3].texts.empty());
  EXPECT_EQ(without.pinned()->id, "q1");

  const TalkTimer t = StageSample::timer(now);
  EXPECT_EQ(t.index, 1);
  // 1110 s into the section and 1410 s into the talk put the start of section 1 at 300 s.
  EXPECT_NEAR(t.sectionElapsed(now), 1110, 1e-6);
  EXPECT_EQ(*t.talkStart, addSeconds(now, -1410));
  // The timer is built back from the time passed in, so three seconds later it reads the same and
  // the sample stands still.
  const TalkTimer later = StageSample::timer(addSeconds(now, 3));
  EXPECT_NEAR(later.sectionElapsed(addSeconds(now, 3)), t.sectionElapsed(now), 1e-6);
}

}  // namespace
}  // namespace qv
