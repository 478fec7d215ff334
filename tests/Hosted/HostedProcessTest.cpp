// The real program against the test portal program (its own CA, made by openssl when it starts):
// going live sends the room's join address to the linked event and the statistics are polled;
// without the portal's CA nothing is sent and the failure is said.

#include <gtest/gtest.h>

#include <QProcess>

#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv::test;

namespace {

// The test portal as a child process: its address and CA file, and its request log.
struct PortalProcess {
  explicit PortalProcess(const QString& folder) {
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { log += process.readAllStandardError(); });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
    process.start(QStringLiteral(QV_TEST_PORTAL), {folder});
    // Making a CA and a certificate takes a few seconds on a loaded machine.
    runUntil([&] { return out.contains('\n') || process.state() == QProcess::NotRunning; }, std::chrono::seconds(120));
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() == 4 && words[0] == "portal" && words[2] == "ca") {
      base = QString::fromUtf8(words[1]);
      ca = QString::fromUtf8(words[3]);
    }
  }
  ~PortalProcess() {
    process.terminate();
    if (!process.waitForFinished(10000)) process.kill();
  }
  bool logged(const QByteArray& line, int seconds = 60) {
    return runUntil([&] { return log.contains(line); }, std::chrono::seconds(seconds));
  }
  QProcess process;
  QByteArray out, log;
  QString base, ca;
};

QProcessEnvironment live(const TempDir& home, const PortalProcess& portal, bool trustPortal) {
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_NO_MIC", "1");
  env.insert("QUORVELLA_PORTAL_URL", portal.base);
  env.insert("QUORVELLA_PORTAL_EVENT", "spring");
  env.insert("QUORVELLA_PORTAL_POLL_MS", "300");
  env.insert("QUORVELLA_ACCOUNT_KEY", "account-key-kept-secret");
  if (trustPortal) env.insert("QUORVELLA_PORTAL_CA_FILE", portal.ca);
  return env;
}

TEST(HostedProcess, GoingLiveLinksTheEventOnTheTestPortal) {
  TempDir home;
  PortalProcess portal(home.file("portal"));
  ASSERT_FALSE(portal.base.isEmpty()) << portal.out.toStdString() << portal.log.toStdString();

  AppProcess program(live(home, portal, true), {"--autolive"});
  ASSERT_TRUE(program.says("quorvella: hosted: linked spring \u2192 http")) << program.err.toStdString();
  EXPECT_TRUE(portal.logged("POST /api/events/spring/link 200\n")) << portal.log.toStdString();
  // Polled while live; the line is traced once.
  EXPECT_TRUE(program.says("hosted: live stats 2/5 checked in (en 0/2, es 1/1, th 1/2)")) << program.err.toStdString();
  EXPECT_TRUE(portal.logged("GET /api/events/spring/stats 200\nGET /api/events/spring/stats 200\n"));
  EXPECT_FALSE(program.err.contains("account-key-kept-secret"));
}

TEST(HostedProcess, AnUntrustedPortalGetsNothing) {
  TempDir home;
  PortalProcess portal(home.file("portal"));
  ASSERT_FALSE(portal.base.isEmpty()) << portal.out.toStdString() << portal.log.toStdString();

  AppProcess program(live(home, portal, false), {"--autolive"});
  ASSERT_TRUE(program.says("quorvella: hosted: Couldn't link the room: ")) << program.err.toStdString();
  // The handshake failed: no request was read.
  EXPECT_FALSE(portal.log.contains("/api/"));
}

}  // namespace
