#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/Bonjour/Bonjour.h"
#include "Shared/Companion/CompanionTransport.h"
#include "support/EventLoop.h"
#include "support/PrivateAvahi.h"
#include "support/TempDir.h"
#include "ChannelProbe.h"
#include "support/ScopedEnv.h"

namespace qv::companion {
namespace {

using qv::test::PrivateAvahi;

using namespace std::chrono_literals;
using qv::test::runUntil;

// One daemon for the cases that use one: the D-Bus library reads the system bus's address once a
// process. The last of them stops it.
PrivateAvahi& daemon(std::string& why) {
  static PrivateAvahi avahi;
  static const std::string started = avahi.start();
  why = started;
  return avahi;
}

TEST(CompanionBonjour, ListenerIsAdvertisedAndFoundByBothBrowsers) {
  std::string why;
  PrivateAvahi& avahi = daemon(why);
  if (!why.empty()) GTEST_SKIP() << "Avahi test skipped: " << why;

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
  // avahi-browse resolves the host name to whichever of its addresses answers first.
  EXPECT_TRUE(out.contains(QString(";127.0.0.1;%1;").arg(port)) || out.contains(QString(";::1;%1;").arg(port)))
      << out.toStdString();

  // The scripted phone finds it by name and pairs.
  QProcess phone;
  phone.setProcessEnvironment(avahi.environment());
  phone.start(COMPANION_PHONE, {"--browse", "Ada's computer", "--code", "123456", "--timeout", "20"});
  phone.closeWriteChannel();
  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, 60s));
  const QString said = QString::fromUtf8(phone.readAllStandardOutput());
  EXPECT_TRUE(said.contains(QString("found Ada's computer at 127.0.0.1:%1\nstate ready\n").arg(port))) << said.toStdString() << phone.readAllStandardError().toStdString();
}

// What `avahi-browse -rpt` resolves for the type, from the test's own daemon.
QString browsed(const PrivateAvahi& avahi, const QString& type) {
  QProcess browse;
  browse.setProcessEnvironment(avahi.environment());
  browse.start("avahi-browse", {"-rpt", type});
  if (!browse.waitForStarted(10'000) || !runUntil([&] { return browse.state() == QProcess::NotRunning; }, 30s)) return {};
  return QString::fromUtf8(browse.readAllStandardOutput());
}

std::size_t count(const std::vector<std::string>& logs, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Phones keep finding the presenter after a name collision, as with Avahi's own clients: a taken
// service name moves on to the next one, and a new host name (what the daemon takes after a
// host-name collision) has the service registered again under it.
TEST(CompanionBonjour, TheServiceIsPublishedAgainAfterACollision) {
  std::string why;
  PrivateAvahi& avahi = daemon(why);
  if (!why.empty()) GTEST_SKIP() << "Avahi test skipped: " << why;

  // Another program of this network holds the name already.
  QProcess other;
  other.setProcessEnvironment(avahi.environment());
  other.setChildProcessModifier([] { ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM); });
  other.start("avahi-publish", {"-s", "Bea's computer", "_quorvella._tcp", "4001"});
  ASSERT_TRUE(other.waitForStarted(10'000));
  ASSERT_TRUE(runUntil([&] { return browsed(avahi, "_quorvella._tcp").contains(";4001;"); }, 30s));

  bonjour::ServiceAdvertiser advertiser;
  std::vector<std::string> logs;
  advertiser.onLog = [&](const std::string& l) { logs.push_back(l); };
  ASSERT_TRUE(advertiser.publish("Bea's computer", "_quorvella._tcp", 4002)) << testing::PrintToString(logs);
  ASSERT_TRUE(runUntil([&] { return count(logs, "Bonjour: advertising") == 1; })) << testing::PrintToString(logs);
  EXPECT_EQ(advertiser.advertisedName(), "Bea's computer #2");
  EXPECT_TRUE(test::anyContains(logs, "the name \"Bea's computer\" is taken on this network; advertising as \"Bea's computer #2\""));
  QString out = browsed(avahi, "_quorvella._tcp");
  EXPECT_TRUE(out.contains("=;lo;IPv4;Bea\\039s\\032computer\\032\\0352;_quorvella._tcp;local;")) << out.toStdString();

  // The daemon's host name changes: the service is withdrawn and published again, now naming
  // the new host.
  QProcess rename;
  rename.setProcessEnvironment(avahi.environment());
  rename.start("avahi-set-host-name", {"quorvella-renamed"});
  ASSERT_TRUE(rename.waitForFinished(30'000));
  ASSERT_EQ(rename.exitCode(), 0) << rename.readAllStandardError().toStdString();
  ASSERT_TRUE(runUntil([&] { return count(logs, "Bonjour: advertising") == 2; }, 30s)) << testing::PrintToString(logs);
  EXPECT_TRUE(advertiser.isPublished());
  ASSERT_TRUE(runUntil([&] {
    out = browsed(avahi, "_quorvella._tcp");
    return out.contains(";quorvella-renamed.local;127.0.0.1;4002;");
  }, 30s)) << out.toStdString();
  other.terminate();
  other.waitForFinished(5000);
  avahi.stop();
}

TEST(CompanionBonjour, NoDaemonOrNoNameIsOneLineAndTheListenerStillListens) {
  const qv::test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/quorvella-test-bus"));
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
}

}  // namespace
}  // namespace qv::companion
