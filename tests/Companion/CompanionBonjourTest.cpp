#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

#include "Platform/Bonjour/Bonjour.h"
#include "Shared/Companion/CompanionTransport.h"
#include "support/EventLoop.h"
#include "support/PrivateAvahi.h"
#include "support/TempDir.h"
#include "ChannelProbe.h"

namespace qv::companion {
namespace {

using qv::test::PrivateAvahi;

using namespace std::chrono_literals;
using qv::test::runUntil;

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
