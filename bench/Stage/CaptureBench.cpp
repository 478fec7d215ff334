// Window capture against ffmpeg's x11grab: one 1920 × 1080 window captured at 30 fps for a
// number of seconds (60 unless given), CPU time per frame and frames delivered, then
// `ffmpeg -f x11grab` of the same area to a null sink for the same time. Needs DISPLAY (an
// Xvfb of its own is fine: `Xvfb :57 -screen 0 1920x1080x24 & DISPLAY=:57 capture_bench`). With the
// X server's process id as the second argument, the server's CPU time in each run is reported
// too (both sides make the server copy every frame: ours composites it into shared memory where
// the server has RENDER and shared-memory pixmaps, x11grab has it copied by XShm).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Capture/X11Capture.h"

namespace {

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc; 0 when it can't be read.
double processSeconds(long pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const long server = argc > 2 ? std::atol(argv[2]) : 0;
  if (!qv::x11::available()) {
    std::fprintf(stderr, "capture_bench: %s\n", qv::x11::unavailableReason().c_str());
    return 1;
  }
  // A server just started may refuse a connection while it sets up; a later try gets through.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  for (int attempt = 1; attempt < 20 && xcb_connection_has_error(c); ++attempt) {
    xcb_disconnect(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
    c = xcb_connect(nullptr, nullptr);
  }
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "capture_bench: can't connect to the X server\n");
    return 1;
  }
  // Which way frames are read: without both, the capture reads them by GetImage and makes
  // them opaque itself, which is what a figure then measures.
  const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  bool sharedPixmaps = false;
  if (shm && shm->present) {
    xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    sharedPixmaps = v && v->shared_pixmaps;
    std::free(v);
  }
  std::printf("X server: RENDER %s, shared-memory pixmaps %s\n", render && render->present ? "yes" : "no",
              sharedPixmaps ? "yes" : "no");
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {0x336699};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(c, window);
  xcb_flush(c);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::atomic<std::uint64_t> delivered{0};
  const double serverBefore = processSeconds(server);
  const double before = cpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  {
    qv::x11::CaptureStream::Target target;
    target.window = window;
    qv::x11::CaptureStream stream(target, 30, [&](qv::x11::Frame&&) { ++delivered; });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double ours = cpuSeconds(RUSAGE_SELF) - before;
  const double serverOurs = processSeconds(server) - serverBefore;
  const double expected = wall * 30;

  const double peerBefore = cpuSeconds(RUSAGE_CHILDREN);
  const double serverPeerBefore = processSeconds(server);
  const std::string display = std::getenv("DISPLAY");
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string length = std::to_string(seconds);
    execlp("ffmpeg", "ffmpeg", "-v", "error", "-f", "x11grab", "-framerate", "30", "-video_size", "1920x1080", "-t",
           length.c_str(), "-i", display.c_str(), "-f", "null", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double peer = cpuSeconds(RUSAGE_CHILDREN) - peerBefore;
  const double serverPeer = processSeconds(server) - serverPeerBefore;

  std::printf("capture: %llu frames in %.1f s (%.2f %% lost), %.2f ms CPU per frame, %.1f s CPU\n",
              static_cast<unsigned long long>(delivered.load()), wall,
              100.0 * std::max(0.0, expected - double(delivered.load())) / expected,
              1000.0 * ours / double(std::max<std::uint64_t>(1, delivered.load())), ours);
  std::printf("ffmpeg x11grab: %.1f s CPU for %d s at 30 fps (%.2f ms per frame); ratio %.2f\n", peer, seconds,
              1000.0 * peer / (30.0 * seconds), peer > 0 ? ours / peer : 0.0);
  if (server > 0)
    std::printf("X server: %.2f ms per frame beside ours, %.2f ms beside ffmpeg; with it, ratio %.2f\n",
                1000.0 * serverOurs / double(std::max<std::uint64_t>(1, delivered.load())),
                1000.0 * serverPeer / (30.0 * seconds),
                peer + serverPeer > 0 ? (ours + serverOurs) / (peer + serverPeer) : 0.0);
  xcb_disconnect(c);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
