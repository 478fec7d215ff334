/*
 * Decodes a file in fixed-size steps with no timing of its own: the caller's calls to tick set the
 * pace.
 */
#include "Platform/Audio/AudioFilePlayer.h"

#include <sndfile.h>

#include "Shared/Foundation/Err.h"

namespace qv::audio {

AudioFilePlayer::AudioFilePlayer(const std::string& path) {
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) throw Err("The audio file \"" + path + "\" could not be opened: " + sf_strerror(nullptr));
  format_ = AudioFormat{double(info.samplerate), info.channels};
  // Integer division: 44100 Hz gives 4410 frames and 11025 Hz gives 1102, while a rate below 10
  // gives 0 and is refused.
  const auto frames = info.samplerate / 10;
  if (!format_.isValid() || frames <= 0) {
    // The destructor does not run when the constructor throws, so the file is closed here.
    sf_close(file_);
    file_ = nullptr;
    throw Err("The audio file \"" + path + "\" has no usable sample rate or channel count");
  }
  framesPerTick_ = std::uint32_t(frames);
}

AudioFilePlayer::~AudioFilePlayer() {
  if (file_) sf_close(file_);
}

PcmBufferPtr AudioFilePlayer::tick() {
  auto buffer = std::make_shared<PcmBuffer>();
  buffer->format = format_;
  buffer->samples.resize(std::size_t(framesPerTick_) * std::size_t(format_.channelCount));
  const sf_count_t read = sf_readf_float(file_, buffer->samples.data(), sf_count_t(framesPerTick_));
  if (read <= 0) {
    sf_seek(file_, 0, SEEK_SET);
    return nullptr;
  }
  // The last read of a pass may be short; trimming keeps stale zeros out of the audio.
  buffer->samples.resize(std::size_t(read) * std::size_t(format_.channelCount));
  return buffer;
}

}  // namespace qv::audio
