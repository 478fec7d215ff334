#pragma once

// Phone microphone audio: binary messages of kind 2 (a little-endian 32-bit sequence number, then
// 16-bit little-endian mono samples at 16 kHz). The phone's uplink makes them from captured audio;
// the receiver turns them into buffers of the program mix's format, with loss counted from gaps in
// the numbering.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
  // The audio message carrying these samples under this number (what parse() reads back).
  static std::string message(std::uint32_t seq, const std::int16_t* samples, std::size_t count);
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

// The phone's end of the stream: captured audio of any format in, audio messages of 20 ms out,
// numbered one by one from 0. Safe to feed from the capture thread while another reads counts.
class CompanionAudioUplink {
 public:
  static constexpr std::size_t samplesPerMessage = 320;  // 20 ms at 16 kHz

  CompanionAudioUplink();
  ~CompanionAudioUplink();
  CompanionAudioUplink(const CompanionAudioUplink&) = delete;
  CompanionAudioUplink& operator=(const CompanionAudioUplink&) = delete;

  // Converts one captured buffer to the frame format and hands on every message it completes. A
  // buffer in another format than the one before gets a converter of its own; what was converted
  // before is kept and goes out first. False, with nothing changed, for a buffer whose format
  // cannot be converted or whose samples are not whole frames.
  bool append(const audio::PcmBuffer& captured);
  // The end of a capture (audio no longer wanted, the microphone gone): what is pending goes out
  // as one shorter message and the capture format is forgotten. The numbering goes on.
  void flush();

  std::int64_t framesSent() const;
  std::uint32_t nextSequence() const;

  // Each finished message, in order, for the link's binary channel. Called with the uplink's lock
  // held (so messages from different threads never overtake each other): it must not call back.
  std::function<void(std::string)> onFrame = [](std::string) {};

 private:
  std::unique_ptr<audio::AudioConverter> converter_;
  std::optional<audio::AudioFormat> from_;
  std::vector<std::int16_t> pending_;
  std::uint32_t seq_ = 0;
  mutable std::mutex lock_;
  std::int64_t framesSent_ = 0;
};

}  // namespace qv::companion
