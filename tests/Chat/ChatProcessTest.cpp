// The real program: an unattended talk ends by its test hook and says where its chats went.

#include <QProcess>

#include "HostedChatService.h"
#include "Shared/Foundation/Clock.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

// An unattended talk in a local room that the test hook ends, `extra` added to its environment.
AppProcess chatTalk(const TempDir& home, std::map<QString, QString> extra = {}) {
  extra.insert({{"QUORVELLA_LINK", "local"}, {"QUORVELLA_E2E_CHAT_END", "1"}});
  return autolive(home, extra);
}

TEST(ChatProcess, AnUnattendedTalkKeepsItsChatsOnThisDevice) {
  TempDir home;
  AppProcess program = chatTalk(home);
  EXPECT_TRUE(program.says("quorvella: e2e: talk ended, chats kept on this device (ok)\n")) << program.err.toStdString();
}

TEST(ChatProcess, AnUnattendedTalkHandsItsChatsOff) {
  TempDir home;
  HostedChatService service;
  service.endsAtMs = secondsSince1970(systemNow()) * 1000 + 3'600'000;
  AppProcess program = chatTalk(home, {{"QUORVELLA_CHAT_HOSTED", QString::fromStdString(service.base())},
                                       {"QUORVELLA_ACCOUNT_KEY", "account-key-from-the-environment"}});
  const QByteArray line = "quorvella: e2e: talk ended, chats handed off to " + QByteArray::fromStdString(service.linkURL()) +
                          " (ok)\n";
  EXPECT_TRUE(program.says(line)) << program.err.toStdString();
  ASSERT_EQ(service.http.requests().size(), 1u);
  EXPECT_EQ(service.http.requests()[0].headers.at("authorization"), "Bearer account-key-from-the-environment");
  // Neither the key nor the secret reaches the log.
  EXPECT_FALSE(program.err.contains("account-key-from-the-environment"));
  EXPECT_FALSE(program.err.contains(service.handoffBody["secret"].toString().toUtf8()));
}

}  // namespace
