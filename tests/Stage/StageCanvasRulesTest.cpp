/*
 * Pins down the numeric and text rules of the stage canvas with exact expected values: zone
 * visibility and placement, overlay boxes, transition progress, caption trimming and small labels.
 * Many tests build a StageFrame at a fixed instant, set its inputs, runtime state or overlay
 * switches, and pass it with a layout and canvas to functions in R. Time comes from the frame or
 * from an argument, so animation states are reached by assigning instants rather than waiting.
 * Statements within a test build on each other, since the same frame, layout or canvas is altered
 * between expectations and reordering them changes the results.
 */
#include <gtest/gtest.h>

#include "Shared/Foundation/Text.h"
#include "Stage/StageCanvasRules.h"

#include "ZoneFixture.h"
#include "support/ZoneVariable.h"

using namespace qv;
namespace R = StageCanvasRules;

namespace {

// Sets the time and leaves the other members at their defaults, so a test must switch on whatever
// input or overlay it relies on.
StageFrame frameAt(double seconds) {
  StageFrame f;
  f.time = instantFromSecondsSince1970(seconds);
  return f;
}

}  // namespace

// The unit is height / 1080 with a floor of 0.2: 216 lands exactly on the floor, while 100 and 0
// are raised to it. An infinite height also gives 0.2 rather than an infinite unit.
TEST(StageCanvasRules, UnitFollowsCanvasHeight) {
  struct Row { double h, u; };
  for (auto r : std::vector<Row>{{1080, 1}, {2160, 2}, {540, 0.5}, {216, 0.2}, {100, 0.2}, {0, 0.2},
                                 {std::numeric_limits<double>::infinity(), 0.2}}) {
    SCOPED_TRACE(r.h);
    EXPECT_DOUBLE_EQ(R::unit(r.h), r.u);
  }
}

// The number counts earlier zones of the same element, so the slide before them does not push the
// first captions zone to 1. The result is looked up by zone id, which requires the two captions
// zones to have different ids.
TEST(StageCanvasRules, KeysCountEarlierZonesOfTheElement) {
  StageLayout l;
  l.zones = {test::makeZone(StageElement::slide), test::makeZone(StageElement::captions), test::makeZone(StageElement::captions)};
  auto k = R::keys(l);
  EXPECT_EQ(k[l.zones[0].id], "slide#0");
  EXPECT_EQ(k[l.zones[1].id], "captions#0");
  EXPECT_EQ(k[l.zones[2].id], "captions#1");
}

TEST(StageCanvasRules, LerpAndMorphEase) {
  EXPECT_EQ(R::lerp({0, 0, 100, 100}, {100, 50, 300, 100}, 0.5), (StageRect{50, 25, 200, 100}));
  EXPECT_DOUBLE_EQ(R::morphEase(0), 0);
  EXPECT_DOUBLE_EQ(R::morphEase(0.5), 0.5);
  // The first half of the ease is 4x³, so 0.25 gives 0.0625. Input past the end, such as 1.5, is
  // held at 1.
  EXPECT_DOUBLE_EQ(R::morphEase(0.25), 4 * 0.25 * 0.25 * 0.25);
  EXPECT_DOUBLE_EQ(R::morphEase(1.5), 1);

  StageLayout from, to;
  from.zones = {test::makeZone(StageElement::captions)};
  to.zones = {test::makeZone(StageElement::captions)};
  StageFrame f = frameAt(1000.35);
  // The transition carries the whole old layout but names the new one by id. It starts at 1000, so
  // 0.35 s gives p = 0.5 and 0.7 s completes it.
  f.transition = StageTransition{from, to.id, instantFromSecondsSince1970(1000)};
  auto m = R::morph(f, to);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->p, 0.5, 1e-9);
  f.time = instantFromSecondsSince1970(1000.7);
  EXPECT_FALSE(R::morph(f, to));  // p = 1: the new layout alone
  // At 1000.2 the morph would still be under way, so the empty result comes from the switch and
  // not from the clock.
  f.show.edit().overlays.transitions = false;
  f.time = instantFromSecondsSince1970(1000.2);
  EXPECT_FALSE(R::morph(f, to));
}

TEST(StageCanvasRules, ZoneRule) {
  StageFrame f = frameAt(1000);
  auto cap = test::makeZone(StageElement::captions);
  EXPECT_FALSE(R::shows(cap, f, StagePurpose::projector));  // no caption lines
  f.inputs.captions.push_back({1, "hello", {}, true});
  EXPECT_TRUE(R::shows(cap, f, StagePurpose::projector));
  // Hidden wins even though a caption line is present.
  cap.hidden = true;
  EXPECT_FALSE(R::shows(cap, f, StagePurpose::projector));

  auto cam = test::makeZone(StageElement::camera);
  EXPECT_FALSE(R::shows(cam, f, StagePurpose::projector));
  EXPECT_TRUE(R::shows(cam, f, StagePurpose::stream));

  auto timer = test::makeZone(StageElement::timer);
  EXPECT_FALSE(R::shows(timer, f, StagePurpose::projector));  // not started
  // A started timer is still withheld on the projector until runtime visibility turns it on; the
  // flash, which lasts beyond the frame's time, is tried first to show that it is not enough.
  f.inputs.timer.talkStart = f.time;
  EXPECT_FALSE(R::shows(timer, f, StagePurpose::projector));  // public timer off, not switched on
  f.runtime.flashes[StageElement::timer] = instantFromSecondsSince1970(2000);
  EXPECT_FALSE(R::shows(timer, f, StagePurpose::projector));  // a flash alone does not show it
  f.runtime.visibility[StageElement::timer] = true;
  EXPECT_TRUE(R::shows(timer, f, StagePurpose::projector));

  auto rail = test::makeZone(StageElement::qaRail);
  rail.visible = false;
  EXPECT_FALSE(R::shows(rail, f, StagePurpose::projector));
  // Unlike the timer, this zone is shown by a flash despite visible being false. The flash ends at
  // 1001, after the frame's 1000.
  f.runtime.flashes[StageElement::qaRail] = instantFromSecondsSince1970(1001);
  EXPECT_TRUE(R::shows(rail, f, StagePurpose::projector));
}

TEST(StageCanvasRules, ZonesMoveBelowTheDefaultTally) {
  StageFrame f = frameAt(1000);
  f.show.edit().overlays.liveTally = true;
  StageLayout l;
  R::Canvas c{{1920, 1080}, StagePurpose::projector, {}};
  auto tally = R::defaultTally(f, l, c);
  ASSERT_TRUE(tally);
  // The tally sits against the right edge, 1920 - 300 = 1620, and its bottom is 4 + 46 = 50.
  EXPECT_EQ(*tally, (StageRect{1620, 4, 300, 46}));
  // A caption zone starting inside the tally moves to 10 below its bottom.
  auto cap = test::makeZone(StageElement::captions, {0.5, 0.0, 0.5, 0.5});
  l.zones = {cap};
  auto r = R::zoneRect(cap, l, f, c);
  // The top moves from 0 to 50 + 10 = 60 while the bottom stays at 540, so the zone shrinks to 480
  // of its 540 instead of sliding down.
  EXPECT_DOUBLE_EQ(r.y, 60);
  EXPECT_DOUBLE_EQ(r.maxY(), 540);
  // A zone that would keep less than half its height stays.
  auto small = test::makeZone(StageElement::captions, {0.9, 0.0, 0.1, 0.05});
  // This zone is 54 high, so a top at 60 would lie below its own bottom.
  EXPECT_DOUBLE_EQ(R::zoneRect(small, l, f, c).y, 0);
  // Slide zones never move; a transparent layout on the projector has no tally.
  EXPECT_DOUBLE_EQ(R::zoneRect(test::makeZone(StageElement::slide, {0.5, 0, 0.5, 0.5}), l, f, c).y, 0);
  l.transparent = true;
  EXPECT_FALSE(R::defaultTally(f, l, c));
  c.purpose = StagePurpose::stream;
  EXPECT_TRUE(R::defaultTally(f, l, c));
}

TEST(StageCanvasRules, FloatingCardAndKeepClear) {
  StageFrame f = frameAt(1000);
  StageLayout l;
  R::Canvas c{{1920, 1080}, StagePurpose::projector, SafeArea::uniform(0.05)};
  // The uniform 0.05 applies per axis: 96 of the width and 54 of the height come off each side.
  // The floating card is then measured inside this rect, not the full canvas.
  auto s = c.safeRect();
  EXPECT_NEAR(s.x, 96, 1e-9);
  EXPECT_NEAR(s.y, 54, 1e-9);
  EXPECT_NEAR(s.width, 1728, 1e-9);
  EXPECT_NEAR(s.height, 972, 1e-9);
  auto box = R::floatingCardBox(f, l, c);
  EXPECT_DOUBLE_EQ(box.x, 96 + 0.55 * 1728);
  EXPECT_DOUBLE_EQ(box.width, 0.43 * 1728);

  // Clearing the safe area lets the zone fractions below map straight onto 1920 by 1080.
  c.safe = {};
  PollFull poll;
  f.inputs.poll = poll;
  auto slide = test::makeZone(StageElement::slide);
  auto pollZone = test::makeZone(StageElement::poll, {0, 2.0 / 3, 1, 1.0 / 3});
  l.zones = {slide, pollZone};
  StageRect full{0, 0, 1920, 1080};
  auto in = R::keepClear(full, f, l, c);
  // The poll zone starts at 720 and a gap of 16 is kept above it, so the content must end at 704,
  // a bottom inset of 376.
  EXPECT_NEAR(in.bottom, 1080 - (720 - 16), 1e-9);
  EXPECT_EQ(in.top, 0);
  // A narrow column on the right gives a trailing inset.
  l.zones = {slide, test::makeZone(StageElement::poll, {0.7, 0.1, 0.3, 0.3})};
  in = R::keepClear(full, f, l, c);
  // The column starts at 1344, less the gap of 16 is 1328, leaving a trailing inset of 592. The
  // bottom inset returns to 0, so one zone is not charged to both edges.
  EXPECT_NEAR(in.trailing, 1920 - (0.7 * 1920 - 16), 1e-9);
  EXPECT_EQ(in.bottom, 0);
}

TEST(StageCanvasRules, LowerThirdBoxAndPresence) {
  StageFrame f = frameAt(1001.25);
  f.show.edit().overlays.lowerThird = true;
  f.inputs.presenterName = "Ada";
  f.lowerThird = StageLowerThird{instantFromSecondsSince1970(1001), instantFromSecondsSince1970(1010)};
  StageLayout l;
  R::Canvas c{{1920, 1080}, StagePurpose::projector, {}};
  auto b = R::lowerThirdBox(f, l, c);
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->presence, 0.875, 1e-9);  // slid 8.75u to the left
  EXPECT_EQ(b->rect, (StageRect{6, 1080 - 18 - 132, 820, 132}));
  f.inputs.captions.push_back({1, "x", {}, true});
  l.zones = {test::makeZone(StageElement::captions, {0, 900.0 / 1080, 1, 180.0 / 1080})};
  // The captions zone starts at 900, so the box rises to end 18 above it, the same margin it
  // otherwise keeps from the canvas bottom.
  EXPECT_NEAR(R::lowerThirdBox(f, l, c)->rect.maxY(), 882, 1e-9);
  // The end instant is exclusive: at exactly 1010 the box is gone.
  f.time = instantFromSecondsSince1970(1010);
  EXPECT_FALSE(R::lowerThirdBox(f, l, c));
}

TEST(StageCanvasRules, LiveFitsTheBudget) {
  using P = R::LivePiece;
  // Whole pieces fit, newest first.
  EXPECT_EQ(R::live({{"one", true}, {"two", false}}, 20), (std::vector<P>{{"one", true}, {"two", false}}));
  // A single newest line longer than the budget: "…" and its tail after the first space.
  auto cut = R::live({{"alpha beta gamma delta epsilon", false}}, 20);
  ASSERT_EQ(cut.size(), 1u);
  // The last 20 characters begin with the space before "gamma", and cutting after that space
  // leaves 19. The ellipsis is not charged to the budget, as the emoji case shows with 14 clusters
  // plus one.
  EXPECT_EQ(cut[0].text, "…gamma delta epsilon");
  EXPECT_TRUE(R::live({{"alpha beta gamma delta epsilon", true}}, 12).empty());
  // Cuts count grapheme clusters and never split one.
  auto emoji = R::live({{"👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽", true}}, 14);
  ASSERT_EQ(emoji.size(), 1u);
  EXPECT_EQ(graphemeCount(emoji[0].text), 15u);  // "…" + 14 whole thumbs
  // Non-finite or negative budgets are 0.
  EXPECT_EQ(R::budget(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(R::budget(-3), 0);
  EXPECT_EQ(R::budget(std::nan("")), 0);
  // Fractions are cut off, not rounded.
  EXPECT_EQ(R::budget(12.9), 12);
}

TEST(StageCanvasRules, LastGraphemesCutAtByteOffsetsOfWholeClusters) {
  struct Row {
    std::string text;
    std::size_t n;
    std::string last;
  };
  // Invalid bytes stay as they are and do not shift the cut.
  const std::vector<Row> rows{{"", 2, ""}, {"abc", 0, ""}, {"abc", 5, "abc"}, {"e\u0301te\u0301", 2, "te\u0301"},
                              {"👩‍👩‍👧ab", 2, "ab"}, {"x👩‍👩‍👧", 1, "👩‍👩‍👧"}, {"\xFF" "abc", 1, "c"},
                              {"\xE2\x82" "abc", 3, "abc"}};
  // Asking for more clusters than exist returns the whole text. In the rows with raw bytes the
  // literal is split because a, b and c are hex digits and would otherwise be read as part of the
  // escape.
  for (const Row& r : rows) EXPECT_EQ(R::lastGraphemes(r.text, r.n), r.last) << r.text << " " << r.n;
}

TEST(StageCanvasRules, JoinCardMetrics) {
  struct Row { double w, h; bool wide, roomy; double t, code; };
  for (auto r : std::vector<Row>{{900, 300, true, false, 32, 264}, {400, 700, false, true, 26, 364},
                                 {400, 420, false, false, 26, 308.6}}) {
    // Two rows share the width 400, so the trace combines both sizes: 4000700 and 4000420.
    SCOPED_TRACE(r.w * 10000 + r.h);
    auto m = R::joinMetrics(r.w, r.h, 1, 1);
    EXPECT_EQ(m.wide, r.wide);
    EXPECT_EQ(m.roomy, r.roomy);
    EXPECT_DOUBLE_EQ(m.title, r.t);
    EXPECT_NEAR(m.code, r.code, 1e-9);
  }
  EXPECT_EQ(R::shortLink("https://www.example.org/j"), "example.org/j");
  EXPECT_EQ(R::shortLink("http://example.org"), "example.org");
  // The scheme is matched case-sensitively, so an upper-case one is left in place.
  EXPECT_EQ(R::shortLink("HTTPS://example.org"), "HTTPS://example.org");
}

TEST(StageCanvasRules, ShadowKeys) {
  // Width, height and the r value are rounded, with 360.5 going to 361 and 22.5 to 23, whereas the
  // c value is truncated, 18.7 to 18.
  EXPECT_EQ(R::shadowKey(640.4, 360.5, 18.7, 22.5, 0.38, 0, 0, 0), "640x361c18r23o38t0,0,0");
  // The o value is truncated after multiplying by 100; 0.29 * 100 falls just below 29 in floating
  // point and gives 28.
  EXPECT_EQ(R::shadowKey(10, 10, 0, 5, 0.29, 0, 0, 0), "10x10c0r5o28t0,0,0");
  // Inputs that differ by less than this rounding share a key.
  EXPECT_EQ(R::shadowKey(640, 360, 18.2, 22.6, 0.381, 0, 0, 0), R::shadowKey(640, 360, 18.7, 23.4, 0.389, 0, 0, 0));
}

TEST(StageCanvasRules, PollPieces) {
  // Seconds are rounded up, so 61.2 reads as 62 and the text does not reach zero while time
  // remains.
  EXPECT_EQ(R::countdownText(61.2), "1:02");
  EXPECT_EQ(R::countdownText(0.4), "0:01");
  EXPECT_DOUBLE_EQ(R::barLength(500, 0, 40), 0);
  EXPECT_DOUBLE_EQ(R::barLength(500, 0.0005, 40), 0.25);
  // A share of 0.002 would be 1 long but is raised to 16, while 0.0005 keeps its plain 0.25.
  // Shares above 1 stop at the full length.
  EXPECT_DOUBLE_EQ(R::barLength(500, 0.002, 40), 16);
  EXPECT_DOUBLE_EQ(R::barLength(500, 1.3, 40), 500);
  EXPECT_DOUBLE_EQ(R::ringFraction(5, std::nullopt), 1);
  // A total of zero gives 0 instead of a division by zero, and a missing total gives a full ring.
  EXPECT_DOUBLE_EQ(R::ringFraction(5, 0.0), 0);
  EXPECT_DOUBLE_EQ(R::ringFraction(50, 20.0), 1);
  EXPECT_EQ(R::optionLetter(0), "A");
  // Z is index 25, so an index past the alphabet stays at Z.
  EXPECT_EQ(R::optionLetter(26), "Z");
}

TEST(StageCanvasRules, TallyTextsAndTimes) {
  EXPECT_EQ(R::peopleText(7), "PPL 007");
  EXPECT_EQ(R::peopleText(1234), "PPL 1234");
  const double ref = 978307200.0;
  // The blink follows the parity of the whole second: on throughout 1000, off throughout 1001.
  EXPECT_TRUE(R::blinkOn(instantFromSecondsSince1970(ref + 1000.0)));
  EXPECT_TRUE(R::blinkOn(instantFromSecondsSince1970(ref + 1000.9)));
  EXPECT_FALSE(R::blinkOn(instantFromSecondsSince1970(ref + 1001.0)));
  EXPECT_FALSE(R::blinkOn(instantFromSecondsSince1970(ref + 1001.9)));
  EXPECT_NEAR(R::pulse(instantFromSecondsSince1970(ref + 0.6)), 1, 1e-9);
  EXPECT_NEAR(R::pulse(instantFromSecondsSince1970(ref + 1.8)), 0, 1e-9);
  // The zone is set before reading clock texts because 09:05 is the UTC reading of the instant.
  // The second argument is an offset in seconds, so 3600 moves it to 10:05.
  test::setZoneVariable("UTC");
  EXPECT_EQ(R::clockText(instantFromSecondsSince1970(9 * 3600 + 5 * 60), 0), "09:05");
  EXPECT_EQ(R::clockText(instantFromSecondsSince1970(9 * 3600 + 5 * 60), 3600), "10:05");
}

TEST(StageCanvasRules, QuestionTextAndNote) {
  QuestionFull q;
  q.original = "Wie geht's?";
  q.originalLang = "de";
  EXPECT_EQ(R::questionText(q, "de"), "Wie geht's?");
  EXPECT_EQ(R::askedIn(q, "de"), std::nullopt);
  // With no English text the original is what gets shown, so the note says so; once a translation
  // exists it changes to "Asked in German".
  EXPECT_EQ(R::askedIn(q, "en"), "German · original");
  q.texts["en"] = "How is it going?";
  EXPECT_EQ(R::questionText(q, "en"), "How is it going?");
  EXPECT_EQ(R::askedIn(q, "en"), "Asked in German");
  // A translation under a regional code serves its base language, as the gate accepts it.
  QuestionFull r = q;
  // Replacing the whole map removes the "en" entry copied from q, so the lookup has to fall back
  // to "en-GB".
  r.texts = {{"en-GB", "How are things?"}};
  EXPECT_EQ(R::questionText(r, "en"), "How are things?");
  q.originalLang = "";
  // An empty original language gives no note, even though a translation is present.
  EXPECT_EQ(R::askedIn(q, "en"), std::nullopt);
  // A code without a known name is shown in upper case.
  EXPECT_EQ(R::languageName("qqz"), "QQZ");
}

TEST(StageCanvasRules, BrandForms) {
  struct Row { double w, h; bool tall, label, sponsors; };
  // At the same height of 120 the label is dropped first, by width 900, and the sponsors next, by
  // 600.
  for (auto r : std::vector<Row>{{400, 300, true, false, true}, {1800, 120, false, true, true},
                                 {900, 120, false, false, true}, {600, 120, false, false, false}}) {
    SCOPED_TRACE(r.w);
    auto f = R::brandForm(r.w, r.h, true);
    EXPECT_EQ(f.tall, r.tall);
    EXPECT_EQ(f.showLabel, r.label);
    EXPECT_EQ(f.showSponsors, r.sponsors);
  }
}

TEST(StageCanvasRules, TimerLabels) {
  TalkTimer t;
  TalkTimer::Section a;
  a.name = "Intro";
  t.sections = {a};
  t.index = 0;
  EXPECT_EQ(R::timerLabel(t), "Intro");
  // An index past the single section gives an empty label rather than reading outside the list.
  t.index = 3;
  EXPECT_EQ(R::timerLabel(t), "");
  // Once questions have started their label takes precedence, even with the index still out of
  // range.
  t.qaStart = instantFromSecondsSince1970(1000);
  EXPECT_EQ(R::timerLabel(t), "Q&A");
}

TEST(StageCanvasRules, CameraPlaceholderSizes) {
  auto [sym, word] = R::cameraPlaceholder(1, 180);
  // The symbol is 0.22 of the height 180.
  EXPECT_DOUBLE_EQ(sym, 39.6);
  EXPECT_DOUBLE_EQ(word, 18);
}
