#include <gtest/gtest.h>

#include <csignal>

#include <QRegularExpression>

#include "support/AppEnvironment.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::AppProcess;
using test::runUntil;

QProcessEnvironment nodeEnvironment(const test::TempDir& home, const QString& id, const QString& name,
                                    const QString& channels, std::uint16_t port) {
  QProcessEnvironment env = test::appEnvironment(home);
  env.insert("QUORVELLA_NODE_CODE", "246810");
  env.insert("QUORVELLA_NODE_ID", id);
  env.insert("QUORVELLA_NODE_NAME", name);
  env.insert("QUORVELLA_NODE_CHANNELS", channels);
  env.insert("QUORVELLA_NODE_PRIMARY", "127.0.0.1:" + QString::number(port));
  env.insert("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  return env;
}

TEST(NodeProcesses, TwoHeadlessNodesFailOverAndHandBack) {
  test::TempDir presenterHome, mainHome, backupHome;
  QProcessEnvironment env = test::appEnvironment(presenterHome);
  env.insert("QUORVELLA_NODE_LISTEN", "0");
  env.insert("QUORVELLA_NODE_CODE", "246810");
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_NO_MIC", "1");
  AppProcess presenter(env, {"--autolive"});
  const QRegularExpression ready("NODE SERVER READY port=([0-9]+)\n");
  QRegularExpressionMatch m;
  ASSERT_TRUE(runUntil([&] { return (m = ready.match(QString::fromUtf8(presenter.err))).hasMatch(); }, 120s))
      << presenter.err.toStdString();
  const auto port = static_cast<std::uint16_t>(m.captured(1).toUInt());

  auto main = std::make_unique<AppProcess>(nodeEnvironment(mainHome, "node-main", "Main", "0:Floor", port),
                                           QStringList{"--node"});
  ASSERT_TRUE(presenter.says("quorvella-ent: NODE HELLO Main channels=floor\n", 120)) << presenter.err.toStdString();
  ASSERT_TRUE(presenter.says("quorvella-ent: ASSIGN floor -> Main\n")) << presenter.err.toStdString();
  ASSERT_TRUE(main->says("quorvella-ent: NODE CONNECTED primary=")) << main->err.toStdString();
  AppProcess backup(nodeEnvironment(backupHome, "node-backup", "Backup", "0:Floor:en_US:backup", port), {"--node"});
  ASSERT_TRUE(presenter.says("quorvella-ent: NODE HELLO Backup channels=floor(backup)\n", 120))
      << presenter.err.toStdString();
  ASSERT_TRUE(backup.says("roles=floor=standby")) << backup.err.toStdString();

  // The main node's captions reach the presenter, translated on the node.
  ASSERT_TRUE(main->says("quorvella-ent: NODE FINAL [Floor] ", 180)) << main->err.toStdString();
  ASSERT_TRUE(presenter.says("quorvella-ent: FINAL [Floor] ", 60)) << presenter.err.toStdString();

  ::kill(static_cast<pid_t>(main->process.processId()), SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(presenter.says("quorvella-ent: NODE DISCONNECTED Main\n")) << presenter.err.toStdString();
  ASSERT_TRUE(presenter.says("quorvella-ent: FAILOVER floor Main -> Backup\n")) << presenter.err.toStdString();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  // Five seconds of silence after the last message, which came at most a heartbeat before the kill.
  EXPECT_GE(seconds, 4.5);
  std::printf("failover %.2f s after the kill\n", seconds);
  EXPECT_TRUE(presenter.says("quorvella-ent: PROBLEM Main dropped. floor is now captioned by Backup.\n"));
  ASSERT_TRUE(backup.says("quorvella-ent: NODE ROLES floor=active\n")) << backup.err.toStdString();
  main->process.waitForFinished(5000);

  main = std::make_unique<AppProcess>(nodeEnvironment(mainHome, "node-main", "Main", "0:Floor", port),
                                      QStringList{"--node"});
  ASSERT_TRUE(presenter.says("quorvella-ent: HANDOVER floor Backup -> Main\n", 120)) << presenter.err.toStdString();
  ASSERT_TRUE(backup.says("quorvella-ent: NODE ROLES floor=standby\n")) << backup.err.toStdString();
}

}  // namespace
}  // namespace qv
