/*
 * Takes the requested channels out of an interleaved buffer one by one and hands each to the sink
 * with its figures, all within the call.
 */
#include "Enterprise/Audio/ChannelSplit.h"

#include <cmath>

#include "Platform/Audio/AudioLevel.h"

namespace qv::ChannelSplit {

audio::PcmBufferPtr extract(int channel, const audio::PcmBuffer& buffer) {
  const int channels = buffer.format.channelCount;
  if (channel < 0 || channel >= channels) return nullptr;
  auto mono = std::make_shared<audio::PcmBuffer>();
  mono->format = {buffer.format.sampleRate, 1};
  const std::uint32_t frames = buffer.frameLength();
  mono->samples.resize(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Samples lie frame by frame: in stereo, channel 1 of frame 3 is at 3 * 2 + 1 = 7.
    mono->samples[i] = buffer.samples[std::size_t(i) * std::size_t(channels) + std::size_t(channel)];
  }
  return mono;
}

ChannelStats stats(const audio::PcmBuffer& mono, Instant at) {
  ChannelStats s;
  s.at = at;
  s.level = audio::audioLevel(mono);
  // A NaN sample compares false and leaves the peak as it was.
  for (float v : mono.samples) s.peak = std::max(s.peak, std::fabs(v));
  return s;
}

void split(const audio::PcmBuffer& buffer, const std::set<int>& channels, Instant at, const ChannelSink& sink) {
  for (int channel : channels) {
    auto mono = extract(channel, buffer);
    if (!mono) continue;
    sink(channel, mono, stats(*mono, at));
  }
}

}  // namespace qv::ChannelSplit
