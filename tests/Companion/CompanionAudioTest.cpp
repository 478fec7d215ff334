#include <gtest/gtest.h>

#include <cmath>

#include "Shared/Companion/CompanionAudio.h"
#include "Shared/Companion/CompanionCodec.h"

namespace qv::companion {
namespace {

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
  EXPECT_FALSE(CompanionAudio::parse(std::string("\x02\x00\x00\x00", 4)));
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
    EXPECT_EQ(receiver.frames(), static_cast<std::int64_t>(row.sequence.size()));
    EXPECT_EQ(receiver.expected(), row.expected);
  }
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
    for (std::size_t i = 0; i + 1 < b->samples.size(); i += 2) {
      left.push_back(b->samples[i]);
      right.push_back(b->samples[i + 1]);
    }
  };
  // One second in 20 ms messages of 320 samples.
  for (std::uint32_t m = 0; m < 50; ++m) {
    std::vector<std::int16_t> samples(320);
    for (std::size_t i = 0; i < samples.size(); ++i) {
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

}  // namespace
}  // namespace qv::companion
