// A program started for the presenter (the file manager through `xdg-open`, here a script of the
// test's own first on the search path) while the relay listens and holds clients: it gets its
// three standard streams and nothing else, and it is the application's neither to kill nor to wait
// for at quit.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "Platform/FolderReveal.h"
#include "RelayServerFixture.h"
#include "RelayTestPeers.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace qv::relay;
using namespace qv::relay::test;
using namespace std::chrono_literals;

namespace {

std::set<int> descriptorsOf(pid_t pid) {
  std::set<int> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    fds.insert(std::stoi(entry.path().filename().string()));
  return fds;
}

// This process's sockets bound to the port: the relay's listener and the clients it accepted.
std::set<int> socketsOnPort(std::uint16_t port) {
  std::set<int> found;
  for (int fd : descriptorsOf(::getpid())) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
    const std::uint16_t bound = address.ss_family == AF_INET6
                                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                    : address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                                                   : 0;
    if (bound == port) found.insert(fd);
  }
  return found;
}

std::string readText(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string();
}

}  // namespace

TEST_F(RelayServerFixture, AProgramStartedForThePresenterGetsOnlyItsStandardStreamsAndIsNeverWaitedFor) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered("org.freedesktop.FileManager1"))
    GTEST_SKIP() << "a real file manager answers on this session bus";
  ERTuning tuning;
  tuning.ioThreads = 2;
  startRelayWith({}, tuning);
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 2; ++i) {
    clients.push_back(std::make_unique<WsClient>(port));
    ASSERT_EQ(clients.back()->readFrame()->payload, "welcome");
  }
  ASSERT_TRUE(waitFor([&] { return recorder->count("open ") == 2; }));
  // The listener and both clients it accepted, each close-on-exec.
  const std::set<int> relaySockets = socketsOnPort(port);
  ASSERT_GE(relaySockets.size(), 3u);
  for (int fd : relaySockets) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  // Open without close-on-exec, as a library's descriptor may be.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);

  // Each way the application hands the presenter's desktop a program of its own: a reveal's
  // fallback and an address opened in the desktop's application for it.
  struct Way {
    const char* name;
    std::function<bool(const std::string& exports)> start;
  };
  const std::vector<Way> ways = {
      {"show in folder",
       [](const std::string& exports) {
         return qv::test::runTask(qv::revealInFileManager(exports, qv::RevealMode::open, 300ms));
       }},
      {"open with the desktop", [](const std::string& exports) { return qv::openWithDesktop(exports + "/recap.html"); }},
      // This process's own standard input closed (as a launcher may leave it): the program still
      // gets its three streams.
      {"open with the desktop, our standard input closed",
       [](const std::string& exports) {
         const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
         ::close(0);
         const bool started = qv::openWithDesktop(exports + "/recap.html");
         ::dup2(in, 0);
         ::close(in);
         return started;
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    qv::test::TempDir dir;
    const std::string bin = dir.pathStd() + "/bin";
    const std::string pidFile = dir.pathStd() + "/pid";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(dir.pathStd() + "/Exports");
    // A file manager that goes on running, as one started in xdg-open's place does.
    const auto script = dir.write("bin/xdg-open", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec /bin/sleep 60\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    bool shown = false;
    {
      const qv::test::ScopedEnv onlyHere("PATH", QByteArray::fromStdString(bin));
      shown = way.start(dir.pathStd() + "/Exports");
    }
    EXPECT_TRUE(shown);
    pid_t child = 0;
    ASSERT_TRUE(qv::test::runUntil([&] {
      child = static_cast<pid_t>(std::atoi(readText(pidFile).c_str()));
      return child > 1 && readText("/proc/" + std::to_string(child) + "/comm") == "sleep";
    }));
    // Just past its exec the program may still hold a file of its own start-up (the C library
    // reads the locale's files); a descriptor it was handed stays for as long as it runs.
    const std::set<int> standardOnly{0, 1, 2};
    qv::test::runUntil([&] { return descriptorsOf(child) == standardOnly; });
    EXPECT_EQ(descriptorsOf(child), standardOnly);
    EXPECT_EQ(::getsid(child), child) << "a session of its own";
    // Nothing the application's quit would kill and wait for on the main thread.
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QProcess*>().isEmpty());

    // Once it ends (here killed), it is reaped while the application runs: no zombie is left.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    EXPECT_TRUE(qv::test::runUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(child)); }));
  }
  ::close(leaky);
}
