#include <gtest/gtest.h>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <QDir>
#include <QDnsLookup>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <fstream>
#include <sstream>
#include <thread>

#include "Link/QuickTunnel.h"
#include "Link/TunnelPidRecord.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/RunTask.h"
#include "support/EventLoop.h"
#include "support/HoldQueuedCall.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

using namespace std::chrono_literals;
using qv::QuickTunnel;
using qv::TunnelError;
using qv::TunnelPidRecord;
using State = QuickTunnel::State;

namespace {

qv::test::LoopbackHttpServer::Response answerQuickTunnelTest(int status, std::string body,
                                              std::map<std::string, std::string> headers = {}) {
  return {status, std::move(body), "application/json", std::move(headers)};
}

std::string readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

std::vector<std::string> commandLine(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::vector<std::string> argv;
  std::string item;
  for (char c : bytes.str()) {
    if (c == '\0') {
      argv.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  return argv;
}

QCoro::Task<bool> always(QString) { co_return true; }
QCoro::Task<bool> answers(QUrl) { co_return true; }

// Puts the stand-in client on PATH as the only "cloudflared" and records what it is asked.
class QuickTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = qgetenv("PATH");
    QString client = bin_.file(QuickTunnel::clientName);
    QString source = QStringLiteral(QV_LINK_TEST_DIR "/fake-cloudflared.sh");
    ASSERT_TRUE(QFile::copy(source, client)) << source.toStdString();
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qv::test::setProcessEnv("PATH", (bin_.path() + ":/usr/bin:/bin").toUtf8());
    qv::test::setProcessEnv("FAKE_CLIENT_LOG", logPath().toUtf8());
    mode("address");
    TunnelPidRecord::remove();
    tunnel_.setPassInterval(10ms);
    tunnel_.setProbes(&always, &answers);
    tunnel_.onState = [this](const State& s) { states_.push_back(s); };
  }

  void TearDown() override {
    tunnel_.stop();
    qv::test::setProcessEnv("PATH", savedPath_);
    qv::test::setProcessEnv("FAKE_CLIENT_MODE", std::nullopt);
    qv::test::setProcessEnv("FAKE_CLIENT_LOG", std::nullopt);
    TunnelPidRecord::remove();
  }

  void mode(const char* name) { qv::test::setProcessEnv("FAKE_CLIENT_MODE", name); }
  // The error of a start that must fail; a start that succeeds fails the test.
  std::optional<TunnelError> failedStart(std::chrono::milliseconds timeout) {
    try {
      qv::test::runTask(tunnel_.start(8787, timeout));
      ADD_FAILURE() << "start succeeded";
    } catch (const TunnelError& e) {
      return e;
    }
    return std::nullopt;
  }
  QString logPath() const { return work_.file("client.log"); }
  std::string clientLog() const { return readFile(logPath()); }
  bool clientTerminated() const { return clientLog().find("term\n") != std::string::npos; }
  QString clientPath() const { return bin_.file(QuickTunnel::clientName); }

  qv::test::TempDir bin_;
  qv::test::TempDir work_;
  QByteArray savedPath_;
  QuickTunnel tunnel_;
  std::vector<State> states_;
};

TEST_F(QuickTunnelTest, WithoutClientStartFailsAndStaysIdle) {
  qv::test::TempDir empty;
  qv::test::TempDir planted;
  QFile::copy(clientPath(), planted.file(QuickTunnel::clientName));
  QString savedCwd = QDir::currentPath();
  QDir::setCurrent(planted.path());
  // Neither an empty nor a relative PATH entry may reach a client planted in the working folder.
  for (const QString& path : {empty.path(), QString(":."), QString("::")}) {
    SCOPED_TRACE(path.toStdString());
    qv::test::setProcessEnv("PATH", path.toUtf8());
    EXPECT_FALSE(QuickTunnel::binary().has_value());
    EXPECT_EQ(QuickTunnel::clientMissing(), "The public-link client (cloudflared) is not installed on this computer.");
    if (const auto e = failedStart(1s)) {
      EXPECT_EQ(e->kind(), TunnelError::Kind::missingBinary);
      EXPECT_STREQ(e->what(), "The public-link client (cloudflared) is not installed on this computer.");
    }
  }
  QDir::setCurrent(savedCwd);
  qv::test::setProcessEnv("PATH", (bin_.path() + ":/usr/bin:/bin").toUtf8());
  EXPECT_EQ(QuickTunnel::clientMissing(), std::nullopt);
  EXPECT_EQ(tunnel_.state(), State::idle());
  EXPECT_TRUE(states_.empty());
  EXPECT_FALSE(clientLog().size());
}

TEST_F(QuickTunnelTest, QuickLinkFindsTheAddressAndStopTerminatesTheClient) {
  std::vector<QString> asked;
  tunnel_.setProbes(
      [&asked](QString host) -> QCoro::Task<bool> {
        asked.push_back(host);
        co_return true;
      },
      &answers);
  QUrl url = qv::test::runTask(tunnel_.start(8787, 5s));
  const QUrl expected("https://calm-river-42.trycloudflare.com");
  EXPECT_EQ(url, expected);
  EXPECT_EQ(tunnel_.state(), State::ready(expected));
  EXPECT_EQ(states_, (std::vector<State>{State::starting(), State::ready(expected)}));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "calm-river-42.trycloudflare.com");
  EXPECT_NE(clientLog().find("args:tunnel --no-autoupdate --protocol http2 --url http://127.0.0.1:8787\n"),
            std::string::npos);

  auto pid = TunnelPidRecord::read();
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(QuickTunnel::isTunnelCommandLine(commandLine(*pid)));

  tunnel_.stop();
  EXPECT_EQ(tunnel_.state(), State::idle());
  EXPECT_FALSE(TunnelPidRecord::read().has_value());
  EXPECT_TRUE(qv::test::runUntil([&] { return clientTerminated(); }));
  EXPECT_TRUE(qv::test::runUntil([&] { return ::kill(static_cast<pid_t>(*pid), 0) != 0; }));
}

TEST_F(QuickTunnelTest, NamedModeWaitsForTheKnownAddressOnly) {
  qv::test::LoopbackHttpServer relay([](const auto& request) {
    if (request.target == "/api/health") return answerQuickTunnelTest(200, R"({"ok":true})");
    return answerQuickTunnelTest(404, "{}");
  });
  tunnel_.setProbes(&always, &QuickTunnel::relayAnswers);
  QUrl known(QString::fromStdString(relay.baseUrl()));
  std::vector<std::string> args = {"tunnel", "--no-autoupdate", "--protocol", "http2", "run"};
  QUrl url = qv::test::runTask(tunnel_.launch(args, {{"TUNNEL_TOKEN", "grant-token"}}, known, 5s));
  // The client prints a quick address too; named mode never looks at it.
  EXPECT_EQ(url, known);
  EXPECT_EQ(tunnel_.state(), State::ready(known));
  EXPECT_NE(clientLog().find("args:tunnel --no-autoupdate --protocol http2 run\ntoken:grant-token\n"),
            std::string::npos);
  ASSERT_FALSE(relay.requests().empty());
  EXPECT_EQ(relay.requests().front().method, "GET");
  EXPECT_EQ(relay.requests().front().target, "/api/health");
  EXPECT_TRUE(QuickTunnel::isTunnelCommandLine(commandLine(*TunnelPidRecord::read())));
}

TEST_F(QuickTunnelTest, AnAddressThatNeverResolvesTimesOut) {
  int asked = 0;
  tunnel_.setProbes(
      [&asked](QString) -> QCoro::Task<bool> {
        ++asked;
        co_return false;
      },
      [](QUrl) -> QCoro::Task<bool> {
        ADD_FAILURE() << "the relay is asked only after DNS answered";
        co_return true;
      });
  for (auto timeout : {0ms, 200ms}) {
    SCOPED_TRACE(timeout.count());
    tunnel_.stop();
    states_.clear();
    asked = 0;
    if (const auto e = failedStart(timeout)) {
      EXPECT_EQ(e->kind(), TunnelError::Kind::failed);
      EXPECT_EQ(e->message(), "timed out waiting for the public link");
      EXPECT_STREQ(e->what(), "Couldn't open a public link: timed out waiting for the public link");
    }
    EXPECT_EQ(timeout == 0ms, asked == 0);
    EXPECT_EQ(states_, (std::vector<State>{State::starting(), State::idle(),
                                           State::failed("timed out waiting for the public link")}));
    EXPECT_FALSE(TunnelPidRecord::read().has_value());
  }
  EXPECT_TRUE(qv::test::runUntil([&] { return clientTerminated(); }));
}

TEST_F(QuickTunnelTest, AClientThatExitsEarlyFailsWithTheTailOfItsOutput) {
  mode("exit");
  if (const auto e = failedStart(10s)) {
    const std::string prefix = "cloudflared exited: ";
    ASSERT_EQ(e->message().rfind(prefix, 0), 0u) << e->message();
    std::string tail = e->message().substr(prefix.size());
    EXPECT_EQ(tail.size(), 300u);
    EXPECT_TRUE(tail.ends_with("ERR failed to connect: the end\n")) << tail;
    EXPECT_EQ(tunnel_.state(), State::failed(e->message()));
  }
}

TEST_F(QuickTunnelTest, ACharacterSplitBetweenReadsIsKeptWhole) {
  mode("split");
  if (const auto e = failedStart(10s)) {
    EXPECT_EQ(e->message(), "cloudflared exited: caf\xC3\xA9\n");
  }
}

TEST_F(QuickTunnelTest, AClientThatEndsAfterReadyTurnsTheStateFailed) {
  qv::test::runTask(tunnel_.start(8787, 5s));
  auto pid = TunnelPidRecord::read();
  ASSERT_TRUE(pid.has_value());
  ::kill(static_cast<pid_t>(*pid), SIGTERM);
  EXPECT_TRUE(qv::test::runUntil([&] { return tunnel_.state().kind == State::Kind::failed; }));
  EXPECT_EQ(tunnel_.state(), State::failed("The public link stopped (cloudflared exited)."));
  // The record stays until the next stop or the next start of the application.
  EXPECT_EQ(TunnelPidRecord::read(), pid);
  tunnel_.stop();
  EXPECT_FALSE(TunnelPidRecord::read().has_value());
}

TEST_F(QuickTunnelTest, AClientThatCannotBeExecutedReportsTheSystemsError) {
  QFile script(clientPath());
  ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
  script.write("#!/nonexistent/interpreter\n");
  script.close();
  try {
    qv::test::runTask(tunnel_.start(8787, 1s));
    ADD_FAILURE() << "start succeeded";
  } catch (const TunnelError&) {
    ADD_FAILURE() << "a refused start is the system's error";
  } catch (const qv::ProcessStartError& e) {
    EXPECT_EQ(tunnel_.state(), State::failed(e.what()));
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_FALSE(TunnelPidRecord::read().has_value());
}

TEST_F(QuickTunnelTest, AClientThatIgnoresTerminationIsKilledAfterTheGrace) {
  mode("stubborn");
  tunnel_.setStopGrace(100ms);
  qv::test::runTask(tunnel_.start(8787, 5s));
  auto pid = TunnelPidRecord::read();
  ASSERT_TRUE(pid.has_value());
  tunnel_.stop();
  EXPECT_TRUE(qv::test::runUntil([&] { return ::kill(static_cast<pid_t>(*pid), 0) != 0; }));
}

// A launch still waiting when the link is stopped (the session ended), or replaced by a newer
// launch (the next talk), ends quietly: it reports no failure, leaves the state to whoever holds
// it now, and never stops the newer launch's client.
TEST_F(QuickTunnelTest, ASupersededLaunchEndsQuietlyAndLeavesTheCurrentClientAlone) {
  bool resolvable = false;
  tunnel_.setProbes([&resolvable](QString) -> QCoro::Task<bool> { co_return resolvable; }, &answers);
  struct Outcome {
    bool done = false;
    std::optional<TunnelError> error;
  };
  auto watch = [](QCoro::Task<QUrl> launch, Outcome& out) -> QCoro::Task<> {
    try {
      co_await std::move(launch);
    } catch (const TunnelError& e) {
      out.error = e;
    }
    out.done = true;
  };
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "a newer launch" : "stopped");
    tunnel_.stop();
    resolvable = false;
    Outcome first;
    auto waiting = watch(tunnel_.start(8787, 10s), first);
    ASSERT_TRUE(qv::test::runUntil([&] { return TunnelPidRecord::read().has_value(); }));
    const auto firstPid = *TunnelPidRecord::read();
    states_.clear();
    if (replaced) {
      resolvable = true;
      const QUrl url = qv::test::runTask(tunnel_.start(8787, 10s));
      EXPECT_EQ(url, QUrl("https://calm-river-42.trycloudflare.com"));
    } else {
      tunnel_.stop();
    }
    ASSERT_TRUE(qv::test::runUntil([&] { return first.done; }));
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->kind(), TunnelError::Kind::superseded);
    // The first launch's client is gone; no "failed" state came after the stop.
    EXPECT_TRUE(qv::test::runUntil([&] { return ::kill(static_cast<pid_t>(firstPid), 0) != 0; }));
    for (const State& s : states_) EXPECT_NE(s.kind, State::Kind::failed);
    if (replaced) {
      EXPECT_EQ(tunnel_.state().kind, State::Kind::ready);
      const auto current = TunnelPidRecord::read();
      ASSERT_TRUE(current.has_value());
      EXPECT_NE(*current, firstPid);
      qv::test::runFor(100ms);
      EXPECT_EQ(::kill(static_cast<pid_t>(*current), 0), 0) << "the newer client was stopped";
      EXPECT_EQ(tunnel_.state().kind, State::Kind::ready);
    } else {
      EXPECT_EQ(tunnel_.state(), State::idle());
    }
  }
}

TEST_F(QuickTunnelTest, StopWhileIdleClearsTheRecordWithoutNotifying) {
  TunnelPidRecord::write(4242);
  tunnel_.stop();
  EXPECT_FALSE(TunnelPidRecord::read().has_value());
  EXPECT_TRUE(states_.empty());
}

TEST_F(QuickTunnelTest, ReapingSignalsOnlyThisApplicationsTunnelCommand) {
  // A client left by an earlier run: the same command, started outside this tunnel.
  QProcess orphan;
  orphan.setProgram(clientPath());
  orphan.setArguments({"tunnel", "--no-autoupdate", "--protocol", "http2", "--url", "http://127.0.0.1:8787"});
  orphan.start();
  ASSERT_TRUE(orphan.waitForStarted());
  ASSERT_TRUE(qv::test::runUntil([&] { return clientLog().find("token:") != std::string::npos; }));
  TunnelPidRecord::write(orphan.processId());
  QuickTunnel::reapOrphan();
  EXPECT_FALSE(TunnelPidRecord::read().has_value());
  EXPECT_TRUE(orphan.waitForFinished(5000));
  EXPECT_TRUE(clientTerminated());

  // The same id now used by another program is left alone.
  QProcess other;
  other.start("/bin/sleep", {"30"});
  ASSERT_TRUE(other.waitForStarted());
  TunnelPidRecord::write(other.processId());
  QuickTunnel::reapOrphan();
  EXPECT_FALSE(TunnelPidRecord::read().has_value());
  EXPECT_FALSE(other.waitForFinished(300));
  other.kill();
  other.waitForFinished();

  // Ids that name no process, or no valid one, only clear the record.
  for (qint64 pid : {qint64(999999999), qint64(-5), qint64(0)}) {
    TunnelPidRecord::write(pid);
    QuickTunnel::reapOrphan();
    EXPECT_EQ(TunnelPidRecord::read().has_value(), pid <= 0) << pid;
    TunnelPidRecord::remove();
  }
}

TEST(QuickTunnelCommandLine, RecognisesOnlyTheTunnelCommand) {
  struct Case {
    std::vector<std::string> argv;
    bool ours;
  };
  const std::vector<Case> cases = {
      {{"/opt/q/cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "--url", "http://127.0.0.1:8787"}, true},
      {{"/opt/q/cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "run"}, true},
      {{"/bin/sh", "/tmp/x/cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "run"}, true},
      {{"/opt/q/cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "--url", "http://10.0.0.2:80"}, false},
      {{"/opt/q/cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "--url", "http://127.0.0.1:99999"}, false},
      {{"/opt/q/cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "run", "extra"}, false},
      {{"/opt/q/cloudflared", "update"}, false},
      {{"/opt/q/notcloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "run"}, false},
      {{"cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "run"}, false},
      {{"/bin/sh", "-c", "/x/cloudflared", "tunnel", "--no-autoupdate", "--protocol", "http2", "run"}, false},
      {{"/usr/bin/sleep", "30"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.argv) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(QuickTunnel::isTunnelCommandLine(c.argv), c.ours);
  }
}

TEST(QuickTunnelHealth, OnlyAnOkTrueObjectWithStatus200Answers) {
  struct Case {
    int status;
    std::string body;
    bool answers;
  };
  const std::vector<Case> cases = {
      {200, R"({"ok":true,"rooms":3})", true},
      {200, R"({"ok":false})", false},
      {200, R"({"ok":"true"})", false},
      {200, R"({})", false},
      {200, R"([{"ok":true}])", false},
      {200, "ok", false},
      {500, R"({"ok":true})", false},
      {204, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    qv::test::LoopbackHttpServer relay([&c](const auto&) { return answerQuickTunnelTest(c.status, c.body); });
    QUrl base(QString::fromStdString(relay.baseUrl()) + "room");
    EXPECT_EQ(qv::test::runTask(QuickTunnel::relayAnswers(base)), c.answers);
    ASSERT_EQ(relay.requests().size(), 1u);
    EXPECT_EQ(relay.requests()[0].target, "/room/api/health");
  }
  quint16 closedPort = 0;
  {
    qv::test::LoopbackHttpServer gone;
    closedPort = gone.port();
  }
  EXPECT_FALSE(qv::test::runTask(
      QuickTunnel::relayAnswers(QUrl("http://127.0.0.1:" + QString::number(closedPort) + "/"))));
}

}  // namespace

// The record lives in the application's settings file beside the settings; neither write may
// drop the other.
TEST(TunnelPidRecordTest, RecordAndSettingsSurviveEachOthersWrites) {
  qv::UserDefaults& defaults = qv::UserDefaults::standard();
  defaults.set("probe.before", 1);
  TunnelPidRecord::write(4242);
  defaults.set("probe.after", 2);
  qv::UserDefaults fresh("Quorvella");
  EXPECT_EQ(fresh.value(TunnelPidRecord::key), nlohmann::json(4242));
  EXPECT_EQ(fresh.value("probe.before"), nlohmann::json(1));
  EXPECT_EQ(TunnelPidRecord::read(), std::optional<qint64>(4242));

  TunnelPidRecord::remove();
  qv::UserDefaults again("Quorvella");
  EXPECT_FALSE(again.contains(TunnelPidRecord::key));
  EXPECT_EQ(again.value("probe.after"), nlohmann::json(2));
  defaults.remove("probe.before");
  defaults.remove("probe.after");
}

namespace {

// The check's own frame goes as soon as it has ended, as in the caller that awaits it.
QCoro::Task<bool> checkOnce() { co_return co_await QuickTunnel::resolvesAt("example.invalid", "127.0.0.1", 500ms); }

// A name server on 127.0.0.1:53 that answers every question at once: no such name. Port 53 takes a
// network namespace of the test's own (ctest runs the case in one); elsewhere it cannot listen.
class NoSuchNameServer {
 public:
  NoSuchNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    listening_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        unsigned char packet[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = ::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 12) continue;
        packet[2] = static_cast<unsigned char>(0x80 | (packet[2] & 0x79));  // an answer, to that question
        packet[3] = 0x83;                                                    // no such name
        ::sendto(fd_, packet, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), size);
      }
    });
  }
  ~NoSuchNameServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// What the lookup's answer queues for the wait is held while the event loop turns on until the
// bound is due: the check ends once, and the call arrives at no wait that is over (QCoro's timed
// wait on the signal queued its call on the lookup, and it reached the freed wait: caught by the
// sanitizers). The lookup's own call from its thread goes through.
TEST(QuickTunnelChecks, AnAnswerInTheTurnOfTheBoundReachesNoWaitThatIsOver) {
  NoSuchNameServer server;
  if (!server.listening()) GTEST_SKIP() << "no name server can listen on 127.0.0.1:53 here";
  int calls = 0;
  qv::test::HoldQueuedCall hold([&](QObject* receiver) { return qobject_cast<QDnsLookup*>(receiver) && ++calls == 2; },
                                800ms);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    calls = 0;
    hold.rearm();
    EXPECT_FALSE(qv::test::runTask(checkOnce()));
    qv::test::runFor(200ms);
  }
  // A call queued on the lookup for the wait outlives the wait whenever the lookup does.
  EXPECT_EQ(hold.held(), 0) << "the wait queued a call on the lookup";
}
