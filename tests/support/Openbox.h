#pragma once

// The openbox window manager on the X server of this process's DISPLAY (a suite run inside
// xvfb-run), so windows are managed, activated and stacked as on a presenter's desktop; and the
// X tools the suites drive it with.

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWindow>
#include <chrono>
#include <cstdlib>

#include <xcb/xcb.h>

#include "support/EventLoop.h"

namespace qv::test {

// One X tool's output, trimmed; the tool gets 10 s.
inline QString xTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class Openbox {
 public:
  Openbox() {
    for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xdotool"})
      if (!QFile::exists(tool)) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    wm_.start("/usr/bin/openbox", {});
    if (!wm_.waitForStarted(10000)) return;
    ok = runUntil([] { return !xTool("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("not found"); },
                  std::chrono::seconds(10)) &&
         managesNewWindows();
  }
  ~Openbox() {
    wm_.terminate();
    if (!wm_.waitForFinished(5000)) wm_.kill();
    wm_.waitForFinished(2000);
  }
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

  // Keys typed on the X server's keyboard, into whichever window has the focus ("Next", "b").
  static void key(const QString& keys) { xTool("/usr/bin/xdotool", {"key", "--delay", "40", keys}); }
  static void type(const QString& text) { xTool("/usr/bin/xdotool", {"type", "--delay", "60", text}); }
  // A press and release of the first button at a point of the screen, as the presenter's mouse.
  static void click(QPoint at) {
    xTool("/usr/bin/xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.2", "click", "1"});
  }
  // The window that has the X server's focus.
  static QString focus() { return xTool("/usr/bin/xdotool", {"getwindowfocus"}); }

  bool ok = false;

 private:
  // openbox names itself on the root before it has finished starting, and on a busy machine a
  // window mapped in that gap is never managed nor mapped. Ready is when a probe window is mapped
  // through it; a probe that was lost is shown again. A suite whose Qt is not on this X server
  // (offscreen, or no GUI) probes with a connection of its own.
  static bool managesNewWindows() {
    if (QGuiApplication::platformName() != "xcb") return managesRawWindow();
    QWindow probe;
    probe.setFlag(Qt::WindowDoesNotAcceptFocus);
    probe.setGeometry(0, 0, 8, 8);
    for (QDeadlineTimer deadline(std::chrono::minutes(2)); !deadline.hasExpired();) {
      probe.show();
      for (QDeadlineTimer shown(1000); !shown.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (probe.isExposed()) return true;
        QThread::msleep(10);
      }
      probe.hide();
    }
    return false;
  }

  // Managed is mapped and given WM_STATE by the window manager: a window mapped before openbox
  // redirects maps without it.
  static bool managesRawWindow() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const char* name = "WM_STATE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, name), nullptr);
    const xcb_atom_t wmState = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const auto managed = [&] {
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, probe), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(a);
      if (!viewable) return false;
      xcb_get_property_reply_t* p = xcb_get_property_reply(c, xcb_get_property(c, 0, probe, wmState, wmState, 0, 2), nullptr);
      const bool stated = p && p->type == wmState;
      std::free(p);
      return stated;
    };
    bool ok = false;
    for (QDeadlineTimer deadline(std::chrono::minutes(2)); !ok && !deadline.hasExpired();) {
      xcb_map_window(c, probe);
      xcb_flush(c);
      for (QDeadlineTimer shown(1000); !ok && !shown.hasExpired();) {
        ok = managed();
        if (!ok) QThread::msleep(10);
      }
      if (!ok) {
        xcb_unmap_window(c, probe);
        xcb_flush(c);
      }
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    xcb_disconnect(c);
    return ok;
  }

  QProcess wm_;
};

}  // namespace qv::test
