// The record test's measures and the demo recording's script: run-length parsing, the pixel
// comparison, the latency of a card never seen, the caption and vote curves, the demo show's
// layouts and brands, the starting inputs and the drawn sponsor logos.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <set>

#include "Stage/StageDemoRecord.h"
#include "Stage/StageSelfTest.h"
#include "support/TempDir.h"
#include "App/Modes/Snapshots/DemoSnapshot.h"

using namespace qv;
namespace record = qv::StageDemoRecord;

namespace {

// The fallback of 5 comes back for text that is unset, empty, padded, not finite or followed by
// anything else, so "3s" gives 5 and not 3. Zero and negative numbers count as numbers: "-1" gives
// -1, unclamped.
TEST(RecordTestMeasures, RunLengthTakesOnlyAWholeNumber) {
  struct Case {
    std::optional<std::string> text;
    double expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 5}, {"", 5},      {" 5", 5},    {"5 ", 5}, {"3s", 5},  {"abc", 5},  {"inf", 5},
      {"nan", 5},        {"2.5", 2.5}, {"1.5", 1.5}, {"0", 0},  {"-1", -1}, {"1e1", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(unset)"));
    EXPECT_EQ(StageRecordTest::seconds(c.text, 5), c.expected);
  }
}

TEST(RecordTestMeasures, IdenticalOnlyForEqualSizesAndBytes) {
  QImage a(64, 36, QImage::Format_ARGB32_Premultiplied);
  a.fill(QColor(10, 20, 30));
  QImage same = a.copy();
  EXPECT_TRUE(StageRecordTest::identical(a, same));

  QImage changed = a.copy();
  // One step of blue in the last pixel of a 64 by 36 picture: a comparison that stops early or
  // tolerates small differences would miss it.
  changed.setPixelColor(63, 35, QColor(10, 20, 31));
  EXPECT_FALSE(StageRecordTest::identical(a, changed));
  QImage wider(65, 36, QImage::Format_ARGB32_Premultiplied);
  wider.fill(QColor(10, 20, 30));
  EXPECT_FALSE(StageRecordTest::identical(a, wider));
  // The fill is opaque, so both formats show the same colour; the format alone makes them differ.
  EXPECT_FALSE(StageRecordTest::identical(a, a.convertToFormat(QImage::Format_RGB32)));
  // Two pictures that never came are not a match.
  EXPECT_FALSE(StageRecordTest::identical(QImage(), QImage()));
  EXPECT_FALSE(StageRecordTest::identical(a, QImage()));
}

TEST(RecordTestMeasures, LatencyOfACardNeverSeenNeverPasses) {
  // The arguments are seconds and the result is milliseconds: 0.25 s gives 250. Both times are
  // exact in binary, so no rounding blurs the check.
  EXPECT_DOUBLE_EQ(StageRecordTest::latencyMS(1000.0, 1000.25), 250.0);
  // A missing end gives a huge number instead of zero or a negative one, so a test of the form
  // "latency below a limit" fails by itself.
  EXPECT_GT(StageRecordTest::latencyMS(1000.0, std::nullopt), 1e12);
  EXPECT_GT(StageRecordTest::latencyMS(std::nullopt, std::nullopt), 1e12);
  // Printed whole, never cast to an integer that could overflow.
  char text[64];
  // The value has 15 digits, far past a 32-bit integer but below 2^53, so a double holds it
  // exactly and "%.0f" prints each digit.
  std::snprintf(text, sizeof text, "%.0f", StageRecordTest::latencyMS(std::nullopt, std::nullopt));
  EXPECT_STREQ(text, "126227808000000");
}

TEST(DemoScript, CaptionsGrowWordByWordAndKeepTheLastThree) {
  // The list depends only on the time passed in: nothing at 1.5 s, the first word at 1.6 s.
  EXPECT_TRUE(record::captions(1.5).empty());

  auto first = record::captions(1.6);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, 1);
  EXPECT_EQ(first[0].text, "Good");
  EXPECT_FALSE(first[0].final);
  EXPECT_TRUE(first[0].translations.empty());

  auto ten = record::captions(10);
  ASSERT_EQ(ten.size(), 3u);
  EXPECT_TRUE(ten[0].final);
  EXPECT_TRUE(ten[1].final);
  EXPECT_EQ(ten[1].text, "Tonight is about building products for Southeast Asia.");
  EXPECT_EQ(ten[1].translations.size(), 2u);
  EXPECT_TRUE(ten[1].translations.count("th") && ten[1].translations.count("es"));
  EXPECT_FALSE(ten[2].final);
  EXPECT_TRUE(std::string("We'll start with the region, then three rules I learned the hard way.")
                  .starts_with(ten[2].text));

  // Past 63.704 s the last of the 19 lines is whole. The window stays on 17 to 19 and does not
  // empty when the script ends.
  auto end = record::captions(64);
  ASSERT_EQ(end.size(), 3u);
  EXPECT_EQ(end[0].id, 17);
  EXPECT_EQ(end[2].id, 19);
  for (const auto& c : end) EXPECT_TRUE(c.final) << c.id;
}

TEST(DemoScript, EachLineIsWholeFromItsTimeAndNotBefore) {
  // Line number, the time it is whole from, its word count.
  struct Line {
    std::int64_t id;
    double whole;
    std::size_t words;
  };
  const std::vector<Line> lines = {
      {1, 3.904, 10},   {2, 7.248, 8},    {3, 10.648, 13},  {4, 13.472, 11}, {5, 16.360, 9},
      {6, 19.360, 10},  {7, 22.504, 8},   {8, 26.424, 11},  {9, 30.048, 9},  {10, 33.304, 10},
      {11, 36.504, 7},  {12, 40.424, 9},  {13, 45.344, 10}, {14, 48.816, 7}, {15, 51.904, 10},
      {16, 54.960, 10}, {17, 57.960, 11}, {18, 60.672, 7},  {19, 63.704, 7},
  };
  // Returns a copy, because the list searched here is needed only for the loop. No value means the
  // line has not begun or has already left the window of three.
  const auto find = [](double at, std::int64_t id) -> std::optional<StageCaption> {
    for (const auto& c : record::captions(at)) {
      if (c.id == id) return c;
    }
    return std::nullopt;
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.id);
    // The microsecond steps over the boundary: the table holds rounded decimals, and a time
    // computed in doubles could land just above one of them.
    const auto whole = find(line.whole + 1e-6, line.id);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->final);
    // Words are counted as spaces plus one, which holds as long as the script puts single spaces
    // between words.
    std::size_t words = 1;
    for (const char c : whole->text) words += c == ' ';
    EXPECT_EQ(words, line.words);
    // Ten milliseconds earlier the line must be on screen but unfinished: a beginning of the final
    // text, so words are added and not rewritten, and without translations, which come only with
    // the whole line.
    const auto before = find(line.whole - 0.01, line.id);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->final);
    EXPECT_FALSE(before->text.empty());
    EXPECT_TRUE(whole->text.starts_with(before->text));
    EXPECT_TRUE(before->translations.empty());
  }
}

TEST(DemoScript, VotesEaseOutToTheQuotasAndNeverFall) {
  EXPECT_EQ(record::votes(30, 35.2, 43.6), (std::vector<std::int64_t>{0, 0, 0, 0}));
  // After the end the counts rest on the quotas, 50 votes in all.
  EXPECT_EQ(record::votes(50, 35.2, 43.6), (std::vector<std::int64_t>{21, 9, 14, 6}));
  const auto middle = record::votes(39.4, 35.2, 43.6);
  // 39.4 is halfway between 35.2 and 43.6. A straight line would give 25 of the 50 votes there;
  // easing out already gives 34.
  EXPECT_EQ(middle[0] + middle[1] + middle[2] + middle[3], 34);
  std::vector<std::int64_t> last(4, 0);
  // Runs a little past 43.6 so that the final step onto the quotas is compared too. The options
  // are checked one by one, since a rising total could hide one that falls.
  for (double t = 35.2; t <= 43.7; t += 0.05) {
    const auto now = record::votes(t, 35.2, 43.6);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(now[i], last[i]) << t;
    last = now;
  }
}

TEST(DemoScript, LayoutsShareTheirCaptionAndBrandZones) {
  const record::Layouts l = record::layouts({"th", "es"});
  EXPECT_EQ(l.slides.zones.size(), 6u);
  EXPECT_EQ(l.rail.zones.size(), 4u);
  EXPECT_EQ(l.poll.zones.size(), 6u);
  // Expects exactly one zone and returns it. With none it returns an empty zone, so the failure is
  // reported without reading the front of an empty list. ASSERT would not compile here, as it
  // needs a function that returns nothing.
  const auto only = [](const StageLayout& layout, StageElement element) {
    const auto zones = layout.zonesOf(element);
    EXPECT_EQ(zones.size(), 1u) << layout.name;
    return zones.empty() ? StageZone{} : zones.front();
  };
  const StageZone captions = only(l.slides, StageElement::captions);
  EXPECT_EQ(captions.style.alsoLanguages, (std::vector<std::string>{"th", "es"}));
  EXPECT_EQ(captions.style.lines, 1);
  // The ids must match, not just the kind of element: rail and poll carry the same caption and
  // brand zones as slides.
  for (const StageLayout* layout : {&l.rail, &l.poll}) {
    EXPECT_EQ(only(*layout, StageElement::captions).id, captions.id);
    EXPECT_EQ(only(*layout, StageElement::brandStrip).id, only(l.slides, StageElement::brandStrip).id);
  }
  EXPECT_EQ(only(l.slides, StageElement::qaBlurb).z, 5);
  EXPECT_EQ(only(l.poll, StageElement::poll).style.pollDisplay, ElementStyle::PollDisplay::bars);
  EXPECT_NE(l.slides.id, l.rail.id);
}

TEST(DemoScript, BrandsByName) {
  struct Case {
    std::optional<std::string> name;
    std::string returned;
    StageLook look;
    std::string primary, accent, warm;
  };
  // Supplies the default primary colour, which all the rows but editorial expect to find
  // unchanged.
  const SeriesBranding plain;
  // The returned name and the look are decided apart. Names are case-sensitive, so "Studio" gets
  // the native look and colours, yet comes back as it was written.
  const std::vector<Case> cases = {
      {std::nullopt, "native", StageLook::glass, plain.primary, "#45C2F9", "#F9606C"},
      {"native", "native", StageLook::glass, plain.primary, "#45C2F9", "#F9606C"},
      {"Studio", "Studio", StageLook::glass, plain.primary, "#45C2F9", "#F9606C"},
      {"studio", "studio", StageLook::studio, plain.primary, "#45C2F9", "#F2384A"},
      {"editorial", "editorial", StageLook::paper, "#002060", "#002060", "#E0505B"},
      // The name makes a folder: one that would climb out counts as unknown.
      {"../../etc", "native", StageLook::glass, plain.primary, "#45C2F9", "#F9606C"},
      {"a/b", "native", StageLook::glass, plain.primary, "#45C2F9", "#F9606C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.value_or("(unset)"));
    StageShow show;
    show.branding.primary = plain.primary;
    // A marker colour that no brand in the table uses: finding it again afterwards shows that
    // brand leaves the background alone.
    show.branding.background = "#123456";
    EXPECT_EQ(record::brand(show, c.name), c.returned);
    EXPECT_EQ(show.look, c.look);
    EXPECT_EQ(show.branding.primary, c.primary);
    EXPECT_EQ(show.branding.accent, c.accent);
    EXPECT_EQ(show.branding.warm, c.warm);
    EXPECT_EQ(show.branding.background, "#123456");
    EXPECT_EQ(show.branding.seriesName, record::meetupName);
    EXPECT_EQ(show.branding.sponsorLabel, "Thanks to");
  }
}

TEST(DemoScript, BaseInputsStartTheTalkFortyFourSecondsIn) {
  // A fixed time is enough because the section start is counted back from the time passed in, not
  // from the system clock.
  const Instant now = instantFromSecondsSince1970(1'800'000'000);
  const StageInputs in = record::baseInputs(std::nullopt, now);
  EXPECT_FALSE(in.deck);
  EXPECT_FALSE(in.deckFolder);
  EXPECT_EQ(in.attendees, 38);
  EXPECT_EQ(in.talkTitle, "Building for Southeast Asia");
  ASSERT_TRUE(in.joinURL);
  EXPECT_TRUE(in.joinURL->starts_with("https://"));
  EXPECT_TRUE(in.captions.empty());
  EXPECT_TRUE(in.questions.empty());
  EXPECT_FALSE(in.poll);
  ASSERT_EQ(in.timer.sections.size(), 4u);
  EXPECT_EQ(in.timer.sections[0].name, "Welcome");
  EXPECT_EQ(in.timer.index, 0);
  ASSERT_TRUE(in.timer.sectionStart);
  // 1 minute planned, 44 s gone: 16 s left.
  EXPECT_DOUBLE_EQ(in.timer.sections[0].minutes * 60 - secondsBetween(*in.timer.sectionStart, now), 16);
}

TEST(DemoScript, SponsorLogosAreCroppedToTheirNames) {
  test::TempDir dir;
  // Neither level of this folder exists, so the logos can be loaded below only if the call creates
  // the folders itself.
  const std::filesystem::path folder = std::filesystem::path(dir.pathStd()) / "not" / "there";
  const auto paths = record::sponsorLogos(folder, record::sponsorInk("native"));
  ASSERT_EQ(paths.size(), 4u);
  std::set<int> widths;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(path.ends_with(".png"));
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 240);
    // The height is fixed and the width follows the drawn name. An uncropped canvas would break
    // the upper bound, and a nearly empty crop the lower one.
    EXPECT_LT(image.width(), 1040);
    EXPECT_GT(image.width(), 300);
    widths.insert(image.width());
    // The ink at 82 % over transparency.
    bool inked = false;
    // Samples every fourth pixel of the first 240 columns and stops at the first hit. Ink at 82 %
    // has an alpha of about 209, above the limit of 180, and a crop that left a wide empty margin
    // on the left would find none.
    for (int y = 0; y < image.height() && !inked; y += 4) {
      for (int x = 0; x < 240 && !inked; x += 4) inked = qAlpha(image.pixel(x, y)) > 180;
    }
    EXPECT_TRUE(inked);
  }
  // More than one width shows that the crop follows each name and is not one fixed cut.
  EXPECT_GT(widths.size(), 1u);
  EXPECT_NEAR(record::sponsorInk("editorial").alphaF(), 0.85, 0.01);
  EXPECT_NEAR(record::sponsorInk("studio").alphaF(), 0.82, 0.01);
  EXPECT_EQ(record::sponsorInk("studio").red(), 255);
}

TEST(DemoScript, ExtrasAreNamedFromTheMovieStem) {
  EXPECT_EQ(record::wallPath("/x/clip"), "/x/clip-wall.mov");
  EXPECT_EQ(record::overlayPath("/x/clip"), "/x/clip-overlay");
  // Only the last extension goes, so "a.b.mov" keeps "a.b". The dot in the folder "/x.d" below is
  // no extension, and a path without one is used whole.
  EXPECT_EQ(record::wallPath("/x/a.b.mov"), "/x/a.b-wall.mov");
  EXPECT_EQ(record::overlayPath("/x.d/talk.mp4"), "/x.d/talk-overlay");
}

TEST(DemoScript, OtherQuestionsGrowWithTheFactor) {
  const auto likes = [](double factor) {
    std::vector<std::int64_t> out;
    for (const auto& q : DemoSnapshot::otherQuestions(factor)) out.push_back(q.likes);
    return out;
  };
  EXPECT_EQ(likes(0.1), (std::vector<std::int64_t>{1, 0, 0}));
  EXPECT_EQ(likes(1.0), (std::vector<std::int64_t>{11, 8, 5}));
  // The likes at factor 1 are multiplied and cut down, not rounded: 11, 8 and 5 times 1.6 are
  // 17.6, 12.8 and 8, giving 17, 12 and 8. A negative factor stops at zero.
  EXPECT_EQ(likes(1.6), (std::vector<std::int64_t>{17, 12, 8}));
  EXPECT_EQ(likes(-1), (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_EQ(DemoSnapshot::otherQuestions(1)[0].id, "qes");
}

}  // namespace
