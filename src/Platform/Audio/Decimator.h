#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace qv::audio {

// Lowers the sample rate by a whole factor with a linear-phase low-pass FIR (Kaiser-windowed
// sinc), computing only the samples it keeps. The pass band runs to 7/16 of the new rate and the
// stop band (75 dB down) starts at the new Nyquist frequency, so nothing folds back into speech.
// The filter's history is kept from one call to the next: a stream cut into buffers of any size
// gives the same samples as the stream in one piece, one output frame for every `factor` input
// frames, delayed by half the filter's length.
class Decimator {
 public:
  // The whole factor from `sourceRate` down to `targetRate`, when there is one this class takes
  // (2 to 16); none otherwise.
  static std::optional<int> factorFor(double sourceRate, double targetRate);

  // `factor` from factorFor; `channels` interleaved channels, each filtered on its own.
  Decimator(int factor, int channels);

  int factor() const { return factor_; }
  // The filter's length in input frames, as run (zero-padded to the vector width).
  std::size_t length() const { return taps_->size(); }

  // Filters `frames` interleaved input frames and appends the frames they complete to `out`.
  // Returns the number of frames appended. Not thread-safe: one stream at a time.
  std::size_t process(const float* input, std::size_t frames, std::vector<float>& out);

 private:
  int factor_;
  int channels_;
  std::shared_ptr<const std::vector<float>> taps_;  // oldest sample's tap first
  std::vector<std::vector<float>> work_;            // per channel: history, then this call's input
  std::size_t skip_ = 0;                            // input frames still to come before the next output
};

}  // namespace qv::audio
