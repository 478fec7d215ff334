/*
 * Paints stage frames into offscreen images and checks their pixels, at probed points or against
 * the same picture drawn another way: in place instead of from a cache, or whole instead of in
 * part. sampleFrame() and sampleLayout() give a busy picture that tests cut down to what they
 * probe. Time is part of the frame, so an animation is tested by setting f.time relative to
 * kStart. Caches, the slide loader and the settled flag belong to the process, so tests clear or
 * restore them around their checks.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegion>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <functional>
#include <filesystem>

#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/RawEnum.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageCanvasRules.h"
#include "Stage/StageDrawing.h"
#include "Stage/StageImages.h"
#include "Stage/StageSample.h"
#include "Stage/StageShadow.h"
#include "Stage/StageText.h"
#include "Stage/StageTheme.h"
#include "Stage/StageViews.h"
#include "Stage/StructuredSlideView.h"
#include "support/ZoneVariable.h"
#include "UI/Style/Painting.h"

#include "TalkFrameFixture.h"

using namespace qv;

namespace {

constexpr double kStart = test::kTalkStart;

// The bars scale with the size by whole-number division: at 1600 by 900 the light one starts at
// (200, 150) and measures 800 by 90.
StageImage checker(int w, int h) {
  auto img = std::make_shared<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(img.get());
  p.fillRect(0, 0, w, h, QColor(40, 90, 160));
  p.fillRect(w / 8, h / 6, w / 2, h / 10, QColor(240, 240, 240));
  p.fillRect(w / 8, h / 3, w * 3 / 4, h / 2, QColor(70, 130, 200));
  return img;
}

// A fixed pattern, not a readable code: a pixel is black when (7x + 13y) mod 5 is 0 or 1. So (0,
// 0) is black, while (1, 0), with remainder 2, stays white.
StageImage qrLike(int n) {
  auto img = std::make_shared<QImage>(n, n, QImage::Format_ARGB32_Premultiplied);
  img->fill(Qt::white);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (((x * 7 + y * 13) % 5) < 2) img->setPixel(x, y, qRgb(0, 0, 0));
  return img;
}

// A frame of a talk in full swing: slide, captions with an extra language, the rail, the join
// card, a four-option poll, the tally and the lower third.
StageFrame sampleFrame(StageLook look) {
  StageFrame f = test::talkFrame(look);
  f.time = instantFromSecondsSince1970(kStart + 1.25);
  f.inputs.attendees = 7;
  QuestionFull q1;
  q1.id = "q1";
  q1.author.name = "Grace";
  q1.author.color = "#F9606C";
  q1.original = "How do you keep captions readable from the back row?";
  q1.originalLang = "en";
  q1.likes = 4;
  QuestionFull q2;
  q2.id = "q2";
  q2.author.name = "Jean";
  q2.original = "Peut-on voter plusieurs fois ?";
  q2.originalLang = "fr";
  // q2 has an English text beside its French original and q1 has no other text, so the frame holds
  // a question with a translation and one without.
  q2.texts["en"] = "Can one vote several times?";
  q2.likes = 1;
  f.inputs.questions = {q1, q2};
  test::setTalkPoll(f, {"Analytical", "Difference", "Steam", "Jet"});
  f.inputs.pollOpen = true;
  f.inputs.pollRemaining = 42;
  f.pollSpan = 60;
  f.slide = StageSlideContent(StageSlideContent::Image{checker(1600, 900)});
  f.qr = qrLike(33);
  return f;
}

// The join card drawn above the others.
StageLayout sampleLayout() {
  StageLayout l = test::talkLayout();
  // The card is reached by position, so a new order of zones in talkLayout() would raise another
  // zone instead.
  l.zones[4].z = 1;
  return l;
}

// Does nothing unless QV_CANVAS_PNG names a folder, so an ordinary run leaves no pictures behind.
// The folder is created when needed.
void save(const QImage& img, const std::string& name) {
  const char* dir = std::getenv("QV_CANVAS_PNG");
  if (!dir) return;
  std::filesystem::create_directories(dir);
  img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

const std::vector<StageLook> kLooks{StageLook::classic, StageLook::studio, StageLook::glass,
                                    StageLook::paper,   StageLook::signal, StageLook::aurora};

}  // namespace

TEST(StageCanvasRender, AllLooksAtTwoSizes) {
  for (StageLook look : kLooks) {
    for (StageSize size : {StageSize{1920, 1080}, StageSize{960, 540}}) {
      SCOPED_TRACE(std::string(rawText(look)) + " " + std::to_string(size.width));
      auto img = StageCanvas::render(sampleFrame(look), sampleLayout(), size, StagePurpose::projector,
                                     SafeArea::uniform(0.03));
      EXPECT_EQ(img.width(), static_cast<int>(size.width));
      // The backdrop is opaque everywhere.
      EXPECT_EQ(qAlpha(img.pixel(2, 2)), 255);
      save(img, std::string(rawText(look)) + "_" + std::to_string(static_cast<int>(size.width)));
    }
  }
}

TEST(StageCanvasRender, BackdropsProbed) {
  // With no zones and the overlays reset, the backdrop is what remains to probe.
  StageLayout empty;
  // Signal: a flat background in the theme's colour.
  auto sig = sampleFrame(StageLook::signal);
  sig.show.edit().overlays = {};
  auto img = StageCanvas::render(sig, empty, {1920, 1080}, StagePurpose::projector, {});
  StageTheme t(sig.show->branding, StageLook::signal);
  QColor expect = QColor::fromRgbF(t.background.r, t.background.g, t.background.b);
  // name() compares the colour as eight-bit channels without alpha, after QColor has rounded the
  // theme's fractional values.
  EXPECT_EQ(QColor(img.pixel(10, 10)).name(), expect.name());
  EXPECT_EQ(QColor(img.pixel(1900, 1000)).name(), expect.name());
  EXPECT_EQ(expect.name(), "#0b0b0c");
  // Paper: the vignette darkens the corners against the centre.
  auto paper = sampleFrame(StageLook::paper);
  paper.show.edit().overlays = {};
  img = StageCanvas::render(paper, empty, {1920, 1080}, StagePurpose::projector, {});
  EXPECT_LT(qGray(img.pixel(2, 2)), qGray(img.pixel(960, 540)));
  // A layout background wins; an unparsable one falls back to the look.
  empty.background = "#FF000080";
  // The last two digits of the colour are its alpha, 0x80 or 128. pixel() returns the stored
  // premultiplied value, so full red at half alpha reads about 128: above 100 in red and below 140
  // in alpha.
  img = StageCanvas::render(paper, empty, {64, 36}, StagePurpose::projector, {});
  EXPECT_GT(qRed(img.pixel(30, 18)), 100);
  EXPECT_LT(qAlpha(img.pixel(30, 18)), 140);
}

TEST(StageCanvasRender, BlackoutUnderGuides) {
  auto f = sampleFrame(StageLook::classic);
  f.runtime.blackout = true;
  auto img = StageCanvas::render(f, sampleLayout(), {1920, 1080}, StagePurpose::projector, SafeArea::uniform(0.05), true);
  // The mask drops the alpha byte; the three colour channels must be exactly zero.
  EXPECT_EQ(img.pixel(500, 500) & 0xFFFFFF, 0u);
  // The guides: a dashed yellow outline inside (96, 54, 1728, 972), 10 on and 8 off.
  QRgb on = img.pixel(96 + 5, 54);
  EXPECT_GT(qRed(on), 150);
  EXPECT_GT(qGreen(on), 150);
  EXPECT_LT(qBlue(on), 40);
  EXPECT_EQ(img.pixel(96 + 14, 54) & 0xFFFFFF, 0u);  // in the gap
  save(img, "blackout_guides");
}

TEST(StageCanvasRender, FloatingCardAndMorph) {
  auto f = sampleFrame(StageLook::glass);
  f.runtime.blurb = StageBlurb{std::string("q2"), instantFromSecondsSince1970(kStart), instantFromSecondsSince1970(kStart + 10)};
  StageLayout l;
  // The slide fills the canvas and no zone takes the question, so its card floats.
  l.zones = {test::makeZone(StageElement::slide, {0, 0, 1, 1})};
  auto img = StageCanvas::render(f, l, {1920, 1080}, StagePurpose::projector, {});
  save(img, "floating_card");
  // The card hangs at 55 % across; left of it the slide shows through.
  StageTheme t(f.show->branding, StageLook::glass);
  QColor card = QColor::fromRgbF(t.card.r, t.card.g, t.card.b);
  // 0.55 × 1920 is 1056, so the probe is at x = 1256, well inside the card. The channel
  // differences are summed and may reach 29, as the colour need not match exactly.
  QColor at(img.pixel(static_cast<int>(0.55 * 1920 + 200), 140));
  EXPECT_LT(std::abs(at.red() - card.red()) + std::abs(at.green() - card.green()) + std::abs(at.blue() - card.blue()), 30);

  // Morph halfway: a captions zone moves halfway between its rectangles.
  StageLayout from, to;
  from.zones = {test::makeZone(StageElement::captions, {0, 0, 0.25, 0.2})};
  to.zones = {test::makeZone(StageElement::captions, {0.5, 0.5, 0.25, 0.2})};
  auto m = sampleFrame(StageLook::signal);
  m.show.edit().overlays.liveTally = m.show.edit().overlays.lowerThird = false;
  m.time = instantFromSecondsSince1970(kStart + 0.35);
  // The transition names the id of the layout being rendered as its target; only `from` is carried
  // in full.
  m.transition = StageTransition{from, to.id, instantFromSecondsSince1970(kStart)};
  img = StageCanvas::render(m, to, {1920, 1080}, StagePurpose::projector, {});
  save(img, "morph_half");
  StageTheme st(m.show->branding, StageLook::signal);
  QColor plate = QColor::fromRgbF(st.captionPlate.r, st.captionPlate.g, st.captionPlate.b);
  // Halfway, the zone starts at (480, 270) and measures 480 by 216. The probe at (520, 370) lies
  // inside it but outside both end rectangles, so a morph that stayed at its start or jumped to
  // its end would miss it.
  QColor mid(img.pixel(static_cast<int>(0.25 * 1920 + 40), static_cast<int>(0.25 * 1080 + 100)));
  EXPECT_EQ(mid.name(), plate.name());
}

TEST(StageCanvasRender, TallySquareBlinksOnWholeSeconds) {
  // The tally shows a clock, so the time zone is pinned to keep its text the same on each machine.
  test::setZoneVariable("UTC");
  auto f = sampleFrame(StageLook::signal);
  f.show.edit().overlays.lowerThird = false;
  StageLayout empty;
  StageTheme t(f.show->branding, StageLook::signal);
  QColor warm = QColor::fromRgbF(t.warm.r, t.warm.g, t.warm.b);
  // The square is dark throughout the even second 1000 and gone throughout the odd second 1001,
  // where the warm plate shows through. The .9 rows check that the switch waits for the whole
  // second and isn't rounded to the nearest.
  for (auto [s, on] : std::vector<std::pair<double, bool>>{{1000.0, true}, {1000.9, true}, {1001.0, false}, {1001.9, false}}) {
    SCOPED_TRACE(s);
    f.time = instantFromSecondsSince1970(978307200.0 + s);
    auto img = StageCanvas::render(f, empty, {1920, 1080}, StagePurpose::projector, {});
    auto box = StageCanvasRules::tallyBox(f, empty, {{1920, 1080}, StagePurpose::projector, {}});
    ASSERT_TRUE(box);
    double w = StageViews::liveTallyWidth(f.time, f.inputs.attendees, 1, t);
    // The tally's content is centred in its box, so its left edge is midX minus half the measured
    // width. The probe lies 19 pixels further in, on the blinking square.
    QPoint probe(static_cast<int>(box->rect.midX() - w / 2 + 19), static_cast<int>(box->rect.midY()));
    QColor px(img.pixel(probe));
    if (on) EXPECT_LT(px.lightness(), 40);
    else EXPECT_EQ(px.name(), warm.name());
    if (s == 1000.0) save(img, "tally_signal_on");
  }
}

// The projector's tally keeps its width while the clock ticks and the count changes digits
// (narrow ones against wide ones), in every look: only the people item, shown or not, moves it.
TEST(StageCanvasRender, TallyHoldsItsWidthAsItsDigitsChange) {
  test::setZoneVariable("UTC");
  const double day = 978307200.0;  // 2001-01-01 00:00 UTC
  for (StageLook look : {StageLook::classic, StageLook::studio, StageLook::glass, StageLook::paper,
                         StageLook::signal, StageLook::aurora}) {
    SCOPED_TRACE(static_cast<int>(look));
    const StageTheme t(test::talkFrame(look).show->branding, look);
    auto width = [&](double secondsOfDay, std::int64_t attendees) {
      return StageViews::liveTallyWidth(instantFromSecondsSince1970(day + secondsOfDay), attendees, 1.5, t);
    };
    // 11:11 is made of narrow digits and 20:08 has wide ones, so equal widths show that the room
    // for digits is fixed. Going from 0 attendees to 1 must add more than 35, the people item
    // itself, while 1 against 8 changes nothing.
    const double elevenEleven = 11 * 3600 + 11 * 60, twentyOhEight = 20 * 3600 + 8 * 60;
    EXPECT_NEAR(width(elevenEleven, 0), width(twentyOhEight, 0), 1e-6);
    EXPECT_NEAR(width(elevenEleven, 1), width(twentyOhEight, 8), 1e-6);
    EXPECT_GT(width(elevenEleven, 1) - width(twentyOhEight, 0), 35);
  }
}

TEST(StageShadowCache, ImageSizesKeysAndBounds) {
  ShadowCache::clear();
  auto e = ShadowCache::image(640.4, 360.5, 18.7, 22.5, 0.38, 0, 0, 0);
  ASSERT_TRUE(e);
  // The input is rounded first: 640.4 to 640, 360.5 to 361 and the radius 22.5 to 23. A pad of
  // twice the radius, 46, is added on each side, which gives 640 + 92 = 732 and 361 + 92 = 453.
  EXPECT_EQ(e->image.size(), QSize(732, 453));
  EXPECT_DOUBLE_EQ(e->pad, 46);
  EXPECT_EQ(e->image.format(), QImage::Format_ARGB32_Premultiplied);
  // Premultiplied: no component above alpha; the middle is darkest, the corner clear.
  QRgb mid = e->image.pixel(366, 226);
  EXPECT_NEAR(qAlpha(mid), 0.38 * 255, 3);
  EXPECT_EQ(qAlpha(e->image.pixel(0, 0)), 0);
  // Requests below the key's precision share one entry.
  auto a = ShadowCache::image(640, 360, 18.2, 22.6, 0.381, 0, 0, 0);
  auto b = ShadowCache::image(640, 360, 18.7, 23.4, 0.389, 0, 0, 0);
  ASSERT_TRUE(a && b);
  // Images with equal cache keys share their data, so the second request was not drawn anew.
  EXPECT_EQ(a->image.cacheKey(), b->image.cacheKey());
  // Nothing for a tiny view, a sub-point radius, a clear colour or non-finite input.
  EXPECT_FALSE(ShadowCache::image(0.4, 100, 0, 10, 0.5, 0, 0, 0));
  EXPECT_FALSE(ShadowCache::image(100, 100, 0, 0.4, 0.5, 0, 0, 0));
  EXPECT_FALSE(ShadowCache::image(100, 100, 0, 10, 0, 0, 0, 0));
  EXPECT_FALSE(ShadowCache::image(std::nan(""), 100, 0, 10, 0.5, 0, 0, 0));
  // The cache stays within its byte bound while a morph asks for new sizes every frame.
  ShadowCache::setByteLimit(8 * 1024 * 1024);
  // With radius 20 the first image is 480 by 380 pixels, about 0.7 MB at four bytes each. Sixty
  // such sizes would need over 40 MB, so staying below 8 MiB means older entries must go.
  for (int i = 0; i < 60; ++i) ShadowCache::image(400 + i, 300 + i, 10, 20, 0.4, 0, 0, 0);
  EXPECT_LE(ShadowCache::bytes(), 8 * 1024 * 1024);
  // The limit is shared and outlasts the test, so it is raised again for those that follow.
  ShadowCache::setByteLimit(96LL * 1024 * 1024);
}

// The largest difference of any channel between two images of one size.
int maxDifference(const QImage& a, const QImage& b, int margin = 0) {
  int most = 0;
  for (int y = margin; y < a.height() - margin; ++y)
    for (int x = margin; x < a.width() - margin; ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                       std::abs(qAlpha(p) - qAlpha(q))});
    }
  return most;
}

// How many pixels differ by more than `above` in some channel.
int differing(const QImage& a, const QImage& b, int above) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // The comparison comes before the addition, so a pixel adds 0 or 1 however many of its
      // channels are off. A difference of exactly `above` doesn't count.
      count += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                         std::abs(qAlpha(p) - qAlpha(q))}) > above;
    }
  return count;
}

// Large shadows are blurred at a small size and widened; the result is the full blur's, also
// when the blurred prototype comes from another size (as in a morph).
TEST(StageShadowCache, WidenedShadowsMatchTheFullBlur) {
  struct Row { double w, h, corner, radius, opacity, r, g, b; };
  ShadowCache::clear();
  // The first two rows differ only in size, so the second can be widened from the first one's
  // blur. The others bring a corner of exactly half the height, a long view 30 high with square
  // corners, and a tall narrow one.
  for (const Row& c : std::vector<Row>{{640, 361, 18, 23, 0.38, 0, 0, 0},
                                       {677, 372, 18, 23, 0.38, 0, 0, 0},
                                       {900, 120, 60, 10, 0.55, 0.2, 0.8, 1},
                                       {2000, 30, 0, 5, 0.5, 0, 0, 0},
                                       {90, 700, 12, 22, 0.4, 0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto e = ShadowCache::image(c.w, c.h, c.corner, c.radius, c.opacity, c.r, c.g, c.b);
    ASSERT_TRUE(e);
    const int R = static_cast<int>(std::lround(c.radius)), W = static_cast<int>(c.w) + 4 * R,
              H = static_cast<int>(c.h) + 4 * R;
    QImage mask(W, H, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
      QPainter mp(&mask);
      mp.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      // A corner can't be larger than half the shorter side. In the 900 by 120 row, 60 is just at
      // that cap.
      const double cr = std::min(c.corner, std::min(c.w, c.h) / 2);
      path.addRoundedRect(QRectF(2 * R, 2 * R, c.w, c.h), cr, cr);
      mp.fillPath(path, Qt::white);
    }
    // Holds the coverage of the shape as 0 to 1, row by row. Only the shape is blurred; opacity
    // and colour are applied afterwards.
    std::vector<float> a(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) a[static_cast<std::size_t>(y) * W + x] = qAlpha(mask.pixel(x, y)) / 255.0f;
    style::blurAlpha(a, W, H, R / 2.0);
    QImage full(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double al = std::clamp(double(a[static_cast<std::size_t>(y) * W + x]) * c.opacity, 0.0, 1.0);
        // setPixel() stores the value as given in this format, so the colour must be premultiplied
        // here. For example, red 0.2 is 51 of 255, and at half alpha 51 × 0.5 + 0.5 gives 26.
        full.setPixel(x, y, qRgba(int(std::trunc(c.r * 255) * al + 0.5), int(std::trunc(c.g * 255) * al + 0.5),
                                  int(std::trunc(c.b * 255) * al + 0.5), int(al * 255 + 0.5)));
      }
    // maxDifference() walks both images by the size of the first, so the sizes must agree before
    // it is called.
    ASSERT_EQ(e->image.size(), full.size());
    EXPECT_LE(maxDifference(e->image, full), 1);
  }
}

// Cached backdrops give the picture of drawing in place (a painter on half a pixel draws in
// place), follow the theme and, for the aurora, the frame time.
TEST(StageCanvasRender, CachedBackdropsMatchDrawingInPlace) {
  StageCanvas::clearCaches();
  auto backdrop = [](const StageFrame& f, double shift) {
    QImage img(480, 270, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.translate(shift, 0);
    StageCanvas::backdrop(p, f, {480, 270});
    return img;
  };
  for (StageLook look : {StageLook::classic, StageLook::studio, StageLook::paper, StageLook::aurora}) {
    SCOPED_TRACE(rawText(look));
    StageFrame f;
    f.time = instantFromSecondsSince1970(kStart);
    f.show.edit().look = look;
    // A shift of 0.01 pixels takes the painter off the pixel grid and so past the cache, yet
    // hardly moves the picture. The margin of 2 leaves out the edge that the shift uncovers.
    EXPECT_LE(maxDifference(backdrop(f, 0), backdrop(f, 0.01), 2), 3);
    StageFrame other = f;
    other.show.edit().branding.background = "#503010";
    other.show.edit().branding.accent = "#FF2000";
    // f's backdrop is already in the cache here. A key without the branding colours would hand
    // that picture to `other`, and the difference would be 0.
    EXPECT_GT(maxDifference(backdrop(f, 0), backdrop(other, 0)), 8);
  }
  StageFrame f;
  f.show.edit().look = StageLook::aurora;
  f.time = instantFromSecondsSince1970(kStart);
  const QImage now = backdrop(f, 0);
  f.time = instantFromSecondsSince1970(kStart + 0.05);
  EXPECT_EQ(backdrop(f, 0), now);  // the same eighth of a second
  // Ten seconds are 80 steps of an eighth further on, so the picture kept for the first step must
  // not be used again.
  f.time = instantFromSecondsSince1970(kStart + 10);
  EXPECT_GT(maxDifference(backdrop(f, 0), now), 2);
}

namespace {

// What `paint` draws on a `size` picture over `ground` as a settled frame, first into the cache
// and then from it, matches drawing it in place: layers put together first round apart by a
// step or two.
void expectKeptLikeInPlace(QSize size, Qt::GlobalColor ground, const std::function<void(QPainter&, bool settled)>& paint) {
  auto draw = [&](bool settled) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(ground);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, settled);
    return img;
  };
  // The reference is drawn unsettled, which bypasses the cache. The first settled drawing fills
  // the cache only if nothing is kept yet, so callers clear it beforehand, and `paint` must pass
  // `settled` on to the view.
  const QImage inPlace = draw(false);
  EXPECT_LE(maxDifference(draw(true), inPlace), 2);
  EXPECT_LE(maxDifference(draw(true), inPlace), 2);  // from the cache
}

}  // namespace

// A settled slide picture comes composed over its shadow from the cache; it matches the
// picture and shadow drawn in place, as during a morph.
TEST(StageCanvasRender, KeptSlidePicturesMatchDrawingInPlace) {
  StageCanvas::clearCaches();
  auto pic = std::make_shared<QImage>(1600, 900, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(pic.get());
    // On a gradient, a picture scaled or placed wrongly differs in colour; a flat fill would hide
    // that.
    QLinearGradient g(0, 0, 1600, 900);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::yellow);
    p.fillRect(pic->rect(), g);
  }
  for (StageLook look : {StageLook::glass, StageLook::paper, StageLook::aurora}) {
    SCOPED_TRACE(rawText(look));
    const StageTheme theme(SeriesBranding{}, look);
    const StageSlideContent content(StageSlideContent::Image{pic});
    ElementStyle style;
    StageShow show;
    expectKeptLikeInPlace({960, 540}, Qt::black, [&](QPainter& p, bool settled) {
      StageViews::SlideArgs a;
      // The arguments hold addresses, so the content, theme, style and show must live until
      // slideZone() returns; they belong to the loop's body and outlast both ways of drawing.
      a.content = &content;
      a.u = 0.5;
      a.theme = &theme;
      a.style = &style;
      a.show = &show;
      a.settled = settled;
      // The fractional rectangle puts its edges inside pixels, so the kept picture has to
      // reproduce partly covered pixels too.
      StageViews::slideZone(p, QRectF(30.3, 20.6, 700.2, 420.5), a);
    });
  }
}

// Panels of settled frames come from the cache, with the pixels of drawing them in place.
TEST(StageCanvasRender, KeptPanelsMatchDrawingInPlace) {
  StageCanvas::clearCaches();
  for (StageLook look : {StageLook::classic, StageLook::studio, StageLook::glass, StageLook::paper, StageLook::signal,
                         StageLook::aurora}) {
    SCOPED_TRACE(rawText(look));
    const StageTheme theme(SeriesBranding{}, look);
    for (const std::optional<std::string>& background : {std::optional<std::string>(), std::optional<std::string>("00000080")}) {
      ElementStyle style;
      style.background = background;
      expectKeptLikeInPlace({400, 300}, Qt::darkCyan, [&](QPainter& p, bool settled) {
        // The flag is a setting of StageViews and not an argument of panel(), so it outlasts the
        // call. It is set back to true after each panel, or an in-place run would switch off
        // keeping for later drawings.
        StageViews::setSettledFrame(settled);
        StageViews::panel(p, QRectF(20.4, 30.7, 300.2, 200.5), theme, style, 1080, QColor(255, 255, 255, 18));
        StageViews::setSettledFrame(true);
      });
    }
  }
}

// The lower third, once in, is drawn from the cache with the pixels of drawing it in place.
TEST(StageCanvasRender, KeptLowerThirdMatchesDrawingInPlace) {
  StageCanvas::clearCaches();
  for (StageLook look : {StageLook::classic, StageLook::paper, StageLook::signal, StageLook::aurora}) {
    SCOPED_TRACE(rawText(look));
    StageFrame f;
    f.time = instantFromSecondsSince1970(kStart + 3);
    f.show.edit().look = look;
    f.show.edit().overlays.lowerThird = true;
    f.show.edit().branding.seriesName = "Tech Talks";
    f.inputs.presenterName = "Ada Lovelace";
    f.inputs.talkTitle = "Engines of thought";
    f.lowerThird = StageLowerThird{instantFromSecondsSince1970(kStart), instantFromSecondsSince1970(kStart + 10)};
    const StageLayout empty;
    const StageSize size{960, 540};
    auto box = StageCanvasRules::lowerThirdBox(f, empty, {size, StagePurpose::projector, {}});
    ASSERT_TRUE(box);
    // Below 1 the lower third would still be moving and would not come from the cache, so the
    // comparison would say nothing about kept pictures.
    ASSERT_GE(box->presence, 1);
    QImage inPlace(960, 540, QImage::Format_ARGB32_Premultiplied);
    inPlace.fill(Qt::transparent);
    {
      QPainter p(&inPlace);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      // Repeats by hand what render() puts together: the backdrop first, then the lower third at
      // the place and scale the rules gave for this frame.
      StageCanvas::backdrop(p, f, size);
      StageViews::lowerThird(p, QRectF(box->rect.x, box->rect.y, box->rect.width, box->rect.height), f.inputs.presenterName,
                             f.inputs.talkTitle, f.show->branding.seriesName, box->u, StageTheme(f.show->branding, f.look()));
    }
    // Edge pixels of partial cover round apart when layers are put together first.
    for (int pass = 0; pass < 2; ++pass) {  // drawn into the cache, then from it
      const QImage kept = StageCanvas::render(f, empty, size, StagePurpose::projector, {});
      EXPECT_LE(maxDifference(kept, inPlace), 8);
      // The two limits work together: single edge pixels may be off by up to 8, but no more than
      // 20 pixels by more than 2. A line of text moved by a pixel would break the second limit.
      EXPECT_LE(differing(kept, inPlace, 2), 20);
    }
  }
}

// Text layouts are kept by every input that shapes them, and drawn in the colour asked for.
TEST(StageText, KeptLayoutsFollowEveryInput) {
  StageText::Spec base;
  base.text = "Engines that think, and the mill that does the sums";
  base.font = style::FontSpec::system(30, style::FontWeight::semibold);
  base.maxLines = 2;
  std::vector<std::pair<std::string, std::function<void(StageText::Spec&, double&)>>> variants{
      {"width", [](StageText::Spec&, double& w) { w = 180; }},
      {"text", [](StageText::Spec& s, double&) { s.text = "Short"; }},
      {"size", [](StageText::Spec& s, double&) { s.font.size = 44; }},
      {"weight", [](StageText::Spec& s, double&) { s.font.weight = style::FontWeight::light; }},
      {"lines", [](StageText::Spec& s, double&) { s.maxLines = 1; }},
      {"shrink", [](StageText::Spec& s, double&) { s.maxLines = 1, s.minScale = 0.5; }},
      {"tracking", [](StageText::Spec& s, double&) { s.tracking = 6; }},
      {"spacing", [](StageText::Spec& s, double&) { s.lineSpacing = 12; }}};
  for (const auto& [name, change] : variants) {
    SCOPED_TRACE(name);
    StageText::Spec spec = base;
    double width = 420;
    change(spec, width);
    StageText::clearCache();
    const StageText::Laid fresh = StageText::measure(spec, width);
    // `fresh`, laid out from an empty cache, is the reference. The cache is then emptied and
    // filled with the unchanged text, so a key that lacked the changed input would return that
    // layout, with the wrong size or scale.
    StageText::clearCache();
    StageText::measure(base, 420);  // the unchanged text laid first
    const StageText::Laid kept = StageText::measure(spec, width);
    EXPECT_DOUBLE_EQ(kept.width, fresh.width);
    EXPECT_DOUBLE_EQ(kept.height, fresh.height);
    EXPECT_DOUBLE_EQ(kept.scale, fresh.scale);
  }
  // One layout, two colours: the second drawing has no ink of the first.
  QImage img(420, 120, QImage::Format_ARGB32_Premultiplied);
  StageText::Spec block = base;
  // The second pass finds the layout that the first one left in the cache. If the colour were kept
  // with it, red ink would turn up in the blue drawing.
  for (auto [colour, other] : {std::pair{QColor(Qt::red), QColor(Qt::blue)}, std::pair{QColor(Qt::blue), QColor(Qt::red)}}) {
    img.fill(Qt::white);
    block.color = colour;
    QPainter p(&img);
    StageText::draw(p, QRectF(0, 0, 420, 120), block);
    p.end();
    int ink = 0, stale = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        // Only fully covered pixels equal the colour exactly; blended edge pixels count neither as
        // ink nor as stale.
        ink += QColor(img.pixel(x, y)) == colour;
        stale += QColor(img.pixel(x, y)) == other;
      }
    EXPECT_GT(ink, 100);
    EXPECT_EQ(stale, 0);
  }
}

TEST(StageShadowCache, SwitchedOffByThePresenceOfTheVariable) {
  // The test starts its own program again for each row, so the variable is in place from the start
  // of a process. With the probe variable set it is that child: it prints the state and returns
  // here, before it could start further children.
  if (std::getenv("QV_SHADOW_PROBE")) {
    std::printf("SHADOWS %d\n", StageRender::shadows() ? 1 : 0);
    return;
  }
  struct Row { std::optional<std::string> value; std::string expect; };
  for (const auto& r : std::vector<Row>{{std::nullopt, "SHADOWS 1"}, {"", "SHADOWS 0"}, {"1", "SHADOWS 0"}}) {
    SCOPED_TRACE(r.value.value_or("(unset)"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QV_SHADOW_PROBE", "1");
    // A value set for the parent is removed first, or the unset row would inherit it.
    env.remove("QUORVELLA_STAGE_NOSHADOW");
    if (r.value) env.insert("QUORVELLA_STAGE_NOSHADOW", QString::fromStdString(*r.value));
    child.setProcessEnvironment(env);
    // On Linux /proc/self/exe leads to the running program, and in the forked child it still does
    // until the new program takes over. The filter keeps the child to this one test.
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=StageShadowCache.SwitchedOffByThePresenceOfTheVariable")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // gtest prints lines of its own around the probe's, so the output is searched and not
    // compared.
    EXPECT_NE(child.readAllStandardOutput().indexOf(QByteArray::fromStdString(r.expect)), -1);
  }
}

TEST(StageCanvasRender, StructuredSlidesInEveryLook) {
  StructuredSlide s;
  s.kicker = "Chapter two";
  s.title = "Engines that think";
  SlideBlock list;
  list.kind = SlideBlock::Kind::list;
  list.ordered = true;
  for (auto t : {"Cards hold the program", "The mill does the sums", "The store keeps the numbers"}) {
    RichText r;
    r.runs.push_back({t, {}, {}, {}, {}});
    list.paragraphs.push_back(r);
  }
  RichText mixed;
  // The fields of a run are given by position: the second marks "bold" and the fourth marks
  // "code()", while the rest stay unset.
  mixed.runs = {{"Run ", {}, {}, {}, {}}, {"bold", true, {}, {}, {}}, {" and ", {}, {}, {}, {}}, {"code()", {}, {}, true, {}}};
  SlideBlock text;
  text.paragraphs = {mixed};
  SlideBlock later = text;
  // The frame below stands at build 1, so this block belongs to a later step than the one being
  // drawn.
  later.build = 2;
  s.blocks = {list, text, later};
  for (StageLook look : kLooks) {
    SCOPED_TRACE(std::string(rawText(look)));
    auto f = sampleFrame(look);
    f.show.edit().overlays = {};
    f.inputs.captions.clear();
    f.inputs.poll.reset();
    StageSlideContent::Structured st;
    st.slide = s;
    st.build = 1;
    f.slide = StageSlideContent(st);
    StageLayout l;
    l.zones = {test::makeZone(StageElement::slide, {0, 0, 1, 1})};
    auto img = StageCanvas::render(f, l, {1920, 1080}, StagePurpose::projector, {});
    save(img, std::string("structured_") + std::string(rawText(look)));
    // Asks only that each look gives an image; the details can be seen just in the saved pictures.
    EXPECT_FALSE(img.isNull());
  }
}

TEST(StageCanvasRender, InstalledAsTheStageDrawing) {
  // Must come before StageDrawing::draw(), which reaches the canvas through what is installed
  // here.
  StageCanvas::install();
  auto f = sampleFrame(StageLook::signal);
  f.inputs.captions.clear();
  StageLayout empty;
  QImage viaSeam(640, 360, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so without this the comparison below could differ where
  // nothing is painted.
  viaSeam.fill(Qt::transparent);
  {
    QPainter p(&viaSeam);
    StageDrawing::draw(p, QSizeF(640, 360), StageDrawRequest{f, empty, StagePurpose::projector, {}, false});
  }
  auto direct = StageCanvas::render(f, empty, {640, 360}, StagePurpose::projector, {});
  EXPECT_EQ(viaSeam, direct);  // the tally and lower third come through the seam too
}

TEST(StageCanvasRender, PanelCornersFollowTheCanvasHeight) {
  // The default corner radius 0.014 on a 1080-point canvas: 15.12-point corners.
  StageTheme classic(SeriesBranding{}, StageLook::classic);
  ElementStyle style;
  style.background = "#FF0000";
  QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1080 is the canvas height that sets the corner radius; the panel's own height of 100
    // plays no part in it.
    StageViews::panel(p, QRectF(0, 0, 200, 100), classic, style, 1080, std::nullopt);
  }
  // A quarter circle of radius r meets the diagonal at r × (1 − 0.7071), here 15.12 × 0.2929 =
  // 4.43. The centre of pixel 3, at 3.5, lies before that and the centre of pixel 5, at 5.5, past
  // it.
  EXPECT_LT(qAlpha(img.pixel(3, 3)), 128);   // outside the 15.12 arc (threshold 4.43 on the diagonal)
  EXPECT_GT(qAlpha(img.pixel(5, 5)), 128);   // inside it
  EXPECT_EQ(qAlpha(img.pixel(100, 50)), 255);
  // A half-transparent style background stays half-transparent in every look.
  style.background = "#00000080";
  for (StageLook look : kLooks) {
    SCOPED_TRACE(std::string(rawText(look)));
    QImage half(100, 100, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::transparent);
    QPainter p(&half);
    StageViews::panel(p, QRectF(0, 0, 100, 100), StageTheme(SeriesBranding{}, look), style, 1080, std::nullopt);
    p.end();
    // 0x80 is 128 of 255. A look that put a fill or an opacity of its own on top would move the
    // value by more than the 2 allowed for rounding.
    EXPECT_NEAR(qAlpha(half.pixel(50, 60)), 128, 2);
  }
}

TEST(StageCanvasRender, MediaPathsOutsideTheDeckAreMissing) {
  std::vector<std::string> asked;
  // Notes what is asked for and gives no picture, since the test is about which paths get as far
  // as the loader.
  StructuredSlideView::setLoader([&](const std::filesystem::path& file, int) -> StageImage {
    asked.push_back(file.string());
    return nullptr;
  });
  QTemporaryDir dir;
  std::filesystem::path folder = dir.path().toStdString();
  QImage(8, 8, QImage::Format_ARGB32).save(QString::fromStdString((folder / "ok.png").string()));
  StructuredSlide s;
  s.title = "Media";
  // Each path gets a slide of its own, so a refused one can't keep the next from being asked for.
  // The first climbs out of the folder and the second is absolute; both must be turned down before
  // the loader.
  for (std::string path : {"../escape.png", "/etc/passwd", "ok.png"}) {
    SlideBlock m;
    m.kind = SlideBlock::Kind::media;
    SlideMediaRef r;
    r.path = path;
    m.media = r;
    s.blocks = {m};
    QImage img(960, 540, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    StructuredSlideView::paint(p, QRectF(0, 0, 960, 540), s, 0, folder, nullptr, StageTheme(), {});
  }
  ASSERT_EQ(asked.size(), 1u);  // only the file inside the deck folder was read
  EXPECT_NE(asked[0].find("ok.png"), std::string::npos);
  // Puts the real loader in place again: the recording one refers to `asked`, which ends with this
  // test.
  StructuredSlideView::setLoader([](const std::filesystem::path& file, int max) { return StageImages::load(file, max); });
}

TEST(StageCanvasRender, EdgeStatesDrawWithoutFailing) {
  struct Row {
    const char* name;
    std::function<void(StageFrame&, StageLayout&)> change;
  };
  std::vector<Row> rows{
      {"join_opening", [](StageFrame& f, StageLayout& l) {
         f.inputs.joinURL.reset();
         f.qr.reset();
         l.zones = {test::makeZone(StageElement::joinQR, {0.3, 0.2, 0.2, 0.5})};
       }},
      {"rail_empty", [](StageFrame& f, StageLayout& l) {
         f.inputs.questions.clear();
         l.zones = {test::makeZone(StageElement::qaRail, {0.6, 0.1, 0.35, 0.8})};
       }},
      {"poll_closed_cloud", [](StageFrame& f, StageLayout& l) {
         PollFull cloud;
         cloud.id = "w";
         cloud.type = PollKind::wordcloud;
         cloud.question["en"] = "One word for tonight?";
         f.inputs.poll = cloud;
         PollTally t;
         // The total is added up with the results, 9 + 5 + 4 + 2 + 1 = 21, so that the tally
         // agrees with its words.
         for (auto [w, n] : std::vector<std::pair<std::string, int>>{{"steam", 9}, {"brass", 5}, {"cards", 4}, {"gears", 2}, {"ink", 1}}) {
           PollResult r;
           r.word = w;
           r.count = n;
           t.results.push_back(r);
           t.total += n;
         }
         f.inputs.tally = t;
         f.inputs.pollOpen = false;
         l.zones = {test::makeZone(StageElement::poll, {0.1, 0.1, 0.5, 0.6})};
       }},
      {"timer_and_brand", [](StageFrame& f, StageLayout& l) {
         f.show.edit().publicTimer = true;
         TalkTimer::Section s;
         s.name = "Intro";
         s.minutes = 5;
         f.inputs.timer.sections = {s};
         // The frame is at kStart + 1.25, so 201.25 of the section's 300 seconds have passed and
         // the timer is in mid-section.
         f.inputs.timer.talkStart = instantFromSecondsSince1970(kStart - 200);
         f.inputs.timer.sectionStart = f.inputs.timer.talkStart;
         l.zones = {test::makeZone(StageElement::timer, {0.05, 0.1, 0.3, 0.3}), test::makeZone(StageElement::brandStrip, {0.05, 0.8, 0.9, 0.12}),
                    test::makeZone(StageElement::camera, {0.6, 0.1, 0.3, 0.3})};
       }},
      {"zero_sizes", [](StageFrame& f, StageLayout& l) {
         // One zone has neither width nor height, the other no width, and the first has a font
         // scale of 0 as well. Drawing code that divides by a size or a scale meets a zero here.
         l.zones = {test::makeZone(StageElement::captions, {0.1, 0.1, 0, 0}), test::makeZone(StageElement::poll, {0.5, 0.5, 0, 0.2})};
         l.zones[0].style.fontScale = 0;
         (void)f;
       }},
  };
  for (StageLook look : kLooks) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(rawText(look)) + " " + r.name);
      auto f = sampleFrame(look);
      f.show.edit().overlays = {};
      StageLayout l;
      // The change runs after the overlays are reset and on an empty layout, so a row puts in the
      // zones it needs itself.
      r.change(f, l);
      auto img = StageCanvas::render(f, l, {1280, 720}, StagePurpose::stream, {});
      EXPECT_EQ(img.size(), QSize(1280, 720));
      if (look == StageLook::classic || look == StageLook::signal || look == StageLook::aurora)
        save(img, std::string(r.name) + "_" + std::string(rawText(look)));
    }
  }
}

// Two moments of one frame: whenever the pixels differ, so do the moments the canvas reports,
// and a still frame reports one moment for both (a view keeps what it painted then).
TEST(StageCanvasMoment, ChangesExactlyWhenTheTimeShowsOnTheFrame) {
  test::setZoneVariable("UTC");
  auto at = [](double s) { return instantFromSecondsSince1970(kStart + s); };
  // Takes out the tally and the lower third, which change with time by themselves, so that a
  // case's own setUp() decides what moves.
  auto still = [&](StageLook look) {
    StageFrame f = sampleFrame(look);
    f.show.edit().overlays.liveTally = false;
    f.lowerThird.reset();
    return f;
  };
  auto timer = [&](bool qa) {
    TalkTimer t;
    t.index = 0;
    t.talkStart = t.sectionStart = at(0);
    if (qa) t.qaStart = at(0);
    return t;
  };
  struct Case {
    const char* name;
    std::function<void(StageFrame&, StageLayout&)> setUp;
    // Seconds after kStart for the two frames. Some rows depend on where kStart falls: 19.5 and
    // 20.5 must lie on either side of a whole minute, and 1.01 and 1.1 within one step of the
    // aurora.
    double a, b;
    bool changes;
  } cases[] = {
      {"a still frame", [](StageFrame&, StageLayout&) {}, 1.25, 1.75, false},
      {"the tally within a minute", [](StageFrame& f, StageLayout&) { f.show.edit().overlays.liveTally = true; }, 1.25, 1.75,
       false},
      {"the tally's clock at the minute", [](StageFrame& f, StageLayout&) { f.show.edit().overlays.liveTally = true; }, 19.5,
       20.5, true},
      {"the signal tally's blink",
       [](StageFrame& f, StageLayout&) {
         // The two times are a second apart, so they fall in opposite phases of the blink.
         f.show.edit().look = StageLook::signal;
         f.show.edit().overlays.liveTally = true;
       },
       1.25, 2.25, true},
      {"the aurora within one step", [](StageFrame& f, StageLayout&) { f.show.edit().look = StageLook::aurora; }, 1.01, 1.1,
       false},
      {"the aurora's drift", [](StageFrame& f, StageLayout&) { f.show.edit().look = StageLook::aurora; }, 1.01, 1.6, true},
      {"the public timer",
       [&](StageFrame& f, StageLayout& l) {
         f.show.edit().publicTimer = true;
         f.inputs.timer = timer(false);
         l.zones.push_back(test::makeZone(StageElement::timer, {0.7, 0.8, 0.3, 0.2}));
       },
       1.25, 2.25, true},
      {"the pop-up card fading in",
       [&](StageFrame& f, StageLayout&) { f.runtime.blurb = StageBlurb{std::string("q1"), at(1), at(10)}; }, 1.1, 1.2,
       true},
      {"the lower third fading out", [&](StageFrame& f, StageLayout&) { f.lowerThird = StageLowerThird{at(0), at(2)}; },
       1.6, 1.8, true},
      {"a flash ending",
       [&](StageFrame& f, StageLayout& l) {
         l.zones.back().visible = false;  // the join card
         // The hidden card shows only while it flashes, until at(2): it is there at 1.5 and gone
         // at 2.5.
         f.runtime.flashes[StageElement::joinQR] = at(2);
       },
       1.5, 2.5, true},
      {"a scene fading in",
       [&](StageFrame& f, StageLayout&) {
         f.runtime.scene = StageScene::join;
         f.runtime.sceneSince = at(1);
       },
       1.1, 1.2, true},
      {"the Q&A wall's countdown",
       [&](StageFrame& f, StageLayout&) {
         f.runtime.scene = StageScene::qa;
         f.inputs.timer = timer(true);
       },
       5.25, 6.25, true},
      {"the slide cross-fade",
       [&](StageFrame& f, StageLayout&) {
         f.previousSlide = StageSlideContent(StageSlideContent::Image{qrLike(64)});
         // The frames are 0.1 and 0.3 seconds into the cross-fade, so both show a mix of the two
         // slides, in different shares.
         f.slideSince = at(1);
       },
       1.1, 1.3, true},
      {"the layout morph",
       [&](StageFrame& f, StageLayout& l) {
         StageLayout from;
         from.id = Uuid::random();
         from.zones = {test::makeZone(StageElement::slide, {0, 0, 1, 1}), test::makeZone(StageElement::captions, {0, 0.8, 1, 0.2})};
         // The target must be the id of the layout being rendered for the morph to apply to it.
         f.transition = StageTransition{from, l.id, at(1)};
       },
       1.1, 1.3, true},
  };
  const StageSize size{480, 270};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StageFrame f = still(StageLook::classic);
    StageLayout l = sampleLayout();
    c.setUp(f, l);
    StageFrame a = f, b = f;
    a.time = at(c.a);
    b.time = at(c.b);
    // Frames of one picture differ in number and time. sameRecords() must overlook both, and
    // moment() then answers for the time.
    b.seq = a.seq + 1;
    ASSERT_TRUE(StageCanvas::sameRecords(a, b));
    const QImage ia = StageCanvas::render(a, l, size, StagePurpose::projector, SafeArea::uniform(0.03));
    const QImage ib = StageCanvas::render(b, l, size, StagePurpose::projector, SafeArea::uniform(0.03));
    const auto ma = StageCanvas::moment(a, l, size, StagePurpose::projector, SafeArea::uniform(0.03), true);
    const auto mb = StageCanvas::moment(b, l, size, StagePurpose::projector, SafeArea::uniform(0.03), true);
    // Both directions count. A moment that stayed equal while pixels changed would leave an old
    // picture standing, and one that changed over equal pixels would cause painting for nothing.
    EXPECT_EQ(ia != ib, c.changes);
    EXPECT_EQ(ma != mb, c.changes);
  }
}

TEST(StageCanvasMoment, RecordsThatDrawAndRecordsThatDoNot) {
  const StageFrame base = sampleFrame(StageLook::classic);
  // `same` is true only for state that the canvas doesn't draw. If sameRecords() overlooked
  // something that is drawn, a view relying on it would keep an old picture, so a new drawn field
  // deserves a row here.
  struct Case {
    const char* name;
    std::function<void(StageFrame&)> change;
    bool same;
  } cases[] = {
      {"the rule engine's memory", [](StageFrame& f) { f.runtime.lastRemaining = 42; }, true},
      {"the current layout's id", [](StageFrame& f) { f.runtime.currentLayout = Uuid::random(); }, true},
      {"a caption growing", [](StageFrame& f) { f.inputs.captions.back().text += " again"; }, false},
      {"a question's likes", [](StageFrame& f) { f.inputs.questions[0].likes += 1; }, false},
      {"a new camera frame", [](StageFrame& f) { f.sources[Uuid::random()] = checker(64, 36); }, false},
      {"a new slide picture", [](StageFrame& f) { f.slide = StageSlideContent(StageSlideContent::Image{checker(160, 90)}); },
       false},
      {"the blackout", [](StageFrame& f) { f.runtime.blackout = true; }, false},
      {"an element switched", [](StageFrame& f) { f.runtime.visibility[StageElement::captions] = false; }, false},
      {"the show's name", [](StageFrame& f) { f.show.edit().name += "!"; }, false},
      {"a poll bar moving", [](StageFrame& f) { f.pollShown["a"] = 0.3; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StageFrame f = base;
    c.change(f);
    EXPECT_EQ(StageCanvas::sameRecords(base, f), c.same);
  }
}

namespace {

// Pixels of `img` inside `region` that differ from `want`.
int differing(const QImage& img, const QImage& want, const QRegion& region) {
  int n = 0;
  // The rectangles of a QRegion don't overlap, so a pixel counts once. bottom() and right() are
  // the last row and column inside the rectangle, hence the <= in both loops. The region must lie
  // within both images.
  for (const QRect& r : region) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) n += img.pixel(x, y) != want.pixel(x, y);
    }
  }
  return n;
}

}  // namespace

// Every element in every look, in a roomy, a small and a sliver of a zone, drawn alone on a
// clear canvas, and the floating card, the lower third sliding in and the tally: nothing lies
// outside the piece's ink.
TEST(StageCanvasPieces, InkHoldsEverythingAPieceDraws) {
  const StageSize size{960, 540};
  const SafeArea safe = SafeArea::uniform(0.03);
  // A pixel with any alpha counts as drawn, so this works only on a canvas that started clear. It
  // is judged by its centre, half a pixel in from its corner.
  auto outside = [](const QImage& img, const QRectF& ink) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x)
        n += qAlpha(img.pixel(x, y)) > 0 && !ink.contains(x + 0.5, y + 0.5);
    }
    return n;
  };
  const std::vector<StageElement> elements{
      StageElement::slide,      StageElement::captions, StageElement::qaBlurb,
      StageElement::qaRail,     StageElement::joinQR,   StageElement::poll,
      StageElement::brandStrip, StageElement::timer,    StageElement::camera};
  for (StageLook look : kLooks) {
    StageFrame f = sampleFrame(look);
    f.show.edit().overlays.liveTally = f.show.edit().overlays.lowerThird = false;
    f.show.edit().publicTimer = true;
    f.inputs.timer = StageSample::timer(f.time);
    // The question card halfway in; without a card zone it floats (a piece of its own).
    const StageBlurb blurb{std::string("q1"), instantFromSecondsSince1970(kStart + 1.0),
                           instantFromSecondsSince1970(kStart + 10)};
    for (StageElement e : elements) {
      // The card is set only for its own zone. With another element it would float as a second
      // piece, and the check for exactly one piece would fail.
      if (e == StageElement::qaBlurb)
        f.runtime.blurb = blurb;
      else
        f.runtime.blurb.reset();
      // On this canvas the zones measure 384 by 216, 57.6 by 27 and 768 by 5.4 pixels. The small
      // ones leave little room for content, so what runs over a zone's edge must be part of the
      // ink too.
      for (NormalizedRect r : {NormalizedRect{0.3, 0.3, 0.4, 0.4}, NormalizedRect{0.45, 0.45, 0.06, 0.05},
                               NormalizedRect{0.1, 0.6, 0.8, 0.01}}) {
        SCOPED_TRACE(std::string(rawText(look)) + " " + std::string(rawText(e)) + " " +
                     std::to_string(r.width));
        StageLayout l;
        // Leaves out the backdrop, so a pixel that isn't clear was drawn by the piece.
        l.transparent = true;
        l.zones = {test::makeZone(e, r)};
        const auto pieces = StageCanvas::pieces(f, l, size, StagePurpose::projector, safe);
        ASSERT_TRUE(pieces);
        ASSERT_EQ(pieces->size(), 1u);
        const QImage img = StageCanvas::render(f, l, size, StagePurpose::projector, safe);
        EXPECT_EQ(outside(img, pieces->front().ink), 0);
      }
    }
    // The overlays, on a stream's clear layout without zones.
    f.show.edit().overlays.liveTally = f.show.edit().overlays.lowerThird = true;
    f.runtime.blurb = blurb;
    StageLayout l;
    l.transparent = true;
    const auto pieces = StageCanvas::pieces(f, l, size, StagePurpose::stream, safe);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 3u);
    for (std::size_t i = 0; i < pieces->size(); ++i) {
      SCOPED_TRACE(std::string(rawText(look)) + " overlay " + std::to_string(i));
      QImage img(960, 540, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter p(&img);
      // Each one alone: the others' ink left out of what is painted.
      QRegion exposed(0, 0, 960, 540);
      for (std::size_t j = 0; j < pieces->size(); ++j) {
        // The ink is widened to whole pixels and by 2 more, so the soft edges of the other pieces
        // are cut away with them. Where pieces overlap, this takes some of the tested piece as
        // well; if nothing of the canvas is left, the piece is skipped.
        if (j != i) exposed -= QRegion((*pieces)[j].ink.toAlignedRect().adjusted(-2, -2, 2, 2));
      }
      if (exposed.isEmpty()) continue;
      // The clip and the region passed to paint() must agree: the region tells paint() what is
      // needed, and the clip holds back what it draws beyond that.
      p.setClipRegion(exposed);
      StageCanvas::paint(p, f, l, size, StagePurpose::stream, safe, false, exposed);
      p.end();
      EXPECT_EQ(outside(img, (*pieces)[i].ink), 0);
    }
  }
}

// Painting only some rectangles (through a translation off the pixel grid, as the designer's
// page is placed) gives there the pixels of painting everything.
TEST(StageCanvasPieces, AnExposedRegionGetsTheWholePaintsPixels) {
  const StageSize size{960, 540};
  const SafeArea safe = SafeArea::uniform(0.03);
  const QPointF at(10.5, 7.25);
  const QRegion exposed = QRegion(100, 80, 120, 90) + QRegion(600, 330, 220, 120) + QRegion(0, 500, 980, 30) +
                          QRegion(880, 10, 60, 60);
  for (StageLook look : {StageLook::classic, StageLook::glass, StageLook::aurora, StageLook::signal}) {
    SCOPED_TRACE(rawText(look));
    StageFrame f = sampleFrame(look);
    f.runtime.blurb = StageBlurb{std::string("q2"), instantFromSecondsSince1970(kStart),
                                 instantFromSecondsSince1970(kStart + 10)};
    StageLayout l = sampleLayout();
    l.zones.erase(l.zones.begin() + 2);  // no rail: the question card floats
    auto draw = [&](QImage& img, const QRegion* region) {
      QPainter p(&img);
      // The clip is set before the translation, so the region counts in the image's pixels.
      // paint() gets the same numbers while its painter is moved by (10.5, 7.25), and has to allow
      // for that itself.
      if (region) p.setClipRegion(*region);
      p.translate(at);
      if (region)
        StageCanvas::paint(p, f, l, size, StagePurpose::projector, safe, true, *region);
      else
        StageCanvas::paint(p, f, l, size, StagePurpose::projector, safe, true);
    };
    // The image is 20 pixels larger than the canvas each way, which leaves room for the shift.
    QImage whole(980, 560, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    draw(whole, nullptr);
    QImage part(980, 560, QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::transparent);
    draw(part, &exposed);
    EXPECT_EQ(differing(part, whole, exposed), 0);
  }
}

namespace {

// Relative luminance as WCAG defines it: the sRGB channels are made linear, then weighted. The
// weights add up to 1, so black gives 0 and white 1.
double luminance(QColor c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// The contrast between a zone's text (its pixels of the ink colour) and the backing the text
// sits on (the zone's most usual colour), as 1 to 21; 0 when fewer than 40 pixels are in ink.
double inkContrast(const QImage& img, const QRect& zone, QColor ink) {
  std::map<QRgb, int> counts;
  int inked = 0;
  for (int y = zone.top(); y <= zone.bottom(); ++y) {
    for (int x = zone.left(); x <= zone.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // Keeps the upper four bits of each channel, so shades less than 16 apart mostly fall
      // together and a slight gradient doesn't split the backing's count. The backing comes out a
      // little darker for it: 0xFF counts as 0xF0.
      ++counts[img.pixel(x, y) & 0xF0F0F0];
      if (std::abs(c.red() - ink.red()) < 24 && std::abs(c.green() - ink.green()) < 24 &&
          std::abs(c.blue() - ink.blue()) < 24)
        ++inked;
    }
  }
  // A zone whose text is missing gives 0 and so fails the caller's threshold; without this, an
  // empty panel could pass on its colours alone.
  if (inked < 40) return 0;
  const auto backing = std::max_element(counts.begin(), counts.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  const double a = luminance(ink), b = luminance(QColor::fromRgb(backing->first));
  // The 0.05 keeps the division defined for black: white on black gives 1.05 / 0.05 = 21, and
  // equal colours give 1.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

StageImage solid(QColor colour) {
  auto img = std::make_shared<QImage>(1600, 900, QImage::Format_ARGB32_Premultiplied);
  img->fill(colour);
  return img;
}

}  // namespace

// The poll and the timer drawn over the slide stay readable in every look, on a white slide as
// on a dark one: their text keeps a contrast of at least 4.5 with what it sits on.
TEST(StageCanvasRender, PanelsOverTheSlideKeepTheirTextReadable) {
  StageLayout layout = StageTemplates::make("slide-captions", 16.0 / 9.0, SafeArea{});
  // Shows each zone the template makes, so the poll and the timer are drawn even if it keeps them
  // hidden.
  for (auto& z : layout.zones) z.visible = true;
  const StageSize size{1920, 1080};
  for (StageLook look : kLooks) {
    for (QColor slide : {QColor(Qt::white), QColor(18, 20, 24)}) {
      SCOPED_TRACE(std::string(rawText(look)) + (slide == Qt::white ? " on white" : " on dark"));
      StageFrame f = sampleFrame(look);
      f.slide = StageSlideContent(StageSlideContent::Image{solid(slide)});
      f.inputs.timer.talkStart = f.time;
      f.inputs.timer.sectionStart = f.time;
      f.runtime.visibility[StageElement::timer] = true;
      const QImage img = StageCanvas::render(f, layout, size, StagePurpose::projector, SafeArea{});
      save(img, std::string("over_slide_") + std::string(rawText(look)) + (slide == Qt::white ? "_white" : "_dark"));
      const StageTheme theme(f.show->branding, f.look());
      // Only text in the theme's main text colour is measured; accents and other colours don't
      // count as ink.
      const QColor ink = StageViews::qc(theme.text);
      const StageCanvasRules::Canvas canvas{size, StagePurpose::projector, SafeArea{}};
      for (StageElement element : {StageElement::poll, StageElement::timer}) {
        SCOPED_TRACE(std::string(rawText(element)));
        // at() throws if the template has no zone for the element, which fails the test instead of
        // reading past the end.
        const StageZone zone = layout.zonesOf(element).at(0);
        // Eight pixels are taken off each side, so the panel's border and the slide showing around
        // its rounded corners stay out of the count.
        const QRect r = StageViews::qr(StageCanvasRules::zoneRect(zone, layout, f, canvas)).toAlignedRect().adjusted(8, 8, -8, -8);
        EXPECT_GE(inkContrast(img, r, ink), 4.5);
      }
    }
  }
}
