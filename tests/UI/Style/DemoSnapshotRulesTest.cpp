/*
 * Checks the pure rules behind the demo snapshots: which variants to render, how page images
 * become slides with build steps, and the numbers shown in the live scenes. Parsed text feeds
 * later rules, as when buildCounts supplies the counts that regroup consumes. Most tests walk a
 * table of inputs and results, with the row named in a trace so that a failure points to its case.
 * The last test ties the numbers to positions in the frame sequence.
 */
#include <gtest/gtest.h>

#include "App/Modes/Snapshots/DemoSnapshotRules.h"

using namespace qv;
using namespace qv::demo;
using style::AppStyleID;

namespace {

// Numbers the pages from 1 and gives each a single frame, so notes and path still tell which page
// a slide came from after regrouping: pages(2) holds p1.png and p2.png.
std::vector<Slide> pages(int n) {
  std::vector<Slide> out;
  for (int i = 1; i <= n; ++i) {
    Slide s;
    s.notes = "page " + std::to_string(i);
    FrameRef f;
    f.path = "p" + std::to_string(i) + ".png";
    s.frames = {f};
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> framePaths(const Slide& s) {
  std::vector<std::string> out;
  for (const auto& f : s.frames) out.push_back(f.path);
  return out;
}

}  // namespace

// A missing list gives the defaults, while an empty one gives no variants at all. Empty pieces are
// dropped, but spaces stay part of the name, and " studio" then no longer matches the studio style
// in the next test.
TEST(DemoVariants, ListSplitsAtCommasWithoutTrimming) {
  EXPECT_EQ(variantList(std::nullopt), (std::vector<std::string>{"studio", "native", "editorial", "native-dark"}));
  EXPECT_EQ(variantList(std::string("studio,,native,")), (std::vector<std::string>{"studio", "native"}));
  EXPECT_EQ(variantList(std::string(" studio")), (std::vector<std::string>{" studio"}));
  EXPECT_TRUE(variantList(std::string("")).empty());
  EXPECT_TRUE(variantList(std::string(",,")).empty());
}

TEST(DemoVariants, StyleAndAppearanceFollowTheName) {
  struct Row {
    std::string name;
    AppStyleID style;
    bool dark;
  };
  // native-dark-x: every "-dark" goes for the style (native-x: no style, so native) but the name
  // does not end with it, so the appearance is the style's own.
  const Row rows[] = {
      {"studio", AppStyleID::studio, true},  // the studio style pins the dark scheme          {"native-dark", AppStyleID::native, true},
      {"editorial-dark", AppStyleID::editorial, true}, {"native-dark-x", AppStyleID::native, false},
      {" studio", AppStyleID::native, false},          {"Studio", AppStyleID::native, false},
      {"stu-darkdio", AppStyleID::studio, true},  {"native", AppStyleID::native, false},
  };
  // Matching is exact, so " studio" and "Studio" fall back to native. In "stu-darkdio" the suffix
  // is cut out of the middle, which leaves "studio", and the dark result comes from that style.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Variant v = variant(r.name);
    EXPECT_EQ(v.name, r.name);
    EXPECT_EQ(v.style, r.style);
    EXPECT_EQ(v.dark, r.dark);
  }
  // A style that pins a dark scheme renders dark without the suffix.
  for (AppStyleID id : style::allStyleIDs) {
    // The scheme is optional: a style without one counts as not dark here.
    const auto& scheme = style::AppStyle::forID(id).scheme;
    SCOPED_TRACE(std::string(style::rawValue(id)));
    EXPECT_EQ(variant(std::string(style::rawValue(id))).dark, scheme && *scheme == style::ColorScheme::dark);
  }
}

TEST(DemoVariants, FoldersThatWouldLeaveTheDemoFolderAreRefused) {
  // The last two names hold neither a slash nor a dot, but nothing would be left of them once
  // every "-dark" is taken out.
  for (const char* bad : {"../home", "a/b", "/tmp", "..", ".", "-dark", "-dark-dark"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(unsafeVariantFolder(bad).has_value());
  }
  for (const char* good : {"studio", "native-dark", " studio", "x..y-ok"}) {
    SCOPED_TRACE(good);
    // "x..y-ok" holds ".." and goes too: the rule is plain, not a path check.
    EXPECT_EQ(unsafeVariantFolder(good).has_value(), std::string(good).find("..") != std::string::npos);
  }
}

// A piece that is not entirely a number is skipped without ending the parse: " 3" and "6 " fail on
// their spaces, "++2" and "+-2" on the double sign, and the twenty-digit number does not fit in 64
// bits. One leading sign is accepted, so "+5" gives 5, and -1 is kept for regroup to ignore.
TEST(DemoDeck, BuildCountsReadWholeSignedIntegers) {
  EXPECT_EQ(buildCounts(std::nullopt), (std::vector<std::int64_t>{1, 4, 2, 1, 1, 2, 1, 1, 1, 1, 1}));
  EXPECT_EQ(buildCounts(std::string("2, 3,4,,+5,-1,x,6 ,++2,+-2,+,99999999999999999999")),
            (std::vector<std::int64_t>{2, 4, 5, -1}));
  EXPECT_TRUE(buildCounts(std::string("")).empty());
}

// Counts are used in order until the pages run out, and pages left over become slides of their
// own. Five pages with {1, 3, 4, 2} give 1 and 3, then the 4 gets the one page left and the 2
// makes no slide. Four pages with {0, 2, -3, 1} give 2 and 1, then a single leftover page.
TEST(DemoDeck, RegroupFoldsPagesIntoBuildSteps) {
  struct Row {
    const char* name;
    int pages;
    std::vector<std::int64_t> counts;
    std::vector<std::size_t> framesPerSlide;
  };
  const Row rows[] = {
      {"default list over sixteen pages", 16, buildCounts(std::nullopt), {1, 4, 2, 1, 1, 2, 1, 1, 1, 1, 1}},
      {"list longer than the deck", 5, {1, 3, 4, 2}, {1, 3, 1}},
      {"list shorter than the deck", 6, {2}, {2, 1, 1, 1, 1}},
      {"no list", 3, {}, {1, 1, 1}},
      {"zero and negative counts take nothing", 4, {0, 2, -3, 1}, {2, 1, 1}},
      {"empty deck", 0, {1, 4}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto out = regroup(pages(r.pages), r.counts);
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (const auto& s : out) {
      sizes.push_back(s.frames.size());
      total += s.frames.size();
    }
    EXPECT_EQ(sizes, r.framesPerSlide);
    EXPECT_EQ(total, std::size_t(r.pages));  // no page image is lost or repeated
  }
  // The default counts add up to 16, so they use up this deck exactly. The groups before eleven[5]
  // take 1 + 4 + 2 + 1 + 1 = 9 pages, which is why it starts at p10.png.
  const auto eleven = regroup(pages(16), buildCounts(std::nullopt));
  ASSERT_EQ(eleven.size(), 11u);
  EXPECT_EQ(framePaths(eleven[1]), (std::vector<std::string>{"p2.png", "p3.png", "p4.png", "p5.png"}));
  EXPECT_EQ(eleven[1].notes, "page 2");  // the group keeps its first slide's fields
  EXPECT_EQ(framePaths(eleven[2]), (std::vector<std::string>{"p6.png", "p7.png"}));
  EXPECT_EQ(framePaths(eleven[5]), (std::vector<std::string>{"p10.png", "p11.png"}));
  EXPECT_EQ(framePaths(eleven[10]), (std::vector<std::string>{"p16.png"}));
}

// Each language is rounded by itself, so the shares need not add up to the attendees: 5 attendees
// give 2 + 2 + 1 + 1 = 6, and 46 give 47. A language that rounds to 0 is absent from the map, not
// present with a 0.
TEST(DemoLive, AudienceSharesRoundHalfAwayFromZeroAndDropBelowOne) {
  using M = std::map<std::string, std::int64_t>;
  struct Row {
    std::int64_t attendees;
    M byLang;
  };
  const Row rows[] = {
      {10, {{"th", 4}, {"en", 3}, {"es", 1}, {"zh", 1}, {"ja", 1}}},
      {5, {{"th", 2}, {"en", 2}, {"es", 1}, {"zh", 1}}},  // 1.5 → 2, 0.5 → 1, 0.3 dropped
      {0, {}},
      {1, {}},  // 0.41 rounds to 0
      {46, {{"th", 19}, {"en", 14}, {"es", 6}, {"zh", 5}, {"ja", 3}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attendees);
    EXPECT_EQ(audienceByLang(r.attendees), r.byLang);
  }
}

// The factor scales a full count and the fraction is cut off: 1.6 × 11 = 17.6 gives 17, and 0.5 ×
// 5 = 2.5 gives 2. Negative, NaN and infinite factors give 0.
TEST(DemoLive, LikesTruncateAndRefuseBadFactors) {
  struct Row {
    double factor;
    std::int64_t qes, qzh, qen;
  };
  const Row rows[] = {{0.1, 1, 0, 0}, {1.0, 11, 8, 5}, {1.6, 17, 12, 8}, {0.5, 5, 4, 2},
                      {-1, 0, 0, 0},  {std::nan(""), 0, 0, 0}, {INFINITY, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.factor);
    EXPECT_EQ(likes(r.factor, 11), r.qes);
    EXPECT_EQ(likes(r.factor, 8), r.qzh);
    EXPECT_EQ(likes(r.factor, 5), r.qen);
  }
}

TEST(DemoLive, CaptionScriptAndLevel) {
  // The count is held between 1 and 6, so there is a line to show even at 0, and 9 still shows
  // six.
  EXPECT_EQ(captionCount(0), 1);
  EXPECT_EQ(captionCount(4), 4);
  EXPECT_EQ(captionCount(9), 6);
  EXPECT_FALSE(captionFinal(1, 0));  // the one line shown is still volatile
  EXPECT_TRUE(captionFinal(3, 4));
  EXPECT_FALSE(captionFinal(4, 4));
  EXPECT_TRUE(captionFinal(6, 7));
  EXPECT_FLOAT_EQ(micLevel(0), 0.38f);
  EXPECT_FLOAT_EQ(micLevel(4), 0.47f);
  EXPECT_FLOAT_EQ(micLevel(5), 0.56f);
}

// The nine steps run from an empty poll to 21, 9, 14 and 6 votes. No option ever loses votes,
// though one may stand still, as the last does at 2 and again at 6.
TEST(DemoSequence, PollFillRoundsHalvesUp) {
  const std::vector<std::vector<std::int64_t>> expected = {
      {0, 0, 0, 0},  {3, 1, 2, 1},   {5, 2, 4, 2},   {8, 4, 6, 2},  {12, 5, 8, 3},
      {15, 6, 10, 4}, {17, 7, 11, 5}, {19, 8, 13, 6}, {21, 9, 14, 6}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pollVotes(i), expected[i]);
  }
}

TEST(DemoSequence, ThirtyFramesWithTheirStepsAndHeights) {
  const auto& frames = mainFrames();
  ASSERT_EQ(frames.size(), 27u);
  std::vector<std::string> names;
  for (const auto& f : frames) names.push_back(f.name);
  // Names count from 01 but the vector from 0, so frames[4] is "05-live-join-0". The index checks
  // below depend on this offset.
  EXPECT_EQ(names.front(), "01-prepare-talk");
  EXPECT_EQ(names[3], "04-live-idle");
  EXPECT_EQ(names[4], "05-live-join-0");
  EXPECT_EQ(names[10], "11-live-join-6");
  EXPECT_EQ(names[12], "13-live-question");
  EXPECT_EQ(names[14], "15-live-poll-0");
  EXPECT_EQ(names[22], "23-live-poll-8");
  EXPECT_EQ(names[23], "24-live-poll-closed");
  EXPECT_EQ(names[24], "25-live-companions");
  EXPECT_EQ(names[25], "26-library-recap");
  EXPECT_EQ(names.back(), "27-library-shows");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(frames[i].name);
    // Indices 4 to 24, from the first join to the companions, are tall and carry a step. The idle
    // frame at index 3 has a live name but neither of these.
    const bool live = i >= 4 && i <= 24;
    EXPECT_EQ(frames[i].tall, live);
    EXPECT_EQ(frames[i].step.has_value(), live);
    EXPECT_EQ(frames[i].idleFirst, i == 25);
  }
  // The join frames: attendees from the table, the script one line further every two frames.
  const std::int64_t linesOf[] = {1, 1, 2, 2, 3, 3, 4};
  for (std::size_t i = 0; i < 7; ++i) {
    // Reading through step needs a value there, and indices 4 to 10 lie inside the range checked
    // above.
    EXPECT_EQ(frames[4 + i].step->attendees, joinTable[i]);
    EXPECT_EQ(frames[4 + i].step->lines, linesOf[i]);
  }
  // The poll frames start at index 14, so index 16 is poll step 2 and must show the third row of
  // the fill table.
  EXPECT_EQ(frames[16].step->poll, (std::vector<std::int64_t>{5, 2, 4, 2}));  // frame 17
  EXPECT_EQ(frames[12].inspector, Inspector::thaiQuestion);
  EXPECT_EQ(frames[11].inspector, Inspector::none);
  EXPECT_EQ(frames[2].inspector, Inspector::thirdSection);
  EXPECT_EQ(frames[26].inspector, Inspector::currentShow);
  EXPECT_FALSE(closedStep().pollOpen);
  EXPECT_TRUE(panelsStep().pollOpen && panelsStep().phones);
  EXPECT_EQ(tallHeight(AppStyleID::editorial), 1640);
  EXPECT_EQ(tallHeight(AppStyleID::studio), 1240);
}
