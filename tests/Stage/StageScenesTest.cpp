// The full-screen scenes: their numbers as tables, and frames rendered through the canvas at
// 1920 × 1080, read back by pixels and by decoding the join QR.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "Shared/Language/Lang.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageImages.h"
#include "Stage/StageSceneRules.h"
#include "Stage/StageSceneViews.h"
#include "support/QRCodes.h"

using namespace qv;
using qv::test::readQR;
namespace S = SceneRules;

namespace {

// One fixed instant for the frames' time, so fades and countdowns are measured from it and not
// from the clock.
const Instant kT = instantFromSecondsSince1970(1'700'000'000);

// The creation time grows with the length of the id: "qx" gets 2000 and "qxxx" gets 4000, while
// ids of equal length tie.
QuestionFull question(std::string id, std::int64_t likes, bool pinned = false) {
  QuestionFull q;
  q.id = std::move(id);
  q.author.name = "Grace";
  q.original = "How does it read from the back row " + q.id + "?";
  q.originalLang = "en";
  q.likes = likes;
  q.pinned = pinned;
  q.createdAt = 1000.0 * static_cast<double>(q.id.size());
  return q;
}

// A settled frame: no change time is set, so the scene counts as fully shown. The code picture
// travels apart from the join link, so a test that changes the link has to replace f.qr as well.
StageFrame frameWith(StageScene scene) {
  StageFrame f;
  f.time = kT;
  f.show.edit().look = StageLook::classic;
  f.inputs.joinURL = "https://www.example.org/r/demo";
  f.inputs.roomLanguages = {"en", "de"};
  f.inputs.attendees = 3;
  f.qr = StageImages::qr(*f.inputs.joinURL, 1024);
  f.runtime.scene = scene;
  return f;
}

// `f` 0.225 s into the change from the scene `from` (half way), with transitions on.
StageFrame changingFrom(StageFrame f, StageScene from) {
  f.show.edit().overlays.transitions = true;
  f.runtime.sceneFrom = from;
  // The whole change takes 0.45 s, so a start 0.225 s before the frame's time gives a progress of
  // 0.5.
  f.runtime.sceneSince = addSeconds(f.time, -0.225);
  return f;
}

// A layout with a flat red background, so what the scenes leave uncovered is plain to see.
StageLayout redLayout() {
  StageLayout l;
  l.background = "#FF0000";
  return l;
}

// The 5% margins put the safe rectangle at 96, 54 with a size of 1728 × 972; the pixel positions
// in the tests below are worked out from it.
QImage render(const StageFrame& f) {
  return StageCanvas::render(f, redLayout(), {1920, 1080}, StagePurpose::projector, SafeArea::uniform(0.05));
}


// Compares channel by channel with some slack, because blending rounds each channel to whole
// steps.
void expectNear(QRgb got, QRgb want, int tolerance, const char* what) {
  EXPECT_NEAR(qRed(got), qRed(want), tolerance) << what;
  EXPECT_NEAR(qGreen(got), qGreen(want), tolerance) << what;
  EXPECT_NEAR(qBlue(got), qBlue(want), tolerance) << what;
}

// Straight blend per channel, with t as the share of b. Red and white at 0.5 give 255, 128, 128,
// since 127.5 rounds away from zero.
QRgb mix(QRgb a, QRgb b, double t) {
  auto m = [&](int x, int y) { return static_cast<int>(std::lround(x * (1 - t) + y * t)); };
  return qRgb(m(qRed(a), qRed(b)), m(qGreen(a), qGreen(b)), m(qBlue(a), qBlue(b)));
}

}  // namespace

// ---- Numbers ----

TEST(SceneRules, UnitMarginsAndSafeRectangle) {
  EXPECT_DOUBLE_EQ(S::unit(1080), 1);
  EXPECT_NEAR(S::unit(720), 2.0 / 3, 1e-12);
  // 100 / 1080 would be about 0.09; the unit stops at 0.2 so that small outputs keep a usable
  // size.
  EXPECT_DOUBLE_EQ(S::unit(100), 0.2);
  // The margin is 6% of the side, 528 × 0.06 = 31.68, but not below 6: for a side of 60 the share
  // would be 3.6. What the code itself gets is the side less two margins.
  EXPECT_NEAR(S::qrMargin(528, 1), 31.68, 1e-9);
  EXPECT_DOUBLE_EQ(S::qrMargin(60, 1), 6);
  EXPECT_NEAR(528 - 2 * S::qrMargin(528, 1), 464.64, 1e-9);
  const StageRect s = StageGeometry::safeRect({1920, 1080}, SafeArea::uniform(0.05));
  EXPECT_NEAR(s.x, 96, 1e-9);
  EXPECT_NEAR(s.y, 54, 1e-9);
  EXPECT_NEAR(s.width, 1728, 1e-9);
  EXPECT_NEAR(s.height, 972, 1e-9);
  // Margins of 60% from both sides overlap, and the size ends at zero instead of turning negative.
  const StageRect none = StageGeometry::safeRect({1920, 1080}, SafeArea::uniform(0.6));
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
  // The smaller of two limits, 44% of the width and 92% of the height: 1728 × 0.44 = 760.32 in the
  // first case, 400 × 0.92 = 368 in the second, where the height decides.
  EXPECT_NEAR(S::joinQRSide(1728, 972), 760.32, 1e-9);
  EXPECT_NEAR(S::joinQRSide(2000, 400), 368, 1e-9);
}

TEST(SceneRules, FlowWalk) {
  // Three items of 100 with gaps of 10 need 320. At 300 the third wraps, leaving a row of 210 and
  // a height of 50 + 12 + 30 = 92; at exactly 320 they still fit, and without a width there is no
  // wrapping.
  const std::vector<StageSize> three{{100, 40}, {100, 50}, {100, 30}};
  struct Case {
    std::optional<double> width;
    double w, h;
    std::size_t rows;
  } cases[] = {{300, 210, 50 + 12 + 30, 2}, {320, 320, 50, 1}, {std::nullopt, 320, 50, 1}};
  for (const auto& c : cases) {
    const auto f = S::flow(three, c.width, 10, 12);
    EXPECT_DOUBLE_EQ(f.size.width, c.w);
    EXPECT_DOUBLE_EQ(f.size.height, c.h);
    // The third item is the first to wrap in these cases, so its y tells one row from two.
    EXPECT_EQ(f.placed[2].y > 0 ? 2u : 1u, c.rows);
    EXPECT_DOUBLE_EQ(f.placed[1].y, 0);  // rows top-aligned
  }
  // No items means no size at all, gaps included.
  EXPECT_EQ(S::flow({}, 300, 10, 12).size, (StageSize{0, 0}));
  // An item wider than the row stands alone and reaches past the edge; no row is empty.
  const auto wide = S::flow({{500, 20}, {50, 20}}, 300, 10, 10);
  EXPECT_EQ(wide.placed[0].x, 0);
  // The second item starts below the wide one, at its height of 20 plus the row gap of 10.
  EXPECT_EQ(wide.placed[1].y, 30);
}

TEST(SceneRules, FadeProgress) {
  StageFrame f = frameWith(StageScene::join);
  f.show.edit().overlays.transitions = true;
  EXPECT_DOUBLE_EQ(S::progress(f), 1);  // no change time
  struct Case {
    double elapsed, p;
  } cases[] = {{-1, 0}, {0, 0}, {0.225, 0.5}, {0.45, 1}, {3, 1}};
  for (const auto& c : cases) {
    // An elapsed time of -1 puts the change one second after the frame's time; progress is held at
    // 0 there, as it is held at 1 beyond 0.45 s.
    f.runtime.sceneSince = addSeconds(f.time, -c.elapsed);
    EXPECT_NEAR(S::progress(f), c.p, 1e-6) << c.elapsed;
  }
  // With transitions on, this start time would give 0, so the 1 below comes from the switch alone.
  f.runtime.sceneSince = f.time;
  f.show.edit().overlays.transitions = false;
  EXPECT_DOUBLE_EQ(S::progress(f), 1);
}

TEST(SceneRules, JoinTexts) {
  StageFrame f = frameWith(StageScene::join);
  struct Case {
    std::string headline, shown;
  } heads[] = {{"   \t", "Join for live translation"}, {" Welcome ", "Welcome"}, {"", "Join for live translation"}};
  // The headline is trimmed before it is shown, and one that is blank after trimming falls back to
  // the default text.
  for (const auto& c : heads) {
    f.show.edit().scenes.joinHeadline = c.headline;
    EXPECT_EQ(S::joinHeadline(f), c.shown);
  }
  EXPECT_EQ(S::joinKicker(f), "Scan to join");
  f.show.edit().branding.seriesName = "Tech Talks";
  EXPECT_EQ(S::joinKicker(f), "Tech Talks");
  // A single language gets a line without a number; counting starts at two.
  EXPECT_EQ(S::languageCountLine(1), "Live captions on your phone");
  EXPECT_EQ(S::languageCountLine(2), "Captions and questions in 2 languages");
  StageInputs in;
  in.presenterLang = "de";
  // Without room languages the presenter's own stands in, so the list is not left empty.
  EXPECT_EQ(S::joinLanguages(in), std::vector<std::string>{"de"});
  EXPECT_EQ(S::joinedLine(0), "");
  EXPECT_EQ(S::joinedLine(1), "1 joined");
  EXPECT_EQ(StageScenes::nativeName("de"), "Deutsch");
  EXPECT_EQ(StageScenes::nativeName("es"), "Español");
  // A code without a native name of its own falls back to the general display name.
  EXPECT_EQ(StageScenes::nativeName("qqq"), Lang::displayName("qqq"));
}

// Up to three questions get a row each; from four on they go in pairs, with an odd one left alone
// in the last row, so 5 gives 2, 2, 1. The count limits the questions beside the pinned one: seven
// others with a count of 6 fill three pairs, pinned or not. A count of zero or less leaves no rows
// but keeps the pinned question featured.
TEST(SceneRules, WallArrangements) {
  struct Case {
    int others;
    bool pinned;
    std::int64_t count;
    std::vector<std::size_t> rows;
  } cases[] = {
      {0, false, 6, {}},          {1, false, 6, {1}},      {3, false, 6, {1, 1, 1}},
      {4, false, 6, {2, 2}},      {5, false, 6, {2, 2, 1}}, {7, false, 6, {2, 2, 2}},
      {7, true, 6, {2, 2, 2}},    {3, true, 0, {}},        {3, false, -2, {}},
  };
  for (const auto& c : cases) {
    StageFrame f = frameWith(StageScene::qa);
    f.show.edit().scenes.qaCount = c.count;
    if (c.pinned) f.inputs.questions.push_back(question("p", 0, true));
    // Likes rise as questions are added, so the input runs from least to most liked and the wall
    // has to reorder it. The growing ids also give each question its own creation time.
    for (int i = 0; i < c.others; ++i) f.inputs.questions.push_back(question("q" + std::string(std::size_t(i + 1), 'x'), i));
    const auto w = S::wall(f);
    EXPECT_EQ(w.featured.has_value(), c.pinned) << c.others;
    std::vector<std::size_t> sizes;
    for (const auto& r : w.rows) sizes.push_back(r.size());
    EXPECT_EQ(sizes, c.rows) << c.others << " pinned " << c.pinned << " count " << c.count;
    if (!w.rows.empty()) {
      // Holds for a single question as well, where front and back are the same one.
      EXPECT_GE(w.rows.front().front().likes, w.rows.back().back().likes);
    }
  }
}

TEST(SceneRules, WallCountsAndKicker) {
  StageFrame f = frameWith(StageScene::qa);
  auto answered = question("a", 1, true);
  answered.answered = true;
  auto hidden = question("h", 1);
  hidden.hidden = true;
  auto merged = question("m", 1);
  merged.mergedInto = "a";
  auto pending = question("pe", 1);
  pending.pending = true;
  auto other = question("o", 2);
  other.originalLang = "ja";
  f.inputs.questions = {answered, hidden, merged, pending, question("x", 0), other};
  const auto w = S::wall(f);
  // The Japanese one isn't on the wall without a translation, so it isn't counted there either.
  EXPECT_EQ(w.open, 1);
  EXPECT_EQ(w.rows.size(), 1u);
  // English is one of the room's languages, so this text makes the last question showable and the
  // count rises to 2.
  f.inputs.questions.back().texts["en"] = "translated";
  EXPECT_EQ(S::wall(f).open, 2);
  ASSERT_TRUE(w.featured);
  EXPECT_EQ(w.featured->id, "a");  // answered but pinned: stays featured, not counted
  EXPECT_EQ(S::openLine(0), "");
  EXPECT_EQ(S::openLine(2), "2 open");

  EXPECT_EQ(S::wallKicker(f), "Q&A");
  // Sixty seconds of 2.5 minutes have gone: 150 - 60 = 90, shown as 1:30.
  f.inputs.timer.qaStart = addSeconds(kT, -60);
  f.inputs.timer.qaMinutes = 2.5;
  EXPECT_EQ(S::wallKicker(f), "Q&A · 1:30 left");
  // Now 660 s have passed out of 150, and the countdown stays at 0:00 instead of going below it.
  f.time = addSeconds(kT, 600);
  EXPECT_EQ(S::wallKicker(f), "Q&A · 0:00 left");
  // An empty title gets the default, but spaces are kept as typed, unlike the join headline, which
  // is trimmed.
  f.show.edit().scenes.qaTitle = "";
  EXPECT_EQ(S::wallTitle(f), "Questions");
  f.show.edit().scenes.qaTitle = "  ";
  EXPECT_EQ(S::wallTitle(f), "  ");
}

TEST(SceneRules, EndScreenTexts) {
  EndScreen e;
  e.title = "";
  EXPECT_EQ(S::endTitle(e), "Thank you!");
  EXPECT_EQ(S::endTitleSize(0), 190);
  EXPECT_EQ(S::endTitleSize(1), 150);
  StageInputs in;
  struct Case {
    std::string subtitle, talk, presenter, shown;
  } subs[] = {{"  ", "Keynote", "", "Keynote"},
              {"", "Keynote", "Ada", "Keynote · Ada"},
              {"", "", "Ada", "Ada"},
              {" Bye ", "Keynote", "Ada", " Bye "},
              {"\t", "", "", ""}};
  // A blank subtitle is replaced by talk title and presenter, joined by a dot when both are there
  // and without one when either is empty. A subtitle with text is shown as written, outer spaces
  // included.
  for (const auto& c : subs) {
    e.subtitle = c.subtitle;
    in.talkTitle = c.talk;
    in.presenterName = c.presenter;
    EXPECT_EQ(S::endSubtitle(e, in), c.shown);
  }
  for (int i = 0; i < 5; ++i) {
    EndLink l;
    l.url = "https://example.org/" + std::to_string(i);
    e.links.push_back(l);
  }
  EndLink bad;
  bad.url = "ftp://example.org";
  // Put in front so it has to be skipped: it must neither be shown nor use up one of the four
  // places, and the first shown link is still number 0.
  e.links.insert(e.links.begin(), bad);
  ASSERT_EQ(e.shownLinks().size(), 4u);
  EXPECT_EQ(e.shownLinks()[0].url, "https://example.org/0");
  // Four cards in a row shrink to 0.9 of the unit; three keep the full one.
  EXPECT_DOUBLE_EQ(S::linkRowUnit(1, 4), 0.9);
  EXPECT_DOUBLE_EQ(S::linkRowUnit(1, 3), 1);
  EXPECT_NEAR(S::linkQRSide(0.62, true), 136.4, 1e-9);
  EXPECT_DOUBLE_EQ(S::linkCardWidth(1, false), 330);
  // Fitting takes the smaller scale, 1920 / 3000 = 0.64, giving a height of 640 and (1080 - 640) /
  // 2 = 220 above and below. Filling takes the larger, 1080 / 1000 = 1.08, giving a width of 3240
  // that reaches 660 past each side.
  const StageRect fit = S::endImageRect(3000, 1000, {1920, 1080}, false);
  EXPECT_NEAR(fit.width, 1920, 1e-9);
  EXPECT_NEAR(fit.height, 640, 1e-9);
  EXPECT_NEAR(fit.y, 220, 1e-9);
  const StageRect fill = S::endImageRect(3000, 1000, {1920, 1080}, true);
  EXPECT_NEAR(fill.width, 3240, 1e-9);
  EXPECT_NEAR(fill.height, 1080, 1e-9);
  EXPECT_NEAR(fill.x, -660, 1e-9);
}

// ---- Rendered frames ----

TEST(SceneRender, JoinSceneQRReadsTheJoinLinkInEveryLook) {
  for (StageLook look : {StageLook::classic, StageLook::studio, StageLook::glass, StageLook::paper, StageLook::signal,
                         StageLook::aurora}) {
    StageFrame f = frameWith(StageScene::join);
    f.show.edit().look = look;
    const QImage img = render(f);
    EXPECT_EQ(readQR(img).value_or("none"), *f.inputs.joinURL) << static_cast<int>(look);
    // The tile: 760.32 on the 1728 × 972 safe rectangle, at its left edge, centred.
    const double top = 54 + 486 - 760.32 / 2;
    // These two points lie 2 to 3 pixels inside the tile, within its white margin, so no module of
    // the code can fall on them. The third is at x = 876, past the right edge at about 856.
    EXPECT_EQ(img.pixel(98, 540), qRgb(255, 255, 255)) << static_cast<int>(look);
    EXPECT_EQ(img.pixel(96 + 380, static_cast<int>(top) + 3), qRgb(255, 255, 255));
    EXPECT_NE(img.pixel(96 + 760 + 20, 540), qRgb(255, 255, 255));
    // Nothing of the red program shows through the scene.
    EXPECT_NE(img.pixel(10, 10), qRgb(255, 0, 0));
  }
  // Without a join link: no code, and the scene still draws.
  StageFrame f = frameWith(StageScene::join);
  f.inputs.joinURL.reset();
  // Cleared along with the link, since the frame would otherwise still carry the code made from
  // it.
  f.qr = nullptr;
  EXPECT_FALSE(readQR(render(f)));
}

TEST(SceneRender, FadesByTheFramesOwnTime) {
  StageFrame slides = frameWith(StageScene::slides);
  StageFrame join = frameWith(StageScene::join);
  const QImage red = render(slides), full = render(join);
  EXPECT_EQ(red.pixel(10, 10), qRgb(255, 0, 0));

  StageFrame half = changingFrom(join, StageScene::slides);
  const QImage mid = render(half);
  // One point on the backdrop, one on the white tile and one low on the right, so that the fade is
  // seen to cover the whole scene.
  for (QPoint at : {QPoint(10, 10), QPoint(98, 540), QPoint(1500, 1000)})
    expectNear(mid.pixel(at), mix(red.pixel(at), full.pixel(at), 0.5), 5, "half way");

  // Transitions off: the new scene at once, nothing of the program under it. (Glyph edges may
  // differ by a few steps between two drawings, so the check reads places without text.)
  half.show.edit().overlays.transitions = false;
  const QImage off = render(half);
  for (QPoint at : {QPoint(10, 10), QPoint(98, 540), QPoint(1500, 1000), QPoint(480, 540)})
    expectNear(off.pixel(at), full.pixel(at), 3, "transitions off");

  // Back to the slides: the join scene fades out.
  StageFrame out = changingFrom(slides, StageScene::join);
  expectNear(render(out).pixel(98, 540), mix(red.pixel(98, 540), full.pixel(98, 540), 0.5), 5, "fading out");
  // Half a second is past the 0.45 s of the change, so the frame must equal the settled slides
  // exactly, though it still names the scene it came from.
  out.runtime.sceneSince = addSeconds(out.time, -0.5);
  EXPECT_EQ(render(out), red);
}

TEST(SceneRender, JoinStaysUnderTheWallDuringAChange) {
  const QImage join = render(frameWith(StageScene::join));
  const QImage wall = render(frameWith(StageScene::qa));
  // The join scene has to stay opaque while the wall fades in over it. Were both drawn at half
  // strength, a quarter of the red would come through.
  const QImage mid = render(changingFrom(frameWith(StageScene::qa), StageScene::join));
  // The tile of the join scene, blended with the wall and never with the red program.
  for (QPoint at : {QPoint(98, 540), QPoint(400, 700), QPoint(10, 10)})
    expectNear(mid.pixel(at), mix(join.pixel(at), wall.pixel(at), 0.5), 5, "join under the wall");
}

TEST(SceneRender, WallShowsItsQuestions) {
  StageFrame f = frameWith(StageScene::qa);
  const QImage empty = render(f);
  for (int i = 0; i < 5; ++i) f.inputs.questions.push_back(question("q" + std::to_string(i), i));
  f.inputs.questions.push_back(question("p", 9, true));
  const QImage five = render(f);
  EXPECT_NE(empty, five);
  // The corner QR reads the join link.
  EXPECT_EQ(readQR(five).value_or("none"), *f.inputs.joinURL);
  // The wall's join code has its own switch; the frame still holds the link and the picture, and
  // neither may be drawn.
  f.show.edit().scenes.qaShowsJoin = false;
  EXPECT_FALSE(readQR(render(f)));
}

TEST(SceneRender, EndImageFitAndFill) {
  auto img = std::make_shared<QImage>(3000, 1000, QImage::Format_ARGB32_Premultiplied);
  img->fill(QColor(0, 200, 0));
  StageFrame f = frameWith(StageScene::end);
  f.show.edit().scenes.end.mode = EndScreen::Mode::image;
  f.endImage = img;
  const QImage fit = render(f);
  const QRgb green = qRgb(0, 200, 0);
  // The fitted image covers y from 220 to 860, so 222 and 857 lie just inside it and 217 and 863
  // just outside.
  EXPECT_EQ(fit.pixel(960, 222), green);
  EXPECT_EQ(fit.pixel(960, 857), green);
  EXPECT_NE(fit.pixel(960, 217), green);
  EXPECT_NE(fit.pixel(960, 863), green);
  f.show.edit().scenes.end.imageFit = ElementStyle::Fit::fill;
  const QImage fill = render(f);
  // Filling spreads the image from x = -660 to 2580 at full height, so opposite corners of the
  // frame are both covered.
  EXPECT_EQ(fill.pixel(1, 1), green);
  EXPECT_EQ(fill.pixel(1918, 1078), green);

  // Links over the image: compact cards in the safe rectangle's bottom-right corner, their
  // codes readable.
  EndLink l;
  l.url = "https://example.org/newsletter";
  f.show.edit().scenes.end.links = {l};
  f.show.edit().scenes.end.linksOverImage = true;
  const QImage cards = render(f);
  // The safe rectangle ends at 1824, 1026. Twenty pixels in from that corner is a card, while the
  // same height at the left still shows the image.
  EXPECT_NE(cards.pixel(1824 - 20, 1026 - 20), green);
  EXPECT_EQ(cards.pixel(96 + 20, 1026 - 20), green);
  EXPECT_EQ(readQR(cards).value_or("none"), l.url);
  // Image mode without an image falls back to the designed screen with full cards.
  f.endImage = nullptr;
  EXPECT_EQ(readQR(render(f)).value_or("none"), l.url);
}

TEST(SceneRender, DesignedEndScreenCards) {
  StageFrame f = frameWith(StageScene::end);
  f.show.edit().scenes.end.title = "";
  const QImage plain = render(f);
  // The frame carries a join code, yet the end screen without links must show none.
  EXPECT_FALSE(readQR(plain));
  EndLink l;
  l.kind = EndLink::Kind::website;
  l.url = "https://example.org/slides";
  f.show.edit().scenes.end.links = {l};
  EXPECT_EQ(readQR(render(f)).value_or("none"), l.url);
}

// A settled scene is drawn from a kept picture: it must change with everything it shows, come
// back the same for the same frame, and still be drawn on a painter that scales.
TEST(SceneRender, KeptScenesFollowEveryChangeOfWhatTheyShow) {
  // One frame holds content for all three scenes, so each change below needs just its scene set
  // and one thing altered.
  StageFrame base = frameWith(StageScene::join);
  for (int i = 0; i < 4; ++i) base.inputs.questions.push_back(question("q" + std::to_string(i), i));
  base.inputs.questions.push_back(question("p", 9, true));
  EndLink link;
  link.url = "https://example.org/signup";
  base.show.edit().scenes.end.links = {link};
  struct Change {
    StageScene scene;
    const char* what;
    std::function<void(StageFrame&)> apply;
  } changes[] = {
      {StageScene::join, "headline", [](StageFrame& f) { f.show.edit().scenes.joinHeadline = "Welcome"; }},
      {StageScene::join, "attendees", [](StageFrame& f) { f.inputs.attendees = 4; }},
      {StageScene::join, "languages", [](StageFrame& f) { f.inputs.roomLanguages.push_back("fr"); }},
      {StageScene::join, "join link", [](StageFrame& f) {
         // Link and code change together, as the frame keeps them apart and a new link alone would
         // leave the old code in place.
         f.inputs.joinURL = "https://www.example.org/r/other";
         f.qr = StageImages::qr(*f.inputs.joinURL, 1024);
       }},
      {StageScene::join, "look", [](StageFrame& f) { f.show.edit().look = StageLook::signal; }},
      {StageScene::qa, "a question's likes", [](StageFrame& f) { f.inputs.questions[1].likes = 40; }},
      {StageScene::qa, "a question's text", [](StageFrame& f) { f.inputs.questions[0].original = "Why?"; }},
      {StageScene::qa, "answered", [](StageFrame& f) { f.inputs.questions[2].answered = true; }},
      {StageScene::qa, "title", [](StageFrame& f) { f.show.edit().scenes.qaTitle = "Ask us"; }},
      {StageScene::qa, "Q&A countdown", [](StageFrame& f) {
         // Ten seconds of five minutes have gone, so the kicker gains a countdown at 4:50.
         f.inputs.timer.qaMinutes = 5;
         f.inputs.timer.qaStart = addSeconds(f.time, -10);
         f.inputs.timer.talkStart = addSeconds(f.time, -100);
       }},
      {StageScene::end, "title", [](StageFrame& f) { f.show.edit().scenes.end.title = "Bye"; }},
      {StageScene::end, "link", [](StageFrame& f) { f.show.edit().scenes.end.links[0].url = "https://example.org/other"; }},
      {StageScene::end, "talk title", [](StageFrame& f) { f.inputs.talkTitle = "Keynote"; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    StageFrame f = base;
    f.runtime.scene = c.scene;
    // Emptied so that the first drawing is made anew and not taken from an earlier round.
    StageCanvas::clearCaches();
    const QImage fresh = render(f);
    // The second drawing may come from the kept picture and has to match the first pixel for
    // pixel.
    EXPECT_EQ(render(f), fresh);
    StageFrame changed = f;
    c.apply(changed);
    EXPECT_NE(render(changed), fresh);
    // Drawn once more after the changed frame, which must not have left its own picture behind for
    // the old one.
    EXPECT_EQ(render(f), fresh);
  }
  // Drawn at half size through a scaling painter (nothing kept) and at half size directly.
  StageFrame f = base;
  f.runtime.scene = StageScene::qa;
  QImage scaled(960, 540, QImage::Format_ARGB32_Premultiplied);
  scaled.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the pixels
    // are read.
    QPainter p(&scaled);
    p.scale(0.5, 0.5);
    // The canvas is still told 1920 × 1080; the painter's scale brings that down to the 960 × 540
    // image.
    StageCanvas::paint(p, f, redLayout(), {1920, 1080}, StagePurpose::projector, SafeArea::uniform(0.05), false);
  }
  EXPECT_NE(scaled.pixel(10, 10), qRgb(255, 0, 0));
  EXPECT_EQ(readQR(scaled).value_or("none"), *f.inputs.joinURL);
}
