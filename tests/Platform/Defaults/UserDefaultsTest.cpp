/*
 * Checks a JSON settings store through the files it leaves on disk, and the atomic file writer on
 * its own. Store tests open a suite by name, which lands under XDG_CONFIG_HOME, or an explicit
 * path in a temporary folder. A second instance on the same suite shows what really reached the
 * disk, since each instance answers from its own memory until it reloads. The suite tests that
 * write use a name of their own so that they don't see each other's keys.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "Platform/Defaults/AtomicFile.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/Files.h"
#include "support/TempDir.h"

TEST(UserDefaults, SuiteFileLivesUnderConfigHome) {
  // The expected paths are built from the variable itself, so it has to be set for this test to
  // mean anything.
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  EXPECT_EQ(qv::UserDefaults::pathForSuite("Quorvella"), config + "/Quorvella/defaults.json");
  EXPECT_EQ(qv::UserDefaults::pathForSuite("nevesk"), config + "/nevesk/defaults.json");
  // A suite name never escapes the configuration folder.
  EXPECT_EQ(qv::UserDefaults::pathForSuite("../x"), config + "/Quorvella/defaults.json");
  // This name has no slash, so looking for separators alone would let it through. Both bad names
  // fall back on the default file instead of being cleaned up.
  EXPECT_EQ(qv::UserDefaults::pathForSuite(".."), config + "/Quorvella/defaults.json");
}

TEST(UserDefaults, SetGetRemovePersistAcrossInstances) {
  qv::UserDefaults a("suite-roundtrip");
  EXPECT_FALSE(a.contains("k"));
  a.set("k", "text");
  a.set("n", 42);
  a.set("obj", nlohmann::json{{"x", 1}});
  EXPECT_TRUE(a.lastSaveOk());
  EXPECT_EQ(a.string("k"), "text");
  // A number is not converted to text: asking for it as a string gives nothing, although the key
  // exists.
  EXPECT_EQ(a.string("n"), std::nullopt);  // not a text value

  // Created after the writes above, so what it knows can only have come from the file.
  qv::UserDefaults b("suite-roundtrip");
  EXPECT_EQ(b.value("n"), nlohmann::json(42));
  EXPECT_EQ(b.value("obj"), (nlohmann::json{{"x", 1}}));
  EXPECT_EQ(b.keys(), (std::vector<std::string>{"k", "n", "obj"}));

  // Removal has to be saved at once as well; the third instance would otherwise still find the
  // key.
  b.remove("k");
  qv::UserDefaults c("suite-roundtrip");
  EXPECT_FALSE(c.contains("k"));
  EXPECT_TRUE(c.contains("n"));
  // No temporary file is left beside the store.
  QDir dir(QFileInfo(c.filePath()).absolutePath());
  EXPECT_EQ(dir.entryList(QDir::Files), QStringList{"defaults.json"});
}

TEST(UserDefaults, DamagedFileStartsEmptyAndIsKeptAside) {
  const QString path = qv::UserDefaults::pathForSuite("suite-damaged");
  // QFile::open doesn't create missing folders, and no store has written to this suite yet.
  QDir().mkpath(QFileInfo(path).absolutePath());
  {
    // The inner scope closes the file, which flushes the text before the store reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
  }
  qv::UserDefaults d("suite-damaged");
  EXPECT_TRUE(d.keys().empty());
  EXPECT_EQ(qv::test::readText(path + ".damaged"), "{not json");
  d.set("a", true);
  // The exact text shows that saving works again after the damage and that nothing of the old
  // content is carried over.
  EXPECT_EQ(qv::test::readText(path), "{\"a\":true}");
}

TEST(UserDefaults, ReloadSeesAnotherWriter) {
  qv::UserDefaults a("suite-reload");
  qv::UserDefaults b("suite-reload");
  a.set("x", 1);
  // Both instances were created before the write, so this one still holds its empty state; it
  // doesn't follow the file by itself.
  EXPECT_FALSE(b.contains("x"));
  b.reload();
  EXPECT_TRUE(b.contains("x"));
}

TEST(UserDefaults, UnwritableFolderReportsFailureAndKeepsValue) {
  qv::test::TempDir tmp;
  const QString blocker = tmp.path() + "/file";
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Creating a folder below a regular file fails even for root, whereas removed permission bits
  // would not stop a test run as root.
  auto d = qv::UserDefaults::atPath(blocker + "/sub/defaults.json");  // parent is a file
  d.set("k", 1);
  EXPECT_FALSE(d.lastSaveOk());
  // A failed save doesn't roll back the value in memory; lastSaveOk is how the caller learns of
  // the failure.
  EXPECT_EQ(d.value("k"), nlohmann::json(1));
}

namespace {

// The mask drops the file type and keeps the permission and special bits: a regular file's 0100600
// becomes 0600. A failed stat gives 0, which matches none of the modes expected below, so a
// missing file fails the test.
unsigned modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace

// The store holds pairing codes and tokens: only its owner may read it.
TEST(UserDefaults, FilesAreWrittenForTheOwnerOnly) {
  qv::test::TempDir tmp;
  // Two folder levels are missing here, and both must be created private, not just the innermost.
  const QString fresh = tmp.path() + "/new/Quorvella/defaults.json";
  auto a = qv::UserDefaults::atPath(fresh);
  a.set("quorvella.companion.code", "123456");
  ASSERT_TRUE(a.lastSaveOk());
  EXPECT_EQ(modeOf(fresh), 0600u);
  EXPECT_EQ(modeOf(tmp.path() + "/new/Quorvella"), 0700u);
  EXPECT_EQ(modeOf(tmp.path() + "/new"), 0700u);

  // An earlier release's file and folder, world-readable: narrowed on reading, kept so on saving.
  const QString folder = tmp.path() + "/old";
  ASSERT_TRUE(QDir().mkpath(folder));
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  const QString old = folder + "/defaults.json";
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"k\":1}");
  }
  ::chmod(QFile::encodeName(old).constData(), 0644);
  auto b = qv::UserDefaults::atPath(old);
  EXPECT_EQ(b.value("k"), nlohmann::json(1));
  EXPECT_EQ(modeOf(old), 0600u);
  ::chmod(QFile::encodeName(old).constData(), 0644);
  // The mode was widened again just above, so this save must narrow it by itself and can't rely on
  // the narrowing done on reading.
  b.set("k", 2);
  EXPECT_EQ(modeOf(old), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);

  // The copy of a damaged file is as private as the file.
  {
    QFile f(old);
    // Truncating rewrites the same file and keeps its 0600 mode. The text lacks its closing brace,
    // which makes it unreadable as JSON.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"code\":\"654321\"");
  }
  auto c = qv::UserDefaults::atPath(old);
  EXPECT_TRUE(c.keys().empty());
  EXPECT_EQ(qv::test::readText(old + ".damaged"), "{\"code\":\"654321\"");
  EXPECT_EQ(modeOf(old + ".damaged"), 0600u);
}

// A write the disk cannot hold fails and leaves the file as it was, however small the write (a
// small one sits in a buffer until the file is committed). The file-size limit plays a full disk.
TEST(AtomicFile, AWriteTheDiskCannotHoldFailsAndKeepsTheOldFile) {
  qv::test::TempDir dir;
  const QString path = dir.path() + "/show.json";
  ASSERT_EQ(qv::writeFileAtomically(path, "old"), std::nullopt);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the writer can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  for (const std::size_t size : {std::size_t(9000), std::size_t(200000)}) {
    SCOPED_TRACE(size);
    struct rlimit small = before;
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again, and the restore below would fail.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both results are kept and checked only after the limit is restored, because it applies to
    // the whole process, including a log file the test output may go to.
    const auto failure = qv::writeFileAtomically(path, std::string(size, 'x'));
    const auto privateFailure = qv::writePrivateFileAtomically(path, std::string(size, 'y'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_NE(failure, std::nullopt);
    EXPECT_NE(privateFailure, std::nullopt);
    // Comparing inside EXPECT_TRUE keeps a failure from printing up to 200000 characters.
    EXPECT_TRUE(qv::test::readFile(path.toStdString()) == "old");
    // Hidden files are listed too, so a leftover temporary file with a dot name would also show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.json"});
  }
  std::signal(SIGXFSZ, oldHandler);
}
