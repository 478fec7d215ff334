/*
 * Saves, lists, copies and repairs shows in a temporary library and checks the files left on disk
 * as well as the returned values. A show lives in a folder named by its id, with show.json, the
 * embedded deck and the assets inside. Writing goes through save, or through saveLater and a
 * writer thread that flushWrites waits for. Copies are expected to be complete or to leave nothing
 * behind, also after a failure, a cancel or a killed run. The last tests start this same binary
 * again as a child process, steered by environment variables, to look at the library from outside.
 */
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/ShowStore.h"
#include "Shared/Stage/StageTemplates.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "Platform/HeldFolder.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const Instant noon = instantFromSecondsSince1970(1'780'000'000);  // a whole second

using test::readFile;
using test::writeFile;

// The order of the members matters: root is built from temp and store from root. They are
// destroyed in reverse, so the folder outlives the store that uses it.
struct ShowStoreTest : ::testing::Test {
  test::TempDir temp;
  fs::path root = fs::path(temp.pathStd()) / "Library" / "Shows";
  ShowStore store{root};
};

TEST_F(ShowStoreTest, SavesAndListsNewestFirst) {
  EXPECT_TRUE(store.list().empty());
  StageShow a("A", noon), b("B", noon), c("C", noon);
  // Times are cut to whole seconds, not rounded: 0.9 seconds past noon is stored as noon. That
  // also makes this show tie with the next one, saved at noon itself.
  auto savedA = store.save(a, addSeconds(noon, 0.9));
  EXPECT_EQ(savedA.updatedAt, noon);
  EXPECT_EQ(savedA.createdAt, a.createdAt);
  EXPECT_TRUE(fs::is_regular_file(root / a.id.string() / "show.json"));
  store.save(b, noon);
  store.save(c, addSeconds(noon, 1));
  auto shows = store.list();
  ASSERT_EQ(shows.size(), 3u);
  EXPECT_EQ(shows[0].name, "C");
  EXPECT_EQ(shows[1].updatedAt, noon);
  // Equal times keep the folder listing's order.
  std::vector<std::string> listed;
  // The order of a directory listing is not specified, so the expected order is read from the same
  // folder instead of being written down. The show saved one second later is left out, since it
  // sorts first in any case.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename() != c.id.string()) listed.push_back(entry.path().filename().string());
  }
  EXPECT_EQ((std::vector<std::string>{shows[1].id.string(), shows[2].id.string()}), listed);
  // Either of the tied shows may come first, so the right one is picked by its id.
  EXPECT_EQ(shows[1].id == a.id ? shows[1] : shows[2], savedA);
}

TEST_F(ShowStoreTest, SkipsWhatIsNotAShow) {
  store.save(StageShow("Real", noon), noon);
  // Four ways of not being a show follow: a folder without a document, a file where a folder
  // belongs, text that is not JSON, and JSON that is not an object. None of them may hide the real
  // show or make the listing fail.
  fs::create_directories(root / "empty-folder");
  writeFile(root / "plain-file", "x");
  writeFile(root / "broken" / "show.json", "{not json");
  writeFile(root / "array" / "show.json", "[]");
  auto shows = store.list();
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].name, "Real");
}

TEST_F(ShowStoreTest, FolderNamesAndMissingIds) {
  StageShow show("Moved", noon);
  // The id inside the document wins over the folder's name. Saving therefore writes to a new
  // folder named by the id and leaves "elsewhere" where it was.
  writeFile(root / "elsewhere" / "show.json", encodeShowDocument(show));
  auto listed = store.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, show.id);
  store.save(listed[0], noon);
  EXPECT_TRUE(fs::exists(root / "elsewhere" / "show.json"));
  EXPECT_TRUE(fs::exists(root / show.id.string() / "show.json"));

  // A document without a readable id keeps the id its folder is named by.
  Uuid folderID = Uuid::random();
  writeFile(root / folderID.string() / "show.json", R"({"name":"No id"})");
  // Two rounds of listing and saving would expose an id made up anew on reading, because each
  // round would then add another folder. The count stays at three: "elsewhere", the moved show and
  // this one.
  for (int i = 0; i < 2; ++i) {
    for (const auto& s : store.list()) {
      if (s.name == "No id") store.save(s, noon);
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);
  auto text = readFile(root / folderID.string() / "show.json");
  EXPECT_NE(text.find(folderID.string()), std::string::npos);
}

TEST_F(ShowStoreTest, KeepsAnOriginalThatLostData) {
  StageShow show("Rules", noon);
  json::Json document = show.write();
  // The trigger is of a kind the reader doesn't know, so the rule is dropped on reading and the
  // show in memory holds less than its file.
  document["rules"] = json::parse(R"([{"id":"6F1E1E43-2D1B-4F5B-9B4A-0E8E3D2B1A10","name":"r","enabled":true,
                                       "trigger":{"futureCase":{}},"actions":[]}])");
  const std::string original = document.dump(2);
  writeFile(root / show.id.string() / "show.json", original);
  auto listed = store.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].rules.empty());
  // Saving would now wipe out the rule for good, so the old bytes are put aside first. The second
  // save finds a complete document and must not replace the backup with the poorer text.
  store.save(listed[0], noon);
  EXPECT_EQ(readFile(root / show.id.string() / "show.json.bak"), original);
  store.save(listed[0], addSeconds(noon, 5));
  EXPECT_EQ(readFile(root / show.id.string() / "show.json.bak"), original);

  StageShow unreadable("Unreadable", noon);
  writeFile(root / unreadable.id.string() / "show.json", "{half a docu");
  // A document that cannot be parsed at all is treated the same way: what was there is kept beside
  // the new file.
  store.save(unreadable, noon);
  EXPECT_EQ(readFile(root / unreadable.id.string() / "show.json.bak"), "{half a docu");

  StageShow clean("Clean", noon);
  store.save(clean, noon);
  // Saving over a document that lost nothing makes no backup.
  store.save(clean, noon);
  EXPECT_FALSE(fs::exists(root / clean.id.string() / "show.json.bak"));
}

// Writes handed to the writer thread: the file ends with the last show, every other call of a
// store sees it, a failure comes back with its reason, and a file replaced by someone else
// after our write is still checked (and kept) before it is overwritten.
TEST_F(ShowStoreTest, WritesLaterInOrderAndReportsFailures) {
  StageShow show("Later", noon);
  for (int i = 0; i < 20; ++i) {
    show.name = "Later " + std::to_string(i);
    // The stamped show is returned at once, before the write needs to have happened, and its time
    // is cut as with save: i + 0.5 becomes i.
    const StageShow stamped = store.saveLater(show, addSeconds(noon, i + 0.5), {});
    EXPECT_EQ(stamped.updatedAt, addSeconds(noon, i));
  }
  // Listing must take the waiting writes into account, or it could return an earlier name here.
  auto listed = store.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Later 19");
  EXPECT_EQ(listed[0].updatedAt, addSeconds(noon, 19));

  const fs::path file = root / show.id.string() / "show.json";
  // After this flush the file on disk is the store's own. The foreign text that replaces it next
  // must still be noticed, although the store wrote this file a moment ago.
  store.saveLater(show, noon, {});
  ShowStore::flushWrites();
  writeFile(file, "{half a docu");
  store.saveLater(show, noon, {});
  ShowStore::flushWrites();
  EXPECT_EQ(readFile(root / show.id.string() / "show.json.bak"), "{half a docu");
  EXPECT_EQ(StageShow::read(json::parse(readFile(file)), noon).name, "Later 19");

  const fs::path blocked = fs::path(temp.pathStd()) / "blocked";
  // A plain file stands where the library folder should be, so no show folder can be created under
  // it.
  writeFile(blocked, "x");
  std::vector<std::string> reasons;
  std::mutex m;
  // The store is a temporary and is gone after this statement, so the waiting write cannot depend
  // on it. The callback may run on the writer thread, hence the lock, and it refers to local
  // variables, so the flush has to come before they go out of scope.
  ShowStore(blocked).saveLater(show, noon, [&](std::string why) {
    const std::lock_guard lock(m);
    reasons.push_back(std::move(why));
  });
  ShowStore::flushWrites();
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find("blocked"), std::string::npos) << reasons[0];
}

// A file written a moment ago is written again a little later, with the newest of the shows
// handed over meanwhile, and without anyone waiting for it.
TEST_F(ShowStoreTest, AWriteSoonAfterTheLastComesOnItsOwnWithTheNewestShow) {
  StageShow show("Burst", noon);
  // This first write is what makes the following ones come "soon after the last".
  store.saveLater(show, noon, {});
  ShowStore::flushWrites();
  const fs::path file = root / show.id.string() / "show.json";
  for (int i = 0; i < 5; ++i) {
    show.name = "Burst " + std::to_string(i);
    store.saveLater(show, noon, {});
  }
  // Neither flushWrites nor the store's list is used here, since both would bring the write
  // forward. The file is read directly, and parsing it while it may be replaced relies on it being
  // whole at every moment. The 20 seconds are a limit, not a delay.
  EXPECT_TRUE(test::runUntil([&] { return StageShow::read(json::parse(readFile(file)), noon).name == "Burst 4"; },
                       std::chrono::seconds(20)));
}

TEST_F(ShowStoreTest, DeckFolder) {
  fs::path decks = fs::path(temp.pathStd()) / "Decks";
  StageShow show("Deck", noon);
  EXPECT_FALSE(store.deckFolder(show, decks));
  show.deckPath = "deck";
  Uuid deckID = Uuid::random();
  show.deckID = deckID;
  // Path and id are both set, but there is no deck.json in either place, so there is no deck.
  EXPECT_FALSE(store.deckFolder(show, decks));
  // The deck library, looked up by id, is the second choice. As soon as the show folder has a deck
  // of its own, that one is returned.
  writeFile(decks / deckID.string() / "deck.json", "{}");
  EXPECT_EQ(store.deckFolder(show, decks), decks / deckID.string());
  writeFile(store.folder(show) / "deck" / "deck.json", "{}");
  EXPECT_EQ(store.deckFolder(show, decks), store.folder(show) / "deck");

  fs::path outside = fs::path(temp.pathStd()) / "outside-deck";
  writeFile(outside / "deck.json", "{}");
  // An absolute path is taken as it stands, even outside the show folder.
  show.deckPath = outside.string();
  EXPECT_EQ(store.deckFolder(show, decks), outside);
  // Without the id the deck library cannot answer in place of the path. From the show folder,
  // three steps up lead to the temporary folder, so the path reaches a deck that really exists: it
  // is refused for climbing out, not for being missing.
  show.deckID.reset();
  show.deckPath = "../../../outside-deck";  // climbs out of the show folder
  EXPECT_FALSE(store.deckFolder(show, decks));
  EXPECT_FALSE(store.resolve(show, "../logo.png"));
  // The logo was not created. Resolving cleans up the "./" and returns the place whether or not a
  // file is there.
  EXPECT_EQ(store.resolve(show, "assets/./logo.png"), store.folder(show) / "assets/logo.png");
}

TEST_F(ShowStoreTest, EmbedsADeck) {
  StageShow show("Deck", noon);
  SlideDeck firstDeck, secondDeck;
  Uuid first = firstDeck.id, second = secondDeck.id;
  fs::path source = fs::path(temp.pathStd()) / "source";
  DeckFolder::save(firstDeck, source);
  // A file beside the document shows that the whole folder is copied, subfolders included.
  writeFile(source / "frames" / "1.png", "png");
  store.embedDeck(source, show);
  EXPECT_EQ(show.deckPath, "deck");
  EXPECT_EQ(show.deckID, first);
  EXPECT_EQ(readFile(store.folder(show) / "deck" / "frames" / "1.png"), "png");

  // Its own deck as the source: nothing copied, the id refreshed.
  DeckFolder::save(secondDeck, store.folder(show) / "deck");
  // The extra "." makes the two spellings differ, so the store has to recognise the same folder
  // behind them. The frame that is still there afterwards shows that the deck was not replaced.
  store.embedDeck(store.folder(show) / "." / "deck", show);
  EXPECT_EQ(show.deckID, second);
  EXPECT_TRUE(fs::exists(store.folder(show) / "deck" / "frames" / "1.png"));

  // A failed copy keeps the earlier deck and the show record.
  StageShow before = show;
  EXPECT_THROW(store.embedDeck(fs::path(temp.pathStd()) / "missing", show), ShowStoreError);
  EXPECT_EQ(show, before);
  EXPECT_TRUE(fs::exists(store.folder(show) / "deck" / "deck.json"));
  std::vector<std::string> leftovers;
  // The listing includes hidden names, so a half-made copy would show up too. There is no
  // show.json either, since this show was not saved.
  for (const auto& e : fs::directory_iterator(store.folder(show))) leftovers.push_back(e.path().filename().string());
  EXPECT_EQ(leftovers, std::vector<std::string>{"deck"});

  // A deck document that does not decode still embeds; the id stays.
  fs::path anonymous = fs::path(temp.pathStd()) / "anonymous";
  writeFile(anonymous / "deck.json", "{}");
  // The new deck replaces the old one as a whole and is not merged into it, so the earlier frames
  // are gone. With no id to read, the show keeps the one it had.
  store.embedDeck(anonymous, show);
  EXPECT_EQ(show.deckID, second);
  EXPECT_FALSE(fs::exists(store.folder(show) / "deck" / "frames"));
}

TEST_F(ShowStoreTest, ImportsAssetsUnderFreeNames) {
  StageShow show("Assets", noon);
  fs::path logo = fs::path(temp.pathStd()) / "in" / "logo.png";
  fs::path badge = fs::path(temp.pathStd()) / "in" / "badge";
  writeFile(logo, "new logo");
  writeFile(badge, "badge");
  writeFile(store.folder(show) / "assets" / "logo.png", "1");
  writeFile(store.folder(show) / "assets" / "logo-2.png", "2");
  // Both "logo.png" and "logo-2.png" are taken, so the next free number is 3, placed before the
  // extension. The existing files are not overwritten.
  EXPECT_EQ(store.importAsset(logo, show, "assets"), "assets/logo-3.png");
  EXPECT_EQ(readFile(store.folder(show) / "assets" / "logo-3.png"), "new logo");
  EXPECT_EQ(store.importAsset(badge, show, "assets"), "assets/badge");
  // The numbered form adds the dot even where there is no extension, hence "badge-2." with a dot
  // at the end.
  EXPECT_EQ(store.importAsset(badge, show, "assets"), "assets/badge-2.");
  // The target must be one plain folder name; empty names, dots and anything with a slash are
  // refused.
  for (const char* bad : {"", ".", "..", "../up", "a/b"}) {
    EXPECT_THROW(store.importAsset(logo, show, bad), ShowStoreError) << bad;
  }
  EXPECT_THROW(store.importAsset(fs::path(temp.pathStd()) / "nothing.png", show, "assets"), ShowStoreError);
}

TEST_F(ShowStoreTest, Duplicates) {
  StageShow show = store.save(StageShow("Talk", noon), noon);
  writeFile(store.folder(show) / "deck" / "deck.json", "{}");
  writeFile(store.folder(show) / "assets" / "logo.png", "logo");
  // A snapshot to prove further down that duplicating leaves its source untouched.
  StageShow source = show;
  auto later = addSeconds(noon, 60.5);
  // The copy gets a new id, and both its times are the moment of copying, cut from 60.5 to 60
  // seconds, not those of the source.
  StageShow copy = store.duplicate(show, "Talk template", true, later);
  EXPECT_NE(copy.id, show.id);
  EXPECT_EQ(copy.name, "Talk template");
  EXPECT_TRUE(copy.isTemplate);
  EXPECT_EQ(copy.createdAt, addSeconds(noon, 60));
  EXPECT_EQ(copy.updatedAt, addSeconds(noon, 60));
  EXPECT_EQ(copy.layouts, show.layouts);
  EXPECT_EQ(readFile(store.folder(copy) / "assets" / "logo.png"), "logo");
  EXPECT_TRUE(fs::exists(store.folder(copy) / "deck" / "deck.json"));
  EXPECT_EQ(show, source);
  EXPECT_EQ(store.list().size(), 2u);
  // A show that was not saved has no folder to copy, and duplicating it still has to give a show.
  StageShow unsaved("Never saved", noon);
  EXPECT_EQ(store.duplicate(unsaved, "Copy", false, noon).name, "Copy");
}

TEST_F(ShowStoreTest, AFailedDuplicateLeavesNoSecondShow) {
  StageShow show = store.save(StageShow("Talk", noon), noon);
  // A link to nothing cannot be copied, so the folder copy fails halfway.
  writeFile(store.folder(show) / "assets" / "a.png", "a");
  fs::create_symlink(fs::path(temp.pathStd()) / "gone.png", store.folder(show) / "assets" / "b.png");
  EXPECT_THROW(store.duplicate(show, "Talk copy", false, noon), ShowStoreError);
  std::vector<std::string> entries;
  // Hidden entries are listed as well, so a leftover of the failed copy would appear here even
  // though the store's list would not show it.
  for (const auto& e : fs::directory_iterator(store.root())) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{show.id.string()});
  EXPECT_EQ(store.list().size(), 1u);
}

// The copy tells its bytes as it goes, and stopping it leaves nothing behind.
TEST_F(ShowStoreTest, ADuplicateTellsItsProgressAndCanBeStopped) {
  StageShow show = store.save(StageShow("Talk", noon), noon);
  writeFile(store.folder(show) / "deck" / "deck.json", std::string(3000, 'd'));
  writeFile(store.folder(show) / "deck" / "frames" / "1.png", std::string(5000, 'p'));
  // The document's size depends on its content, so it is read from disk. The expected total is
  // 3000 + 5000 bytes plus this size.
  const auto shown = fs::file_size(store.folder(show) / "show.json");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  store.duplicate(show, "Copy", false, noon, [&](std::uint64_t done, std::uint64_t total) {
    steps.emplace_back(done, total);
    return true;
  });
  ASSERT_GE(steps.size(), 3u);
  // The first report comes before a byte is copied and already knows the full total, and the last
  // one has both numbers equal.
  EXPECT_EQ(steps.front(), std::make_pair(std::uint64_t{0}, 8000 + shown));
  EXPECT_EQ(steps.back(), std::make_pair(8000 + shown, 8000 + shown));
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

  int calls = 0;
  // The third call returns false, which stops the copy. The two folders counted below are the
  // source and the finished "Copy", so nothing remains of the stopped one.
  EXPECT_THROW(store.duplicate(show, "Stopped", false, noon, [&](std::uint64_t, std::uint64_t) { return ++calls < 3; }),
               ShowStoreCancelled);
  std::size_t folders = 0;
  for (const auto& e : fs::directory_iterator(store.root())) folders += e.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 2u);
  EXPECT_EQ(store.list().size(), 2u);
}

// A show that is one large movie: the bar moves within the file, Cancel stops within it, and
// quit (every held folder removed at once) ends the copy with nothing of it left.
TEST_F(ShowStoreTest, ALargeFileTellsItsProgressAndStopsWithinItself) {
  StageShow show = store.save(StageShow("Talk", noon), noon);
  // 20 MiB, or 20,971,520 bytes, large enough for the copy to report several times within this one
  // file.
  const std::uint64_t movie = 20u << 20;
  writeFile(store.folder(show) / "assets" / "movie.mp4", std::string(movie, 'm'));
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    return names;
  };
  std::vector<std::uint64_t> within;
  const StageShow copy = store.duplicate(show, "Copy", false, noon, [&](std::uint64_t done, std::uint64_t total) {
    // These are the reports from before the movie's size is reached. If show.json is copied first,
    // it accounts for one of them, so a second one has to come from inside the movie.
    if (done > 0 && done < movie) within.push_back(done);
    EXPECT_LE(done, total);
    return true;
  });
  EXPECT_GE(within.size(), 2u);
  EXPECT_EQ(fs::file_size(store.folder(copy) / "assets" / "movie.mp4"), movie);
  EXPECT_EQ(readFile(store.folder(copy) / "assets" / "movie.mp4"), readFile(store.folder(show) / "assets" / "movie.mp4"));

  struct Case {
    const char* what;
    // The result is handed back as the progress callback's answer: false asks for a stop, true
    // lets the copy go on.
    std::function<bool()> midway;  // what happens once part of the movie is copied
    bool cancelled;
  };
  // Cancel is an answer, so the copy ends as cancelled. Quit answers true but has removed the held
  // folders underneath the copy, which then ends as an ordinary error.
  const std::vector<Case> cases = {
      {"Cancel", [] { return false; }, true},
      {"quit", [] { HeldFolder::removeAll(); return true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool once = false;
    try {
      store.duplicate(show, "Stopped", false, noon, [&](std::uint64_t done, std::uint64_t) {
        // One MiB is far more than show.json holds, so at this point part of the movie has been
        // copied. The flag makes the step happen once, even if more reports follow.
        if (done < (1u << 20) || once) return true;  // into the movie
        once = true;
        return c.midway();
      });
      ADD_FAILURE() << "the copy went on";
    } catch (const ShowStoreCancelled&) {
      EXPECT_TRUE(c.cancelled);
    } catch (const ShowStoreError&) {
      EXPECT_FALSE(c.cancelled);
    }
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_EQ(store.list().size(), 2u);
  }
}

// A copy cut short by a kill leaves its hidden folder to the next launch; one another process
// is still making stays.
TEST_F(ShowStoreTest, ALaunchRemovesTheCopiesAKilledRunLeft) {
  StageShow show = store.save(StageShow("Talk", noon), noon);
  // The name has the form of a copy in progress, but nobody holds the folder, which is how a
  // killed run leaves it.
  const fs::path left = root / (".incoming-" + Uuid::random().string());
  writeFile(left / "deck" / "frames" / "1.png", std::string(5000, 'p'));
  // This folder is held as long as the object lives, so the cleanup has to leave it alone. It has
  // no document, so it doesn't appear as a show either.
  HeldFolder making(root / (".incoming-" + Uuid::random().string()));
  store.removeLeftovers();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(making.path()));
  EXPECT_EQ(store.list(), std::vector<StageShow>{show});
}

// A deck embedding cut short by a kill: a show left between its two decks gets its earlier deck
// back, what is left beside a show that has its deck goes, and an embedding under way stays.
TEST_F(ShowStoreTest, ALaunchPutsRightADeckEmbeddingCutShort) {
  StageShow between = store.save(StageShow("Between", noon), noon);
  StageShow whole = store.save(StageShow("Whole", noon), noon);
  // This is the state between two moves: the show has no "deck" folder, and the old and the new
  // deck both lie in the working folder. The earlier one is put back, not the new one.
  const fs::path cut = store.folder(between) / "deck.incoming-1234abcd";
  writeFile(cut / "earlier" / "deck.json", "earlier");
  writeFile(cut / "deck" / "deck.json", "new");
  writeFile(store.folder(whole) / "deck" / "deck.json", "current");
  // Here the show has its current deck, so the old one set aside beside it is no longer needed and
  // is removed without touching "deck".
  writeFile(store.folder(whole) / "deck.outgoing-5678abcd" / "deck.json", "older");
  // An embedding still under way, held by this object, must survive the cleanup even though its
  // name has the same form as the one cut short.
  HeldFolder making(store.folder(whole) / "deck.incoming-9999abcd");
  store.removeLeftovers();
  EXPECT_EQ(readFile(store.folder(between) / "deck" / "deck.json"), "earlier");
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(readFile(store.folder(whole) / "deck" / "deck.json"), "current");
  EXPECT_FALSE(fs::exists(store.folder(whole) / "deck.outgoing-5678abcd"));
  EXPECT_TRUE(fs::exists(making.path()));
  EXPECT_EQ(store.list().size(), 2u);
}

TEST_F(ShowStoreTest, AssetsStayInsideTheShowFolder) {
  StageShow show("Assets", noon);
  fs::path logo = fs::path(temp.pathStd()) / "in" / "logo.png";
  writeFile(logo, "logo");
  // A linked file is copied as its contents.
  fs::create_symlink(logo, fs::path(temp.pathStd()) / "in" / "linked.png");
  EXPECT_EQ(store.importAsset(fs::path(temp.pathStd()) / "in" / "linked.png", show, "assets"), "assets/linked.png");
  EXPECT_FALSE(fs::is_symlink(store.folder(show) / "assets" / "linked.png"));
  EXPECT_EQ(readFile(store.folder(show) / "assets" / "linked.png"), "logo");
  // This path leads to a folder, not to a file that could be imported.
  EXPECT_THROW(store.importAsset(fs::path(temp.pathStd()) / "in" / "..", show, "assets"), ShowStoreError);
  // An assets folder that is a link elsewhere takes nothing.
  StageShow other("Linked", noon);
  fs::create_directories(fs::path(temp.pathStd()) / "elsewhere");
  fs::create_directories(store.folder(other));
  // The target name is fine, but the folder behind it lies outside the show. The import must fail
  // before writing, which the empty "elsewhere" confirms.
  fs::create_directory_symlink(fs::path(temp.pathStd()) / "elsewhere", store.folder(other) / "assets");
  EXPECT_THROW(store.importAsset(logo, other, "assets"), ShowStoreError);
  EXPECT_TRUE(fs::is_empty(fs::path(temp.pathStd()) / "elsewhere"));
}

TEST_F(ShowStoreTest, NewShowsReadBackEqual) {
  for (double aspect : {16.0 / 9, 32.0 / 9}) {
    SCOPED_TRACE(aspect);
    // The comparison uses the show that save returns, because saving stamps a new time on it. The
    // show of the first pass is still in the library on the second, so the right one is looked up
    // by id.
    StageShow saved = store.save(StageTemplates::newShow("Keynote", aspect, noon), addSeconds(noon, 3));
    bool found = false;
    for (const auto& s : store.list()) {
      if (s.id == saved.id) {
        EXPECT_EQ(s, saved);
        found = true;
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST(ShowStoreRootTest, Rules) {
  using Env = std::map<std::string, std::string>;
  // The variable wins over the flag, and a relative path is taken unchanged. The number passed
  // last becomes part of the folder name in the flagged runs below.
  EXPECT_EQ(ShowStore::libraryRoot(Env{{"QUORVELLA_SHOWS_DIR", "rel/shows"}}, {"--autolive"}, 7), "rel/shows");
  EXPECT_EQ(ShowStore::libraryRoot(Env{{"TMPDIR", "/var/tmp"}}, {"app", "--autolive"}, 42),
            "/var/tmp/quorvella-shows-42");
  EXPECT_EQ(ShowStore::libraryRoot(Env{}, {"--autolive"}, 42), "/tmp/quorvella-shows-42");
  // A data folder from the environment is used if it is absolute; a relative one is ignored in
  // favour of the home folder.
  EXPECT_EQ(ShowStore::libraryRoot(Env{{"XDG_DATA_HOME", "/d"}}, {}, 42), "/d/Quorvella/Shows");
  EXPECT_EQ(ShowStore::libraryRoot(Env{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, {}, 42),
            "/h/.local/share/Quorvella/Shows");
}

// A scripted run with windows (make run's variables, no "--autolive") keeps its shows and decks
// in its own folders; the variables that only silence the microphone or show debug windows don't
// make a run scripted.
TEST(ShowStoreRootTest, ScriptedRunsKeepTheirOwnFolders) {
  using Env = std::map<std::string, std::string>;
  // The two bases differ in their first letter, so the start of a result tells whether it came
  // from the user's data or from the temporary folder.
  const Env data{{"XDG_DATA_HOME", "/d"}, {"TMPDIR", "/t"}};
  struct Case {
    Env extra;
    std::vector<std::string> arguments;
    std::string shows, decks;
  };
  // The last row sets the shows folder alone: the shows go there, but the run still counts as
  // scripted, so the decks go to the run's own folder.
  for (const Case& c : std::vector<Case>{
           {{}, {}, "/d/Quorvella/Shows", "/d/Quorvella/Decks"},
           {{{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_DEBUG_WINDOWS", "1"}}, {}, "/d/Quorvella/Shows", "/d/Quorvella/Decks"},
           {{{"QUORVELLA_LINK", "local"}, {"QUORVELLA_TARGETS", "es,ca"}}, {}, "/t/quorvella-shows-9",
            "/t/quorvella-run-9/Decks"},
           {{}, {"--autolive"}, "/t/quorvella-shows-9", "/t/quorvella-run-9/Decks"},
           {{{"QUORVELLA_SHOWS_DIR", "/s"}}, {}, "/s", "/t/quorvella-run-9/Decks"},
       }) {
    Env env = data;
    // Inserting keeps a key that is already present, so a case may add variables but could not
    // replace the two common ones.
    env.insert(c.extra.begin(), c.extra.end());
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(ShowStore::libraryRoot(env, c.arguments, 9), c.shows);
    EXPECT_EQ(DeckFolder::libraryRoot(env, c.arguments, 9), c.decks);
    // Searching backwards from position 0 tests for a prefix. A scripted run is thus expected
    // exactly where the decks are under the temporary folder.
    EXPECT_EQ(DeckFolder::scriptedRun(env, c.arguments), c.decks.rfind("/t/", 0) == 0);
  }
}

// Child modes of this test binary, run by the tests below.
TEST(ShowStoreChild, Run) {
  // Without this variable the test skips itself, so an ordinary run of the whole binary passes
  // over it.
  QByteArray mode = qgetenv("QV_SHOW_STORE_CHILD");
  if (mode.isEmpty()) GTEST_SKIP() << "runs only as a child process";
  if (mode == "root") {
    // The line starts with a fixed word, since the parent has to find it among the test
    // framework's own output.
    std::printf("root=%s pid=%lld\n", ShowStore::libraryRoot().string().c_str(),
                static_cast<long long>(QCoreApplication::applicationPid()));
    return;
  }
  // "read": reads the file until the stop file appears; counts documents that do not parse. The
  // ready file says the loop has begun.
  fs::path file = qgetenv("QV_SHOW_FILE").toStdString();
  fs::path stop = qgetenv("QV_SHOW_STOP").toStdString();
  fs::path ready = qgetenv("QV_SHOW_READY").toStdString();
  long reads = 0, partial = 0;
  while (!fs::exists(stop)) {
    std::string text = readFile(file);
    // A missing file is not counted as a read. A file that exists but is empty goes on to the
    // parser and counts as partial.
    if (text.empty() && !fs::exists(file)) continue;
    if (reads == 0) writeFile(ready, "");
    ++reads;
    try {
      if (!json::parse(text).is_object()) ++partial;
    } catch (const json::DecodingError&) {
      ++partial;
    }
  }
  std::printf("reads=%ld partial=%ld\n", reads, partial);
}

// With a process passed in, it is started and left running, and the empty result means nothing;
// the caller waits for it and reads its output. Without one, the call waits up to 240 seconds and
// returns what the child printed.
QString runChild(const QProcessEnvironment& env, const QStringList& extra, QProcess* started = nullptr) {
  QProcess local;
  QProcess& p = started ? *started : local;
  p.setProcessEnvironment(env);
  p.start(QCoreApplication::applicationFilePath(), QStringList{"--gtest_filter=ShowStoreChild.Run"} + extra);
  if (started) return {};
  EXPECT_TRUE(p.waitForFinished(240000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns an empty string if no line has the prefix, which the callers then report as a failure.
QString lineOf(const QString& output, const QString& prefix) {
  for (const auto& line : output.split('\n')) {
    if (line.startsWith(prefix)) return line;
  }
  return {};
}

TEST(ShowStoreProcessTest, LibraryRootInChildren) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QV_SHOW_STORE_CHILD", "root");
  env.insert("TMPDIR", "/var/tmp");
  // Removed because it would win over both rules checked next; a value set in the developer's own
  // shell would break the test.
  env.remove("QUORVELLA_SHOWS_DIR");

  // The shared test main points the child's XDG_DATA_HOME at its own "data" folder.
  QString plain = lineOf(runChild(env, {}), "root=");
  EXPECT_TRUE(plain.contains("/data/Quorvella/Shows pid=")) << plain.toStdString();

  QString autolive = lineOf(runChild(env, {"--autolive"}), "root=");
  QString pid = autolive.section("pid=", 1);
  EXPECT_FALSE(pid.isEmpty());
  // The child prints its own process id, so the folder name can be checked exactly, and the id
  // must differ from the parent's.
  EXPECT_EQ(autolive.toStdString(), ("root=/var/tmp/quorvella-shows-" + pid + " pid=" + pid).toStdString());
  EXPECT_NE(pid.toLongLong(), QCoreApplication::applicationPid());

  env.insert("QUORVELLA_SHOWS_DIR", "/chosen/shows");
  QString both = lineOf(runChild(env, {"--autolive"}), "root=");
  EXPECT_TRUE(both.startsWith("root=/chosen/shows ")) << both.toStdString();
}

TEST(ShowStoreProcessTest, AReaderNeverSeesHalfADocument) {
  test::TempDir temp;
  ShowStore store(fs::path(temp.pathStd()) / "Shows");
  StageShow show = store.save(StageTemplates::newShow("Busy", 16.0 / 9, noon), noon);
  fs::path stop = fs::path(temp.pathStd()) / "stop";
  fs::path ready = fs::path(temp.pathStd()) / "ready";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QV_SHOW_STORE_CHILD", "read");
  env.insert("QV_SHOW_FILE", QString::fromStdString((store.folder(show) / "show.json").string()));
  env.insert("QV_SHOW_STOP", QString::fromStdString(stop.string()));
  env.insert("QV_SHOW_READY", QString::fromStdString(ready.string()));
  QProcess reader;
  // The call returns at once, and the reader runs beside the saves below.
  runChild(env, {}, &reader);
  ASSERT_TRUE(reader.waitForStarted(60000));
  // The reader's loop has begun (a busy machine may take long to start a sanitized child).
  ASSERT_TRUE(test::runUntil([&] { return fs::exists(ready) || reader.state() == QProcess::NotRunning; },
                              std::chrono::seconds(240)));
  ASSERT_TRUE(fs::exists(ready)) << reader.readAllStandardError().toStdString();
  for (int i = 0; i < 500; ++i) {
    // The name grows by 0 to 6000 characters and shrinks again every seven rounds. With such
    // changes in length, a file written in place would show up as cut off or with old text at its
    // end.
    show.name = "Busy " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 1000, 'x');
    store.save(show, addSeconds(noon, i));
  }
  // Written after the last save, so the reader watches all 500 of them before it stops.
  writeFile(stop, "");
  ASSERT_TRUE(reader.waitForFinished(240000));
  QString result = lineOf(QString::fromUtf8(reader.readAllStandardOutput()), "reads=");
  ASSERT_FALSE(result.isEmpty());
  EXPECT_TRUE(result.endsWith("partial=0")) << result.toStdString();
  // At least one read must have happened, or "partial=0" would prove nothing.
  EXPECT_GT(result.section("reads=", 1).section(' ', 0, 0).toLong(), 0);
}

}  // namespace
}  // namespace qv
