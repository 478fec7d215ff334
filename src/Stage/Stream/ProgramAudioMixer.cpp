/*
 * Mixes the input tracks into interleaved stereo floats and hands each buffer, with its wall-clock
 * time, to the registered taps. setInput() fills tracks_, start() rewinds them and starts the pump
 * thread, and the pump turns elapsed time into a frame target for render(), which mixes up to it
 * and calls deliver(). sourcesLock_ guards the tracks and gains, renderLock_ the frame count and
 * start times, and lock_ the taps. Neither sourcesLock_ nor lock_ is held while a tap runs.
 */
#include "Stage/ProgramAudio.h"

#include <pthread.h>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

#include "Platform/Audio/AudioCapture.h"
#include "Shared/Foundation/Clock.h"

namespace qv {

// A File input plays from `file` at `position`; the other kinds drain `queue`. Once in tracks_, a
// track is read and changed under sourcesLock_.
struct ProgramAudioMixer::Track {
  ProgramAudioInput input;
  std::vector<float> file;  // decoded whole, interleaved stereo at the mix rate
  std::size_t position = 0;  // in frames
  std::deque<float> queue;   // pushed or captured samples, interleaved stereo
};

namespace {

constexpr std::size_t maxQueuedSeconds = 2;

// The whole file as interleaved stereo at `rate`; throws with libsndfile's text.
std::vector<float> readFile(const std::filesystem::path& path, int rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw ProgramAudioMixer::Error("Can't read the audio file " + path.string() + ": " + sf_strerror(nullptr));
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 || info.frames > (std::int64_t(1) << 31)) {
    sf_close(f);
    throw ProgramAudioMixer::Error("Can't read the audio file " + path.string() + ": no usable audio in it.");
  }
  std::vector<float> raw(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  // The header's frame count is only an upper limit: a short read trims `raw` to what was decoded.
  const sf_count_t got = sf_readf_float(f, raw.data(), info.frames);
  sf_close(f);
  raw.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * static_cast<std::size_t>(info.channels));
  const std::size_t frames = raw.size() / static_cast<std::size_t>(info.channels);
  std::vector<float> stereo(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const float* in = &raw[i * static_cast<std::size_t>(info.channels)];
    stereo[i * 2] = in[0];
    // Mono goes to both sides; of three or more channels only the first two are used.
    stereo[i * 2 + 1] = info.channels > 1 ? in[1] : in[0];
  }
  if (info.samplerate == rate || frames == 0) return stereo;
  const double ratio = double(rate) / double(info.samplerate);
  // One spare frame covers rounding: 1000 frames from 44100 to 48000 Hz give ceil(1088.4) = 1089,
  // plus one, so 2180 floats. The resize below cuts this to what was generated.
  std::vector<float> out(static_cast<std::size_t>(std::ceil(double(frames) * ratio)) * 2 + 2);
  SRC_DATA data{};
  data.data_in = stereo.data();
  data.input_frames = static_cast<long>(frames);
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size() / 2);
  data.src_ratio = ratio;
  if (const int e = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 2); e != 0)
    throw ProgramAudioMixer::Error("Can't resample the audio file " + path.string() + ": " + src_strerror(e));
  out.resize(static_cast<std::size_t>(data.output_frames_gen) * 2);
  return out;
}

}  // namespace

ProgramAudioMixer::ProgramAudioMixer(ProgramAudioFormat format) : format_(format) {}

ProgramAudioMixer::ProgramAudioMixer(Clock clock) : ProgramAudioMixer(clock, Options{}) {}

ProgramAudioMixer::ProgramAudioMixer(Clock clock, Options options) : clock_(clock), options_(std::move(options)) {}

// A std::thread that is still joinable when destroyed ends the program, so the pump must be joined
// first.
ProgramAudioMixer::~ProgramAudioMixer() { stop(); }

// start() and pump() both read the time here, so the elapsed time is a difference on one clock,
// whichever is set.
double ProgramAudioMixer::monotonicNow() const {
  if (options_.monotonic) return options_.monotonic();
  return monotonicSeconds();
}

void ProgramAudioMixer::setInput(const std::optional<ProgramAudioInput>& input, ProgramAudioSource source) {
  if (!input) {
    std::lock_guard guard(sourcesLock_);
    tracks_.erase(source);
    return;
  }
  // The track is built and its file decoded before the lock is taken. Rendering isn't held up by
  // the decoding, and an exception leaves the source's earlier track in place.
  auto track = std::make_unique<Track>();
  track->input = *input;
  if (std::holds_alternative<ProgramAudioInput::Device>(input->value)) {
    if (source != ProgramAudioSource::presenterMic || clock_ != Clock::realtime)
      throw Error("The microphone needs a realtime mixer");
  } else if (const auto* file = std::get_if<ProgramAudioInput::File>(&input->value)) {
    track->file = readFile(file->path, format_.sampleRate);
  }
  std::lock_guard guard(sourcesLock_);
  tracks_[source] = std::move(track);
}

// Gains are kept apart from the tracks, so one may be set before its input and outlasts a change
// of input.
void ProgramAudioMixer::setGain(float gain, ProgramAudioSource source) {
  std::lock_guard guard(sourcesLock_);
  gains_[source] = gain;
}

void ProgramAudioMixer::start() {
  if (running_) return;
  bool wantsDevice = false;
  {
    std::lock_guard guard(sourcesLock_);
    for (auto& [source, track] : tracks_) {
      track->position = 0;  // files play again from their beginning
      track->queue.clear();
      if (std::holds_alternative<ProgramAudioInput::Device>(track->input.value)) wantsDevice = true;
    }
  }
  if (wantsDevice) {
    auto capture = std::make_unique<audio::AudioCapture>();
    try {
      capture->start(
          audio::AudioFormat{double(format_.sampleRate), format_.channels},
          [this](audio::PcmBufferPtr buffer) {
            // Buffers that arrive before running_ is set or after stop() clears it are dropped.
            // The track is looked up for each buffer because setInput() may have replaced or
            // removed it.
            if (!running_ || !buffer || buffer->format.channelCount != 2) return;
            std::lock_guard guard(sourcesLock_);
            auto it = tracks_.find(ProgramAudioSource::presenterMic);
            if (it == tracks_.end()) return;
            auto& q = it->second->queue;
            q.insert(q.end(), buffer->samples.begin(), buffer->samples.end());
            // The cap counts floats: 2 s at 48000 Hz in stereo is 192000. Beyond it the oldest
            // samples go, which bounds the delay.
            const std::size_t cap = maxQueuedSeconds * std::size_t(format_.sampleRate) * 2;
            if (q.size() > cap) q.erase(q.begin(), q.begin() + std::ptrdiff_t(q.size() - cap));
          },
          [](float) {});
    } catch (...) {
      // running_ is still false and no pump exists at this point, so start() can be tried again
      // after the error.
      capture->stop();
      throw;
    }
    capture_ = std::move(capture);
  }
  {
    // The count and both start times are reset together, since the target and each buffer's time
    // are measured from them.
    std::lock_guard guard(renderLock_);
    rendered_ = 0;
    startedAt_ = monotonicNow();
    startedWall_ = options_.wallClock ? options_.wallClock() : systemNow();
  }
  // Must be set before the pump starts, because render() returns at once while it is false.
  running_ = true;
  {
    std::lock_guard guard(pumpLock_);
    pumpStop_ = false;
  }
  pumpThread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "quorvella.audio");
    pump();
  });
}

void ProgramAudioMixer::stop() {
  // The exchange lets one caller through; a second stop(), or one without a start(), does nothing.
  if (!running_.exchange(false)) return;
  {
    std::lock_guard guard(pumpLock_);
    pumpStop_ = true;
  }
  pumpWake_.notify_all();
  // Waits for a render in progress, including its taps, before the capture is taken down.
  if (pumpThread_.joinable()) pumpThread_.join();
  if (capture_) {
    capture_->stop();
    capture_.reset();
  }
}

void ProgramAudioMixer::pump() {
  const auto period = std::chrono::milliseconds(clock_ == Clock::manual ? 20 : 10);
  std::unique_lock guard(pumpLock_);
  while (!pumpWake_.wait_for(guard, period, [this] { return pumpStop_; })) {
    // pumpLock_ is released while rendering so that stop() can set pumpStop_ meanwhile.
    // renderLock_ is likewise released before render(), which takes it itself.
    guard.unlock();
    double elapsed = 0;
    {
      std::lock_guard r(renderLock_);
      elapsed = monotonicNow() - startedAt_;
    }
    render(elapsed);
    guard.lock();
  }
}

// `elapsed` counts seconds from start(). A value behind what is already rendered adds nothing, as
// rendered_ never goes back here.
void ProgramAudioMixer::render(double elapsed) {
  if (!running_) return;
  std::lock_guard r(renderLock_);
  const auto rate = static_cast<std::int64_t>(format_.sampleRate);
  const auto target = static_cast<std::int64_t>(elapsed * double(rate));
  // The realtime mix goes out in device-sized buffers, the manual one catches up to the clock.
  const std::int64_t chunk = clock_ == Clock::manual ? 4096 : 1024;
  std::vector<float> mix;
  while (rendered_ < target) {
    const std::int64_t n = std::min(target - rendered_, chunk);
    // A partial realtime buffer waits for a later call: at 0.05 s and 48000 Hz the target is 2400,
    // so two buffers of 1024 go out and 352 frames stay due. The manual clock sends all 2400 at
    // once.
    if (clock_ == Clock::realtime && n < chunk) break;
    mix.assign(static_cast<std::size_t>(n) * 2, 0.0f);
    {
      std::lock_guard guard(sourcesLock_);
      for (auto& [source, track] : tracks_) {
        const float gain = gains_.count(source) ? gains_[source] : 1.0f;
        if (const auto* file = std::get_if<ProgramAudioInput::File>(&track->input.value)) {
          const std::size_t frames = track->file.size() / 2;
          // An empty file is skipped by the `frames > 0` test, as a looping one would otherwise
          // read past its end. A looping file of 3 frames fills 5 as 0, 1, 2, 0, 1; without the
          // loop the rest stays silent.
          for (std::int64_t i = 0; i < n && frames > 0; ++i) {
            if (track->position >= frames) {
              if (!file->loop) break;
              track->position = 0;
            }
            mix[std::size_t(i) * 2] += gain * track->file[track->position * 2];
            mix[std::size_t(i) * 2 + 1] += gain * track->file[track->position * 2 + 1];
            ++track->position;
          }
        } else {
          auto& q = track->queue;
          // A queue shorter than the buffer leaves silence at the end instead of delaying the mix.
          const std::size_t take = std::min(q.size(), mix.size());
          for (std::size_t i = 0; i < take; ++i) mix[i] += gain * q[i];
          q.erase(q.begin(), q.begin() + std::ptrdiff_t(take));
        }
      }
    }
    // The time comes from the frame count, not from the clock now, so successive buffers adjoin
    // exactly even when the pump wakes late.
    const Instant at = addSeconds(startedWall_, double(rendered_) / double(rate));
    rendered_ += n;
    deliver(ProgramAudioBuffer{format_, mix.data(), n}, at);
  }
}

// Samples are queued without rate conversion, so they must come at the mix rate. They are dropped
// unless the mixer runs and the source's input is Pushed.
void ProgramAudioMixer::push(const ProgramAudioBuffer& buffer, ProgramAudioSource source) {
  if (!running_ || !buffer.samples || buffer.frames <= 0 || buffer.format.channels != format_.channels) return;
  std::lock_guard guard(sourcesLock_);
  auto it = tracks_.find(source);
  if (it == tracks_.end() || !std::holds_alternative<ProgramAudioInput::Pushed>(it->second->input.value)) return;
  auto& q = it->second->queue;
  q.insert(q.end(), buffer.samples, buffer.samples + buffer.frames * buffer.format.channels);
  const std::size_t cap = maxQueuedSeconds * std::size_t(format_.sampleRate) * 2;
  if (q.size() > cap) q.erase(q.begin(), q.begin() + std::ptrdiff_t(q.size() - cap));
}

void ProgramAudioMixer::removeTap(const Uuid& token) {
  std::unique_lock guard(lock_);
  taps_.erase(token);
  // A tap removed from inside a delivery returns at once; anyone else waits for it to end.
  delivered_.wait(guard, [this] { return delivering_ == 0 || deliveringThread_ == std::this_thread::get_id(); });
}

void ProgramAudioMixer::deliver(const ProgramAudioBuffer& buffer, Instant hostTime) {
  // Calling the taps from a copy, without lock_, lets a tap call removeTap() without deadlock or a
  // broken iteration.
  std::map<Uuid, Tap> taps;
  {
    std::lock_guard guard(lock_);
    taps = taps_;
    ++delivering_;
    deliveringThread_ = std::this_thread::get_id();
  }
  framesOut_ += buffer.frames;
  for (auto& [token, tap] : taps) {
    {
      // A tap removed by an earlier one in this round is not called.
      std::lock_guard guard(lock_);
      if (!taps_.count(token)) continue;
    }
    tap(buffer, hostTime);
  }
  {
    std::lock_guard guard(lock_);
    --delivering_;
    if (delivering_ == 0) deliveringThread_ = {};
  }
  // Wakes removeTap(), which may be waiting for delivering_ to reach zero.
  delivered_.notify_all();
}

}  // namespace qv
