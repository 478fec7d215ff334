#include "Enterprise/Audio/Resampler.h"

#include "Shared/Foundation/Err.h"

namespace qv {

audio::PcmBufferPtr Resampler::convert(const audio::PcmBufferPtr& buffer) {
  if (!buffer) return nullptr;
  if (buffer->format == to_) return buffer;
  if (!from_ || *from_ != buffer->format) {
    from_ = buffer->format;
    converter_.reset();
    try {
      converter_ = std::make_unique<audio::AudioConverter>(buffer->format, to_);
    } catch (const Err&) {
      // Every buffer of this format is dropped until the format changes.
    }
  }
  if (!converter_) return nullptr;
  return converter_->convert(*buffer);
}

}  // namespace qv
