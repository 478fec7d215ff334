#pragma once

// A channel's mono buffers into the format its provider reads. One converter per input format,
// kept while the format stays, so its filter state runs on from buffer to buffer.

#include <memory>
#include <optional>

#include "Platform/Audio/AudioConverter.h"

namespace qv {

class Resampler {
 public:
  explicit Resampler(audio::AudioFormat to) : to_(to) {}

  // The buffer itself when it is already in the target format; none on any failure. One thread at a time.
  audio::PcmBufferPtr convert(const audio::PcmBufferPtr& buffer);
  const audio::AudioFormat& target() const { return to_; }

 private:
  audio::AudioFormat to_;
  std::optional<audio::AudioFormat> from_;
  std::unique_ptr<audio::AudioConverter> converter_;
};

}  // namespace qv
