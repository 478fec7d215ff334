/*
 * Runs a separate program that installs the crash capture and then either exits or faults, and
 * checks what is left in the folder they share. The test process plays the next start: it collects
 * the records, passes them through the scrubber and inspects the result. A second test hands
 * record text straight to the parser, with no process involved.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "Platform/Crash/CrashCapture.h"
#include "Update/CrashScrub.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

// Returns the child's exit code, or -1 if it crashed, because exitCode() means nothing after a
// crash. The folder is the child's first argument; any further one makes it end normally instead
// of faulting.
int runChild(const QString& folder, const QStringList& extra = {}) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The sanitizers of the test build leave fatal signals to the program's own handlers.
  env.insert("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0");
  child.setProcessEnvironment(env);
  child.start(QV_CRASH_CHILD, QStringList{folder} + extra);
  EXPECT_TRUE(child.waitForFinished(120000));
  return child.exitStatus() == QProcess::CrashExit ? -1 : child.exitCode();
}

}  // namespace

TEST(CrashCapture, AFaultIsReportedAtTheNextStartAndANormalExitLeavesNothing) {
  TempDir dir;
  EXPECT_EQ(runChild(dir.path(), {"exit"}), 0);
  EXPECT_TRUE(crashcapture::collect(dir.pathStd()).empty());
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  EXPECT_EQ(runChild(dir.path()), -1);
  const std::vector<nlohmann::json> found = crashcapture::collect(dir.pathStd());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());  // read once, then gone

  const nlohmann::json record = crashscrub::diagnostic(found[0]);
  EXPECT_EQ(record["signal"], 11);
  ASSERT_FALSE(record["frames"].empty());
  bool child = false;
  for (const auto& frame : record["frames"]) {
    // Frames of system libraries may stand beside the child's own, so they are passed over, but at
    // least one frame must belong to the child.
    if (frame["image"] != "crash_child") continue;
    child = true;
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{16,}$").match(QString::fromStdString(frame.value("uuid", ""))).hasMatch())
        << frame.dump();
    EXPECT_TRUE(frame.contains("offset"));
  }
  EXPECT_TRUE(child) << record.dump();
  // Base names only: no folder of the machine appears in the report.
  EXPECT_EQ(record.dump().find('/'), std::string::npos) << record.dump();
}

TEST(CrashCapture, ParsesOnlyRecords) {
  EXPECT_FALSE(crashcapture::parseRecord(""));
  EXPECT_FALSE(crashcapture::parseRecord("hello\n"));
  // Offsets count from the module's 0x1000: 0x1010 gives 16 and 0x2020 gives 0x1020. The kept list
  // begins at the frame equal to pc.
  const auto d = crashcapture::parseRecord(
      "QVCRASH 1\nsignal 6\ncode 0\npc 0x1010\nframe 0x9\nframe 0x1010\nframe 0x2020\n"
      "module 0x1000 0x3000 0x1000 abcd libx.so\nend\n");
  ASSERT_TRUE(d);
  const nlohmann::json record = crashscrub::diagnostic(*d);
  EXPECT_EQ(record["signal"], 6);
  ASSERT_EQ(record["frames"].size(), 2u);  // the handler's own frame before the fault is dropped
  EXPECT_EQ(record["frames"][0], nlohmann::json::parse(R"({"image":"libx.so","uuid":"ABCD","offset":16})"));
  EXPECT_EQ(record["frames"][1]["offset"], 0x1020);
}
