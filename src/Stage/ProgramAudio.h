#pragma once

// The program's mixed audio: the presenter's microphone, a companion phone's microphone and the
// music bed mixed into one 48 kHz stereo track that is never played, only handed to taps (the
// recorder, NDI). Taps receive every mixed buffer with its wall-clock time on the mixer's pump
// thread; a tap copies whatever it keeps.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

namespace audio {
class AudioCapture;
}

struct ProgramAudioFormat {
  int sampleRate = 48000;
  int channels = 2;
};

// Interleaved 32-bit float samples.
struct ProgramAudioBuffer {
  ProgramAudioFormat format;
  const float* samples = nullptr;
  std::int64_t frames = 0;
};

enum class ProgramAudioSource { presenterMic, companionMic, musicBed };

struct ProgramAudioInput {
  struct File {
    std::filesystem::path path;
    bool loop = false;
    bool operator==(const File&) const = default;
  };
  struct Device {
    bool operator==(const Device&) const = default;
  };
  struct Pushed {
    bool operator==(const Pushed&) const = default;
  };
  std::variant<Pushed, File, Device> value;
  bool operator==(const ProgramAudioInput&) const = default;

  static ProgramAudioInput file(std::filesystem::path path, bool loop) { return {File{std::move(path), loop}}; }
  static ProgramAudioInput device() { return {Device{}}; }
  static ProgramAudioInput pushed() { return {Pushed{}}; }
};

// The mix as the stage and the companion host hold it.
class ProgramAudioMixing {
 public:
  using Tap = std::function<void(const ProgramAudioBuffer&, Instant hostTime)>;
  virtual ~ProgramAudioMixing() = default;
  virtual ProgramAudioFormat format() const = 0;
  virtual bool isRunning() const = 0;
  virtual void setInput(const std::optional<ProgramAudioInput>& input, ProgramAudioSource source) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void setGain(float gain, ProgramAudioSource source) = 0;
  virtual void push(const ProgramAudioBuffer& buffer, ProgramAudioSource source) = 0;
  virtual Uuid addTap(Tap tap) = 0;
  virtual void removeTap(const Uuid& token) = 0;
};

class ProgramAudioMixer final : public ProgramAudioMixing {
 public:
  // realtime: 1024-frame buffers at the pace of the wall clock, the microphone allowed;
  // manual: files only, rendered in buffers of up to 4096 frames every 20 ms so that the total
  // always matches the time since start.
  enum class Clock { realtime, manual };

  class Error : public Err {
   public:
    using Err::Err;
  };

  struct Options {
    // Seconds of a monotonic clock; empty: the steady clock. Tests drive the manual pump with it.
    std::function<double()> monotonic;
    // Wall-clock time of the buffers; empty: the system clock.
    qv::Clock wallClock;
  };

  // A mixer that only hands on what deliver() is given (no sources, no pump).
  explicit ProgramAudioMixer(ProgramAudioFormat format);
  explicit ProgramAudioMixer(Clock clock);
  ProgramAudioMixer(Clock clock, Options options);
  ~ProgramAudioMixer() override;
  ProgramAudioMixer(const ProgramAudioMixer&) = delete;
  ProgramAudioMixer& operator=(const ProgramAudioMixer&) = delete;

  ProgramAudioFormat format() const override { return format_; }
  Clock clock() const { return clock_; }
  bool isRunning() const override { return running_.load(); }
  std::int64_t framesOut() const { return framesOut_.load(); }

  // None removes the source's input. Throws "The microphone needs a realtime mixer" for a
  // device input other than the presenter's microphone on a realtime mixer, and the file's
  // error for a file that can't be read.
  void setInput(const std::optional<ProgramAudioInput>& input, ProgramAudioSource source) override;
  // Throws when the microphone can't be opened; a failed start leaves everything stopped.
  void start() override;
  void stop() override;
  void setGain(float gain, ProgramAudioSource source) override;
  // From any thread; dropped unless running and the source's input is pushed. The buffer is in
  // the mixer's format.
  void push(const ProgramAudioBuffer& buffer, ProgramAudioSource source) override;

  Uuid addTap(Tap tap) override {
    const Uuid token = Uuid::random();
    std::lock_guard guard(lock_);
    taps_[token] = std::move(tap);
    return token;
  }
  // After it returns the tap receives nothing: a delivery already under way on another thread is
  // waited for.
  void removeTap(const Uuid& token) override;
  std::size_t tapCount() const {
    std::lock_guard guard(lock_);
    return taps_.size();
  }

  // Calls every tap in turn, outside the lock (a tap may remove itself).
  void deliver(const ProgramAudioBuffer& buffer, Instant hostTime);

  // The manual pump's step: renders up to `elapsed` seconds after the start.
  void render(double elapsed);

 private:
  struct Track;
  void pump();
  double monotonicNow() const;

  ProgramAudioFormat format_;
  Clock clock_ = Clock::realtime;
  Options options_;
  mutable std::mutex lock_;
  std::condition_variable delivered_;
  std::map<Uuid, Tap> taps_;
  int delivering_ = 0;
  std::thread::id deliveringThread_;

  std::mutex sourcesLock_;  // the tracks; the pump holds it while mixing
  std::map<ProgramAudioSource, std::unique_ptr<Track>> tracks_;
  std::map<ProgramAudioSource, float> gains_;
  std::unique_ptr<audio::AudioCapture> capture_;

  std::atomic<bool> running_{false};
  std::atomic<std::int64_t> framesOut_{0};
  std::mutex renderLock_;
  std::int64_t rendered_ = 0;  // under renderLock_
  double startedAt_ = 0;
  Instant startedWall_;
  std::thread pumpThread_;
  std::mutex pumpLock_;
  std::condition_variable pumpWake_;
  bool pumpStop_ = false;
};

}  // namespace qv
