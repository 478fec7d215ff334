#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Audio/PcmBuffer.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace qv::audio {

class Decimator;

// Sample-rate and channel conversion that keeps its state from one buffer to the next (no end of
// stream is ever signalled), so a stream cut into buffers converts as one. A whole-factor rate
// drop (48 to 16 kHz, 48 to 24 kHz, 96 to 16 kHz...) goes through our Decimator, several times
// cheaper than a general resampler; every other ratio through libsamplerate. Channels are mixed
// down by averaging, or the first channel repeated when widening.
class AudioConverter {
 public:
  // Throws Err when the formats are not valid or libsamplerate cannot be set up.
  AudioConverter(AudioFormat source, AudioFormat target);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  const AudioFormat& source() const { return source_; }
  const AudioFormat& target() const { return target_; }

  // The converted buffer, or none when the input is not in the source format, the conversion
  // fails or gives no frames yet. Not thread-safe: one stream at a time.
  PcmBufferPtr convert(const PcmBuffer& input);

  // Room for the output of `frames` source frames: the rate-scaled length plus 1024 frames of
  // slack, cut to a whole 32-bit count; none when that gives no valid count.
  static std::optional<std::uint32_t> outputCapacity(double sourceRate, double targetRate, std::uint32_t frames);

 private:
  AudioFormat source_;
  AudioFormat target_;
  SRC_STATE* state_ = nullptr;            // other ratios
  std::unique_ptr<Decimator> decimator_;  // whole-factor drops
  std::vector<float> mixed_;
};

}  // namespace qv::audio
