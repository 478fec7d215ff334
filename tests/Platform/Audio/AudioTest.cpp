/*
 * Drives the audio path from a file or a microphone to level readings and converted PCM buffers.
 * Synthetic signals with known results, such as constants, ramps and sines, go first through the
 * level meter, the converter and the file player, and then through the capture, which delivers
 * from its own thread. The converter and the player carry state from call to call, so they must be
 * fed and read in stream order. The capture tests wait by running the event loop and stop the
 * capture before the collected results go out of scope.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Audio/AudioCapture.h"
#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/AudioFilePlayer.h"
#include "Platform/Audio/AudioLevel.h"
#include "Platform/Audio/Decimator.h"
#include "Shared/Foundation/Err.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv::audio;
using namespace std::chrono_literals;

namespace {

// Samples are interleaved, so the vector holds frames times channels. Zero frames gives a buffer
// that has a format but no samples.
PcmBuffer constant(float value, std::uint32_t frames, AudioFormat format = {16000, 1}) {
  PcmBuffer b;
  b.format = format;
  b.samples.assign(std::size_t(frames) * std::size_t(format.channelCount), value);
  return b;
}

// Frame i of channel 0 holds i, so the order and completeness of a pass can be checked.
std::string writeRampWav(const qv::test::TempDir& dir, const QString& name, int rate, int channels, int frames) {
  const std::string path = dir.file(name).toStdString();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  // Float samples keep the ramp's steps of 1e-6 apart. With 16-bit samples, whose steps are about
  // 3e-5, some thirty neighbouring frames would share one value.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) samples[std::size_t(i * channels + c)] = float(i) / 1e6f;
  // This call counts frames, not single samples, so the channel count must not be multiplied in.
  sf_writef_float(f, samples.data(), frames);
  // Closing completes the file, which has to happen before a player opens it by path.
  sf_close(f);
  return path;
}

// `seconds` of a sine of peak `amplitude` at `rate`, the same on every channel but channel 1, which
// is silent (to show that channels stay apart).
PcmBuffer tone(double frequency, double rate, double seconds, int channels = 1, double amplitude = 0.5) {
  PcmBuffer b;
  b.format = {rate, channels};
  const auto frames = std::size_t(rate * seconds);
  b.samples.resize(frames * std::size_t(channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      b.samples[i * std::size_t(channels) + std::size_t(c)] = c == 1 ? 0.0f : float(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate));
  return b;
}

// The whole of `in` through `converter` in pieces of awkward sizes, taken in turn.
std::vector<float> convertInPieces(AudioConverter& converter, const PcmBuffer& in, const std::vector<std::size_t>& sizes) {
  const auto ch = std::size_t(in.format.channelCount);
  std::vector<float> out;
  std::size_t at = 0;
  // The sizes repeat in turn until the input is used up, and the last piece is cut to what is
  // left.
  for (std::size_t n = 0; at < in.frameLength(); ++n) {
    const std::size_t frames = std::min<std::size_t>(sizes[n % sizes.size()], in.frameLength() - at);
    PcmBuffer piece;
    piece.format = in.format;
    piece.samples.assign(in.samples.begin() + std::ptrdiff_t(at * ch), in.samples.begin() + std::ptrdiff_t((at + frames) * ch));
    // A piece can be too short to give an output frame, as one frame is in a drop by 3. A null
    // result adds nothing and the loop goes on.
    if (auto b = converter.convert(piece)) out.insert(out.end(), b->samples.begin(), b->samples.end());
    at += frames;
  }
  return out;
}

// Single frames and sizes such as 4801, which leaves a remainder of 1 for the factors 2 and 3, put
// cuts in the middle of an output step.
const std::vector<std::size_t> kOddSizes = {4801, 1, 479, 2, 1537, 3, 997, 4096, 5};

}  // namespace

// The expected values lie on a line from -55 dB to -5 dB, clamped to 0 and 1. An RMS of 0.1 is -20
// dB, so (-20 + 55) / 50 = 0.7; 0.01 is -40 dB and gives 0.3; 0.001 is -60 dB, below the range,
// and gives 0.
TEST(AudioLevel, MapsFirstChannelRmsFromMinus55To5Decibels) {
  struct Case {
    const char* name;
    PcmBuffer buffer;
    float level;
  } cases[] = {
      {"silence", constant(0, 1600), 0.0f},
      {"full scale", constant(1, 1600), 1.0f},
      {"rms 0.1", constant(0.1f, 1600), 0.7f},
      {"rms 0.01", constant(0.01f, 1600), 0.3f},
      {"rms 0.001", constant(0.001f, 1600), 0.0f},
      {"no frames", constant(1, 0), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(audioLevel(c.buffer), c.level, 1e-4);
  }
  // Only the first channel counts.
  PcmBuffer stereo;
  stereo.format = {48000, 2};
  // Channel 1 is at full scale, so mixing it in would lift the level well above 0.7.
  for (int i = 0; i < 480; ++i) stereo.samples.insert(stereo.samples.end(), {0.1f, 1.0f});
  EXPECT_NEAR(audioLevel(stereo), 0.7f, 1e-4);
}

TEST(AudioConverter, CapacityHasSlackAndRejectsBrokenRates) {
  // 4096 frames at a third of the rate are 1365 whole frames, and 1024 of slack make 2389. With no
  // input only the slack remains.
  EXPECT_EQ(AudioConverter::outputCapacity(48000, 16000, 4096), 2389u);
  EXPECT_EQ(AudioConverter::outputCapacity(16000, 48000, 0), 1024u);
  EXPECT_FALSE(AudioConverter::outputCapacity(0, 16000, 4096));
  EXPECT_FALSE(AudioConverter::outputCapacity(NAN, 16000, 4096));
  // Here 4e9 frames times 1e9 would ask for 4e18 output frames, and no capacity is given.
  EXPECT_FALSE(AudioConverter::outputCapacity(1, 1e9, 4'000'000'000u));
  EXPECT_THROW(AudioConverter({0, 1}, {16000, 1}), qv::Err);
}

TEST(AudioConverter, ResamplesAStreamCutIntoBuffersAsOneAndMixesDown) {
  // One second of a 440 Hz tone at 48 kHz stereo, in tenths of a second.
  AudioConverter converter({48000, 2}, {16000, 1});
  std::vector<float> out;
  for (int tick = 0; tick < 10; ++tick) {
    PcmBuffer in;
    in.format = {48000, 2};
    for (int i = 0; i < 4800; ++i) {
      // The phase runs on across ticks through tick * 4800 + i, so the ten buffers form one
      // unbroken sine and a jump in the output can only come from the conversion.
      const float s = 0.5f * float(std::sin(2 * M_PI * 440 * (tick * 4800 + i) / 48000.0));
      in.samples.insert(in.samples.end(), {s, s});
    }
    if (auto b = converter.convert(in)) {
      EXPECT_EQ(b->format, (AudioFormat{16000, 1}));
      out.insert(out.end(), b->samples.begin(), b->samples.end());
    }
  }
  // The resampler holds back a little of its filter's length, nothing more.
  EXPECT_GT(out.size(), 15500u);
  // 48000 input frames at a third of the rate can give at most 16000.
  EXPECT_LE(out.size(), 16000u);
  // Still a 440 Hz tone of the same strength: count rising zero crossings over the steady part.
  int crossings = 0;
  float sumSquares = 0;
  // The 14000 samples measured leave out both ends, where the filter is still filling or the tone
  // is cut off.
  for (std::size_t i = 1001; i < 15001; ++i) {
    if (out[i - 1] < 0 && out[i] >= 0) ++crossings;
    sumSquares += out[i] * out[i];
  }
  // The count should be 440 * 14000 / 16000 = 385; the tolerance of 2 covers where the window cuts
  // the wave.
  EXPECT_NEAR(crossings, 440 * 14000 / 16000, 2);
  EXPECT_NEAR(std::sqrt(sumSquares / 14000), 0.5 / std::sqrt(2.0), 0.02);
  // A buffer in another format is not converted.
  EXPECT_EQ(converter.convert(constant(0.1f, 160, {44100, 1})), nullptr);
}

// A factor exists only for a whole ratio above 1 and not too large: 192000 / 16000 = 12 is taken,
// 384000 / 16000 = 24 is not. 24000 / 16000 = 1.5, equal rates and rising rates have none.
TEST(AudioConverter, TakesTheDecimatorForWholeFactorDropsOnly) {
  struct Case {
    double from, to;
    std::optional<int> factor;
  } cases[] = {
      {48000, 16000, 3}, {32000, 16000, 2}, {96000, 16000, 6}, {48000, 24000, 2}, {192000, 16000, 12},
      {44100, 16000, {}}, {24000, 16000, {}}, {16000, 48000, {}}, {48000, 48000, {}}, {384000, 16000, {}}, {NAN, 16000, {}},
  };
  for (const auto& c : cases) {
    // The rates are printed as doubles because one of them is NaN, and converting NaN to int is
    // undefined.
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    EXPECT_EQ(Decimator::factorFor(c.from, c.to), c.factor);
  }
}

TEST(AudioConverter, KeepsSpeechTonesAndStopsWhatWouldFoldBack) {
  // In the pass band: the level within 0.1 dB and no step between samples a clean sine cannot
  // make (a click at a buffer edge). Above the new Nyquist frequency: at least 60 dB down.
  struct Case {
    double from, to, frequency;
    // True for a tone that must come through at its level, false for one above half the target
    // rate. Unfiltered, 8100 Hz would fold back to 16000 - 8100 = 7900 Hz and be heard as a false
    // tone.
    bool passes;
  } cases[] = {
      {48000, 16000, 300, true},   {48000, 16000, 1000, true},  {48000, 16000, 3400, true},  {48000, 16000, 6900, true},
      {48000, 16000, 8100, false}, {48000, 16000, 9000, false}, {48000, 16000, 12000, false}, {48000, 16000, 15900, false},
      {48000, 16000, 23900, false}, {96000, 16000, 1000, true},  {96000, 16000, 8500, false}, {96000, 16000, 40000, false},
      {32000, 16000, 5000, true},  {32000, 16000, 8200, false}, {48000, 24000, 10000, true}, {48000, 24000, 12500, false},
      {44100, 16000, 1000, true},  // libsamplerate's path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.frequency)) + " Hz, " + std::to_string(int(c.from)) + " -> " + std::to_string(int(c.to)));
    AudioConverter converter({c.from, 1}, {c.to, 1});
    const auto out = convertInPieces(converter, tone(c.frequency, c.from, 1.0), kOddSizes);
    // Stops the case here if there is too little output, since out.size() - 500 below is unsigned
    // and would wrap.
    ASSERT_GT(out.size(), 1000u);
    double sumSquares = 0, largestStep = 0;
    for (std::size_t i = 500; i < out.size(); ++i) {  // past the filter's start
      sumSquares += double(out[i]) * out[i];
      largestStep = std::max(largestStep, double(std::abs(out[i] - out[i - 1])));
    }
    // Measured against the RMS of the input sine, 0.5 / sqrt(2), so 0 dB means an unchanged level.
    const double gainDb = 20 * std::log10(std::sqrt(sumSquares / double(out.size() - 500)) / (0.5 / std::sqrt(2.0)));
    if (c.passes) {
      EXPECT_NEAR(gainDb, 0, 0.1);
      // A sine of peak A moves by at most 2A * sin(pi * f / rate) between samples. For 1000 Hz at
      // 16000 that is 0.195, and the 2% margin allows about 0.199; a click would exceed it.
      EXPECT_LE(largestStep, 0.5 * 2 * std::sin(M_PI * c.frequency / c.to) * 1.02);
    } else {
      EXPECT_LT(gainDb, -60);
    }
  }
}

TEST(AudioConverter, WholeFactorDropGivesTheSameSamplesHoweverTheStreamIsCut) {
  struct Case {
    double from, to;
    int channels;
  } cases[] = {{48000, 16000, 1}, {96000, 16000, 1}, {32000, 16000, 1}, {48000, 24000, 2}, {48000, 16000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.from)) + " -> " + std::to_string(int(c.to)) + ", " + std::to_string(c.channels) + " ch");
    // Two tones and a step: edges that a lost or doubled history sample would show.
    PcmBuffer in = tone(440, c.from, 2.345, c.channels);
    const PcmBuffer high = tone(5100, c.from, 2.345, c.channels, 0.25);
    const auto ch = std::size_t(c.channels);
    // From just past the middle, 0.1 is added to every channel but channel 1, which stays silent.
    // In mono i % 1 is 0, so the step applies there too.
    for (std::size_t i = 0; i < in.samples.size(); ++i) in.samples[i] += high.samples[i] + (i / ch > in.frameLength() / 2 && i % ch != 1 ? 0.1f : 0.0f);
    // Two converters are needed because each keeps its own stream history; a shared one would
    // begin the second pass with the end of the first.
    AudioConverter whole({c.from, c.channels}, {c.to, c.channels}), cut({c.from, c.channels}, {c.to, c.channels});
    const auto one = convertInPieces(whole, in, {in.frameLength()});
    const auto pieces = convertInPieces(cut, in, kOddSizes);
    const auto factor = std::size_t(std::lround(c.from / c.to));
    // Integer division drops an unfinished group of input frames at the end, then the channel
    // count turns frames into samples.
    EXPECT_EQ(one.size(), in.frameLength() / factor * ch);
    // The comparison is exact, not within a tolerance, so the filter must do the same arithmetic
    // in the same order wherever a buffer ends.
    EXPECT_EQ(pieces, one);
    if (ch > 1) {
      float silent = 0;
      // Starts at index 1 and steps by the channel count, so it reads channel 1 alone. Any value
      // but zero means a neighbouring channel leaked in.
      for (std::size_t i = 1; i < pieces.size(); i += ch) silent = std::max(silent, std::abs(pieces[i]));
      EXPECT_EQ(silent, 0.0f) << "channel 1 is silent in the input";
    }
  }
}

TEST(AudioFilePlayer, ReadsATenthOfASecondPerTickAndLoopsAfterOneEmptyTick) {
  qv::test::TempDir dir;
  // 10500 frames at 4800 per tick are two full ticks and a rest of 900.
  const auto path = writeRampWav(dir, "ramp.wav", 48000, 2, 10500);
  AudioFilePlayer player(path);
  EXPECT_EQ(player.format(), (AudioFormat{48000, 2}));
  EXPECT_EQ(player.framesPerTick(), 4800u);
  std::vector<std::uint32_t> lengths;
  std::vector<float> firstSamples;
  for (int i = 0; i < 8; ++i) {
    auto b = player.tick();
    // A null tick is recorded as 0 but adds no first sample, so firstSamples[3] belongs to the
    // first tick of the second pass, not to the empty one.
    lengths.push_back(b ? b->frameLength() : 0);
    if (b) firstSamples.push_back(b->samples[0]);
  }
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{4800, 4800, 900, 0, 4800, 4800, 900, 0}));
  // The second pass starts again from the first frame.
  EXPECT_FLOAT_EQ(firstSamples[3], 0.0f);
  // The second tick starts at frame 4800, whose ramp value is 0.0048; a skipped or repeated frame
  // would shift it.
  EXPECT_NEAR(firstSamples[1], 4800 / 1e6f, 1e-6);

  EXPECT_EQ(AudioFilePlayer(writeRampWav(dir, "cd.wav", 44100, 1, 100)).framesPerTick(), 4410u);
}

TEST(AudioFilePlayer, UnreadableFilesFailWithTheLibraryText) {
  qv::test::TempDir dir;
  QFile junk(dir.file("junk.wav"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not audio at all");
  junk.close();
  // An empty path, a missing file and a file that is not audio must all fail in the constructor
  // with the same prefix.
  for (const std::string& path : {std::string(), dir.file("missing.wav").toStdString(), junk.fileName().toStdString()}) {
    SCOPED_TRACE(path);
    try {
      AudioFilePlayer player(path);
      ADD_FAILURE() << "opened";
    } catch (const qv::Err& e) {
      EXPECT_NE(std::string(e.what()).find("could not be opened: "), std::string::npos) << e.what();
    }
  }
}

namespace {

// Gathers what the capture delivers. The mutex guards both vectors, while the atomic count lets a
// waiting test poll without taking the lock. It must outlive the delivery, because the callbacks
// hold it by reference.
struct Collected {
  std::mutex mutex;
  std::vector<PcmBufferPtr> buffers;
  std::vector<char> order;  // 'l' level, 'b' buffer
  std::atomic<int> count{0};
};

AudioCapture::BufferCallback collectBuffers(Collected& c) {
  return [&c](PcmBufferPtr b) {
    std::lock_guard lock(c.mutex);
    c.buffers.push_back(std::move(b));
    c.order.push_back('b');
    // Raised after the buffer is stored, so a test that sees a count of n finds at least n
    // buffers.
    ++c.count;
  };
}

AudioCapture::LevelCallback collectLevels(Collected& c) {
  return [&c](float) {
    std::lock_guard lock(c.mutex);
    c.order.push_back('l');
  };
}

}  // namespace

TEST(AudioCapture, PlaysTheFileInTargetFormatLoopedLevelBeforeEachBuffer) {
  qv::test::TempDir dir;
  const auto path = writeRampWav(dir, "ramp.wav", 16000, 1, 4000);  // 2.5 ticks
  AudioCapture capture(AudioCapture::Options{2ms});
  Collected c;
  capture.startFile(path, {16000, 1}, collectBuffers(c), collectLevels(c));
  ASSERT_TRUE(qv::test::runUntil([&] { return c.count >= 6; }));
  capture.stop();
  std::lock_guard lock(c.mutex);
  std::vector<std::uint32_t> lengths;
  for (const auto& b : c.buffers) lengths.push_back(b->frameLength());
  // More buffers may arrive between the sixth and the stop, so only the first six are compared.
  // 4000 frames in ticks of 1600 give 1600, 1600 and 800; the empty tick before the loop restarts
  // reaches no callback.
  lengths.resize(6);
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{1600, 1600, 800, 1600, 1600, 800}));
  EXPECT_FLOAT_EQ(c.buffers[3]->samples[0], 0.0f);
  // Entries are checked in pairs, and the bound leaves out a last entry that has no partner.
  for (std::size_t i = 0; i + 1 < c.order.size(); i += 2) {
    EXPECT_EQ(c.order[i], 'l');
    EXPECT_EQ(c.order[i + 1], 'b');
  }
}

TEST(AudioCapture, ConvertsFileAudioAndStopsDeliveringOnStop) {
  qv::test::TempDir dir;
  const auto path = writeRampWav(dir, "ramp.wav", 44100, 2, 44100);
  AudioCapture capture(AudioCapture::Options{2ms});
  capture.stop();  // idle: nothing happens
  Collected c;
  capture.startFile(path, {16000, 1}, collectBuffers(c), collectLevels(c));
  ASSERT_TRUE(qv::test::runUntil([&] { return c.count >= 3; }));
  capture.stop();
  capture.stop();
  // Taken only after stop has returned; a rise during the next 30 ms would mean a buffer was
  // delivered late.
  const int afterStop = c.count;
  qv::test::runFor(30ms);
  EXPECT_EQ(c.count, afterStop);
  std::lock_guard lock(c.mutex);
  for (const auto& b : c.buffers) {
    EXPECT_EQ(b->format, (AudioFormat{16000, 1}));
    EXPECT_GT(b->frameLength(), 0u);
  }

  // A later start replaces the earlier source and plays again.
  Collected again;
  capture.startFile(path, {16000, 1}, collectBuffers(again), collectLevels(again));
  EXPECT_TRUE(qv::test::runUntil([&] { return again.count >= 2; }));
  capture.stop();
}

TEST(AudioCapture, FileThatCannotBeOpenedFailsTheStart) {
  AudioCapture capture;
  Collected c;
  // The error reaches the caller of startFile itself, and stop must still be possible after the
  // failed start.
  EXPECT_THROW(capture.startFile("", {16000, 1}, collectBuffers(c), collectLevels(c)), qv::Err);
  capture.stop();
}

TEST(AudioCapture, MicrophoneWithoutInputDeviceReportsItAndStops) {
  // Whether a device exists depends on the machine, so the test runs only where there is none.
  if (!QMediaDevices::audioInputs().isEmpty()) GTEST_SKIP() << "this machine has an audio input device";
  AudioCapture capture;
  Collected c;
  try {
    capture.start({16000, 1}, collectBuffers(c), collectLevels(c));
    ADD_FAILURE() << "started without a device";
  } catch (const qv::Err& e) {
    EXPECT_STREQ(e.what(), "No audio input device is available");
  }
  capture.stop();
  EXPECT_EQ(c.count, 0);
}

// Stopping without waiting: the caller goes on at once and learns on its own thread when the
// capture has stopped; no buffer comes after that, and a capture stopped this way then goes
// without waiting for its thread. It starts again like one stopped the blocking way.
TEST(AudioCapture, StopsWithoutWaitingAndDeliversNothingAfterTheStop) {
  qv::test::TempDir dir;
  const auto path = writeRampWav(dir, "ramp.wav", 16000, 1, 16000);
  Collected c;
  // Held by pointer so that the capture can be destroyed in mid-test while the event loop goes on
  // running.
  auto capture = std::make_unique<AudioCapture>(AudioCapture::Options{2ms});
  EXPECT_TRUE(capture->stopLater().isFinished());  // idle: done at once
  capture->startFile(path, {16000, 1}, collectBuffers(c), collectLevels(c));
  ASSERT_TRUE(qv::test::runUntil([&] { return c.count >= 3; }));
  QFuture<void> stopped = capture->stopLater();
  bool resumedOnMain = false;
  // The lambda has a name because the coroutine reads its captures through the lambda object,
  // which must live until the task is done. Calling a temporary would leave them dangling after
  // the first suspension.
  auto wait = [&]() -> QCoro::Task<void> {
    co_await stopped;
    // Compares the thread the coroutine resumed on with the application's thread.
    resumedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
  };
  auto task = wait();
  ASSERT_TRUE(qv::test::runUntil([&] { return task.isReady(); }));
  EXPECT_TRUE(resumedOnMain);
  const int afterStop = c.count;
  qv::test::runFor(30ms);
  EXPECT_EQ(c.count, afterStop);

  Collected again;
  capture->startFile(path, {16000, 1}, collectBuffers(again), collectLevels(again));
  EXPECT_TRUE(qv::test::runUntil([&] { return again.count >= 2; }));
  QFuture<void> last = capture->stopLater();
  ASSERT_TRUE(qv::test::runUntil([&] { return last.isFinished(); }));
  // Destroyed only after the stop has finished and while `again` still exists, so no callback can
  // reach a dead object.
  capture.reset();
  // The capture's thread ends on its own; the loop lets it go.
  qv::test::runFor(50ms);
}
