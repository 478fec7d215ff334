#pragma once

// Phone microphone audio: binary messages of kind 2 (a little-endian 32-bit sequence number, then
// 16-bit little-endian mono samples at 16 kHz) turned into buffers of the program mix's format,
// with loss counted from gaps in the numbering.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Audio/PcmBuffer.h"

namespace qv::audio {
class AudioConverter;
}

namespace qv::companion {

struct CompanionAudio {
  static constexpr audio::AudioFormat frameFormat{16'000, 1};
  // (sequence number, samples) of a valid audio message; none otherwise.
  static std::optional<std::pair<std::uint32_t, std::vector<std::int16_t>>> parse(std::string_view message);
  // The samples as a buffer in the frame format.
  static audio::PcmBuffer buffer(const std::vector<std::int16_t>& samples);
};

class CompanionAudioReceiver {
 public:
  // Throws Err when no conversion to target exists.
  explicit CompanionAudioReceiver(audio::AudioFormat target);
  ~CompanionAudioReceiver();

  // True when the message was taken as audio (whether or not a buffer came of it); false, with
  // nothing changed, for anything else.
  bool receive(std::string_view message);

  const audio::AudioFormat& target() const { return target_; }
  std::int64_t frames() const { return frames_; }
  std::int64_t dropped() const { return dropped_; }
  std::optional<std::uint32_t> expected() const { return expected_; }

  // Called from receive() with each converted buffer (at least one frame).
  std::function<void(audio::PcmBufferPtr)> push = [](audio::PcmBufferPtr) {};

 private:
  audio::AudioFormat target_;
  std::unique_ptr<audio::AudioConverter> converter_;
  std::optional<std::uint32_t> expected_;
  std::int64_t frames_ = 0;
  std::int64_t dropped_ = 0;
};

}  // namespace qv::companion
