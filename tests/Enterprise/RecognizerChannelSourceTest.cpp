/*
 * Drives a recognizer channel through start, feeding, fallback to on-device recognition and stop,
 * without reaching a speech service. The channel gets its providers from a factory by kind, so
 * each test decides there whether the cloud provider lacks a key, starts, or is slow to stop.
 * Later failures are injected by calling the provider's failure callback, and the outcome is read
 * from the channel's state and its recorded callbacks. Fallbacks and level reports finish on the
 * event loop, so tests let it run before they check them.
 */
#include <gtest/gtest.h>

#include "Enterprise/Audio/RecognizerChannelSource.h"
#include "Enterprise/Providers/DeepgramSpeechProvider.h"
#include "FakeProvider.h"
#include "support/RunTask.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace qv {
namespace {

using test::FakeProvider;
using test::runTask;
using test::runUntil;

// Builds a channel and records what it reports. The callbacks and the factory capture `this`, so a
// harness has to outlive its source; tests declare it first for that reason.
struct Harness {
  std::vector<std::shared_ptr<FakeProvider>> made;
  // For Deepgram this has three meanings: no entry gives the real provider with an empty key, an
  // entry without text gives a fake that starts, and an entry with text gives a fake that fails
  // with it.
  std::map<SpeechProviderKind, std::optional<std::string>> startErrors;
  std::vector<std::string> problems;
  std::vector<RecognizerState> states;
  std::vector<float> levels;

  std::shared_ptr<RecognizerChannelSource> make(SpeechProviderKind preferred, std::string label = "Moderator") {
    ChannelConfig c;
    c.id = "mod";
    c.label = std::move(label);
    c.locale = "de_DE";
    auto source = std::make_shared<RecognizerChannelSource>(c, preferred, std::vector<std::string>{"Quorvella"},
                                                            [this](SpeechProviderKind kind) -> std::shared_ptr<SpeechProvider> {
      // count() looks without inserting. operator[] would add an entry here and so turn the
      // keyless Deepgram provider into a fake.
      if (kind == SpeechProviderKind::deepgram && !startErrors.count(kind)) {
        return std::make_shared<DeepgramSpeechProvider>("", "nova-3");  // no key
      }
      // operator[] inserts an empty optional for a kind without an entry, which means a fake that
      // starts without error.
      auto p = std::make_shared<FakeProvider>(kind, startErrors[kind]);
      // Only fakes are recorded, in the order the channel asked for them; the real Deepgram
      // provider isn't among them.
      made.push_back(p);
      return p;
    });
    source->onProblem = [this](const std::string& line) { problems.push_back(line); };
    source->onState = [this](const RecognizerState& s) { states.push_back(s); };
    source->onLevel = [this](float level, Instant) { levels.push_back(level); };
    return source;
  }
};

audio::PcmBufferPtr buffer(double rate, std::size_t frames) {
  auto b = std::make_shared<audio::PcmBuffer>();
  b->format = {rate, 1};
  b->samples.assign(frames, 0.1f);
  return b;
}

TEST(RecognizerChannelSource, MissingCloudKeyFallsBackToOnDevice) {
  Harness h;
  auto source = h.make(SpeechProviderKind::deepgram);
  // start doesn't throw although the cloud provider fails, because the fallback happens inside it
  // and succeeds.
  runTask(source->start());
  const std::string reason = "No API key for Deepgram. Add it in Settings › Speech & Translation.";
  EXPECT_EQ(h.problems, std::vector<std::string>{"Moderator: Deepgram failed (" + reason + "). Switched to on-device."});
  EXPECT_EQ(source->state(), RecognizerState::fallback(SpeechProviderKind::deepgram, reason));
  EXPECT_EQ(source->state().text(), "On-device (fallback from Deepgram)");
  ASSERT_EQ(h.made.size(), 1u);
  EXPECT_EQ(h.made[0]->kind(), SpeechProviderKind::apple);
  // The configured "de_DE" reaches the provider with a hyphen, while lang() keeps just the
  // language part.
  EXPECT_EQ(h.made[0]->locale_, "de-DE");
  EXPECT_EQ(source->lang(), "de");

  // Audio at 48 kHz reaches the on-device provider resampled to its 16 kHz.
  source->feed(buffer(48000, 4800), 0.5f, systemNow());
  // 4800 frames at 48 kHz last 100 ms, which is 1600 frames at 16 kHz. The loose bounds leave room
  // for how the resampler splits its output into blocks.
  EXPECT_GT(h.made[0]->fedFrames(), 0u);
  EXPECT_LE(h.made[0]->fedFrames(), 1600u + 1024u);
  ASSERT_TRUE(runUntil([&] { return h.levels.size() == 1; }));

  runTask(source->stop());
  EXPECT_EQ(source->state(), RecognizerState::idle());
  // The channel lets go of its provider on stop. The harness still holds the fake, so its stopped
  // flag can be read.
  EXPECT_EQ(source->provider(), nullptr);
  EXPECT_TRUE(h.made[0]->stopped);
}

TEST(RecognizerChannelSource, LaterCloudFailureFallsBackOnceAndEmptyLabelSaysCaptions) {
  Harness h;
  h.startErrors[SpeechProviderKind::deepgram] = std::nullopt;  // the fake cloud provider starts
  auto source = h.make(SpeechProviderKind::deepgram, "");
  runTask(source->start());
  EXPECT_EQ(source->state(), RecognizerState::listening(SpeechProviderKind::deepgram));
  EXPECT_EQ(source->state().text(), "Deepgram listening");
  auto cloud = h.made.at(0);
  // This stands for a connection lost after a successful start, so the channel has to switch while
  // it is running.
  cloud->onFailure("connection dropped");
  ASSERT_TRUE(runUntil([&] { return source->state().which == RecognizerState::Case::fallback; }));
  cloud->onFailure("again");  // the running provider is on-device now: nothing changes
  // Gives a mistaken second fallback time to show up. It would add another problem line and a
  // third provider.
  test::runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(h.problems, std::vector<std::string>{"Captions: Deepgram failed (connection dropped). Switched to on-device."});
  EXPECT_TRUE(cloud->stopped);
  EXPECT_EQ(h.made.size(), 2u);
  runTask(source->stop());
}

TEST(RecognizerChannelSource, OnDeviceFailureFailsTheChannel) {
  Harness h;
  h.startErrors[SpeechProviderKind::apple] = "On-device transcription does not support de-DE";
  auto source = h.make(SpeechProviderKind::apple);
  // On-device recognition has nothing left to fall back to, so its error reaches the caller of
  // start. No switch took place, hence no problem line.
  EXPECT_THROW(runTask(source->start()), Err);
  EXPECT_EQ(source->state().text(), "Failed: On-device transcription does not support de-DE");
  EXPECT_TRUE(h.problems.empty());

  // Feeding without a provider only reports the level.
  source->feed(buffer(16000, 160), 0.25f, systemNow());
  ASSERT_TRUE(runUntil([&] { return h.levels == std::vector<float>{0.25f}; }));
}

// A cloud provider whose stop takes a while, so a stop of the channel can land in the middle of a fallback.
class SlowStopProvider final : public SpeechProvider {
 public:
  // Reporting Deepgram makes the channel treat a failure as a cloud failure, which leads to the
  // fallback.
  SpeechProviderKind kind() const override { return SpeechProviderKind::deepgram; }
  QCoro::Task<audio::AudioFormat> start(SpeechLocale, std::vector<std::string>) override { co_return audio::AudioFormat{16000, 1}; }
  void append(audio::PcmBufferPtr) override {}
  // The coroutine is suspended for 50 ms before the flag is set. That gap is where the test places
  // the channel's own stop.
  QCoro::Task<void> stop() override {
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(50);
    co_await qCoro(wait).waitForTimeout();
    stopped = true;
  }
  bool stopped = false;
};

TEST(RecognizerChannelSource, StopDuringAFallbackLeavesNothingRunning) {
  auto cloud = std::make_shared<SlowStopProvider>();
  std::vector<std::shared_ptr<FakeProvider>> onDevice;
  ChannelConfig c;
  c.id = "mod";
  c.label = "Moderator";
  auto source = std::make_shared<RecognizerChannelSource>(c, SpeechProviderKind::deepgram, std::vector<std::string>{},
                                                          [&](SpeechProviderKind kind) -> std::shared_ptr<SpeechProvider> {
    if (kind == SpeechProviderKind::deepgram) return cloud;
    onDevice.push_back(std::make_shared<FakeProvider>(kind));
    return onDevice.back();
  });
  runTask(source->start());
  cloud->onFailure("dropped");  // the fallback now waits for the cloud provider to stop
  // This stop overtakes the suspended fallback. When the fallback resumes, it must not bring an
  // on-device provider to life in a channel that was already stopped.
  runTask(source->stop());
  ASSERT_TRUE(runUntil([&] { return cloud->stopped; }));
  // Twice the cloud provider's stop time, so a fallback that resumes late would be visible in the
  // checks below.
  test::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(source->state(), RecognizerState::idle());
  EXPECT_EQ(source->provider(), nullptr);
  // Whether the factory was asked for an on-device provider is left open; one that was started has
  // to be stopped again.
  for (const auto& p : onDevice) EXPECT_TRUE(!p->started || p->stopped);
}

}  // namespace
}  // namespace qv
