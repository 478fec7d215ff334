#pragma once

// The video capture devices of this computer (V4L2 through Qt Multimedia) and whether they can
// be opened. With no device there is nothing to list and nothing to refuse.

#include <string>
#include <vector>

namespace qv::CameraDevices {

struct Device {
  std::string id;  // the device's unique id ("/dev/video0")
  std::string name;
};

std::vector<Device> list();
bool connected(const std::string& id);
// Whether the user may open cameras: no device refuses to open for lack of rights.
bool accessAllowed();

}  // namespace qv::CameraDevices
