// A child process gets only its standard streams, whatever the parent holds open, and leads a
// process group that ends with it and with this application.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "support/EventLoop.h"
#include "support/ThisProgram.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// The descriptors a child of the process sees, as "ls /proc/self/fd" lists them.
QStringList childDescriptors(bool onlyOwnStreams) {
  QProcess child;
  if (onlyOwnStreams) confineChild(child);
  child.start("/bin/ls", {"/proc/self/fd"});
  EXPECT_TRUE(child.waitForFinished(10000));
  return QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

bool gone(pid_t group) {
  return test::runUntil([&] { return !groupRunning(group); }, 20s);
}

// A shell whose two background programs would outlive it; it prints its group once they run.
// It exits by itself when its standard input closes.
constexpr const char* kFamily = "sleep 300 & sleep 300 & ps -o pgid= $$; read line";

pid_t startFamily(QProcess& shell) {
  confineChild(shell);
  shell.start("/bin/sh", {"-c", kFamily});
  EXPECT_TRUE(shell.waitForStarted(10000));
  EXPECT_TRUE(test::runUntil([&] { return shell.canReadLine(); }, 20s));
  return static_cast<pid_t>(shell.readLine().trimmed().toLong());
}

}  // namespace

TEST(ChildProcess, InheritsOnlyItsOwnStreams) {
  // A socket opened without close-on-exec, as a library might (Asio's listener does).
  const int leaky = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(leaky, 3);
  const QString fd = QString::number(leaky);
  EXPECT_TRUE(childDescriptors(false).contains(fd));
  const QStringList own = childDescriptors(true);
  EXPECT_FALSE(own.contains(fd)) << own.join(' ').toStdString();
  for (const char* stream : {"0", "1", "2"}) EXPECT_TRUE(own.contains(stream)) << stream;
  ::close(leaky);
}

// However the child ends, what it started ends with it, stopped programs too.
TEST(ChildProcess, ItsGroupEndsWithIt) {
  struct Row {
    const char* how;
    std::function<void(std::unique_ptr<QProcess>&, pid_t group)> end;
  };
  const std::vector<Row> rows = {
      {"killed from outside", [](auto&, pid_t group) { ::kill(group, SIGKILL); }},
      {"ended by its owner", [](auto& shell, pid_t) { endChild(*shell); }},
      {"its QProcess destroyed", [](auto& shell, pid_t) { shell.reset(); }},
      {"exits by itself", [](auto& shell, pid_t) { shell->closeWriteChannel(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    auto shell = std::make_unique<QProcess>();
    const pid_t group = startFamily(*shell);
    ASSERT_GT(group, 1);
    ASSERT_EQ(group, shell->processId());
    ASSERT_GE(groupMembers(group).size(), 3u);
    for (pid_t member : groupMembers(group))
      if (member != group) ::kill(member, SIGSTOP);
    row.end(shell, group);
    EXPECT_TRUE(gone(group)) << groupMembers(group).size() << " left";
    if (shell) {
      EXPECT_TRUE(test::runUntil([&] { return shell->state() == QProcess::NotRunning; }, 20s));
    }
  }
}

// Plays the application for the test below: starts a family and waits to be killed.
TEST(ChildProcess, DISABLED_HoldsAFamilyUntilKilled) {
  const QByteArray out = qgetenv("QV_FAMILY_FILE");
  ASSERT_FALSE(out.isEmpty());
  QProcess shell;
  const pid_t group = startFamily(shell);
  QFile file(QString::fromUtf8(out) + ".part");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::number(group) + " " + QByteArray::number(groupKeeper()));
  file.close();
  ASSERT_TRUE(file.rename(QString::fromUtf8(out)));
  test::runFor(120s);
}

// An application killed outright (or crashed) takes every child's group with it: the keeper
// it left ends them, and then itself.
TEST(ChildProcess, ItsGroupEndsWhenTheApplicationIsKilled) {
  QTemporaryDir dir;
  const QString path = dir.filePath("family");
  QProcess app;
  test::startThisProgram(app, "ChildProcess.DISABLED_HoldsAFamilyUntilKilled",
                         {{"QV_FAMILY_FILE", path}, {"GTEST_ALSO_RUN_DISABLED_TESTS", "1"}});
  ASSERT_TRUE(test::runUntil([&] { return QFile::exists(path); }, 60s));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> ids = file.readAll().split(' ');
  ASSERT_EQ(ids.size(), 2);
  const pid_t group = static_cast<pid_t>(ids[0].toLong());
  const pid_t keeper = static_cast<pid_t>(ids[1].toLong());
  ASSERT_GT(group, 1);
  ASSERT_GT(keeper, 1);
  ASSERT_GE(groupMembers(group).size(), 3u);
  ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
  EXPECT_TRUE(app.waitForFinished(20000));
  EXPECT_TRUE(gone(group)) << groupMembers(group).size() << " left";
  EXPECT_TRUE(test::runUntil([&] { return commandLineOf(keeper).value_or(std::vector<std::string>{}).empty(); }, 20s));
}
