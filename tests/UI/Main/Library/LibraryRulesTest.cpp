// The Library pages' texts, counts, orders and keys, as tables.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Shared/Slides/DeckFolder.h"
#include "UI/Main/Library/LibraryRules.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace library;

// Checks the free functions behind the Library pages by building small shows, decks, polls and
// music reports in memory and comparing the texts, orders and pointers they give back. One helper
// builds the shows that most tests start from, and one fixed instant stands in for the current
// time, so no result hangs on the clock. Only the deck listing test touches the disk, in a
// temporary folder of its own. Functions that pick layouts or shows return pointers into their
// argument, so those tests compare addresses and keep the source alive and unresized meanwhile.
const Instant noon = instantFromSecondsSince1970(1'781'000'000);

// The enabled rules come first: showWith(1, 3, 2, 2) makes five rules, of which indexes 0 to 2 are
// on and 3 and 4 off.
StageShow showWith(std::size_t layouts, std::size_t rulesOn, std::size_t rulesOff, std::size_t sources) {
  StageShow s("Autumn talk", noon);
  for (std::size_t i = 0; i < layouts; ++i) s.layouts.push_back(StageLayout{});
  for (std::size_t i = 0; i < rulesOn + rulesOff; ++i) {
    StageRule r;
    r.enabled = i < rulesOn;
    s.rules.push_back(r);
  }
  s.sources.resize(sources);
  return s;
}

TEST(LibraryRules, ShowRowTexts) {
  struct Row {
    StageShow show;
    std::string detail;
  };
  // The second show holds five rules but its text says 3, because only enabled rules are counted.
  // The nouns stay plural even for one.
  const std::vector<Row> rows = {
      {showWith(0, 0, 0, 0), "0 layouts \u00B7 0 rules \u00B7 0 sources"},
      {showWith(1, 3, 2, 2), "1 layouts \u00B7 3 rules \u00B7 2 sources"},
  };
  for (const Row& r : rows) EXPECT_EQ(showDetail(r.show), r.detail);
  EXPECT_EQ(copyName("Autumn talk", false), "Autumn talk copy");
  EXPECT_EQ(copyName("Autumn talk", true), "Autumn talk template");
  EXPECT_EQ(rowThumbWidth(true), 128);
  EXPECT_EQ(thumbHeight(rowThumbWidth(true)), 72);
  EXPECT_EQ(rowThumbWidth(false), 150);
  // Heights are width × 9 / 16 and are not rounded: 150 gives 84.375. These fractions are exact in
  // binary, so plain equality works.
  EXPECT_EQ(thumbHeight(rowThumbWidth(false)), 84.375);
  EXPECT_EQ(thumbHeight(250), 140.625);
  // rfind(text, 0) == 0 is a starts-with test. The wording after the prefix is left open; the next
  // check only asks that three hours and two days read differently.
  EXPECT_EQ(editedText(addSeconds(noon, -3 * 3600), noon).rfind("Edited ", 0), 0u);
  EXPECT_NE(editedText(addSeconds(noon, -3 * 3600), noon), editedText(addSeconds(noon, -2 * 86400), noon));
}

TEST(LibraryRules, PreviewLayoutIsTheDefaultElseTheFirst) {
  StageShow s = showWith(3, 0, 0, 0);
  // A fresh show names no default, so the first layout is taken.
  EXPECT_EQ(previewLayout(s), &s.layouts[0]);
  s.defaultLayoutID = s.layouts[2].id;
  EXPECT_EQ(previewLayout(s), &s.layouts[2]);
  s.defaultLayoutID = Uuid::random();  // names no layout
  EXPECT_EQ(previewLayout(s), &s.layouts[0]);
  EXPECT_EQ(previewLayout(showWith(0, 0, 0, 0)), nullptr);
}

TEST(LibraryRules, ShowsAndTemplatesKeepTheListingOrder) {
  std::vector<StageShow> shows = {showWith(0, 0, 0, 0), showWith(0, 0, 0, 0), showWith(0, 0, 0, 0)};
  shows[1].isTemplate = true;
  const auto ordinary = showsOfKind(shows, false);
  ASSERT_EQ(ordinary.size(), 2u);
  // Comparing addresses tells the three shows apart although their contents are alike, and proves
  // that no copies are made.
  EXPECT_EQ(ordinary[0], &shows[0]);
  EXPECT_EQ(ordinary[1], &shows[2]);
  EXPECT_EQ(showsOfKind(shows, true), std::vector<const StageShow*>{&shows[1]});
}

TEST(LibraryRules, InspectorCounts) {
  struct Row {
    double minutes;
    std::string text;
  };
  // Fractions are cut toward zero, so 12.9 gives 12, -3.7 gives -3 and -0.5 gives 0 without a
  // minus sign. NaN, infinity and values beyond a signed 64-bit integer (about ±9.22e18) give a
  // dash; 9.2e18 still fits.
  const std::vector<Row> rows = {{10, "10"},
                                 {12.9, "12"},
                                 {-0.5, "0"},
                                 {-3.7, "-3"},
                                 {std::nan(""), "\u2014"},
                                 {std::numeric_limits<double>::infinity(), "\u2014"},
                                 {1e19, "\u2014"},
                                 {-1e19, "\u2014"},
                                 {9.2e18, "9200000000000000000"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.minutes);
    EXPECT_EQ(qaMinutesText(r.minutes), r.text);
  }
  StageShow s = showWith(0, 0, 0, 0);
  s.polls.resize(2);
  s.sections = {TalkTimer::Section("Intro", 5), TalkTimer::Section("Main", 20), TalkTimer::Section("End", 5)};
  s.qaMinutes = 10;
  EXPECT_EQ(pollsAndSections(s), "2 polls \u00B7 3 sections \u00B7 Q&A 10 min");
  s.polls.resize(1);
  EXPECT_EQ(pollsAndSections(s).substr(0, 7), "1 polls");
  EXPECT_EQ(seriesText(""), "No series");
  EXPECT_EQ(seriesText("Rust Meetup"), "Rust Meetup");
}

TEST(LibraryRules, DeckLibraryListsReadableDecksNewestFirst) {
  TempDir dir;
  const fs::path root = dir.pathStd();
  // Saves a deck under its folder's name, which also becomes its sourceName so that the listing
  // can be checked by name. Each slide has two frames, hence 6 frames for 3 slides below.
  auto deck = [&](const std::string& folder, Instant created, std::size_t slides) {
    SlideDeck d;
    d.sourceName = folder;
    d.renderer = "pdf";
    d.createdAt = created;
    for (std::size_t i = 0; i < slides; ++i) {
      Slide s;
      s.frames = {FrameRef{"a.png", 16, 9}, FrameRef{"b.png", 16, 9}};
      d.slides.push_back(s);
    }
    DeckFolder::save(d, root / folder);
    return d;
  };
  deck("old", addSeconds(noon, -100), 1);
  deck("new", noon, 3);
  deck("tie-a", addSeconds(noon, -50), 0);
  deck("tie-b", addSeconds(noon, -50), 0);
  // Neither a stray file, a hidden file, a folder without a deck nor a corrupt deck gives a row.
  std::ofstream(root / "stray.txt") << "x";
  std::ofstream(root / ".hidden") << "x";
  fs::create_directories(root / "empty");
  fs::create_directories(root / "corrupt");
  std::ofstream(root / "corrupt" / "deck.json") << "{ not json";

  const auto listed = listDecks(root);
  std::vector<std::string> names;
  for (const auto& l : listed) names.push_back(l.deck.sourceName);
  // Equal dates keep the folder listing's order.
  std::vector<std::string> ties;
  // The order of directory_iterator is unspecified, so the expected order of the tied decks is
  // read from the folder instead of being assumed.
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename().string().rfind("tie-", 0) == 0) ties.push_back(e.path().filename().string());
  // Comparing the whole list also proves that the stray, hidden, empty and corrupt entries were
  // left out.
  EXPECT_EQ(names, (std::vector<std::string>{"new", ties[0], ties[1], "old"}));
  EXPECT_EQ(listed[0].folder, root / "new");
  EXPECT_EQ(deckDetail(listed[0].deck).rfind("3 slides \u00B7 6 frames \u00B7 pdf \u00B7 ", 0), 0u);
  // Either tied deck may stand at index 1; both have no slides, so the check holds for both.
  EXPECT_EQ(deckDetail(listed[1].deck).rfind("0 slides \u00B7 0 frames \u00B7 ", 0), 0u);
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(listDecks(root / "missing").empty());
}

TEST(LibraryRules, BrandingTexts) {
  EXPECT_EQ(pickedColourText(1, 0, 0), "#FF0000");
  // Channels are clamped to 0..1 before scaling: -0.2 becomes 00 and 1.4 becomes FF. Then 0.5 ×
  // 255 = 127.5 rounds up to 128, which is 80 in hex.
  EXPECT_EQ(pickedColourText(-0.2, 1.4, 0.5), "#00FF80");
  EXPECT_EQ(logoText(std::nullopt), "Quorvella mark");
  EXPECT_EQ(logoText(std::string("assets/logo.png")), "logo.png");
  EXPECT_EQ(sponsorsText(0), "None");
  EXPECT_EQ(sponsorsText(1), "1 logos");
}

TEST(LibraryRules, StreamLayoutsInStoredOrder) {
  StageShow s = showWith(4, 0, 0, 0);
  s.layouts[1].purpose = StagePurpose::stream;
  s.layouts[3].purpose = StagePurpose::stream;
  s.layouts[3].transparent = true;
  EXPECT_EQ(streamLayouts(s), (std::vector<const StageLayout*>{&s.layouts[1], &s.layouts[3]}));
  // Unlike the preview layout, there is no fall back to the first: until an id is stored, being
  // the first stream layout does not make it the default.
  EXPECT_FALSE(isDefaultStreamLayout(s, s.layouts[1]));
  s.defaultStreamLayoutID = s.layouts[3].id;
  EXPECT_TRUE(isDefaultStreamLayout(s, s.layouts[3]));
  EXPECT_FALSE(isDefaultStreamLayout(s, s.layouts[1]));
}

TEST(LibraryRules, SavedPolls) {
  std::vector<StageShow> shows = {showWith(0, 0, 0, 0), showWith(0, 0, 0, 0), showWith(0, 0, 0, 0)};
  ShowPoll p;
  p.question = "Tabs or spaces?";
  p.options = {"Tabs", "Spaces"};
  p.kind = PollKind::multi;
  p.maxChoices = 2;
  shows[0].polls = {p};
  shows[2].polls = {p};  // a duplicated show keeps the poll's id
  const auto polls = savedPolls(shows);
  ASSERT_EQ(polls.size(), 2u);
  // Both entries carry the same poll id, so the key must depend on more than that id to stay
  // unique in the list.
  EXPECT_NE(polls[0].key, polls[1].key);
  EXPECT_EQ(savedPollsSubtitle(1, 1), "1 across 1 shows");
  EXPECT_EQ(savedPollsSubtitle(0, 3), "0 across 3 shows");
  EXPECT_EQ(pollDetail(shows[0], p), "Autumn talk \u00B7 Tabs / Spaces");
  ShowPoll scale;
  scale.kind = PollKind::scale;
  // Without options the separator is dropped too, leaving the show's name alone.
  EXPECT_EQ(pollDetail(shows[0], scale), "Autumn talk");
  EXPECT_EQ(pollTitle(scale), "Untitled");

  struct Row {
    std::string poll, draft;
    bool added;
  };
  // Case and leading spaces count, and two empty questions match. Only canonically equivalent
  // Unicode spellings are treated as equal.
  const std::vector<Row> rows = {{"Tabs or spaces?", "Tabs or spaces?", true},
                                 {"Tabs or spaces?", "tabs or spaces?", false},
                                 {"Tabs or spaces?", " Tabs or spaces?", false},
                                 {"", "", true},
                                 // Composed and decomposed é are the same text.
                                 {"Caf\u00E9?", "Cafe\u0301?", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.poll + " / " + r.draft);
    ShowPoll q;
    q.question = r.poll;
    PollDraft d;
    d.question = r.draft;
    EXPECT_EQ(pollAdded(q, {d}), r.added);
  }
  PollDraft d = draftFrom(p);
  // The draft gets an id of its own, while kind, choice limit and options are carried over from
  // the saved poll.
  EXPECT_NE(d.id, p.id);
  EXPECT_EQ(d.kind, PollKind::multi);
  EXPECT_EQ(d.maxChoices, 2);
  EXPECT_EQ(d.options, p.options);
}

TEST(LibraryRules, MusicBedFollowsTheLastReport) {
  using companion::MusicControl;
  using companion::MusicStatus;
  struct Row {
    std::optional<MusicStatus> status;
    std::string track, symbol;
    MusicControl command;
  };
  // The track text follows the reported track alone, while symbol and command follow the playing
  // flag: playing without a track shows a dash yet offers pause. No report at all acts as not
  // playing.
  const std::vector<Row> rows = {
      {std::nullopt, "\u2014", "play.fill", MusicControl::play()},
      {MusicStatus{true, "Night Drive", 0.5, {"Night Drive"}}, "Night Drive", "pause.fill", MusicControl::pause()},
      {MusicStatus{true, std::nullopt, 0.5, {}}, "\u2014", "pause.fill", MusicControl::pause()},
      {MusicStatus{false, "Night Drive", 0.5, {}}, "Night Drive", "play.fill", MusicControl::play()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(musicTrackText(r.status), r.track);
    EXPECT_EQ(musicPlaySymbol(r.status), r.symbol);
    EXPECT_EQ(musicPlayCommand(r.status), r.command);
  }
  EXPECT_EQ(musicSubtitle(0), "No phone has the music role");
  EXPECT_EQ(musicSubtitle(1), "1 phones");
  // Holding the music role among others is enough.
  EXPECT_TRUE(playsMusic({companion::CompanionRole::timer, companion::CompanionRole::music}));
  EXPECT_FALSE(playsMusic({companion::CompanionRole::door}));
}

}  // namespace
}  // namespace qv::test
