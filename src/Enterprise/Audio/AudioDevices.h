#pragma once

// The audio input devices with their channels, for the device picker and the capture.

#include <string>
#include <vector>

namespace qv {

struct AudioInputDevice {
  std::string uid;
  std::string name;
  int channelCount = 1;
  std::vector<std::string> channelNames;  // "Channel 1"…, one per channel
  bool isDefault = false;
  bool operator==(const AudioInputDevice&) const = default;
};

namespace AudioDevices {

// In the order the system lists them; read anew on every call.
std::vector<AudioInputDevice> inputs();

}  // namespace AudioDevices

}  // namespace qv
