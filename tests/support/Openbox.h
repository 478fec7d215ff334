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
  // window mapped in that gap is never managed nor mapped. Ready is when a probe window of ours
  // is mapped through it; a probe that was lost is shown again.
  static bool managesNewWindows() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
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

  QProcess wm_;
};

}  // namespace qv::test
