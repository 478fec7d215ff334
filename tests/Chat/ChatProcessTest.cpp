// The real program: an unattended talk ends by its test hook and says where its chats went.

#include <QProcess>
#include <csignal>

#include "HostedChatService.h"
#include "Shared/Foundation/Clock.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

struct Program {
  Program(const TempDir& home, const std::map<QString, QString>& extra) {
    QProcessEnvironment env = appEnvironment(home);
    env.insert("QUORVELLA_LINK", "local");
    env.insert("QUORVELLA_NO_MIC", "1");
    env.insert("QUORVELLA_E2E_CHAT_END", "1");
    for (const auto& [name, value] : extra) env.insert(name, value);
    process.setProcessEnvironment(env);
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
    process.start(QStringLiteral(QV_QUORVELLA_BIN), {"--autolive"});
  }
  ~Program() {
    if (process.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
      if (!process.waitForFinished(5000)) process.kill();
      process.waitForFinished(5000);
    }
  }
  bool said(const QByteArray& line) {
    return runUntil([&] { return err.contains(line); }, std::chrono::seconds(60));
  }
  QProcess process;
  QByteArray err;
};

TEST(ChatProcess, AnUnattendedTalkKeepsItsChatsOnThisDevice) {
  TempDir home;
  Program program(home, {});
  EXPECT_TRUE(program.said("quorvella: e2e: talk ended, chats kept on this device (ok)\n")) << program.err.toStdString();
}

TEST(ChatProcess, AnUnattendedTalkHandsItsChatsOff) {
  TempDir home;
  HostedChatService service;
  service.endsAtMs = secondsSince1970(systemNow()) * 1000 + 3'600'000;
  Program program(home, {{"QUORVELLA_CHAT_HOSTED", QString::fromStdString(service.base())},
                         {"QUORVELLA_ACCOUNT_KEY", "account-key-from-the-environment"}});
  const QByteArray line = "quorvella: e2e: talk ended, chats handed off to " + QByteArray::fromStdString(service.linkURL()) +
                          " (ok)\n";
  EXPECT_TRUE(program.said(line)) << program.err.toStdString();
  ASSERT_EQ(service.http.requests().size(), 1u);
  EXPECT_EQ(service.http.requests()[0].headers.at("authorization"), "Bearer account-key-from-the-environment");
  // Neither the key nor the secret reaches the log.
  EXPECT_FALSE(program.err.contains("account-key-from-the-environment"));
  EXPECT_FALSE(program.err.contains(service.handoffBody["secret"].toString().toUtf8()));
}

}  // namespace
