#pragma once

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace qv::test {

// A D-Bus system bus and an Avahi daemon of the test's own, on the loopback interface only.
class PrivateAvahi {
 public:
  // Empty when running; otherwise why not.
  std::string start() {
    using namespace std::chrono_literals;
    for (const char* tool : {"dbus-daemon", "avahi-daemon", "avahi-browse"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) return std::string(tool) + " is not installed";
    const QString bus = dir_.file("bus");
    write("dbus.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>system</type>"
                       "<listen>unix:path=" + bus + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow receive_sender=\"*\"/></policy></busconfig>");
    write("avahi.conf", "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                        "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    // The daemons end with the test process, even when it dies (a raw call: it runs before exec).
    for (QProcess* p : {&dbus_, &avahi_}) p->setChildProcessModifier([] { ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM); });
    dbus_.start("dbus-daemon", {"--config-file=" + dir_.file("dbus.conf"), "--nofork", "--print-address"});
    if (!dbus_.waitForStarted(10'000) || !runUntil([&] { return dbus_.canReadLine(); }, 10s))
      return "no private D-Bus bus could start";
    address_ = "unix:path=" + bus;
    systemBus_.emplace("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    avahi_.setProcessEnvironment(env);
    // One daemon runs on a machine at a time (its pid file has a fixed place): another suite's
    // private one is waited for rather than the case skipped.
    QString err;
    for (QDeadlineTimer patience(90s);;) {
      err.clear();
      avahi_.start("avahi-daemon", {"-f", dir_.file("avahi.conf"), "--no-drop-root", "--no-chroot", "--no-rlimits"});
      if (avahi_.waitForStarted(10'000) && runUntil([&] {
            err += QString::fromUtf8(avahi_.readAllStandardError());
            return err.contains("Server startup complete") || avahi_.state() == QProcess::NotRunning;
          }, 20s) && avahi_.state() != QProcess::NotRunning)
        return {};
      avahi_.waitForFinished(5000);
      if (!err.contains("Daemon already running") || patience.hasExpired()) break;
      runFor(500ms);
    }
    return "no Avahi daemon could start (" + err.trimmed().toStdString() + ")";
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    return env;
  }

  // Ends both daemons (a process's D-Bus library keeps the first bus address it read, so a case
  // after this one finds no daemon rather than a new one).
  void stop() {
    for (QProcess* p : {&avahi_, &dbus_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(5000);
    }
    systemBus_.reset();
    address_.clear();
  }

  ~PrivateAvahi() { stop(); }

 private:
  void write(const QString& name, const QString& text) {
    QFile f(dir_.file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  TempDir dir_;
  QProcess dbus_, avahi_;
  QString address_;
  std::optional<ScopedEnv> systemBus_;  // the system bus this process's clients find meanwhile
};

}  // namespace qv::test
