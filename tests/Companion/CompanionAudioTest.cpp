/*
 * Checks companion audio in both directions: numbered messages of 16-bit samples at 16 kHz coming
 * in and played out at the mix format, and captured float audio going out as such messages.
 * Incoming messages are built byte by byte, while outgoing ones are read back with the same parser
 * the receiving tests check. The uplink holds back samples that do not fill a message, so tests
 * that compare whole streams call flush before they look at the totals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Shared/Companion/CompanionAudio.h"
#include "Shared/Companion/CompanionCodec.h"

namespace qv::companion {
namespace {

// Builds a message by hand: type byte 2, the number in four bytes with the lowest first, then two
// bytes a sample, also lowest first. Number 0x01020304 becomes 04 03 02 01, and sample -2, which
// is 0xFFFE, becomes FE FF.
std::string audioMessage(std::uint32_t seq, const std::vector<std::int16_t>& samples = {}) {
  std::string m(1, '\x02');
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((seq >> (8 * i)) & 0xff));
  for (std::int16_t s : samples) {
    m.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xff));
    m.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
  }
  return m;
}

TEST(CompanionAudio, ParsesOnlyWholeAudioMessages) {
  const auto parsed = CompanionAudio::parse(audioMessage(0x01020304, {1, -2, 32767, -32768}));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, 0x01020304u);
  EXPECT_EQ(parsed->second, (std::vector<std::int16_t>{1, -2, 32767, -32768}));
  EXPECT_TRUE(CompanionAudio::parse(audioMessage(7)));
  EXPECT_FALSE(CompanionAudio::parse(audioMessage(7) + "x"));  // half a sample
  // Type byte and only three of the four number bytes. The explicit length keeps the zero bytes,
  // where a plain C string would end.
  EXPECT_FALSE(CompanionAudio::parse(std::string("\x02\x00\x00\x00", 4)));
  // Long enough for a header, but the type is 1 and not 2.
  EXPECT_FALSE(CompanionAudio::parse(std::string("\x01\x00\x00\x00\x00", 5)));
  EXPECT_EQ(CompanionCodec::jpeg(std::string("\x03\x00", 2)), std::nullopt);
}

TEST(CompanionAudioReceiver, CountsGapsWrapsAndRestarts) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> sequence;
    std::int64_t dropped;
    std::uint32_t expected;
  };
  // The gap is the received number less the expected one. After 5 the receiver expects 6, so 1005
  // means 999 lost, while 1006 would mean 1000 and is taken as a restart. In the late row, 3 costs
  // nothing but sets the expected number back to 4, so the 6 that follows counts two as lost.
  const std::vector<Row> rows{
      {"first message never counts as loss", {4000}, 0, 4001},
      {"one missing", {5, 7}, 1, 8},
      {"999 missing", {5, 1005}, 999, 1006},
      {"a gap of 1000 is a restart", {5, 1006}, 0, 1007},
      {"late message, then the gap after it", {4, 5, 3, 6}, 2, 7},
      {"wrap after the largest number", {4294967294u, 4294967295u, 0, 1}, 0, 2},
      {"restart from zero", {70000, 70001, 0, 1}, 0, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CompanionAudioReceiver receiver({48000, 1});
    for (std::uint32_t seq : row.sequence) EXPECT_TRUE(receiver.receive(audioMessage(seq, {0, 0})));
    EXPECT_EQ(receiver.dropped(), row.dropped);
    // Late messages count as received too, so the total is the length of the row.
    EXPECT_EQ(receiver.frames(), static_cast<std::int64_t>(row.sequence.size()));
    EXPECT_EQ(receiver.expected(), row.expected);
  }
  // Refused messages must leave no trace: the receiver still expects no number, and the next good
  // one counts as its first.
  CompanionAudioReceiver receiver({48000, 1});
  EXPECT_FALSE(receiver.receive(std::string("\x02\x00\x00\x00\x00\x01", 6)));
  EXPECT_FALSE(receiver.receive("\x01jpeg"));
  EXPECT_EQ(receiver.frames(), 0);
  EXPECT_EQ(receiver.expected(), std::nullopt);
  EXPECT_TRUE(receiver.receive(audioMessage(9)));  // no samples: counted, nothing handed on
  EXPECT_EQ(receiver.expected(), 10u);
}

TEST(CompanionAudioReceiver, OneKilohertzSineArrivesAtTheMixRateOnBothChannels) {
  CompanionAudioReceiver receiver({48000, 2});
  std::vector<float> left, right;
  receiver.push = [&](audio::PcmBufferPtr b) {
    ASSERT_EQ(b->format, (audio::AudioFormat{48000, 2}));
    ASSERT_GT(b->frameLength(), 0u);
    // Samples are interleaved, left then right, so each step of two is one frame.
    for (std::size_t i = 0; i + 1 < b->samples.size(); i += 2) {
      left.push_back(b->samples[i]);
      right.push_back(b->samples[i + 1]);
    }
  };
  // One second in 20 ms messages of 320 samples.
  for (std::uint32_t m = 0; m < 50; ++m) {
    std::vector<std::int16_t> samples(320);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Time runs on from message to message, so the sine has no jump at the joins that would add
      // crossings or raise the peak.
      const double t = (m * 320.0 + double(i)) / 16000.0;
      samples[i] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * t)));
    }
    ASSERT_TRUE(receiver.receive(audioMessage(m, samples)));
  }
  EXPECT_EQ(left, right);
  ASSERT_GT(left.size(), 40000u);  // nearly all of a second at 48 kHz (the resampler holds some back)
  // Count rising zero crossings over the middle: 1000 a second.
  const std::size_t from = 4800, to = 4800 + 38400;  // 0.8 s
  int crossings = 0;
  float peak = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
    peak = std::max(peak, std::abs(left[i]));
  }
  EXPECT_NEAR(crossings, 800, 2);
  EXPECT_NEAR(peak, 16000.0 / 32768.0, 0.03);
  EXPECT_EQ(receiver.dropped(), 0);
}

// Captured audio: a sine at half scale on every channel, from frame `from` on.
audio::PcmBuffer sine(audio::AudioFormat format, double hz, std::size_t frames, std::size_t from = 0) {
  // The phase follows from the absolute frame number, so stretches made one after the other join
  // without a jump.
  audio::PcmBuffer b{format, {}};
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < format.channelCount; ++c)
      b.samples.push_back(float(0.5 * std::sin(2 * M_PI * hz * double(from + i) / format.sampleRate)));
  return b;
}

// The uplink's messages as they would go out, with the receiver's reading of each.
struct Sent {
  std::vector<std::uint32_t> numbers;
  std::vector<std::size_t> lengths;
  std::vector<std::int16_t> samples;
  // The handler keeps a pointer to this object, so it must stay in place while the uplink can
  // send.
  void take(CompanionAudioUplink& uplink) {
    uplink.onFrame = [this](std::string m) {
      const auto parsed = CompanionAudio::parse(m);
      ASSERT_TRUE(parsed);
      numbers.push_back(parsed->first);
      lengths.push_back(parsed->second.size());
      samples.insert(samples.end(), parsed->second.begin(), parsed->second.end());
    };
  }
};

// Rising zero crossings a second over samples [from, to) at 16 kHz.
double frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  // A cycle has one rising crossing. 440 Hz over 6,000 samples gives 165, and 165 * 16000 / 6000
  // is 440; one crossing more or less shifts the result by under 3 Hz.
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
  return crossings * 16000.0 / double(to - from);
}

TEST(CompanionAudioUplink, SendsNumbered20msMessagesAndTheRestOnFlush) {
  CompanionAudioUplink uplink;
  Sent sent;
  sent.take(uplink);
  CompanionAudioReceiver receiver({16000, 1});
  std::vector<float> heard;
  receiver.push = [&](audio::PcmBufferPtr b) { heard.insert(heard.end(), b->samples.begin(), b->samples.end()); };
  // The old handler is copied into take before the new one replaces it, so each message is still
  // recorded and then also goes to the receiver.
  uplink.onFrame = [&, take = uplink.onFrame](std::string m) {
    take(m);
    EXPECT_TRUE(receiver.receive(m));
  };
  // Captured in the frame format, in stretches that are no whole number of messages.
  std::vector<std::int16_t> spoken;
  for (int stretch = 0; stretch < 5; ++stretch) {
    audio::PcmBuffer b{{16000, 1}, {}};
    for (int i = 0; i < 1000; ++i) {
      // The product stays below 65536 (4,999 * 7 is 34,993), so the values climb from -32768 in
      // steps of 7 without repeating. A lost, doubled or swapped sample would show.
      const auto v = std::int16_t((stretch * 1000 + i) * 7 % 65536 - 32768);
      spoken.push_back(v);
      // Dividing by a power of two is exact in a float, so the uplink can give back the very same
      // integers.
      b.samples.push_back(float(v) / 32768.0f);
    }
    ASSERT_TRUE(uplink.append(b));
  }
  EXPECT_EQ(uplink.framesSent(), 15);  // 4,800 of 5,000 samples; 200 wait for more
  uplink.flush();
  uplink.flush();  // nothing left: nothing sent
  std::vector<std::size_t> lengths(15, 320);
  lengths.push_back(200);
  EXPECT_EQ(sent.lengths, lengths);
  std::vector<std::uint32_t> numbers(16);
  for (std::uint32_t i = 0; i < 16; ++i) numbers[i] = i;
  EXPECT_EQ(sent.numbers, numbers);
  EXPECT_EQ(sent.samples, spoken);  // the 16-bit samples unchanged
  EXPECT_EQ(uplink.framesSent(), 16);
  EXPECT_EQ(uplink.nextSequence(), 16u);
  EXPECT_EQ(receiver.frames(), 16);
  EXPECT_EQ(receiver.dropped(), 0);
  EXPECT_EQ(receiver.expected(), 16u);
  ASSERT_EQ(heard.size(), spoken.size());
  EXPECT_EQ(heard.front(), float(spoken.front()) / 32768.0f);
}

TEST(CompanionAudioUplink, ResamplesEachCaptureFormatAndKeepsNumberingAcrossChanges) {
  // Half a second of a 440 Hz tone in 10 ms stretches per format, one after the other.
  const std::vector<audio::AudioFormat> formats{{48000, 2}, {44100, 1}, {8000, 1}, {96000, 6}, {16000, 1}};
  CompanionAudioUplink uplink;
  Sent sent;
  sent.take(uplink);
  std::vector<std::size_t> ends;
  for (const auto& format : formats) {
    SCOPED_TRACE(format.sampleRate);
    // 10 ms of frames: 441 at 44.1 kHz, 80 at 8 kHz.
    const auto frames = std::size_t(format.sampleRate / 100);
    for (std::size_t at = 0; at < 50 * frames; at += frames) ASSERT_TRUE(uplink.append(sine(format, 440, frames, at)));
    // Marks how much had come out when this format ended, so the checks below can look at each
    // format's stretch alone.
    ends.push_back(sent.samples.size());
  }
  uplink.flush();
  for (std::size_t i = 0; i < sent.numbers.size(); ++i) ASSERT_EQ(sent.numbers[i], i);
  // The last message may be short because flush sends the rest. A change of format in between must
  // not cut one short.
  for (std::size_t i = 0; i + 1 < sent.lengths.size(); ++i) ASSERT_EQ(sent.lengths[i], 320u);
  // Each half second arrives as 8,000 samples, give or take what a resampler holds back.
  EXPECT_NEAR(double(sent.samples.size()), 40000, 5 * 320 + 600);
  std::size_t from = 0;
  for (std::size_t f = 0; f < formats.size(); ++f) {
    SCOPED_TRACE(formats[f].sampleRate);
    const std::size_t to = ends[f];
    // Leaves room to skip 1,000 samples at both ends, where the formats meet.
    ASSERT_GT(to, from + 6000);
    // The steady middle of each stretch: the tone's pitch and strength.
    EXPECT_NEAR(frequency(sent.samples, from + 1000, to - 1000), 440, 8);
    std::int16_t peak = 0;
    for (std::size_t i = from + 1000; i < to - 1000; ++i) peak = std::max<std::int16_t>(peak, std::int16_t(std::abs(sent.samples[i])));
    // Half scale is 16384. The channels carry the same tone, so mixing six down to one must
    // average them; a plain sum would be far too loud.
    EXPECT_NEAR(peak, 16384, 700);
    from = to;
  }
}

TEST(CompanionAudioUplink, RefusesWhatCannotBeConvertedAndClipsOverload) {
  CompanionAudioUplink uplink;
  Sent sent;
  sent.take(uplink);
  EXPECT_FALSE(uplink.append({{0, 1}, {0.1f}}));
  EXPECT_FALSE(uplink.append({{48000, 2}, {0.1f, 0.2f, 0.3f}}));  // half a frame
  EXPECT_FALSE(uplink.append({{48000, 0}, {}}));
  // A valid format with no samples is accepted but sends nothing.
  EXPECT_TRUE(uplink.append({{16000, 1}, {}}));
  EXPECT_EQ(uplink.framesSent(), 0);
  // 320 samples are exactly one message, so it goes out without a flush.
  audio::PcmBuffer loud{{16000, 1}, std::vector<float>(320, 1.5f)};
  loud.samples[1] = -1.5f;
  loud.samples[2] = 1.0f;
  ASSERT_TRUE(uplink.append(loud));
  ASSERT_EQ(sent.samples.size(), 320u);
  EXPECT_EQ(sent.samples[0], 32767);
  EXPECT_EQ(sent.samples[1], -32768);
  // 1.0 scales to 32768, one more than 16 bits can hold, so it is clipped to 32767.
  EXPECT_EQ(sent.samples[2], 32767);
  EXPECT_EQ(sent.numbers, std::vector<std::uint32_t>{0});
}

TEST(CompanionAudioUplink, TwoCaptureThreadsKeepOneNumbering) {
  CompanionAudioUplink uplink;
  std::vector<std::uint32_t> numbers;
  // The vector has no lock of its own, so this relies on the uplink calling onFrame from one
  // thread at a time and in number order.
  uplink.onFrame = [&](std::string m) { numbers.push_back(CompanionAudio::parse(m)->first); };
  const auto capture = [&] {
    for (int i = 0; i < 200; ++i) uplink.append({{16000, 1}, std::vector<float>(160, 0.25f)});
  };
  std::thread a(capture), b(capture);
  a.join();
  b.join();
  // Two threads with 200 stretches of 160 samples give 64,000 samples, which is 200 messages of
  // 320 with nothing left over.
  ASSERT_EQ(numbers.size(), 200u);
  for (std::uint32_t i = 0; i < 200; ++i) ASSERT_EQ(numbers[i], i);
}

}  // namespace
}  // namespace qv::companion
