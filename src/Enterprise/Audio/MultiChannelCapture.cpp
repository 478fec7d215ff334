/*
 * Hands the buffers of an input device or a looping file to ChannelSplit::split, together with the
 * chosen channels, a time stamp and the sink. Live buffers are stamped when they arrive, file
 * buffers by the frames already played.
 */
#include "Enterprise/Audio/MultiChannelCapture.h"

#include "Platform/Audio/AudioCapture.h"

namespace qv {

MultiChannelCapture::MultiChannelCapture() : capture_(std::make_unique<audio::AudioCapture>()) {}

MultiChannelCapture::~MultiChannelCapture() { stop(); }

void MultiChannelCapture::start(const std::optional<std::string>& deviceUID, std::set<int> channels, ChannelSink sink) {
  capture_->startDevice(
      deviceUID.value_or(""), audio::AudioCapture::inputFormat,
      [channels = std::move(channels), sink = std::move(sink)](audio::PcmBufferPtr buffer) {
        ChannelSplit::split(*buffer, channels, systemNow(), sink);
      },
      {});
}

void MultiChannelCapture::startFile(const std::string& path, std::set<int> channels, ChannelSink sink) {
  const Instant startedAt = systemNow();
  // Touched only on the capture thread, one tick at a time.
  auto played = std::make_shared<std::uint64_t>(0);
  capture_->startFile(
      path, audio::AudioCapture::inputFormat,
      [channels = std::move(channels), sink = std::move(sink), startedAt, played](audio::PcmBufferPtr buffer) {
        // Computed before the count moves on, so the stamp marks the start of the buffer: at 48000
        // frames a second, the buffer after 4800 frames gets startedAt + 0.1 s.
        const Instant at = addSeconds(startedAt, double(*played) / buffer->format.sampleRate);
        *played += buffer->frameLength();
        ChannelSplit::split(*buffer, channels, at, sink);
      },
      {});
}

void MultiChannelCapture::stop() { capture_->stop(); }

}  // namespace qv
