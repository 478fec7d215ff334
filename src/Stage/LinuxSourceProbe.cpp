/*
 * Answers questions about this computer for the pre-show check: files, installed applications,
 * permissions, windows, screens, cameras and the network. Most answers are looked up at the moment
 * of asking; the network state is instead kept current by a signal that NetworkWatch listens to.
 * Permissions are derived from whether the cameras and the X11 display can be reached, with no
 * prompt to the user. File system errors count as "no" or "none" and aren't thrown.
 */
#include "Stage/LinuxSourceProbe.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QTimer>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "Platform/Camera/CameraDevices.h"
#include "Platform/Capture/X11Capture.h"
#include "Shared/Foundation/Text.h"
#include "Stage/CaptureMatching.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> applicationFolders() {
  std::vector<fs::path> out;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home && fs::path(home).is_absolute()) {
    out.push_back(fs::path(home) / "applications");
  } else if (const char* h = std::getenv("HOME")) {
    out.push_back(fs::path(h) / ".local/share/applications");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // An empty XDG_DATA_DIRS counts as unset.
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto colon = list.find(':', start);
    const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Relative entries are ignored along with empty ones: "share:/usr/share" gives only
    // /usr/share/applications.
    if (!dir.empty() && fs::path(dir).is_absolute()) out.push_back(fs::path(dir) / "applications");
    // Must leave here after the last piece: npos + 1 wraps round to 0 and the loop would begin
    // again.
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

// The first such line wins, and a file that can't be opened counts as having none.
std::string startupClass(const fs::path& entry) {
  std::ifstream in(entry);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("StartupWMClass=", 0) == 0) return line.substr(15);
  }
  return {};
}

}  // namespace

PermissionState StagePermissions::state(const StagePermission& permission) {
  if (permission.kind == StagePermission::Case::camera) {
    return CameraDevices::accessAllowed() ? PermissionState::granted : PermissionState::denied;
  }
  // A missing display is reported as not determined, unlike a refused camera, which is denied.
  return x11::available() ? PermissionState::granted : PermissionState::notDetermined;
}

// The state is read now but handed over on a later turn of the event loop, so the callback doesn't
// run before this call has returned. It must not be empty, as calling an empty std::function
// throws.
void StagePermissions::request(const StagePermission& permission, std::function<void(PermissionState)> done) {
  const PermissionState now = state(permission);
  QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), now] { done(now); });
}

void StagePermissions::openSettings(const std::string&) {}

NetworkWatch& NetworkWatch::shared() {
  // Made on first use and never deleted, which keeps it from being destroyed during static
  // teardown, when the Qt application is already gone.
  static NetworkWatch* watch = new NetworkWatch();
  return *watch;
}

NetworkWatch::NetworkWatch() {
  // Without a backend nothing ever updates the state, and online() keeps its initial value.
  if (!QNetworkInformation::loadDefaultBackend()) return;
  QNetworkInformation* info = QNetworkInformation::instance();
  if (!info) return;
  auto update = [this](QNetworkInformation::Reachability r) {
    // Only a definite disconnection counts as offline. A network that reaches just the local site
    // is still online.
    online_ = r != QNetworkInformation::Reachability::Disconnected;
  };
  // An unknown state at the start is skipped, so the initial value stands until the first change
  // is reported.
  if (info->reachability() != QNetworkInformation::Reachability::Unknown) update(info->reachability());
  connect(info, &QNetworkInformation::reachabilityChanged, this, update);
}

bool LinuxSourceProbe::fileExists(const fs::path& path) const {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::optional<Instant> LinuxSourceProbe::modificationDate(const fs::path& path) const {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it can be compared with other instants.
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::time_point_cast<Seconds>(system);
}

bool LinuxSourceProbe::appInstalled(const std::string& bundleID) const {
  std::vector<std::string> wanted;
  // One id can stand for several window classes. They are lowercased here, and the names from the
  // .desktop files below, because the match ignores case.
  for (const auto& c : CaptureMatching::classesFor(bundleID)) wanted.push_back(asciiLowercased(c));
  for (const auto& folder : applicationFolders()) {
    std::error_code ec;
    // A folder that doesn't exist sets the error code, which ends this loop and moves on to the
    // next folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      const std::string stem = asciiLowercased(it->path().stem().string());
      const std::string cls = asciiLowercased(startupClass(it->path()));
      for (const auto& w : wanted) {
        // The file name or the class is enough. The test for an empty class keeps a file without
        // one from matching an empty wanted name.
        if (stem == w || (!cls.empty() && cls == w)) return true;
      }
    }
  }
  return false;
}

bool LinuxSourceProbe::isGranted(const StagePermission& permission) const {
  return StagePermissions::state(permission) == PermissionState::granted;
}

std::optional<WindowInfo> LinuxSourceProbe::windowInfo(const std::optional<std::string>& bundleID,
                                                       const std::optional<std::string>& title) const {
  return CaptureMatching::find(x11::windows(), bundleID, title);
}

bool LinuxSourceProbe::screenConnected(const std::string& name) const {
  for (const auto& s : x11::screens()) {
    if (s.name == name) return true;
  }
  return false;
}

bool LinuxSourceProbe::cameraConnected(const std::string& uniqueID) const { return CameraDevices::connected(uniqueID); }

bool LinuxSourceProbe::online() const { return NetworkWatch::shared().online(); }

std::optional<std::string> LinuxSourceProbe::captureUnavailable() const {
  // The display is tested first, so the session type only chooses the wording once capture is
  // known to be unavailable.
  if (x11::available()) return std::nullopt;
  if (x11::waylandSession())
    return "Needs an X11 session: window and screen capture aren't available under Wayland; the stage shows a "
           "placeholder.";
  return "Needs an X11 display: window and screen capture aren't available without one; the stage shows a placeholder.";
}

}  // namespace qv
