/*
 * Runs SourceCache against real files in a temporary tree. record() turns a chosen path into a
 * SourceRecord, resolve() turns the record's ref back into a path, and prefetchNow() or the
 * coroutine prefetch() copies the source into the show's cache folder. The details of the copy
 * come back in the returned record, and the second prefetch of a file starts from that record. The
 * show folder lies one level below the tree's root, so sources outside the show can be made beside
 * it.
 */
#include "Stage/SourceCache.h"

#include <gtest/gtest.h>


#include "support/EventLoop.h"
#include "support/TempDir.h"

#include "FileFixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Kind = SourceRecord::Kind;

using test::readFile;
using test::sha256sum;
using test::writeFile;

struct SourceCacheTest : ::testing::Test {
  test::TempDir temp;
  // base is built from temp and show from base, so the three members must stay in this order:
  // members are initialised as declared.
  fs::path base = fs::path(temp.pathStd());
  fs::path show = base / "show";
};

TEST_F(SourceCacheTest, RecordsForChosenFiles) {
  writeFile(show / "media" / "a.png", "png");
  // "show-extra" begins with the show folder's name but is its sibling. A plain text prefix test
  // would take it for a file inside the show; the expected ref is the full path.
  writeFile(base / "show-extra" / "b.png", "png");
  writeFile(base / "elsewhere" / "c.mov", "mov");
  writeFile(base / "Library" / "Mobile Documents" / "d.key", "key");
  fs::create_directories(base / "Library" / "CloudStorage" / "Drive" / "Photos");
  // A ref is relative when the file lies in the show, even if chosen through a ".." detour, and
  // absolute otherwise. The folder under CloudStorage is expected as a folder, not as cloud.
  struct Case {
    fs::path chosen;
    Kind kind;
    std::string ref;
    std::string name;
  };
  const std::vector<Case> cases{
      {show / "media" / "a.png", Kind::file, "media/a.png", "a.png"},
      {show / "media" / ".." / "media" / "a.png", Kind::file, "media/a.png", "a.png"},
      {base / "show-extra" / "b.png", Kind::file, (base / "show-extra" / "b.png").string(), "b.png"},
      {base / "elsewhere" / "c.mov", Kind::file, (base / "elsewhere" / "c.mov").string(), "c.mov"},
      {base / "Library" / "Mobile Documents" / "d.key", Kind::cloud,
       (base / "Library" / "Mobile Documents" / "d.key").string(), "d.key"},
      {base / "Library" / "CloudStorage" / "Drive" / "Photos", Kind::folder,
       (base / "Library" / "CloudStorage" / "Drive" / "Photos").string(), "Photos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.string());
    const SourceRecord r = SourceCache::record(c.chosen, show);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.ref, c.ref);
    EXPECT_EQ(r.name, c.name);
    EXPECT_FALSE(r.bookmark || r.cachedPath || r.fetchedAt || r.checksum || r.byteCount);
    EXPECT_EQ(r.scope, SourceRecord::Scope::show);
  }
  // Recording one file twice gives two ids. Cache entries are named after the id, so the two
  // records would not share an entry.
  EXPECT_NE(SourceCache::record(show / "media" / "a.png", show).id, SourceCache::record(show / "media" / "a.png", show).id);

  // resolve() doesn't need the file to exist. A relative ref that climbs out of the show gives an
  // empty path, while an absolute one is returned as it stands.
  SourceRecord r;
  r.ref = "media/gone.png";
  EXPECT_EQ(SourceCache::resolve(r, show), show / "media" / "gone.png");
  r.ref = "/srv/x.png";
  EXPECT_EQ(SourceCache::resolve(r, show), fs::path("/srv/x.png"));
  r.ref = "../outside.png";
  EXPECT_EQ(SourceCache::resolve(r, show), fs::path());
}

TEST_F(SourceCacheTest, PrefetchCopiesHashesAndReplaces) {
  writeFile(show / "media" / "a.png", "first picture");
  SourceRecord a = SourceCache::record(show / "media" / "a.png", show);
  const SourceRecord cached = SourceCache::prefetchNow(a, show, 120);
  const fs::path entry = show / ("cache/" + a.id.string() + ".png");
  EXPECT_EQ(cached.cachedPath, "cache/" + a.id.string() + ".png");
  EXPECT_EQ(readFile(entry), "first picture");
  EXPECT_EQ(cached.checksum, sha256sum(entry));
  // "first picture" is 13 bytes long; the later "second" is 6.
  EXPECT_EQ(cached.byteCount, 13);
  EXPECT_TRUE(cached.fetchedAt);
  EXPECT_EQ(cached.id, a.id);
  EXPECT_EQ(cached.name, a.name);

  // Again after a change: the entry is replaced in place, no temporary copy is left.
  writeFile(show / "media" / "a.png", "second");
  // A record that already has a cachedPath is read from its source again, and its unchanged id
  // leads to the same entry.
  const SourceRecord again = SourceCache::prefetchNow(cached, show, 120);
  EXPECT_EQ(readFile(entry), "second");
  EXPECT_EQ(again.byteCount, 6);
  EXPECT_EQ(std::distance(fs::directory_iterator(show / "cache"), fs::directory_iterator()), 1);

  writeFile(base / "notes", "no extension");
  const SourceRecord plain = SourceCache::prefetchNow(SourceCache::record(base / "notes", show), show, 120);
  EXPECT_EQ(plain.cachedPath, "cache/" + plain.id.string());

  fs::create_directories(show / "photos");
  writeFile(show / "photos" / "1.png", "one");
  const SourceRecord folder = SourceCache::prefetchNow(SourceCache::record(show / "photos", show), show, 120);
  EXPECT_EQ(readFile(show / *folder.cachedPath / "1.png"), "one");
  // A folder's checksum is set to an empty string, not left unset.
  EXPECT_EQ(folder.checksum, "");
}

TEST_F(SourceCacheTest, MissingSourcesAndHashes) {
  SourceRecord gone = SourceCache::record(show / "media" / "a.png", show);
  try {
    SourceCache::prefetchNow(gone, show, 120);
    ADD_FAILURE() << "no error";
  } catch (const SourceCache::Failure& e) {
    EXPECT_EQ(e.kind(), SourceCache::Failure::Kind::notFound);
    EXPECT_STREQ(e.what(), "Can't find a.png.");
  }
  // Holds when the cache folder is absent or empty: a failed prefetch may create the folder but
  // must leave nothing in it.
  EXPECT_FALSE(fs::exists(show / "cache") && !fs::is_empty(show / "cache"));
  EXPECT_EQ(SourceCache::Failure(SourceCache::Failure::Kind::timedOut, "Intro").what(),
            std::string("Intro didn't finish downloading. Check the network and try again."));

  writeFile(base / "empty", "");
  // A file without content still has a full digest; a directory or a missing path gives an empty
  // string and no exception.
  EXPECT_EQ(SourceCache::sha256(base / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SourceCache::sha256(base), "");
  EXPECT_EQ(SourceCache::sha256(base / "nothing"), "");
}

TEST_F(SourceCacheTest, PrefetchRunsOffTheMainThread) {
  writeFile(show / "a.txt", "text");
  const SourceRecord a = SourceCache::record(show / "a.txt", show);
  std::optional<SourceRecord> result;
  std::string error;
  // The coroutine reaches its captures through this lambda object, so run must outlive it; it
  // stays in scope while runUntil() waits.
  auto run = [&]() -> QCoro::Task<> {
    try {
      result = co_await SourceCache::prefetch(a, show, 120);
    } catch (const Err& e) {
      error = e.what();
    }
  };
  run();
  // Either outcome ends the wait, so a failed prefetch shows its message in the next check.
  ASSERT_TRUE(test::runUntil([&] { return result.has_value() || !error.empty(); }));
  EXPECT_EQ(error, "");
  EXPECT_EQ(readFile(show / *result->cachedPath), "text");
}

}  // namespace
}  // namespace qv
