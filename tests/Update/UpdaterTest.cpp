/*
 * Takes the updater through its whole path without dialogs: reading a feed, checking it over
 * https, staging the archive, and swapping the prefix with the installer helper once the programs
 * using it have ended. Tests of the updater share a fixture whose loopback server answers from
 * feedText and served; setFeed() replaces both, and await() runs a coroutine to its end inside a
 * plain test. The command line modes report through a print callback that collects into lines,
 * which tests clear between runs. Refusals are checked twice, by their exact or partial message
 * and by what is left on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <QProcess>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include <qcoro/qcorotask.h>

#include "Update/UpdateArchive.h"
#include "Update/UpdateFeed.h"
#include "Update/UpdateModes.h"
#include "Update/Updater.h"
#include "Update/UpdateOutcome.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Update/UpdateFixture.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"

namespace fs = std::filesystem;

namespace qv::update {
namespace {

using test::Entry;

// Every file and folder below `root`, as relative paths.
std::set<std::string> tree(const fs::path& root) {
  // A sorted set, so two snapshots compare equal whatever order the folder is read in. Links to
  // folders are listed but not entered. fs::relative resolves links that lead somewhere; the
  // fixture's libqv_x.so points to a name that doesn't exist and so keeps its own path.
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

// Lets a plain test body use a coroutine's result: it waits until the task has given a value or
// thrown, then returns the value or throws the same exception on the caller's stack, where
// EXPECT_THROW and try blocks can see it.
template <class T>
T await(QCoro::Task<T> task) {
  // Optional, so that T needs no default constructor and "not finished" differs from every real
  // result.
  std::optional<T> value;
  std::exception_ptr error;
  auto run = [&]() -> QCoro::Task<> {
    try {
      value = co_await std::move(task);
    } catch (...) {
      // An exception has to be carried out by hand: it is thrown while the event loop resumes the
      // coroutine, not under the caller.
      error = std::current_exception();
    }
  };
  // The inner coroutine refers to the locals above, so it is started and waited for within this
  // call.
  auto runner = run();
  EXPECT_TRUE(test::runUntil([&] { return value.has_value() || error; }));
  if (error) std::rethrow_exception(error);
  return *value;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys.ok) << "openssl could not make the test keys";
    // Comes before any Updater is made, because clients take the process-wide TLS defaults when
    // they are created.
    keys.trust();
    prefix = test::makePrefix(root.pathStd(), QV_UPDATE_INSTALLER);
    archive = test::goodArchive();
    server = std::make_unique<test::LoopbackHttpServer>(keys.server, [this](const auto& r) { return answer(r); });
    feed = server->baseUrl() + "feed.json";
    setFeed("1.3.0", archive, keys.sign(archive));
  }

  // Unlike a catch-all, this answers only the two exact targets. An archive address resolved
  // wrongly from the feed would get a 404 and fail the test.
  test::LoopbackHttpServer::Response answer(const test::LoopbackHttpServer::Request& request) {
    if (request.target == "/feed.json") return {200, feedText, "application/json", {}};
    if (request.target == "/q.tar.gz") return {200, served, "application/gzip", {}};
    return {404, "", "text/plain", {}};
  }

  // The feed gives the true size of the bytes, whatever they are. `extra` is put in as raw JSON
  // just before the closing brace, so it has to begin with a comma.
  void setFeed(const std::string& version, const std::string& bytes, const std::string& signature,
               const std::string& extra = "") {
    served = bytes;
    feedText = test::feedFor(version, "q.tar.gz", bytes.size(), signature, extra);
  }

  Updater::Options options() const {
    Updater::Options o;
    o.publicKey = keys.publicKey;
    // The prefix to be replaced follows from this path, and the staging folder is expected beside
    // it as quorvella.update-staging.
    o.installation = Installation{prefix / "bin" / "quorvella"};
    o.feed = QString::fromStdString(feed);
    o.version = "0.1.0";
    return o;
  }

  // The printed lines add up over several runs in one test; clear them before checking a count or
  // a whole list.
  ModeOptions modeOptions() {
    ModeOptions m;
    m.updater = options();
    m.print = [this](const std::string& line) { lines.push_back(line); };
    return m;
  }

  // The order of these members matters: the keys are made in keyDir, and the server is destroyed
  // before the strings its handler reads.
  test::TempDir keyDir;
  test::UpdateKeys keys{keyDir.pathStd()};
  test::TempDir root;
  fs::path prefix;
  std::string archive, served, feedText, feed;
  std::unique_ptr<test::LoopbackHttpServer> server;
  std::vector<std::string> lines;
};

TEST(UpdateFeed, ReadsTheFeedAndRefusesWhatIsMissing) {
  // 64 bytes is the length of an Ed25519 signature. Parsing only decodes it; whether it fits an
  // archive is decided later, in prepare().
  const std::string sig = base64Encode(std::string(64, 'x'));
  const UpdateItem item = parseFeed(test::feedFor("1.3.0", "https://h/q.tar.gz", 10, sig));
  EXPECT_EQ(item.version, "1.3.0");
  EXPECT_EQ(item.build, "130");
  EXPECT_EQ(item.size, 10);
  EXPECT_EQ(item.signature, std::string(64, 'x'));
  // With neither build nor displayVersion given, both take the value of version.
  const UpdateItem bare = parseFeed(R"({"version":"2","url":"u","size":1,"ed25519":")" + sig + "\"}");
  EXPECT_EQ(bare.build, "2");
  EXPECT_EQ(bare.displayVersion, "2");
  struct Case {
    std::string text, error;
  };
  // Each row is wrong in one way, so the message shows which check refused it. "1.x" counts as no
  // version because a part isn't a number; "AAAA" is valid Base64 but gives only 3 bytes; 1e999 is
  // beyond what a double holds and already fails as JSON.
  const std::vector<Case> cases = {
      {"[1]", "the update feed is not a JSON object"},
      {"{", "the update feed is not JSON"},
      {R"({"url":"u","size":1,"ed25519":")" + sig + "\"}", "the update feed names no version"},
      {R"({"version":"1.x","url":"u","size":1,"ed25519":")" + sig + "\"}", "the update feed names no version"},
      {R"({"version":"2","size":1,"ed25519":")" + sig + "\"}", "the update feed names no archive"},
      {R"({"version":"2","url":"u","size":0,"ed25519":")" + sig + "\"}", "the update feed gives no archive size"},
      {R"({"version":"2","url":"u","size":1})", "the update is not signed"},
      {R"({"version":"2","url":"u","size":1,"ed25519":"AAAA"})", "the update's signature is malformed"},
      {R"({"version":"2","url":"u","size":9999999999,"ed25519":")" + sig + "\"}", "the update archive is too large"},
      {R"({"version":"2","url":"u","size":1e999,"ed25519":")" + sig + "\"}", "the update feed is not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseFeed(c.text);
      // Reached only when the text was accepted. Another type of exception isn't caught below and
      // fails the test too.
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // Parts are compared as numbers: 10 is more than 9, although "10" sorts before "9" as text.
  EXPECT_EQ(compareVersions("1.10.0", "1.9"), 1);
  // Missing parts count as zero, so 1 and 1.0 are the same version.
  EXPECT_EQ(compareVersions("1.0", "1"), 0);
  EXPECT_EQ(compareVersions("0.1.0", "0.1.1"), -1);
  // A malformed version gives no order at all, so callers must handle an empty result.
  EXPECT_EQ(compareVersions("1.-1", "1"), std::nullopt);
}

TEST_F(UpdaterTest, ChecksTheHttpsFeed) {
  Updater updater(options());
  CheckResult found = await(updater.check());
  ASSERT_EQ(found.kind, CheckResult::Kind::available) << found.error;
  // The feed names the archive as just q.tar.gz; the item holds it resolved against the feed's
  // address.
  EXPECT_EQ(found.item.url, server->baseUrl() + "q.tar.gz");
  // An equal version and an older one are both no update, so a feed can't lead to a downgrade.
  for (const char* version : {"0.1.0", "0.0.9"}) {
    setFeed(version, archive, keys.sign(archive));
    EXPECT_EQ(await(updater.check()).kind, CheckResult::Kind::upToDate) << version;
  }
  // A certificate this process does not trust fails the check.
  QSslConfiguration untrusted = QSslConfiguration::defaultConfiguration();
  // With no authorities left, the server's certificate can't be verified.
  untrusted.setCaCertificates({});
  QSslConfiguration::setDefaultConfiguration(untrusted);
  // A new updater is needed, since the one above was made while the test authority was trusted.
  Updater strict(options());
  const CheckResult refused = await(strict.check());
  EXPECT_EQ(refused.kind, CheckResult::Kind::failed);
  EXPECT_FALSE(refused.error.empty());
  // The default configuration belongs to the whole process, so trust has to be put back before the
  // next check against the server.
  keys.trust();
  // Plain http only to this machine; an archive elsewhere must be https too.
  Updater::Options far = options();
  far.feed = "http://example.com/feed.json";
  EXPECT_EQ(await(Updater(far).check()).error, "the update feed http://example.com/feed.json is not an https address");
  // The feed itself comes over https here; the address of the archive is judged on its own.
  feedText = test::feedFor("1.3.0", "http://example.com/q.tar.gz", 1, keys.sign(archive));
  EXPECT_EQ(await(updater.check()).error, "the update archive http://example.com/q.tar.gz is not an https address");
}

TEST_F(UpdaterTest, StagesOnlyAVerifiedArchive) {
  Updater updater(options());
  const CheckResult found = await(updater.check());
  ASSERT_EQ(found.kind, CheckResult::Kind::available) << found.error;
  // prepare() downloads, verifies and unpacks, and returns the staging folder; the prefix isn't
  // touched.
  const fs::path staging = await(updater.prepare(found.item));
  EXPECT_EQ(staging, root.pathStd() / fs::path("quorvella.update-staging"));
  EXPECT_EQ(test::readFile(staging / "bin" / "quorvella"), "#!/bin/sh\necho new quorvella\n");
  // The link is unpacked as a link with its relative target, even though nothing in the archive
  // has that name.
  EXPECT_EQ(fs::read_symlink(staging / "lib" / "libqv_x.so"), "libqv_x.so.1");
  // Also needed for the snapshot taken below, which must not contain a staging folder.
  updater.discard(staging);
  EXPECT_FALSE(fs::exists(staging));

  struct Case {
    const char* name;
    std::string bytes, signature, extra, error;
  };
  std::string tampered = archive;
  // One flipped bit in the middle keeps the size right.
  tampered[tampered.size() / 2] ^= 0x01;
  // The signature in that case is valid for the key the feed names. It is refused all the same,
  // because only the key in the options counts.
  const std::string ownKey = base64Encode(keys.otherPublicKey());
  // These two archives are signed properly, so they pass the signature check and are refused for
  // what they hold.
  const std::string noProgram = test::makeArchive({{"share/x", "x"}, {"bin/quorvella-update-install", "x"}});
  const std::string noInstaller = test::makeArchive({{"bin/quorvella", "x"}});
  const std::vector<Case> cases = {
      {"tampered", tampered, keys.sign(archive), "", "the update's signature does not match this program's update key"},
      {"feed names its own key", archive, keys.sign(archive, true), ",\"publicKey\":\"" + ownKey + "\"",
       "the update's signature does not match this program's update key"},
      {"no program", noProgram, keys.sign(noProgram), "", "the update archive holds no bin/quorvella"},
      {"no installer", noInstaller, keys.sign(noInstaller), "", "the update archive holds no bin/quorvella-update-install"},
  };
  const std::set<std::string> before = tree(root.pathStd());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setFeed("1.3.0", c.bytes, c.signature, c.extra);
    const CheckResult r = await(updater.check());
    // The check alone accepts all of these: it reads the feed, and the archive is judged only in
    // prepare().
    ASSERT_EQ(r.kind, CheckResult::Kind::available) << r.error;
    try {
      await(updater.prepare(r.item));
      ADD_FAILURE() << "staged";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // A refused update leaves neither a staging folder nor any other file beside the prefix.
    EXPECT_EQ(tree(root.pathStd()), before);
  }
  // A server that sends more or less than the feed announced.
  setFeed("1.3.0", archive, keys.sign(archive));
  CheckResult r = await(updater.check());
  // One byte less than is served, then one byte more: the size must match exactly in both
  // directions.
  r.item.size = static_cast<std::int64_t>(archive.size()) - 1;
  EXPECT_THROW(await(updater.prepare(r.item)), UpdateError);
  r.item.size = static_cast<std::int64_t>(archive.size()) + 1;
  EXPECT_THROW(await(updater.prepare(r.item)), UpdateError);
  // An update that is not newer is never staged, whatever a caller hands in.
  r.item.version = "0.1.0";
  EXPECT_THROW(await(updater.prepare(r.item)), UpdateError);
  EXPECT_FALSE(fs::exists(staging));
}

TEST(UpdateArchive, RefusesEntriesThatLeaveStaging) {
  test::TempDir dir;
  // The folder doesn't exist yet; extractArchive() makes it, and has to remove it again when it
  // refuses an archive.
  const fs::path staging = dir.pathStd() / fs::path("stage");
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string why;
  };
  // Lies inside the temporary folder, so a file written there would show up in tree().
  const std::string absolute = (fs::path(dir.pathStd()) / "abs").string();
  // The escaping paths would land in the temporary folder as well: "../x" from stage is dir/x, and
  // so is "../../x" from stage/bin. In "through a link" the link itself stays inside; writing
  // through it is what is refused. Where a good entry comes first, the refusal must also undo what
  // was already unpacked.
  const std::vector<Case> cases = {
      {"dot dot", {{"bin/quorvella", "x"}, {"../x", "evil"}}, "the entry \"../x\" points outside the update"},
      {"dot dot inside", {{"bin/../../x", "evil"}}, "the entry \"bin/../../x\" points outside the update"},
      {"absolute", {{absolute, "evil"}}, "the entry \"" + absolute + "\" points outside the update"},
      {"link out", {{"bin/l", "../../x", Entry::symlink}}, "the link \"bin/l\" points outside its folder"},
      {"absolute link", {{"bin/l", "/etc", Entry::symlink}}, "the link \"bin/l\" points outside its folder"},
      {"through a link", {{"d", "sub", Entry::symlink}, {"d/x", "evil"}}, "the entry \"d/x\" goes through a link"},
      {"hard link", {{"bin/quorvella", "x"}, {"bin/h", "../../x", Entry::hardlink}}, "the entry \"bin/h\" is a hard link"},
      {"empty", {}, "it is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      extractArchive(test::makeArchive(c.entries), staging);
      ADD_FAILURE() << "unpacked";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), "the update archive was refused: " + c.why);
    }
    // Covers the staging folder too, not just the entries that tried to leave it.
    EXPECT_TRUE(tree(dir.pathStd()).empty()) << "something was written";
  }
  // Only the type is checked here, not the wording of the refusal.
  EXPECT_THROW(extractArchive("not an archive", staging), UpdateError);
  EXPECT_TRUE(tree(dir.pathStd()).empty());
  // A damaged gzip stream for which libarchive gives no error text (found by the archive fuzz target).
  std::ifstream damaged(QV_REPO_DIR "/tests/fuzz/seeds/FuzzUpdateArchive/damaged-no-error-text.tar.gz", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(damaged)), std::istreambuf_iterator<char>());
  // A seed that couldn't be opened would read as no bytes and test something else.
  ASSERT_FALSE(bytes.empty());
  try {
    extractArchive(bytes, staging);
    ADD_FAILURE() << "unpacked";
  } catch (const UpdateError& e) {
    EXPECT_EQ(std::string(e.what()), "the update archive was refused: it can't be read (damaged data)");
  }
  EXPECT_TRUE(tree(dir.pathStd()).empty());
}

TEST_F(UpdaterTest, CheckModePrintsOneResultLine) {
  // The status is 0 whenever the check gets an answer, whether there is an update or not, and 1
  // when it fails.
  EXPECT_EQ(runUpdateCheck(modeOptions()), 0);
  // The first line takes version and build from the program, not from the version in the options.
  const std::string current = "current " + currentVersion() + " (" + currentBuild() + ") feed " + feed;
  EXPECT_EQ(lines, (std::vector<std::string>{current, "UPDATE AVAILABLE 1.3.0 (130) " + server->baseUrl() + "q.tar.gz"}));
  lines.clear();
  setFeed("0.1.0", archive, keys.sign(archive));
  EXPECT_EQ(runUpdateCheck(modeOptions()), 0);
  EXPECT_EQ(lines.back(), "UP TO DATE");

  // Built without a key, or run from a build folder: no updater.
  lines.clear();
  ModeOptions keyless = modeOptions();
  keyless.updater.publicKey.clear();
  EXPECT_EQ(runUpdateCheck(keyless), 1);
  EXPECT_EQ(runUpdateInstall(keyless), 1);
  // Each mode stops before its "current" line, so two runs give just two lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"UPDATE CHECK FAILED not a bundled app with QV_UPDATE_PUBLIC_KEY",
                                             "UPDATE INSTALL FAILED not a bundled app with QV_UPDATE_PUBLIC_KEY"}));
  // This file in the folder above the prefix marks a build folder. It is removed again because the
  // check below needs a prefix that counts as installed.
  test::writeFile(root.pathStd() / fs::path("CMakeCache.txt"), "");
  EXPECT_FALSE(Installation{prefix / "bin" / "quorvella"}.installed());
  fs::remove(root.pathStd() / fs::path("CMakeCache.txt"));

  // A feed that never answers.
  lines.clear();
  // The system completes the connection for a listening socket, but nothing ever replies, so only
  // the deadline can end the check.
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost, 0);
  ModeOptions stuck = modeOptions();
  // Plain http is accepted here because the address is this machine.
  stuck.updater.feed = "http://127.0.0.1:" + QString::number(silent.serverPort()) + "/feed.json";
  // Kept short, since the test sits through all of it.
  stuck.deadline = std::chrono::milliseconds(1500);
  EXPECT_EQ(runUpdateCheck(stuck), 1);
  EXPECT_EQ(lines.back(), "UPDATE CHECK FAILED timeout");
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(UpdaterTest, InstallModeSwapsThePrefixOnceTheProgramHasEnded) {
  // The installer waits for this stand-in of the program, not for the test itself.
  QProcess program;
  // Not started from the prefix, so it is only the process to wait for and doesn't count as an
  // instance running from the folder.
  program.start("sleep", {"600"});
  ASSERT_TRUE(program.waitForStarted());
  ModeOptions m = modeOptions();
  m.waitFor = program.processId();
  // Tracing is on for this run only; it is unset right after, so that the second run below prints
  // no trace lines.
  qv::test::setProcessEnv("QV_UPDATE_TRACE", "");
  const int status = runUpdateInstall(m);
  qv::test::setProcessEnv("QV_UPDATE_TRACE", std::nullopt);
  EXPECT_EQ(status, 0);
  // Lines that begin with a middle dot are the trace; the others are printed without it too. The
  // order is part of what is checked.
  const std::vector<std::string> expected = {
      "current " + currentVersion() + " (" + currentBuild() + ") feed " + feed,
      "\u00b7 checking",
      "found 1.3.0 (130)",
      "\u00b7 downloading",
      "\u00b7 expecting " + std::to_string(archive.size()) + " bytes",
      "\u00b7 extracting",
      "\u00b7 ready to install",
      "INSTALLING 1.3.0 (130)",
      "\u00b7 installing",
      "INSTALLING (handing over to quorvella-update-install)"};
  EXPECT_EQ(lines, expected);
  // Nothing changes while the program runs.
  test::runFor(std::chrono::milliseconds(300));
  // The mode has already returned, but the helper must leave the prefix alone until the awaited
  // process ends.
  EXPECT_EQ(test::readFile(prefix / "bin" / "quorvella"), "old quorvella");
  program.kill();
  program.waitForFinished();
  // The helper is a process of its own, so its progress can only be seen on disk. Both working
  // folders must be gone before the new content is read.
  EXPECT_TRUE(test::runUntil([&] { return !fs::exists(root.pathStd() / fs::path("quorvella.update-staging")); }));
  EXPECT_TRUE(test::runUntil([&] { return !fs::exists(root.pathStd() / fs::path("quorvella.update-old")); }));
  EXPECT_EQ(test::readFile(prefix / "bin" / "quorvella"), "#!/bin/sh\necho new quorvella\n");
  // The prefix is replaced as a whole, not merged, so files of the old version don't stay behind.
  EXPECT_FALSE(fs::exists(prefix / "share" / "quorvella" / "old.txt"));
  // The result is written separately from the swap and needs its own wait.
  EXPECT_TRUE(test::runUntil([] { return fs::exists(installOutcomeFile()); }));
  EXPECT_EQ(takeOutcome(installOutcomeFile()), (InstallOutcome{true, {}}));
  // The full list shows that neither working folder nor any stray file is left in the root.
  EXPECT_EQ(tree(root.pathStd()), (std::set<std::string>{"quorvella", "quorvella/bin", "quorvella/bin/quorvella",
                                                          "quorvella/bin/quorvella-update-install",
                                                          "quorvella/lib", "quorvella/lib/libqv_x.so", "quorvella/share",
                                                          "quorvella/share/quorvella", "quorvella/share/quorvella/web",
                                                          "quorvella/share/quorvella/web/attendee",
                                                          "quorvella/share/quorvella/web/attendee/index.html"}));

  // Without tracing: the version, found, installing and final lines; a refused archive fails.
  lines.clear();
  std::string tampered = archive;
  tampered[10] ^= 0x01;
  setFeed("1.3.0", tampered, keys.sign(archive));
  // Puts the runnable helper back: the update just installed replaced it with a few words of text.
  test::makePrefix(root.pathStd(), QV_UPDATE_INSTALLER);
  EXPECT_EQ(runUpdateInstall(modeOptions()), 1);
  // These are the version line, the found line and the failure; the signature is refused before
  // any INSTALLING line.
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "UPDATE INSTALL FAILED the update's signature does not match this program's update key");
}

TEST_F(UpdaterTest, APrefixItCannotReplaceIsKnownBeforeAnUpdateIsOffered) {
  // What /usr or /usr/local holds besides an installed copy, and an entry that can't be read.
  struct Case {
    const char* entry;
    // The entry is made as a link to itself instead of a file.
    bool link;
    // Part of the message, looked for in every place that reports it.
    std::string error;
    const char* made;  // what the case adds, removed after it
  };
  const std::string loop = (prefix / "lib" / "libqv_loop.so").string();
  // The message names the topmost thing that doesn't belong: etc/x.conf is reported as etc, but a
  // foreign file in bin by its full path, since bin itself is expected. What has to be removed can
  // be more than that: the prefix has no lib of its own, so the whole folder goes.
  const std::vector<Case> cases = {
      {"bin/other-tool", false, " holds more than Quorvella (bin/other-tool)", "bin/other-tool"},
      {"etc/x.conf", false, " holds more than Quorvella (etc)", "etc"},
      {"share/doc/x", false, " holds more than Quorvella (share/doc)", "share/doc"},
      {"lib/libother.so.1", false, " holds more than Quorvella (lib/libother.so.1)", "lib"},
      {"lib/libqv_loop.so", true, "can't read " + loop + ": Too many levels of symbolic links", "lib"},
      // Desktop files of other programs, beside the install's own.
      {"share/applications/other.desktop", false, " holds more than Quorvella (share/applications/other.desktop)",
       "share/applications"},
      {"share/icons/hicolor/48x48/apps/other.png", false, " holds more than Quorvella (share/icons/hicolor/48x48/apps/other.png)",
       "share/icons"},
      {"share/mime/packages/other.xml", false, " holds more than Quorvella (share/mime/packages/other.xml)", "share/mime"},
      {"share/mime/text/x-other.xml", false, " holds more than Quorvella (share/mime/text)", "share/mime"},
  };
  Updater updater(options());
  // Taken while the prefix still qualifies, to be handed to prepare() after the folder has
  // changed.
  const CheckResult offered = await(updater.check());
  ASSERT_EQ(offered.kind, CheckResult::Kind::available) << offered.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    if (c.link) {
      fs::create_directories((prefix / c.entry).parent_path());
      // The target is the link's own path, so following it never ends and the system reports too
      // many levels of links.
      fs::create_symlink(prefix / c.entry, prefix / c.entry);
    } else {
      test::writeFile(prefix / c.entry, "x");
    }
    EXPECT_NE(whyUnavailable(Installation{prefix / "bin" / "quorvella"}, keys.publicKey).value_or("").find(c.error),
              std::string::npos);
    // The check says so instead of offering the update; the check mode prints it.
    const CheckResult found = await(updater.check());
    EXPECT_EQ(found.kind, CheckResult::Kind::failed);
    EXPECT_NE(found.error.find(c.error), std::string::npos) << found.error;
    lines.clear();
    // The mode builds its own updater from the options and must come to the same reason.
    EXPECT_EQ(runUpdateCheck(modeOptions()), 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("UPDATE CHECK FAILED "), std::string::npos);
    EXPECT_NE(lines[1].find(c.error), std::string::npos) << lines[1];
    // An update offered before the folder changed is not staged either.
    try {
      await(updater.prepare(offered.item));
      ADD_FAILURE() << "staged";
    } catch (const UpdateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging")));
    // Without this the next case would find the leftovers of this one and report those.
    fs::remove_all(prefix / c.made);
  }
  // The same updater offers the update again, so a refusal is worked out anew at each check and
  // not remembered.
  EXPECT_EQ(whyUnavailable(Installation{prefix / "bin" / "quorvella"}, keys.publicKey), std::nullopt);
  EXPECT_EQ(await(updater.check()).kind, CheckResult::Kind::available);
}

// A presenter instance running from the same folder would have its lib/ and web files swapped
// under it mid-talk: the install waits for it, and says why when it doesn't end in time.
TEST_F(UpdaterTest, InstallWaitsForEveryInstanceRunningFromThePrefix) {
  // A real program at prefix/bin/quorvella, so that a running copy of it runs from the prefix.
  fs::copy_file("/bin/sleep", prefix / "bin" / "quorvella", fs::copy_options::overwrite_existing);
  // The prefix now holds a copy of sleep, so "unchanged" means these bytes and not the fixture's
  // text.
  const std::string old = test::readFile(prefix / "bin" / "quorvella");
  auto instance = [&](QProcess& p) {
    p.start(QString::fromStdString((prefix / "bin" / "quorvella").string()), {"600"});
    return p.waitForStarted();
  };
  QProcess program;  // the program the installer hands over from
  // Found through the search path and so not running from the prefix; the first run must be held
  // up by the second process alone.
  program.start("sleep", {"600"});
  ASSERT_TRUE(program.waitForStarted());

  // Still running when the mode's time runs out: refused, nothing staged or swapped.
  QProcess second;
  ASSERT_TRUE(instance(second));
  const std::string pid = std::to_string(second.processId());
  ModeOptions refused = modeOptions();
  refused.waitFor = program.processId();
  refused.deadline = std::chrono::milliseconds(4000);
  EXPECT_EQ(runUpdateInstall(refused), 1);
  // Guards the index from the end in the next check.
  ASSERT_GE(lines.size(), 3u);
  // The line before the last names the process in the way, so that a user can find it.
  EXPECT_EQ(lines[lines.size() - 2], "waiting for Quorvella to quit: process " + pid + " still runs from " + prefix.string());
  EXPECT_EQ(lines.back(), "UPDATE INSTALL FAILED Quorvella is still running from " + prefix.string() + " (process " + pid +
                              "); quit it and try again");
  EXPECT_FALSE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging")));
  EXPECT_EQ(test::readFile(prefix / "bin" / "quorvella"), old);

  // It quits while the install waits: the install goes on.
  lines.clear();
  ModeOptions waits = modeOptions();
  waits.waitFor = program.processId();
  // Ends the instance only once the mode says that it is waiting. The timer fires from the event
  // loop, so this also needs the mode to keep that loop running while it waits.
  waits.print = [&](const std::string& line) {
    lines.push_back(line);
    if (line.starts_with("waiting for Quorvella to quit")) QTimer::singleShot(200, &second, [&] { second.kill(); });
  };
  EXPECT_EQ(runUpdateInstall(waits), 0);
  EXPECT_EQ(lines.back(), "INSTALLING (handing over to quorvella-update-install)");

  // One started after the hand-over holds the installer back too, beside the program itself.
  QProcess third;
  // The mode could not have seen this one, as it starts after the hand-over; the helper has to
  // look for itself.
  ASSERT_TRUE(instance(third));
  program.kill();
  program.waitForFinished();
  // The awaited program is gone now, so only the third instance can still hold the swap back. The
  // staged update stays ready meanwhile.
  test::runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(test::readFile(prefix / "bin" / "quorvella"), old);
  EXPECT_TRUE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging")));
  third.kill();
  third.waitForFinished();
  // The swap goes ahead by itself once the last instance has ended; nothing has to be started
  // again.
  EXPECT_TRUE(test::runUntil([&] { return !fs::exists(root.pathStd() / fs::path("quorvella.update-old")) &&
                                          !fs::exists(root.pathStd() / fs::path("quorvella.update-staging")); }));
  EXPECT_EQ(test::readFile(prefix / "bin" / "quorvella"), "#!/bin/sh\necho new quorvella\n");
}

TEST_F(UpdaterTest, APrefixHoldingTheDesktopFilesOfItsInstallQualifies) {
  // These sit in the same shared folders as the foreign files refused in the test above, so it is
  // the file names that decide. mime.cache and globs2 are what the system's mime tool generates
  // there, and they don't count as foreign.
  for (const char* own : {"share/applications/quorvella.desktop", "share/icons/hicolor/48x48/apps/quorvella.png",
                          "share/mime/packages/quorvella.xml", "share/mime/application/x-quorvella-plan.xml",
                          "share/mime/mime.cache", "share/mime/globs2"})
    test::writeFile(prefix / own, "x");
  Updater updater(options());
  const CheckResult found = await(updater.check());
  // Staging checks the prefix once more, so this covers both places.
  const fs::path staged = await(updater.prepare(found.item));
  EXPECT_TRUE(fs::exists(staged / "bin" / "quorvella"));
}

TEST(UpdateInstaller, SwapsOnlyItsOwnStagingFolder) {
  test::TempDir dir;
  const fs::path prefix = test::makePrefix(dir.pathStd(), QV_UPDATE_INSTALLER);
  // Has a program in it, so the folder is refused for where it is and not for what it holds.
  test::writeFile(dir.pathStd() / fs::path("elsewhere/bin/quorvella"), "x");
  const fs::path outcome = dir.pathStd() / fs::path("outcome.json");
  QProcess helper;
  // The helper takes the prefix, the staged folder and the outcome file as its last three
  // arguments.
  helper.start(QV_UPDATE_INSTALLER, {"1", QString::fromStdString(prefix.string()),
                                     QString::fromStdString((dir.pathStd() / fs::path("elsewhere")).string()),
                                     QString::fromStdString(outcome.string())});
  ASSERT_TRUE(helper.waitForFinished(120000));
  EXPECT_EQ(helper.exitCode(), 1);
  // The reason goes to standard error as well as into the outcome file.
  EXPECT_TRUE(helper.readAllStandardError().contains("is not the staging folder of"));
  EXPECT_EQ(test::readFile(prefix / "bin" / "quorvella"), "old quorvella");
  // The next launch reads why, whatever its own update settings.
  const std::optional<InstallOutcome> left = takeOutcome(outcome);
  // Must hold before the reason is read through the optional.
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->installed);
  EXPECT_NE(left->reason.find("is not the staging folder of " + prefix.string()), std::string::npos) << left->reason;
}

TEST(FeedDelegate, TheEnvironmentThenTheSetting) {
  qv::test::setProcessEnv("QUORVELLA_APPCAST_URL", "");
  UserDefaults::standard().set("QVUpdateFeedURL", "");
  EXPECT_EQ(FeedDelegate::overrideFeed(), std::nullopt);
  UserDefaults::standard().set("QVUpdateFeedURL", "https://feeds.example/a.json");
  EXPECT_EQ(FeedDelegate::overrideFeed(), "https://feeds.example/a.json");
  qv::test::setProcessEnv("QUORVELLA_APPCAST_URL", "https://feeds.example/b.json");
  // Both are set at this point, and the environment wins.
  EXPECT_EQ(FeedDelegate::overrideFeed(), "https://feeds.example/b.json");
  // Both outlast this test: the variable in the process, the setting in the user defaults.
  qv::test::setProcessEnv("QUORVELLA_APPCAST_URL", std::nullopt);
  UserDefaults::standard().remove("QVUpdateFeedURL");

  // The address after the switch is the run's feed; another switch is none.
  EXPECT_EQ(UpdateCheck::runIfRequested({"quorvella", "--update-check", "--verbose"}), 1);
  EXPECT_FALSE(qEnvironmentVariableIsSet("QUORVELLA_APPCAST_URL"));
  // The address is handed on through the environment variable, where overrideFeed() looks first.
  EXPECT_EQ(UpdateCheck::runIfRequested({"quorvella", "--update-check", "https://feeds.example/c.json"}), 1);
  EXPECT_EQ(qgetenv("QUORVELLA_APPCAST_URL"), "https://feeds.example/c.json");
  qv::test::setProcessEnv("QUORVELLA_APPCAST_URL", std::nullopt);
  // Without its own switch the mode returns nothing, which differs from any exit status and lets
  // the program start as usual.
  EXPECT_EQ(UpdateInstall::runIfRequested({"quorvella", "--node"}), std::nullopt);
  // A run from the build folder, built without a key, has no updater: no check can start, and
  // the menu is told why.
  AppUpdater::shared().start({"quorvella", "--check-for-updates-now"});
  EXPECT_FALSE(AppUpdater::shared().canCheckForUpdates());
  // The missing key is reported ahead of the build folder, so the expected text depends on how the
  // tests were built.
  EXPECT_EQ(AppUpdater::shared().unavailableReason(),
            builtInPublicKey().empty() ? "updates are not configured: this build has no update key"
                                       : "updates are off: this copy runs from its build folder");
}

}  // namespace
}  // namespace qv::update
