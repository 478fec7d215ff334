#pragma once

// The program's mixed audio as the stage holds it: a format and taps that receive every mixed
// buffer with its wall-clock time. The mixer that produces the mix calls deliver() from its
// pump thread; a tap copies whatever it keeps.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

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

class ProgramAudioMixer {
 public:
  using Tap = std::function<void(const ProgramAudioBuffer&, Instant hostTime)>;

  explicit ProgramAudioMixer(ProgramAudioFormat format) : format_(format) {}

  ProgramAudioFormat format() const { return format_; }

  Uuid addTap(Tap tap) {
    const Uuid token = Uuid::random();
    std::lock_guard guard(lock_);
    taps_[token] = std::move(tap);
    return token;
  }
  void removeTap(const Uuid& token) {
    std::lock_guard guard(lock_);
    taps_.erase(token);
  }
  std::size_t tapCount() const {
    std::lock_guard guard(lock_);
    return taps_.size();
  }

  // Calls every tap in turn, outside the lock (a tap may remove itself).
  void deliver(const ProgramAudioBuffer& buffer, Instant hostTime) {
    std::map<Uuid, Tap> taps;
    {
      std::lock_guard guard(lock_);
      taps = taps_;
    }
    for (auto& [token, tap] : taps) tap(buffer, hostTime);
  }

 private:
  ProgramAudioFormat format_;
  mutable std::mutex lock_;
  std::map<Uuid, Tap> taps_;
};

}  // namespace qv
