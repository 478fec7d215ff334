#pragma once

// One input device with several channels, or a looping audio file in its place, delivered as
// mono buffers per selected channel with their level figures. The sink runs on the capture thread.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Enterprise/Audio/ChannelSplit.h"

namespace qv {

namespace audio {
class AudioCapture;
}

class MultiChannelCapture {
 public:
  MultiChannelCapture();
  ~MultiChannelCapture();
  MultiChannelCapture(const MultiChannelCapture&) = delete;
  MultiChannelCapture& operator=(const MultiChannelCapture&) = delete;

  // Live input; an empty or unknown uid uses the default input. Throws Err.
  void start(const std::optional<std::string>& deviceUID, std::set<int> channels, ChannelSink sink);
  // The file at the pace of real time, a tenth of a second a tick, looped; the timestamps keep
  // rising across the loops (the time since the start in audio played). Throws Err.
  void startFile(const std::string& path, std::set<int> channels, ChannelSink sink);
  // No buffer reaches the sink once this returns.
  void stop();

 private:
  std::unique_ptr<audio::AudioCapture> capture_;
};

}  // namespace qv
