#include "Platform/Camera/CameraDevices.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCameraDevice>
#include <QMediaDevices>
#include <cerrno>

namespace qv::CameraDevices {

std::vector<Device> list() {
  std::vector<Device> out;
  for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
    out.push_back({d.id().toStdString(), d.description().toStdString()});
  }
  return out;
}

bool connected(const std::string& id) {
  for (const auto& d : list()) {
    if (d.id == id) return true;
  }
  return false;
}

bool accessAllowed() {
  const auto devices = list();
  if (devices.empty()) return true;
  for (const auto& d : devices) {
    const int fd = ::open(d.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // An id that is no device path says nothing about rights.
    if (errno != EACCES && errno != EPERM) return true;
  }
  return false;
}

}  // namespace qv::CameraDevices
