// A child process gets only its standard streams, whatever the parent holds open, and leads a
// process group that ends with it and with this application.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef QV_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "support/ChildStackCheck.h"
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

// ---- the keeper's list: ids that went elsewhere, a keeper that dies, the application's own end ----

namespace {

pid_t numberIn(const char* variable) { return static_cast<pid_t>(qgetenv(variable).toLong()); }

bool processGone(pid_t pid) {
  return test::runUntil([&] { return commandLineOf(pid).value_or(std::vector<std::string>{}).empty(); }, 20s);
}

// A group of the test's own, as a terminal's job would be: never a child of the keeper's.
struct OwnGroup {
  QProcess process;
  pid_t group = 0;
  OwnGroup() {
    process.setChildProcessModifier([] { ::setsid(); });
    process.start("/bin/sleep", {"300"});
    EXPECT_TRUE(process.waitForStarted(10000));
    group = static_cast<pid_t>(process.processId());
  }
  ~OwnGroup() {
    process.kill();
    process.waitForFinished(10000);
  }
};

struct Played {
  pid_t group = 0;
  pid_t keeper = 0;
};

// Starts the application's part below and waits until it has said its family's group and keeper.
Played startApplication(QProcess& app, const QString& file, std::vector<std::pair<QString, QString>> variables) {
  variables.push_back({"QV_FAMILY_FILE", file});
  variables.push_back({"GTEST_ALSO_RUN_DISABLED_TESTS", "1"});
  test::startThisProgram(app, "ChildProcess.DISABLED_PlaysTheApplication", variables);
  Played played;
  EXPECT_TRUE(test::runUntil([&] { return QFile::exists(file); }, 60s));
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return played;
  const QList<QByteArray> ids = in.readAll().split(' ');
  if (ids.size() == 2) played = {static_cast<pid_t>(ids[0].toLong()), static_cast<pid_t>(ids[1].toLong())};
  return played;
}

// The application's end: "quit" returns once told to (a file beside the family file), "killed"
// waits to be killed.
void endApplication(QProcess& app, const QString& file, const std::string& how) {
  if (how == "quit") {
    QFile(file + ".quit").open(QIODevice::WriteOnly);
  } else {
    ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
  }
  EXPECT_TRUE(app.waitForFinished(30000));
}

}  // namespace

// Plays the application: lists a group it was told of (QV_FOREIGN_GROUP, whose leader started at
// QV_FOREIGN_START), starts a family, kills or stops its keeper (QV_KEEPER), then ends as asked.
TEST(ChildProcess, DISABLED_PlaysTheApplication) {
  const QString out = QString::fromUtf8(qgetenv("QV_FAMILY_FILE"));
  ASSERT_FALSE(out.isEmpty());
  // Never destroyed, as a child whose job was dropped mid-way (its QProcess would end its group).
  static QProcess* shell = new QProcess;
  const pid_t group = startFamily(*shell);
  if (const pid_t foreign = numberIn("QV_FOREIGN_GROUP"); foreign > 1)
    keepGroup(foreign, qgetenv("QV_FOREIGN_START").toULongLong());
  const QByteArray keeperAct = qgetenv("QV_KEEPER");
  const pid_t first = groupKeeper();
  if (keeperAct == "kill") {
    ::kill(first, SIGKILL);
    test::runUntil([&] { return groupKeeper() > 0 && groupKeeper() != first; }, 20s);
  } else if (keeperAct == "stop") {
    ::kill(first, SIGSTOP);
  }
  QFile file(out + ".part");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::number(group) + " " + QByteArray::number(groupKeeper()));
  file.close();
  ASSERT_TRUE(file.rename(out));
  test::runUntil([&] { return QFile::exists(out + ".quit"); }, 120s);
}

// A group the keeper was told of whose id has since gone to another program (here: a group of the
// test's own, told with another leader's start time) is left running, at Quit and when the
// application is killed; told with its own leader's start time, it is ended.
TEST(ChildProcess, AGroupWhoseIdWentElsewhereIsLeftRunning) {
  for (const std::string how : {"quit", "killed"}) {
    for (const bool sameLeader : {false, true}) {
      SCOPED_TRACE(how + (sameLeader ? ", its own leader" : ", another leader"));
      OwnGroup own;
      const std::optional<unsigned long long> start = processStartTime(own.group);
      ASSERT_TRUE(start);
      QTemporaryDir dir;
      const QString path = dir.filePath("family");
      QProcess app;
      const Played played = startApplication(
          app, path,
          {{"QV_FOREIGN_GROUP", QString::number(own.group)},
           {"QV_FOREIGN_START", QString::number(sameLeader ? *start : *start + 1)}});
      ASSERT_GT(played.group, 1);
      endApplication(app, path, how);
      EXPECT_TRUE(gone(played.group)) << "the application's own child was left";
      EXPECT_TRUE(processGone(played.keeper));
      if (sameLeader) {
        EXPECT_TRUE(gone(own.group));
      } else {
        EXPECT_TRUE(groupRunning(own.group)) << "a group that is no longer the application's was killed";
      }
    }
  }
}

// The keeper killed: the application notices at once, and the new keeper ends what was started
// before when the application is killed.
TEST(ChildProcess, AKeeperThatDiesIsReplacedWithEveryGroup) {
  QTemporaryDir dir;
  const QString path = dir.filePath("family");
  QProcess app;
  const Played played = startApplication(app, path, {{"QV_KEEPER", "kill"}});
  ASSERT_GT(played.group, 1);
  ASSERT_GT(played.keeper, 1);
  EXPECT_FALSE(commandLineOf(played.keeper).value_or(std::vector<std::string>{}).empty()) << "no new keeper";
  endApplication(app, path, "killed");
  EXPECT_TRUE(gone(played.group)) << groupMembers(played.group).size() << " left";
  EXPECT_TRUE(processGone(played.keeper));
}

// Quit ends every child's group itself: a keeper that can't (stopped here) is not needed.
TEST(ChildProcess, QuitEndsTheGroupsWithoutTheKeeper) {
  QTemporaryDir dir;
  const QString path = dir.filePath("family");
  QProcess app;
  const Played played = startApplication(app, path, {{"QV_KEEPER", "stop"}});
  ASSERT_GT(played.group, 1);
  endApplication(app, path, "quit");
  EXPECT_TRUE(gone(played.group)) << groupMembers(played.group).size() << " left";
  ::kill(played.keeper, SIGKILL);
  EXPECT_TRUE(processGone(played.keeper));
}

// ---- before exec: what the child does runs on the little stack QProcess gives it ----

// Each way a child is set up runs its work before exec within the stack, and the program then
// finds what it was given.
TEST(ChildProcess, ItsWorkBeforeExecFitsTheChildsLittleStack) {
  for (const std::string& problem : test::childstack::problems()) ADD_FAILURE() << problem;
}

// The keeper is told the group with its leader's start time, read from /proc by the child itself
// in a few bytes at a time: a command whose name holds ") " and digits does not shift the field.
TEST(ChildProcess, ALeadersStartTimeIsReadPastAnyCommandName) {
  for (const char* name : {"plain", "a) 1 2 (b", ")", "x) y) z)"}) {
    SCOPED_TRACE(name);
    QProcess named;
    named.start("/bin/sh", {"-c", "printf '%s' \"$1\" > /proc/self/comm; read line", "sh", name});
    ASSERT_TRUE(named.waitForStarted(10000));
    const pid_t pid = static_cast<pid_t>(named.processId());
    QFile comm(QString("/proc/%1/comm").arg(pid));
    ASSERT_TRUE(test::runUntil(
        [&] {
          comm.open(QIODevice::ReadOnly);
          const bool renamed = comm.readAll().trimmed() == name;
          comm.close();
          return renamed;
        },
        20s));
    QProcess field;
    field.start("/bin/sh", {"-c", "sed 's/.*) //' /proc/$1/stat | cut -d' ' -f20", "sh", QString::number(pid)});
    ASSERT_TRUE(field.waitForFinished(10000));
    const unsigned long long expected = field.readAllStandardOutput().trimmed().toULongLong();
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(processStartTime(pid), expected);
    named.closeWriteChannel();
    EXPECT_TRUE(named.waitForFinished(10000));
  }
}
