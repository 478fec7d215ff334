// The real program live (--autolive, no display) with scripted phones on both companion links and
// strangers guessing codes or holding relay sockets open: guesses stay few, phones already paired
// stay paired, and the presenter's phones still get through the relay.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CompanionHostEnvironment.h"
#include "Shared/Companion/CompanionChannel.h"
#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionRelay.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

using namespace companion;
using namespace std::chrono_literals;

std::string helloLine(const std::string& id, const std::string& name) {
  return CompanionCodec::encode(PhoneMessage{PhoneMessage::Hello{id, name, "Bars phone", {CompanionRole::remote}, 1}});
}

std::string nextSlideLine() {
  return CompanionCodec::encode(PhoneMessage{PhoneMessage::Command{RemoteCommand::simple(RemoteCommand::Kind::nextSlide)}});
}

// The scripted phone as a child, its script fed line by line while it runs.
class PhoneProcess {
 public:
  explicit PhoneProcess(const QStringList& args) {
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
    process.start(COMPANION_PHONE, args + QStringList{"--script", "-"});
  }
  ~PhoneProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  void say(const std::string& line) { process.write(QByteArray::fromStdString(line + "\n")); }
  void end() { process.closeWriteChannel(); }
  bool prints(const QByteArray& text, std::chrono::seconds within = 60s) {
    return runUntil([&] { return out.contains(text) || process.state() == QProcess::NotRunning; }, within) &&
           out.contains(text);
  }
  // Waits for the end of the run; its exit code, or -1 when it did not end in time.
  int finished(std::chrono::seconds within = 90s) {
    if (!runUntil([&] { return process.state() == QProcess::NotRunning; }, within)) return -1;
    return process.exitCode();
  }
  std::string what() const { return (out + err).toStdString(); }

  QProcess process;
  QByteArray out, err;
};

// A stranger's socket on the relay's companion pipe, from its own loopback address: upgraded,
// then silent. It reads whatever the relay sends until the relay closes it.
class SilentPhone {
 public:
  SilentPhone(std::uint16_t port, const std::string& target, const char* from) : from(from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      return;
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return;
    opened.start();
    while (read(10s) && received.find("\r\n\r\n") == std::string::npos) {
    }
  }
  ~SilentPhone() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool upgraded() const { return received.rfind("HTTP/1.1 101 ", 0) == 0; }
  // Takes what has arrived; true once the relay refused the socket, closed it or let it go.
  bool ended() {
    for (pollfd p{fd_, POLLIN, 0}; !ended_ && upgraded() && ::poll(&p, 1, 0) > 0;) ended_ = !read(0ms);
    return ended_ || !upgraded() || received.find('\x88') != std::string::npos;
  }
  // Reads until the relay's close frame carries the reason (or the time passes).
  bool closedWith(const std::string& reason, std::chrono::seconds within) {
    QElapsedTimer waited;
    waited.start();
    const auto closed = [&] { return received.find('\x88') != std::string::npos && received.find(reason) != std::string::npos; };
    while (!closed() && waited.elapsed() < std::chrono::milliseconds(within).count() && read(1s)) {
    }
    closedAfterMs = opened.elapsed();
    return closed();
  }

  const char* from;
  std::string received;
  QElapsedTimer opened;
  qint64 closedAfterMs = 0;

 private:
  // False at the end of the connection; true after a read or a quiet wait.
  bool read(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0) return false;
    if (::poll(&p, 1, int(wait.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, std::size_t(n));
    return true;
  }
  int fd_ = -1;
  bool ended_ = false;
};

class CompanionLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QProcessEnvironment env = companionHostEnvironment(home);
    env.insert("QUORVELLA_LINK", "local");
    env.insert("QUORVELLA_COMPANION_PANEL", "0");
    app = std::make_unique<AppProcess>(env, QStringList{"--autolive"}, home.path());
    ASSERT_TRUE(app->says("companion: listening on port", 180)) << app->err.toStdString();
    const QString err = QString::fromUtf8(app->err);
    const auto local = QRegularExpression("companion: listening on port (\\d+)").match(err);
    const auto relay = QRegularExpression("companion: relay fallback: listening on http://127\\.0\\.0\\.1:(\\d+) room (\\S+)").match(err);
    ASSERT_TRUE(local.hasMatch() && relay.hasMatch()) << err.toStdString();
    localPort = local.captured(1);
    relayPort = static_cast<std::uint16_t>(relay.captured(1).toUInt());
    join = "http://127.0.0.1:" + relay.captured(1) + "/m/" + relay.captured(2);
  }

  // Phones kept paired wait long; a guess gives up soon (a try made while new pairings wait gets
  // no answer through the relay).
  QStringList viaRelay(const char* code, const char* timeout = "120") const {
    return {"--via", "relay", "--join", join, "--code", code, "--timeout", timeout};
  }
  QStringList viaLocal(const char* code, const char* timeout = "120") const {
    return {"--host", "127.0.0.1", "--port", localPort, "--code", code, "--timeout", timeout};
  }
  // A phone that pairs and says hello, kept open.
  std::unique_ptr<PhoneProcess> paired(const QStringList& args, const std::string& id, const std::string& name) {
    auto phone = std::make_unique<PhoneProcess>(args);
    phone->say(helloLine(id, name));
    EXPECT_TRUE(phone->prints("text {\"welcome\"")) << phone->what();
    return phone;
  }
  // A phone with a wrong code: it learns the code does not match, trying again while new
  // pairings wait after a new code.
  void guess(const QStringList& args) {
    std::string seen;
    for (int i = 0; i < 20; ++i) {
      PhoneProcess phone(args);
      phone.end();
      EXPECT_NE(phone.finished(), -1) << phone.what();
      if (phone.out.contains(QByteArray("state failed: ") + QByteArray(texts::codeMismatch.data()))) return;
      seen += phone.what();
    }
    ADD_FAILURE() << "no answer to the guess: " << seen;
  }
  // A phone paired before still carries commands and was never let go.
  void stillPaired(PhoneProcess& phone, const std::string& name) {
    EXPECT_FALSE(app->err.contains(QByteArray::fromStdString("companion: " + name + " disconnected")))
        << app->err.toStdString();
    phone.say(nextSlideLine());
    phone.say(R"({"expect": "ack"})");
    phone.end();
    EXPECT_EQ(phone.finished(), 0) << phone.what();
    EXPECT_FALSE(phone.out.contains("text {\"bye\"")) << phone.what();
    EXPECT_TRUE(app->err.contains(QByteArray::fromStdString("companion: command from " + name + ": Next slide")))
        << app->err.toStdString();
  }
  int count(const QByteArray& line) const { return int(app->err.count(line)); }

  TempDir home;
  std::unique_ptr<AppProcess> app;
  QString localPort;
  std::uint16_t relayPort = 0;
  QString join;
};

TEST_F(CompanionLiveTest, StrangersCanNeitherGuessTheCodeNorHoldTheRelay) {
  auto ana = paired(viaRelay("123456"), "A", "Ana");
  auto bo = paired(viaLocal("123456"), "B", "Bo");

  // Strangers with the join link, from two addresses, hold every relay place for phones still
  // pairing and take each place back as soon as they lose it; the presenter's phone from a third
  // address still pairs.
  const auto target = CompanionRelayTarget::fromJoinURL(join.toStdString());
  ASSERT_TRUE(target);
  const QString pipe = QString::fromStdString(*target->pipeURL(false));
  const std::string path = pipe.mid(pipe.indexOf("/companion")).toStdString();
  std::vector<std::unique_ptr<SilentPhone>> strangers;
  for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}) {
    strangers.push_back(std::make_unique<SilentPhone>(relayPort, path, from));
    ASSERT_TRUE(strangers.back()->upgraded()) << strangers.back()->received;
  }
  int gaveWay = 0;
  PhoneProcess cy(viaRelay("123456"));
  cy.say(helloLine("C", "Cy"));
  ASSERT_TRUE(runUntil(
      [&] {
        for (auto& stranger : strangers) {
          if (!stranger->ended()) continue;
          gaveWay += stranger->received.find("too many phones pairing") != std::string::npos ? 1 : 0;
          stranger = std::make_unique<SilentPhone>(relayPort, path, stranger->from);
        }
        return cy.out.contains("text {\"welcome\"") || cy.process.state() == QProcess::NotRunning;
      },
      90s));
  EXPECT_TRUE(cy.out.contains("text {\"welcome\"")) << cy.what();
  EXPECT_GE(gaveWay, 1);
  // Once they stop, those still holding a place are let go 10 s after they opened, never sooner.
  for (auto& stranger : strangers) {
    if (!stranger->upgraded() || stranger->ended()) continue;
    EXPECT_TRUE(stranger->closedWith("pairing timed out", 60s)) << stranger->received;
    EXPECT_GE(stranger->closedAfterMs, 9'500);
  }

  // Five wrong codes through the relay draw a new code; the old one then pairs over neither link.
  for (int i = 0; i < 5; ++i) guess(viaRelay("000000", "3"));
  EXPECT_EQ(count("companion: relay fallback: pairing failed on channel"), 5);
  ASSERT_TRUE(app->says("companion: too many failed pairings: a new code was drawn", 30)) << app->err.toStdString();
  guess(viaRelay("123456", "3"));
  guess(viaLocal("123456", "10"));

  // One address gets ten wrong codes on the local link; it stays refused across the new codes
  // its guesses drew.
  for (int i = 1; i < 10; ++i) guess(viaLocal("000000", "10"));
  // The phone may end before the application's line about its guess has been read.
  ASSERT_TRUE(app->says("companion: link 127.0.0.1: pairing failed (10 from this address)", 30))
      << app->err.toStdString();
  ASSERT_TRUE(app->says("; new pairings wait 4 s", 30)) << app->err.toStdString();
  EXPECT_EQ(count("companion: too many failed pairings: a new code was drawn"), 3);
  // Each round in a row makes new pairings wait longer.
  for (const char* wait : {"; new pairings wait 1 s", "; new pairings wait 2 s", "; new pairings wait 4 s"})
    EXPECT_EQ(count(QByteArray("a new code was drawn") + wait), 1) << app->err.toStdString();
  EXPECT_EQ(count("companion: link 127.0.0.1: pairing failed (10 from this address)"), 1);
  {
    PhoneProcess refused(viaLocal("000000"));
    refused.end();
    EXPECT_NE(refused.finished(), -1) << refused.what();
    EXPECT_FALSE(refused.out.contains("state ready")) << refused.what();
  }
  EXPECT_TRUE(app->says("companion: link 127.0.0.1: refused after too many failed pairings", 30)) << app->err.toStdString();
  EXPECT_EQ(count("companion: link 127.0.0.1: pairing failed"), 10);

  // Every phone paired before is still paired, over both links.
  stillPaired(*ana, "Ana");
  stillPaired(*bo, "Bo");
  stillPaired(cy, "Cy");
}

}  // namespace
}  // namespace qv::test
