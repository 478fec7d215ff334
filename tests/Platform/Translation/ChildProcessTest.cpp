// A child process gets only its standard streams, whatever the parent holds open.

#include <gtest/gtest.h>

#include <QProcess>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/ChildProcess.h"

using namespace qv;

namespace {

// The descriptors a child of the process sees, as "ls /proc/self/fd" lists them.
QStringList childDescriptors(bool onlyOwnStreams) {
  QProcess child;
  if (onlyOwnStreams) keepOnlyOwnStreams(child);
  child.start("/bin/ls", {"/proc/self/fd"});
  EXPECT_TRUE(child.waitForFinished(10000));
  return QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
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
