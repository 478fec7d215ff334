#pragma once

// Window and screen capture on X11 through xcb: the window list (_NET_CLIENT_LIST, else the
// root's mapped children), RandR outputs as screens, pixels by XComposite and XShm (RENDER
// composites into shared pixmaps where the server offers both, else XShm's GetImage, else plain
// GetImage), and key presses sent to one window through XTest. Each call opens its own
// connection, so any thread may use it; a capture stream grabs on a thread of its own. Without
// an X11 display (none set, or a Wayland session) everything is unavailable.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::x11 {

struct Window {
  std::uint32_t id = 0;
  std::string title;      // _NET_WM_NAME, else WM_NAME
  std::string instance;   // WM_CLASS, first part
  std::string className;  // WM_CLASS, second part
  std::int64_t pid = 0;   // _NET_WM_PID, 0 when unknown
  int width = 0;
  int height = 0;
  // WM_CLASS equal to `id` in either part, ignoring letter case.
  bool hasClass(const std::string& id) const;
};

struct Screen {
  std::string name;  // the RandR output's name ("HDMI-1")
  int x = 0, y = 0, width = 0, height = 0;
};

// 32-bit BGRA, rows packed (stride = width * 4), alpha opaque. The pixels are shared, never
// changed once delivered: a capture stream grabs into a few buffers of its own and takes one back
// only after every holder of its frame let go, so an image can wrap them without a copy.
struct Frame {
  int width = 0;
  int height = 0;
  std::shared_ptr<const std::uint8_t> pixels;
  const std::uint8_t* data() const { return pixels.get(); }
};

// Whether an X11 display can be reached; false under Wayland.
bool available();
// Whether the desktop session is a Wayland one (XDG_SESSION_TYPE).
bool waylandSession();
// The line to log once when it is not.
std::string unavailableReason();

// Top-level application windows, in the window manager's order (or stacking order without one).
std::vector<Window> windows();
// Connected outputs with a mode, in RandR's order; the whole root when RandR lists none.
std::vector<Screen> screens();

// One frame of a window (its whole area) or of an area of the root window.
std::optional<Frame> grabWindow(std::uint32_t window);
std::optional<Frame> grabArea(int x, int y, int width, int height);

// Focuses `window` and presses Right (forward) or Left `count` times through XTest. False when
// the window is gone or XTest is missing.
bool pressArrows(std::uint32_t window, bool forward, int count);

// Grabs one window or area at most `fps` times a second on its own thread and hands each
// frame to `deliver` there. stop() (and the destructor) joins the thread.
class CaptureStream {
 public:
  struct Target {
    std::optional<std::uint32_t> window;
    Screen area;  // when no window
  };
  CaptureStream(Target target, int fps, std::function<void(Frame&&)> deliver);
  ~CaptureStream();
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;
  void stop();
  std::uint64_t framesGrabbed() const { return grabbed_.load(); }

 private:
  void run();
  Target target_;
  int fps_;
  std::function<void(Frame&&)> deliver_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> grabbed_{0};
  std::thread thread_;
};

}  // namespace qv::x11
