#pragma once

// This computer's answers to the pre-show check, the permissions live sources need, and the
// network flag. On X11 capture, key presses and "automation" need no grant; cameras are
// allowed unless a device refuses to open. Under Wayland, capture and key presses are
// unavailable. Nothing here ever prompts.

#include <atomic>
#include <functional>

#include <QObject>

#include "Shared/Stage/Preflight.h"

namespace qv {

enum class PermissionState { granted, denied, notDetermined };

namespace StagePermissions {

PermissionState state(const StagePermission& permission);
// Answers later on the main thread with the current state: there is no prompt to show.
void request(const StagePermission& permission, std::function<void(PermissionState)> done);
// There are no privacy settings to open here.
void openSettings(const std::string& pane);

}  // namespace StagePermissions

// Whether this computer has a usable network path; true until the system says otherwise.
class NetworkWatch final : public QObject {
  Q_OBJECT
 public:
  // Made on first use on the main thread.
  static NetworkWatch& shared();
  bool online() const { return online_.load(); }

 private:
  NetworkWatch();
  std::atomic<bool> online_{true};
};

class LinuxSourceProbe final : public SourceProbe {
 public:
  bool fileExists(const std::filesystem::path& path) const override;
  std::optional<Instant> modificationDate(const std::filesystem::path& path) const override;
  // No cloud drive keeps placeholders here.
  bool isPlaceholder(const std::filesystem::path&) const override { return false; }
  // An XDG desktop entry named after the application's class, or naming it as StartupWMClass.
  bool appInstalled(const std::string& bundleID) const override;
  bool isGranted(const StagePermission& permission) const override;
  std::optional<WindowInfo> windowInfo(const std::optional<std::string>& bundleID,
                                       const std::optional<std::string>& title) const override;
  bool screenConnected(const std::string& name) const override;
  bool cameraConnected(const std::string& uniqueID) const override;
  bool online() const override;
  // Under Wayland, or with no X display reachable: window, screen and slide-show sources say so.
  std::optional<std::string> captureUnavailable() const override;
};

}  // namespace qv
