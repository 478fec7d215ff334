// The real program: an unattended go-live without a display, the join link line, and the end of
// the process on SIGINT and SIGTERM with status 0 and no tunnel client left behind.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <set>

#include "AppModelFixture.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "support/AppEnvironment.h"
#include "support/Files.h"
#include "support/LoopbackHttpServer.h"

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

// A branded link on the maker's link service (here on loopback), a poll open, the talk ended into
// its recap window, then a termination signal at once, during the end or just after it: the
// meetup goes from the service before the process ends, within the quit's bound.
TEST(QuorvellaProcess, ASignalDuringTheEndRemovesTheMeetup) {
  for (int delayMs : {0, 150, 600}) {
    SCOPED_TRACE(delayMs);
    std::set<std::string> held;
    std::vector<std::string> said;
    LoopbackHttpServer service([&](const LoopbackHttpServer::Request& r) -> LoopbackHttpServer::Response {
      const std::string meetup = r.target.substr(r.target.rfind('/') + 1);
      said.push_back(r.method + " " + r.target);
      if (r.method == "POST") {
        held.insert("brand-room");
        return {200, R"({"url":"https://brand-room.links.example/","token":"tunnel-token","expiresAt":1})"};
      }
      held.erase(meetup);
      return {200, "{}"};
    });
    TempDir home;
    QDir(home.path()).mkpath("bin");
    const QString client = home.file("bin/cloudflared");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_TEST_SOURCE_DIR) + "/Link/fake-cloudflared.sh", client));
    QFile::setPermissions(client, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    AppProcess program = autolive(
        home, {{"QUORVELLA_LINK", "public"},
               {"QUORVELLA_SLUG", "brand-room"},
               {"QUORVELLA_LINKS_API", QString::fromStdString(service.baseUrl())},
               {"QUORVELLA_NO_KEYCHAIN", "1"},
               {"QUORVELLA_ACCOUNT_KEY", "test-account-key"},
               {"PATH", home.file("bin") + ":" + qEnvironmentVariable("PATH")},
               {"FAKE_CLIENT_MODE", "address"},
               {"QUORVELLA_RECAP_ENGINE", "extractive"},
               {"QUORVELLA_E2E_POLL", R"({"kind":"single","question":"First?","options":["Yes","No"]})"},
               {"QUORVELLA_E2E_CHAT_END", "1"},
               {"QUORVELLA_E2E_END_AFTER", "3"}});
    ASSERT_TRUE(program.says("e2e: talk ended", 90)) << program.err.toStdString();
    ASSERT_TRUE(runUntil([&] { return held.count("brand-room") == 1; }, std::chrono::seconds(30)));
    // The end begins 3 s after the go-live; the signal comes with it or just after.
    ASSERT_TRUE(runUntil([&] { return program.err.contains("poll closed") || program.err.contains("recap: keeping"); },
                         std::chrono::seconds(60)))
        << program.err.toStdString();
    runFor(std::chrono::milliseconds(delayMs));
    QElapsedTimer quitting;
    quitting.start();
    ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.ended(60));
    // The quit's bound: the end's 8 s and the quit sequence's 3 s, with room for a busy machine.
    EXPECT_LT(quitting.elapsed(), 30000) << program.err.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0) << program.err.toStdString();
    EXPECT_TRUE(held.empty()) << program.err.toStdString();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "DELETE /links/brand-room");
  }
}

// A scripted run whose exports go to a folder it names, quit (a termination signal) while its
// end-of-talk export makes its first PDF: every file it had staged reaches the folder, its log
// says which file the folder lacks, and its scratch folder still goes with it. Three runs alike.
TEST(QuorvellaProcess, AQuitDuringAScriptedRunsExportKeepsEveryStagedFile) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir home;
    const QString tmp = home.file("tmp"), exports = home.file("exports"), seen = home.file("seen");
    // Stands in for Chromium as the export asks for its first PDF: notes what the run has staged
    // so far, then ends the run.
    const std::filesystem::path script = home.write("chromium",
                                                    "#!/bin/sh\n"
                                                    "md=$(find \"$QV_TMP\" -path '*ExportStaging/*/session.md' | head -n 1)\n"
                                                    "ls \"$(dirname \"$md\")\" > \"$QV_SEEN.part\"\n"
                                                    "mv \"$QV_SEEN.part\" \"$QV_SEEN\"\n"
                                                    "kill -TERM \"$PPID\"\n"
                                                    "exec sleep 30\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const QString chromium = QString::fromStdString(script.string());
    AppProcess run = autolive(home, {{"QUORVELLA_LINK", "local"},
                                     {"QUORVELLA_RECAP_ENGINE", "extractive"},
                                     {"QUORVELLA_E2E_END_AFTER", "1"},
                                     {"QUORVELLA_EXPORT_DIR", exports},
                                     {"QUORVELLA_CHROMIUM", chromium},
                                     {"QV_TMP", tmp},
                                     {"QV_SEEN", seen}});
    ASSERT_TRUE(run.process.waitForStarted(30000));
    const QString pid = QString::number(run.process.processId());
    ASSERT_TRUE(run.ended(180)) << run.err.toStdString();
    const QStringList staged = readText(seen).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(staged.size(), 6) << run.err.toStdString();
    const QStringList folders = QDir(exports).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1) << run.err.toStdString();
    QStringList reached = QDir(exports + "/" + folders.front()).entryList(QDir::Files);
    reached.sort();
    QStringList expected = staged;
    expected.sort();
    EXPECT_EQ(reached.join(", ").toStdString(), expected.join(", ").toStdString()) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("keeps what was written, without session.pdf")) << run.err.toStdString();
    // Its scratch folder goes at the quit, or is left to the next launch's sweep past the deadline.
    if (!run.err.contains("the next launch removes what is left")) {
      EXPECT_FALSE(QFileInfo::exists(tmp + "/quorvella-run-" + pid)) << run.err.toStdString();
    }
  }
}
