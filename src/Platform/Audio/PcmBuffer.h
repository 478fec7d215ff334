#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::audio {

// Audio travels as interleaved 32-bit float samples; a format is its rate and channel count.
struct AudioFormat {
  double sampleRate = 0;
  int channelCount = 0;

  bool isValid() const { return sampleRate > 0 && sampleRate < 1e7 && channelCount > 0 && channelCount <= 64; }
  bool operator==(const AudioFormat&) const = default;
};

struct PcmBuffer {
  AudioFormat format;
  std::vector<float> samples;  // frameLength() * channelCount values, interleaved

  std::uint32_t frameLength() const {
    return format.channelCount > 0 ? std::uint32_t(samples.size() / std::size_t(format.channelCount)) : 0;
  }
};

// Buffers are shared, never changed after they are handed on: a buffer already in the target
// format goes to its consumer as the very same object.
using PcmBufferPtr = std::shared_ptr<const PcmBuffer>;

}  // namespace qv::audio
