// The real program: an unattended go-live without a display, the join link line, and the end of
// the process on SIGINT and SIGTERM with status 0 and no tunnel client left behind.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>

#include "AppModelFixture.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "support/AppEnvironment.h"
#include "support/Files.h"

using namespace qv;
using namespace qv::test;

TEST(QuorvellaProcess, AutoliveGoesLiveHeadlessAndEndsCleanlyOnEachSignal) {
  const QRegularExpression joinLine(R"(quorvella: goLive: room created, join http://[0-9.]+:[0-9]+/m/[a-z]+-[a-z]+-[0-9]+\n)");
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    TempDir home;
    AppProcess program = autolive(home, {{"QUORVELLA_LINK", "local"}});
    ASSERT_TRUE(runUntil([&] { return joinLine.match(QString::fromUtf8(program.err)).hasMatch(); },
                         std::chrono::seconds(60)))
        << program.err.toStdString();
    ::kill(static_cast<pid_t>(program.process.processId()), signo);
    ASSERT_TRUE(program.ended());
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0) << program.err.toStdString();
  }
}

TEST(QuorvellaProcess, SignalStopsTheTunnelClientBeforeTheProcessEnds) {
  TempDir home;
  QDir(home.path()).mkpath("bin");
  const QString client = home.file("bin/cloudflared");
  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_TEST_SOURCE_DIR) + "/Link/fake-cloudflared.sh", client));
  QFile::setPermissions(client, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
  const QString logFile = home.file("client.log");
  AppProcess program = autolive(home, {{"QUORVELLA_LINK", "public"},
                                        {"PATH", home.file("bin") + ":" + qEnvironmentVariable("PATH")},
                                        {"FAKE_CLIENT_LOG", logFile},
                                        {"FAKE_CLIENT_MODE", "address"},
                                        {"FAKE_CLIENT_TERM_DELAY", "0.5"}});
  ASSERT_TRUE(runUntil([&] { return readText(logFile).contains("args:tunnel"); }, std::chrono::seconds(60)))
      << program.err.toStdString();
  // The client starts before the model writes that line: wait for it rather than read it at once.
  EXPECT_TRUE(runUntil([&] { return program.err.contains("goLive: room created, public link opening"); },
                       std::chrono::seconds(30)))
      << program.err.toStdString();
  ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
  ASSERT_TRUE(program.ended());
  EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.process.exitCode(), 0);
  // Ended before the process did, not killed with it.
  EXPECT_TRUE(readText(logFile).contains("term")) << readText(logFile).toStdString();
}

class AppModelKeyring : public AppModelTest {};

// Inside a private session whose Secret Service answers reads after 2 s (run-with-slow-keyring):
// going live waits for the presenter token an earlier talk stored, with the window's loop
// turning meanwhile, and sends it back with the room request.
TEST_F(AppModelKeyring, GoLiveReadsTheStoredTokenWithoutHoldingTheWindow) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_SLOW_KEYRING")) GTEST_SKIP() << "needs the slow keyring session";
  realKeychain = true;
  const std::string stored = "token-kept-from-an-earlier-talk";
  ASSERT_EQ(SystemKeyring(std::string(Keychain::service)).write(ConfigStore::tokenAccount("slow-room"), stored, true).status,
            SystemKeyring::Status::ok);
  const std::uint16_t port = startOwnRelay();
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  model->updateConfig([&](Config& c) {
    c.linkMode = LinkMode::customRelay;
    c.relayURL = "http://127.0.0.1:" + std::to_string(port);
    c.slug = "slow-room";
  });
  int turns = 0;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start();
  bool done = false;
  auto run = [&]() -> QCoro::Task<> {
    co_await model->goLive();
    done = true;
  };
  auto task = run();
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_GE(turns, 10) << "the loop kept turning while the keyring took 2 s";
  ASSERT_TRUE(model->isLive()) << model->lastError().value_or("");
  EXPECT_EQ(model->config().tokens.at("slow-room"), stored);
  runTask(model->endSession(false));
}

// Inside a private session whose Secret Service answers reads after 5 s: the keyring's wait is
// said while its go-live runs, and no longer once that go-live was ended.
TEST_F(AppModelKeyring, TheKeyringsWaitIsNotSaidOnceItsGoLiveEnded) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_SLOW_KEYRING")) GTEST_SKIP() << "needs the slow keyring session";
  if (qEnvironmentVariableIntValue("SLOW_SECRETS_READ_DELAY_MS") < 4000) GTEST_SKIP() << "needs reads slower than 3 s";
  realKeychain = true;
  const std::string waiting = "The keyring is not answering: going live as soon as it does.";
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  localTalk(*model, "slow-end");
  auto live = model->goLive();
  ASSERT_TRUE(runUntil([&] { return model->lastError() == waiting; }, std::chrono::seconds(10)));
  runTask(model->endSession(false));
  EXPECT_NE(model->lastError(), waiting);
  runTask(std::move(live));
  runFor(std::chrono::seconds(1));
  EXPECT_NE(model->lastError(), waiting);
  EXPECT_FALSE(model->isLive());
  EXPECT_FALSE(model->hostedRelayRunning());
}

// Inside a private keyring session (run-with-keyring): the presenter token is kept in the
// keychain between runs, and the stored settings hold "tokens":{}.
TEST_F(AppModelKeyring, PresenterTokenKeptInTheKeychainAndSentBackNextRun) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a private keyring session";
  realKeychain = true;
  const std::uint16_t port = startOwnRelay();
  const Environment persistent = {{"QUORVELLA_NO_MIC", "1"}};
  std::string token;
  {
    auto model = makeModel(persistent);
    ASSERT_TRUE(model->persistConfig());
    model->updateConfig([&](Config& c) {
      c.linkMode = LinkMode::customRelay;
      c.relayURL = "http://127.0.0.1:" + std::to_string(port);
      c.slug = "kept-room";
    });
    goLive(*model);
    token = model->config().tokens.at("kept-room");
    EXPECT_EQ(Keychain::get(ConfigStore::tokenAccount("kept-room")), token);
    runTask(model->endSession(false));
  }
  defaults.reload();
  const std::string text = defaults.string(ConfigStore::storageKey).value_or("");
  EXPECT_EQ(json::parse(text).at("tokens"), json::Json::object());
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(readText(defaults.filePath()).toStdString().find(token), std::string::npos);

  // The next run holds no token in its record; the keychain's goes back with the room request.
  auto next = makeModel(persistent);
  EXPECT_TRUE(next->config().tokens.empty());
  goLive(*next);
  EXPECT_FALSE(next->lastError());
  EXPECT_EQ(next->config().tokens.at("kept-room"), token);
}
