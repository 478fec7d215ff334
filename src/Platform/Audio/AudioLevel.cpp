/*
 * Computes a meter value from a single pass over the buffer, keeping no state between calls.
 */
#include "Platform/Audio/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace qv::audio {

float audioLevel(const PcmBuffer& buffer) {
  const std::uint32_t frames = buffer.frameLength();
  if (frames == 0) return 0;
  const auto stride = std::size_t(buffer.format.channelCount);
  float sum = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    // Samples are interleaved, so stepping by the channel count stays on the first channel.
    const float s = buffer.samples[i * stride];
    sum += s * s;
  }
  float rms = std::sqrt(sum / float(frames));
  // Keeps log10 away from zero on silence.
  rms = std::max(rms, 0.000001f);  // -120 dB
  // An rms of 0.1 is -20 dB, giving 35 / 50 = 0.7.
  const float level = (20.0f * std::log10(rms) + 55.0f) / 50.0f;
  return std::clamp(level, 0.0f, 1.0f);
}

}  // namespace qv::audio
