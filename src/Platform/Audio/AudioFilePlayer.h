#pragma once

#include <cstdint>
#include <string>

#include "Platform/Audio/PcmBuffer.h"

typedef struct sf_private_tag SNDFILE;

namespace qv::audio {

// An audio file decoded by libsndfile, read a tenth of a second per tick and looped without end:
// after the last frames, the next tick reads nothing and rewinds, so each pass is followed by one
// tick without audio. Read failures are treated like the end of the file.
class AudioFilePlayer {
 public:
  // Throws Err with libsndfile's text when the file cannot be opened or has no usable format.
  explicit AudioFilePlayer(const std::string& path);
  ~AudioFilePlayer();
  AudioFilePlayer(const AudioFilePlayer&) = delete;
  AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

  const AudioFormat& format() const { return format_; }
  std::uint32_t framesPerTick() const { return framesPerTick_; }

  // The next tick's audio, or none when this tick rewound the file.
  PcmBufferPtr tick();

 private:
  SNDFILE* file_ = nullptr;
  AudioFormat format_;
  std::uint32_t framesPerTick_ = 0;
};

}  // namespace qv::audio
