#pragma once

// Multichannel WAV files made by the test: per channel a tone at a level, or silence.

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace qv::test {

struct ChannelSignal {
  double hz = 0;        // 0: silence
  double rmsDb = -20;   // RMS level of the tone in dBFS
  double from = 0, to = 1e9;  // seconds the tone sounds
};

// Writes a 16-bit PCM WAV; false when the file cannot be written.
inline bool writeTestWav(const std::string& path, int rate, double seconds, const std::vector<ChannelSignal>& channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = int(channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto frames = std::size_t(seconds * rate);
  std::vector<float> samples(frames * channels.size());
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const ChannelSignal& s = channels[c];
      if (s.hz <= 0 || t < s.from || t >= s.to) continue;
      const double amplitude = std::sqrt(2.0) * std::pow(10.0, s.rmsDb / 20.0);
      samples[i * channels.size() + c] = float(amplitude * std::sin(2 * M_PI * s.hz * t));
    }
  }
  const bool ok = sf_writef_float(f, samples.data(), sf_count_t(frames)) == sf_count_t(frames);
  sf_close(f);
  return ok;
}

}  // namespace qv::test
