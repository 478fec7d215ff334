#include "Platform/Audio/Decimator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace qv::audio {

namespace {

constexpr int kMaxFactor = 16;
constexpr double kStopBandDb = 75;  // well past 16-bit speech's needs, and a passband ripple of 0.002 dB
constexpr std::size_t kLanes = 8;   // taps are padded to a multiple of this for the inner product

double besselI0(double x) {
  double sum = 1, term = 1;
  const double q = x * x / 4;
  for (int k = 1; k < 200 && term > 1e-15 * sum; ++k) {
    term *= q / (double(k) * double(k));
    sum += term;
  }
  return sum;
}

// The low-pass for one factor, in input-sample units: pass band to 7/16 of the output rate, stop
// band from its half (the output's Nyquist frequency), Kaiser's formulas for length and shape.
std::vector<float> design(int factor) {
  const double stop = 0.5 / factor, pass = 7.0 / 16.0 / factor;
  const double cutoff = (pass + stop) / 2;
  const double beta = 0.1102 * (kStopBandDb - 8.7);
  const double width = 2 * M_PI * (stop - pass);
  std::size_t n = std::size_t(std::ceil((kStopBandDb - 7.95) / (2.285 * width))) + 1;
  if (n % 2 == 0) ++n;  // odd: the delay is a whole number of samples
  const double middle = double(n - 1) / 2;
  std::vector<double> h(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) - middle;
    const double x = 2 * cutoff * t;
    const double sinc = t == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
    const double r = t / middle;
    h[i] = 2 * cutoff * sinc * besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
    sum += h[i];
  }
  // Unity gain at DC. The taps are symmetric, so their order needs no reversal; the padding goes in
  // front, where it meets the oldest samples, and leaves the delay as it is.
  std::vector<float> taps((n + kLanes - 1) / kLanes * kLanes, 0.0f);
  const std::size_t pad = taps.size() - n;
  for (std::size_t i = 0; i < n; ++i) taps[pad + i] = float(h[i] / sum);
  return taps;
}

std::shared_ptr<const std::vector<float>> tapsFor(int factor) {
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<const std::vector<float>>> designed;
  std::lock_guard lock(mutex);
  auto& taps = designed[factor];
  if (!taps) taps = std::make_shared<const std::vector<float>>(design(factor));
  return taps;
}

// Independent lanes, so the compiler vectorises the sum without reordering a single chain.
inline float dot(const float* __restrict a, const float* __restrict b, std::size_t n) {
  float acc[kLanes] = {};
  for (std::size_t i = 0; i < n; i += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) acc[j] += a[i + j] * b[i + j];
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

}  // namespace

// The inner product is most of the work: where the processor has AVX2 and FMA, a copy built for
// them runs (chosen once at load time); the baseline build stays for the rest.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_DECIMATOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QV_DECIMATOR_CLONES
#endif

std::optional<int> Decimator::factorFor(double sourceRate, double targetRate) {
  if (!(sourceRate > 0) || !(targetRate > 0) || !std::isfinite(sourceRate) || !std::isfinite(targetRate))
    return std::nullopt;
  const double ratio = sourceRate / targetRate;
  const double whole = std::round(ratio);
  if (whole < 2 || whole > kMaxFactor || std::abs(ratio - whole) > 1e-9 * whole) return std::nullopt;
  return int(whole);
}

Decimator::Decimator(int factor, int channels)
    : factor_(factor), channels_(channels), taps_(tapsFor(factor)), work_(std::size_t(channels)) {
  for (auto& w : work_) w.assign(taps_->size() - 1, 0.0f);
  // The first output falls on the factor-th input frame: whole input/factor frames out.
  skip_ = std::size_t(factor) - 1;
}

QV_DECIMATOR_CLONES std::size_t Decimator::process(const float* input, std::size_t frames,
                                                   std::vector<float>& out) {
  if (frames == 0) return 0;
  const std::size_t length = taps_->size(), history = length - 1;
  const std::size_t step = std::size_t(factor_), channels = std::size_t(channels_);
  const std::size_t count = skip_ < frames ? (frames - skip_ - 1) / step + 1 : 0;
  const std::size_t start = out.size();
  out.resize(start + count * channels);
  const float* taps = taps_->data();
  for (std::size_t c = 0; c < channels; ++c) {
    std::vector<float>& w = work_[c];
    w.resize(history + frames);
    float* fresh = w.data() + history;
    if (channels == 1)
      std::copy(input, input + frames, fresh);
    else
      for (std::size_t i = 0; i < frames; ++i) fresh[i] = input[i * channels + c];
    // Output k ends on input frame skip_ + k * step of this call; its window starts `history` before.
    for (std::size_t k = 0; k < count; ++k)
      out[start + k * channels + c] = dot(taps, w.data() + skip_ + k * step, length);
    std::copy(w.end() - std::ptrdiff_t(history), w.end(), w.begin());
    w.resize(history);
  }
  skip_ = skip_ + count * step - frames;
  return count;
}

}  // namespace qv::audio
