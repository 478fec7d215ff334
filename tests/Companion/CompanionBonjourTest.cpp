#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

#include "Platform/Bonjour/Bonjour.h"
#include "Shared/Companion/CompanionTransport.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "ChannelProbe.h"

namespace qv::companion {
namespace {

using namespace std::chrono_literals;
using qv::test::runUntil;

// A D-Bus system bus and an Avahi daemon of the test's own, on the loopback interface only.
class PrivateAvahi {
 public:
  // Empty when running; otherwise why not.
  std::string start() {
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
    // The daemons end with the test process, even when it dies.
    for (QProcess* p : {&dbus_, &avahi_}) p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    dbus_.start("dbus-daemon", {"--config-file=" + dir_.file("dbus.conf"), "--nofork", "--print-address"});
    if (!dbus_.waitForStarted(10'000) || !runUntil([&] { return dbus_.canReadLine(); }, 10s))
      return "no private D-Bus bus could start";
    address_ = "unix:path=" + bus;
    previous_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    avahi_.setProcessEnvironment(env);
    avahi_.start("avahi-daemon", {"-f", dir_.file("avahi.conf"), "--no-drop-root", "--no-chroot", "--no-rlimits"});
    QString err;
    if (!avahi_.waitForStarted(10'000) || !runUntil([&] {
          err += QString::fromUtf8(avahi_.readAllStandardError());
          return err.contains("Server startup complete") || avahi_.state() == QProcess::NotRunning;
        }, 20s) || avahi_.state() == QProcess::NotRunning)
      return "no Avahi daemon could start (" + err.trimmed().toStdString() + ")";
    return {};
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    return env;
  }

  ~PrivateAvahi() {
    for (QProcess* p : {&avahi_, &dbus_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(5000);
    }
    if (!address_.isEmpty()) qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous_);
  }

 private:
  void write(const QString& name, const QString& text) {
    QFile f(dir_.file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  qv::test::TempDir dir_;
  QProcess dbus_, avahi_;
  QString address_;
  QByteArray previous_;
};

TEST(CompanionBonjour, ListenerIsAdvertisedAndFoundByBothBrowsers) {
  PrivateAvahi avahi;
  if (const std::string why = avahi.start(); !why.empty()) GTEST_SKIP() << "Avahi test skipped: " << why;

  CompanionListener listener;
  std::vector<std::string> logs;
  std::vector<CompanionChannelPtr> channels;
  listener.onLog = [&](const std::string& l) { logs.push_back(l); };
  listener.onChannel = [&](CompanionChannelPtr c) {
    channels.push_back(c);
    c->start();
  };
  const std::uint16_t port = listener.start("123456", 0, "Ada's computer");
  ASSERT_TRUE(runUntil([&] { return test::anyContains(logs, "Bonjour: advertising"); }));

  CompanionBrowser browser;
  std::string error;
  std::vector<CompanionBrowser::Found> found;
  browser.onError = [&](const std::string& e) { error = e; };
  browser.onResults = [&](const std::vector<CompanionBrowser::Found>& list) { found = list; };
  ASSERT_TRUE(browser.start()) << error;
  ASSERT_TRUE(runUntil([&] { return !found.empty(); }));
  EXPECT_EQ(found[0], (CompanionBrowser::Found{"Ada's computer", "127.0.0.1", port}));

  QProcess browse;
  browse.setProcessEnvironment(avahi.environment());
  browse.start("avahi-browse", {"-rpt", "_quorvella._tcp"});
  ASSERT_TRUE(browse.waitForStarted(10'000));
  ASSERT_TRUE(runUntil([&] { return browse.state() == QProcess::NotRunning; }, 30s));
  const QString out = QString::fromUtf8(browse.readAllStandardOutput()) + QString::fromUtf8(browse.readAllStandardError());
  EXPECT_TRUE(out.contains(QString("=;lo;IPv4;Ada\\039s\\032computer;_quorvella._tcp;local;"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QString(";127.0.0.1;%1;").arg(port))) << out.toStdString();

  // The scripted phone finds it by name and pairs.
  QProcess phone;
  phone.setProcessEnvironment(avahi.environment());
  phone.start(COMPANION_PHONE, {"--browse", "Ada's computer", "--code", "123456", "--timeout", "20"});
  phone.closeWriteChannel();
  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, 60s));
  const QString said = QString::fromUtf8(phone.readAllStandardOutput());
  EXPECT_TRUE(said.contains(QString("found Ada's computer at 127.0.0.1:%1\nstate ready\n").arg(port))) << said.toStdString() << phone.readAllStandardError().toStdString();
}

TEST(CompanionBonjour, NoDaemonOrNoNameIsOneLineAndTheListenerStillListens) {
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvella-test-bus");
  for (const std::string name : {"", "Ada's computer"}) {
    SCOPED_TRACE(name);
    CompanionListener listener;
    std::vector<std::string> logs;
    listener.onLog = [&](const std::string& l) { logs.push_back(l); };
    EXPECT_NE(listener.start("123456", 0, name), 0);
    EXPECT_TRUE(listener.isListening());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("phones pair by invitation only"), std::string::npos) << logs[0];
  }
  qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace qv::companion
