// The engine's own rules (locale choice, hints, forced settling, events, external audio, stop)
// over a scripted analyser; the real decoder is covered by RecognitionTest.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QMediaDevices>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include "Platform/Speech/AppleSpeechEngine.h"
#include "TaskRunner.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

using namespace std::chrono_literals;
using qv::AppleSpeechEngine;
using qv::SpeechLocale;
using qv::TranscriptEvent;
using qv::speech::SpeechAnalyzer;

namespace {

// State shared by a test and the analyser the engine creates. The test keeps its own pointer, so
// it can feed results and inspect calls whatever the engine does with the analyser.
struct Script {
  std::vector<std::string> hints;
  std::shared_ptr<qv::speech::AnalyzerInput> input;
  SpeechAnalyzer::ResultHandler onResult;
  SpeechAnalyzer::EndHandler onEnd;
  qv::audio::AudioFormat format{16000, 1};
  int finalizeCalls = 0;
  // Set while a finalize() waits for the test to complete it, null otherwise.
  std::shared_ptr<QPromise<void>> pendingFinalize;
  std::vector<SpeechAnalyzer::Result> flushedAtEnd;  // what the decoder settles at stop
  bool finishedThroughEnd = false;

  // Calls the engine's handler directly, so its effects can be checked on the next line. Needs a
  // successful start first, which stores the handler.
  void result(std::string text, bool isFinal) { onResult({std::move(text), isFinal}); }
  // Needs a pending finalize. The promise is moved out first, leaving the member free for the next
  // request. Callers run the event loop afterwards so that the waiting coroutine can go on.
  void completeFinalize() {
    auto p = std::move(pendingFinalize);
    p->finish();
  }
};

// Decodes nothing: each call is recorded in the Script or answered from it. The audio queue is
// stored but never read, so appended buffers stay countable.
class ScriptedAnalyzer final : public SpeechAnalyzer {
 public:
  explicit ScriptedAnalyzer(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  qv::audio::AudioFormat bestAvailableAudioFormat() const override { return s_->format; }
  QCoro::Task<void> prepare(std::vector<std::string> hints) override {
    s_->hints = std::move(hints);
    co_return;
  }
  void start(std::shared_ptr<qv::speech::AnalyzerInput> input, ResultHandler onResult, EndHandler onEnd) override {
    s_->input = std::move(input);
    s_->onResult = std::move(onResult);
    s_->onEnd = std::move(onEnd);
  }
  QCoro::Task<void> finalize() override {
    ++s_->finalizeCalls;
    // The local copy lives in the coroutine frame and keeps the Script alive even if the analyser
    // is destroyed while this waits.
    auto script = s_;
    script->pendingFinalize = std::make_shared<QPromise<void>>();
    script->pendingFinalize->start();
    co_await script->pendingFinalize->future();
  }
  QCoro::Task<void> finalizeAndFinishThroughEndOfInput() override {
    s_->finishedThroughEnd = true;
    // The last results go out before the task completes, as a decoder settling its remaining audio
    // would send them.
    for (const auto& r : s_->flushedAtEnd) s_->onResult(r);
    co_return;
  }

 private:
  std::shared_ptr<Script> s_;
};

// A model folder that looks complete to the engine.
void makeModel(const qv::test::TempDir& root, const QString& name) {
  // For "en-us" this creates the folder en-us/en-us and the empty files en-us/en-us.lm.bin and
  // en-us/cmudict-en-us.dict. Their content does not matter, since the scripted analyser never
  // opens them.
  QDir(root.path()).mkpath(name + "/" + name);
  for (const QString& file : {name + "/" + name + ".lm.bin", name + "/cmudict-" + name + ".dict"}) {
    QFile f(root.file(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
}

using qv::test::ScopedEnv;

// Builds an engine with one "en-us" model, a scripted analyser and a clock the test moves by hand,
// and records what its callbacks report. External audio is on by default, so no test needs a
// device unless it turns that off.
class SpeechEngineTest : public ::testing::Test {
 protected:
  SpeechEngineTest() {
    // A value inherited from the environment would otherwise choose the audio source in the tests
    // that use the engine's own capture.
    qv::test::setProcessEnv("QUORVELLA_AUDIO_FILE", std::nullopt);
    makeModel(root, "en-us");
    AppleSpeechEngine::Options options;
    options.modelRoot = root.pathStd();
    // The lambda copies the shared pointer, so every analyser made after a restart works on the
    // same Script.
    options.analyzerFactory = [s = script](const qv::speech::SpeechModel&) {
      return std::make_unique<ScriptedAnalyzer>(s);
    };
    // Segment ages follow `clockNow`, so a test passes 12 seconds without waiting.
    options.clock = [this] { return clockNow; };
    engine = std::make_unique<AppleSpeechEngine>(options);
    engine->onEvent = [this](const TranscriptEvent& e) { events.push_back(e); };
    engine->onLevel = [this](float l) { levels.push_back(l); };
    engine->onStatus = [this](const std::string& s) { statuses.push_back(s); };
    engine->externalAudio = true;
  }

  // Runs the start to its outcome. A refusal comes back as the outcome's error text.
  qv::test::TaskOutcome start(const char* locale = "en-US", std::vector<std::string> hints = {}) {
    return qv::test::runTask(engine->start(SpeechLocale(locale), std::move(hints)));
  }

  qv::test::TempDir root;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::chrono::steady_clock::time_point clockNow{};
  std::unique_ptr<AppleSpeechEngine> engine;
  std::vector<TranscriptEvent> events;
  std::vector<float> levels;
  std::vector<std::string> statuses;
};

}  // namespace

TEST_F(SpeechEngineTest, LocalesNoModelServesFailWithTheRequestedIdentifier) {
  // Asked with an underscore, reported with a hyphen: the message carries the normalized
  // identifier.
  auto outcome = start("de_DE");
  ASSERT_TRUE(outcome.done);
  EXPECT_EQ(outcome.error, "On-device transcription does not support de-DE");
  EXPECT_TRUE(statuses.empty());
}

TEST_F(SpeechEngineTest, RegionalVariantTakesTheInstalledModelOfItsLanguage) {
  // Only "en-us" is installed, so the region may differ as long as the language matches.
  auto outcome = start("en-GB");
  ASSERT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(statuses, std::vector<std::string>{"Listening"});
}

TEST_F(SpeechEngineTest, IncompleteModelSaysItCannotBeDownloaded) {
  AppleSpeechEngine::Options options;
  qv::test::TempDir empty;
  // The model folder exists but is empty. The fixture's root holds a complete model, so this case
  // needs an engine and a root of its own.
  QDir(empty.path()).mkpath("en-us");
  options.modelRoot = empty.pathStd();
  AppleSpeechEngine real(options);
  std::vector<std::string> seen;
  real.onStatus = [&](const std::string& s) { seen.push_back(s); };
  auto outcome = qv::test::runTask(real.start(SpeechLocale("en-US"), {}));
  ASSERT_TRUE(outcome.error);
  EXPECT_NE(outcome.error->find("has no acoustic model"), std::string::npos) << *outcome.error;
  EXPECT_NE(outcome.error->find("cannot be downloaded on this system"), std::string::npos) << *outcome.error;
  EXPECT_TRUE(seen.empty());
}

TEST_F(SpeechEngineTest, AnalyserWithoutFormatFails) {
  // The format is read during the start, so it has to be cleared before.
  script->format = {};
  EXPECT_EQ(start().error, "No compatible audio format");
}

TEST_F(SpeechEngineTest, HintsAreCutToTheFirstHundredInOrder) {
  std::vector<std::string> hints;
  // 101 terms, term0 to term100: one over the limit, so exactly term100 must be missing.
  for (int i = 0; i < 101; ++i) hints.push_back("term" + std::to_string(i));
  ASSERT_FALSE(start("en-US", hints).error);
  ASSERT_EQ(script->hints.size(), 100u);
  EXPECT_EQ(script->hints.front(), "term0");
  EXPECT_EQ(script->hints.back(), "term99");
  QCoro::waitFor(engine->stop());
  // A second start without hints must replace the earlier ones, not keep them.
  ASSERT_FALSE(start("en-US", {}).error);
  EXPECT_TRUE(script->hints.empty());
}

TEST_F(SpeechEngineTest, ResultsBecomeTrimmedEventsAndEmptyFinalsOnlyCloseTheSegment) {
  ASSERT_FALSE(start().error);
  // Four results give three events: an empty volatile text is passed on, since it clears what was
  // shown, but an empty final is not.
  script->result("  hello \n", false);
  script->result("", false);
  script->result(" hello world\t", true);
  script->result("", true);
  EXPECT_EQ(events, (std::vector<TranscriptEvent>{TranscriptEvent::makeVolatile("hello"), TranscriptEvent::makeVolatile(""),
                                                  TranscriptEvent::makeFinal("hello world")}));
  // The empty final still ended the segment: a volatile 13 s later opens a fresh one, no force.
  script->result("again", false);
  // 13 s is past the 12 s limit, but the result that arrives then is final and closes the segment
  // itself. "next" starts a new one at the moved clock.
  clockNow += 13s;
  script->result("again and", true);
  script->result("next", false);
  EXPECT_EQ(script->finalizeCalls, 0);
}

TEST_F(SpeechEngineTest, LongOrOldVolatileSegmentsAreSettledOnceAtATime) {
  ASSERT_FALSE(start().error);
  const std::string chars160(160, 'a');
  // Exactly 160 characters, the longest text that forces nothing, so the steps up to the first
  // request test age alone.
  script->result(chars160, false);
  clockNow += 12s;
  script->result(chars160, false);  // exactly 12 s: not yet
  EXPECT_EQ(script->finalizeCalls, 0);
  clockNow += 1ms;
  script->result("short", false);  // older than 12 s
  EXPECT_EQ(script->finalizeCalls, 1);
  // The force itself sends no event: every volatile result still became exactly one event.
  EXPECT_EQ(events.size(), 3u);

  script->result(std::string(300, 'b'), false);  // while settling, no second request
  EXPECT_EQ(script->finalizeCalls, 1);
  script->completeFinalize();
  // The engine learns that settling has ended only when its coroutine resumes in the event loop.
  // Until then it would make no new request.
  qv::test::runFor(10ms);
  script->result(std::string(161, 'c'), false);  // over 160 characters
  EXPECT_EQ(script->finalizeCalls, 2);
  script->completeFinalize();
  qv::test::runFor(10ms);

  // Characters are what a reader sees: 160 accented letters written with combining marks.
  std::string combined;
  // Each step adds three bytes and two code points that show as one letter: 480 bytes and 320 code
  // points in all, yet 160 characters, still within the limit.
  for (int i = 0; i < 160; ++i) combined += "e\xCC\x81";
  // The final result closes the open segment, so only the length of the next text is under test.
  script->result("x", true);
  script->result(combined, false);
  EXPECT_EQ(script->finalizeCalls, 2);
}

TEST_F(SpeechEngineTest, ExternalAudioReachesTheAnalyserOnlyWhileRunning) {
  // 1600 samples at 16 kHz are a tenth of a second.
  auto buffer = std::make_shared<qv::audio::PcmBuffer>(qv::audio::PcmBuffer{{16000, 1}, std::vector<float>(1600)});
  engine->appendExternal(buffer);  // before start: dropped
  EXPECT_FALSE(engine->analyzerFormat());
  ASSERT_FALSE(start().error);  // no capture, no device needed
  ASSERT_TRUE(engine->analyzerFormat());
  EXPECT_EQ(*engine->analyzerFormat(), (qv::audio::AudioFormat{16000, 1}));
  ASSERT_TRUE(script->input);
  // Zero right after the start shows that the buffer given earlier was dropped, not held back for
  // the analyser.
  EXPECT_EQ(script->input->pendingCount(), 0u);
  engine->appendExternal(buffer);
  EXPECT_EQ(script->input->pendingCount(), 1u);

  script->flushedAtEnd = {{"the last words", true}};
  auto input = script->input;
  auto stopped = qv::test::runTask(engine->stop());
  ASSERT_TRUE(stopped.done);
  EXPECT_TRUE(script->finishedThroughEnd);
  // The text settled during the stop still arrives. The run counts as over only once the analyser
  // has finished.
  EXPECT_EQ(events, std::vector<TranscriptEvent>{TranscriptEvent::makeFinal("the last words")});
  // The single level is the zero sent by the stop, which lets a meter fall back to silence.
  EXPECT_EQ(levels, std::vector<float>{0.0f});
  engine->appendExternal(buffer);  // after stop: dropped
  // Still the one buffer from the running phase, since the scripted analyser takes none.
  EXPECT_EQ(input->pendingCount(), 1u);

  // Results of the stopped run no longer reach the owner.
  script->result("late", false);
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(SpeechEngineTest, StopOfAnEngineNeverStartedOnlyReportsSilence) {
  auto stopped = qv::test::runTask(engine->stop());
  ASSERT_TRUE(stopped.done);
  // The zero level is reported even though nothing ran, so a caller may stop without knowing the
  // state.
  EXPECT_EQ(levels, std::vector<float>{0.0f});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(statuses.empty());
}

TEST_F(SpeechEngineTest, FailingResultsReportTheTranscriberStopped) {
  ASSERT_FALSE(start().error);
  // An end with an error text reports a failure during the run, after the start has already
  // succeeded. The message therefore arrives as a status.
  script->onEnd(std::string("The speech decoder failed"));
  EXPECT_EQ(statuses.back(), "Transcriber stopped: The speech decoder failed");
}

TEST_F(SpeechEngineTest, AudioFileVariableReplacesTheMicrophoneEvenWhenEmpty) {
  engine->externalAudio = false;
  // Set but empty still counts as set: the start must fail on opening the file rather than fall
  // back to the microphone.
  ScopedEnv empty("QUORVELLA_AUDIO_FILE", "");
  auto outcome = start();
  ASSERT_TRUE(outcome.error);
  EXPECT_NE(outcome.error->find("could not be opened"), std::string::npos) << *outcome.error;
  // Stopping after a failed start must also complete.
  QCoro::waitFor(engine->stop());
}

TEST_F(SpeechEngineTest, MicrophoneWithoutInputDeviceFailsTheStartWithItsReason) {
  // The failure can only be seen on a machine without an input device, so others skip the test.
  if (!QMediaDevices::audioInputs().isEmpty()) GTEST_SKIP() << "this machine has an audio input device";
  engine->externalAudio = false;
  EXPECT_EQ(start().error, "No audio input device is available");
  QCoro::waitFor(engine->stop());
}

TEST(AnalyzerInput, KeepsTheNewestSixtyFourAndSettlingRequestsGoFirst) {
  qv::speech::AnalyzerInput input;
  std::vector<qv::audio::PcmBufferPtr> sent;
  // 70 buffers against a capacity of 64: numbers 0 to 5 are dropped and 6 to 69 remain.
  for (int i = 0; i < 70; ++i) {
    sent.push_back(std::make_shared<qv::audio::PcmBuffer>(qv::audio::PcmBuffer{{16000, 1}, {float(i)}}));
    input.append(sent.back());
  }
  EXPECT_EQ(input.pendingCount(), 64u);
  EXPECT_EQ(input.droppedCount(), 6u);
  bool settled = false;
  // Requested after all the audio, yet expected first from take(), so settling does not wait for
  // the backlog.
  input.requestFinalize([&] { settled = true; });
  input.finish();
  input.append(sent.front());  // after the end: ignored

  using Kind = qv::speech::AnalyzerInput::Item::Kind;
  auto first = input.take();
  ASSERT_EQ(first.kind, Kind::finalize);
  // Taking the item does not settle it. Whoever takes it calls this to report back to the
  // requester.
  first.finalized();
  EXPECT_TRUE(settled);
  for (int i = 6; i < 70; ++i) {
    auto item = input.take();
    ASSERT_EQ(item.kind, Kind::audio);
    // Compares pointers, so a copy with equal samples would fail.
    EXPECT_EQ(item.buffer, sent[std::size_t(i)]);  // the very buffers, oldest kept first
  }
  // The end was marked before any item was taken, but comes out only after the queued audio, so no
  // kept buffer is lost.
  EXPECT_EQ(input.take().kind, Kind::endOfInput);
  input.shutdown();
  EXPECT_EQ(input.take().kind, Kind::shutdown);
}
