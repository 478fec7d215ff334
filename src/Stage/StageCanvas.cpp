/*
 * Paints a stage frame in fixed layers: background, zones, floating question card, lower third,
 * tally, full-screen scene, blackout and guides. The paint() overloads and render() all end in
 * paintFrame, which leaves the middle layers to drawProgram. pieces() and moment() paint nothing:
 * from the same box and ink helpers they report where the parts lie and what time has changed in
 * them, while the sameRecords pair compares the rest of two frames. Backdrops and the settled
 * lower third come from process-wide caches that clearCaches() empties. A settled flag, shared
 * through setSettledFrame, is false only while a morphing frame is painted.
 */
#include "Stage/StageCanvas.h"
#include "Stage/StageSceneViews.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QRegion>

#include <cmath>

#include "Shared/PollMath.h"
#include "Stage/StageCanvasCache.h"
#include "Stage/StageCanvasRules.h"
#include "Stage/StageDrawing.h"
#include "Stage/StageImages.h"
#include "Stage/StageSceneRules.h"
#include "Stage/StageShadow.h"
#include "Stage/StageText.h"
#include "Stage/StructuredSlideView.h"
#include "Stage/StageViews.h"

namespace qv {

using namespace StageViews;
namespace R = StageCanvasRules;

namespace {

// Fills the area with a gradient that holds the inner colour out to r0 and reaches the outer one
// at r1, keeping it beyond. Qt measures stops from the centre, so r0 becomes the stop r0 / r1:
// radii of 0.45 H and 1.15 H put it at about 0.39.
void radial(QPainter& p, QPointF centre, double r0, double r1, const QColor& inner, const QColor& outer,
            const QRectF& area) {
  // Written as a negation so that a NaN radius returns too.
  if (!(r1 > 0)) return;
  QRadialGradient g(centre, r1);
  g.setColorAt(std::clamp(r0 / r1, 0.0, 1.0), inner);
  g.setColorAt(1, outer);
  p.fillRect(area, g);
}

QColor clearOf(const QColor& c) {
  QColor t = c;
  t.setAlphaF(0);
  return t;
}

// What one paintFrame call shares with its helpers. It holds references and a pointer to the
// caller's arguments, so it must not outlive that call.
struct Context {
  const StageFrame& frame;
  R::Canvas canvas;
  StageTheme theme;
  const StageCanvas::LiveSlide& liveSlide;
  bool settled = true;  // no layout morph runs
  // Where the caller paints, through the world transform it painted with; none: everywhere.
  const QRegion* exposed = nullptr;
  QTransform world;

  // Maps the ink from canvas units to the caller's device, rounds it outwards and adds a pixel for
  // antialiased edges before testing it. Under an identity transform, ink from x 10.2 to 20.7 is
  // tested as 9 to 22.
  bool reaches(const QRectF& ink) const {
    return !exposed || exposed->intersects(world.mapRect(ink).toAlignedRect().adjusted(-1, -1, 1, 1));
  }
};

// A zone's rectangle as its element draws it.
QRectF drawnRect(const StageRect& rect) {
  return {rect.x, rect.y, std::max(1.0, rect.width), std::max(1.0, rect.height)};
}

// Where a zone's drawing can reach: its rectangle and its widest shadow (the question card's
// glow, blurred over 34 units, reaches 68 past the card) with room to spare. The question card
// grows down with its text and slides in from the right and from above.
QRectF zoneInk(StageElement element, const QRectF& r, double u, double canvasHeight) {
  const double m = 72 * u + 2;
  QRectF ink = r.adjusted(-m, -m, m, m);
  // At u = 1 the plain margin is 74, so the card's ink reaches 74 left and 164 right of its box,
  // and down to at least 84 below the canvas.
  if (element == StageElement::qaBlurb) {
    ink.setRight(ink.right() + 90 * u);
    ink.setBottom(std::max(ink.bottom(), canvasHeight + m + 10 * u));
  }
  return ink;
}

// The lower third with its glow and drop (as its kept image holds them), sliding in from the left.
QRectF lowerThirdInk(const R::OverlayBox& box) {
  // Twice the 28-unit glow, the 8-unit drop and 4 spare: 68 at u = 1. The slide term below mirrors
  // the translate in drawProgram and must change with it; at presence 0.25 it moves the left edge
  // out by another 52.5.
  const double m = 2 * 28 * box.u + 8 * box.u + 4;
  return qr(box.rect).adjusted(-m - 70 * box.u * (1 - box.presence), -m, m, m);
}

// The live tally as it is drawn: centred on its box's middle, as wide as its texts.
QRectF tallyRect(const StageFrame& frame, const R::OverlayBox& box, const StageTheme& theme) {
  const double w = liveTallyWidth(frame.time, frame.inputs.attendees, box.u, theme);
  const double h = 40 * box.u;
  // A placed box keeps its right edge and the tally grows leftwards from it: with maxX 1900 and a
  // width of 300 it starts at 1600. Any other box keeps its middle.
  const double x = box.placed ? box.rect.maxX() - w : box.rect.midX() - w / 2;
  return {x, box.rect.midY() - h / 2, w, h};
}

// Takes the drawn rectangle rather than the layout's box, because the texts decide the width and
// can outgrow the box.
QRectF tallyInk(const QRectF& drawn, double u) {
  const double m = 72 * u + 2;
  return drawn.adjusted(-m, -m, m, m);
}

// Whether a shown slide or camera zone drawn before this one lies under it.
bool overSlide(const Context& c, const StageZone& zone, const StageLayout& layout, const QRectF& rect) {
  bool before = true;  // zones of the same height are drawn in the layout's order
  for (const auto& z : layout.zones) {
    if (z.id == zone.id) {
      before = false;
      continue;
    }
    if (z.element != StageElement::slide && z.element != StageElement::camera) continue;
    // Lower height, or the same height and earlier in the list: of two zones A and B at height 1,
    // B finds A beneath it but A doesn't find B.
    if (!(z.z < zone.z || (z.z == zone.z && before))) continue;
    if (!R::shows(z, c.frame, c.canvas.purpose)) continue;
    // The rectangle passed in is the one being drawn, which may be partway through a morph.
    // Rectangles that merely share an edge don't count as overlapping.
    if (qr(R::zoneRect(z, layout, c.frame, c.canvas)).intersects(rect)) return true;
  }
  return false;
}

// Holds the shared over-a-slide flag for the length of one element, so each early return in
// element() clears it. The destructor sets false rather than the earlier value, so these must not
// be nested.
struct OverSlide {
  explicit OverSlide(bool over) { setOverSlide(over); }
  ~OverSlide() { setOverSlide(false); }
};

// Draws one zone's content by its kind; zoneAt has already set the opacity and scale. A question
// card or poll zone with nothing to show returns without painting.
void element(QPainter& p, const Context& c, const StageZone& zone, const StageLayout& layout, const QRectF& rect) {
  const StageFrame& f = c.frame;
  const OverSlide backed(zone.element != StageElement::slide && zone.element != StageElement::camera &&
                         overSlide(c, zone, layout, rect));
  const double u = c.canvas.u();
  const double H = c.canvas.size.height;
  const std::string lang = R::zoneLanguage(zone, f);
  // The same one-unit floor as drawnRect. The two must agree, or a zone would be skipped on the
  // strength of a box it isn't drawn in.
  QRectF r(rect.x(), rect.y(), std::max(1.0, rect.width()), std::max(1.0, rect.height()));
  switch (zone.element) {
    case StageElement::slide: {
      // Only a zone without its own source follows the deck, so only there can the caller's live
      // slide stand in; the cross-fade and the kept-clear areas below are then not applied.
      if (!zone.sourceID && c.liveSlide) {
        c.liveSlide(p, r);
        return;
      }
      StageSlideContent content = f.slide;
      // A source id the show doesn't know leaves the frame's own slide as the content. A known
      // source whose image hasn't arrived goes on with its name and an empty frame.
      if (const SourceRecord* src = zone.sourceID ? f.show->source(zone.sourceID) : nullptr) {
        StageSlideContent::Capture cap;
        cap.name = src->name;
        if (auto it = f.sources.find(*zone.sourceID); it != f.sources.end()) cap.frame = it->second;
        content = StageSlideContent(cap);
      }
      SlideArgs a;
      // SlideArgs holds bare pointers, here to a local, so they are good only until slideZone
      // returns.
      a.content = &content;
      a.fade = R::slideFade(f);
      // The previous slide belongs to the deck, so a zone with its own source never gets one to
      // fade from.
      if (!zone.sourceID && a.fade < 1 && f.previousSlide) a.previous = &*f.previousSlide;
      a.u = u;
      a.theme = &c.theme;
      a.style = &zone.style;
      a.show = &*f.show;
      a.settled = c.settled;
      a.clear = R::keepClear({rect.x(), rect.y(), rect.width(), rect.height()}, f, layout, c.canvas);
      slideZone(p, r, a);
      return;
    }
    case StageElement::captions: {
      CaptionArgs a({lang, u, &c.theme, &zone.style, H});
      a.lines = &f.inputs.captions;
      a.presenterLang = f.inputs.presenterLang;
      a.also = zone.style.alsoLanguages;
      a.speaker = f.inputs.presenterName;
      captionBar(p, r, a);
      return;
    }
    case StageElement::qaBlurb: {
      const QuestionFull* q = f.blurbQuestion();
      if (!q || !f.runtime.blurb) return;
      // The 0.45 given to presence() here, in drawProgram and in moment() must stay the same, or
      // moment() would report another stage of the card's entry than the one painted.
      double presence = f.presence(f.runtime.blurb->since, f.runtime.blurb->until, 0.45);
      blurbCard(p, r, *q, lang, u, c.theme, zone.style, presence);
      return;
    }
    case StageElement::qaRail: {
      // A copy, because the question on the card may be taken out of it below.
      std::vector<QuestionFull> qs = f.inputs.questions;
      const QuestionFull* shownCard = f.blurbQuestion();
      bool cardZoneDrawn = false;
      for (const auto& z : layout.zones) {
        if (z.element == StageElement::qaBlurb && R::shows(z, f, c.canvas.purpose)) cardZoneDrawn = true;
      }
      // The question already on the card is left out of the rail, but only when a card zone is
      // shown in this layout. Beside a floating card the rail keeps its full list.
      if (cardZoneDrawn && shownCard) {
        std::string id = shownCard->id;
        std::erase_if(qs, [&](const QuestionFull& q) { return q.id == id; });
      }
      qaRail(p, r, qs, lang, u, c.theme, zone.style, f.inputs.joinURL, H);
      return;
    }
    case StageElement::joinQR:
      joinCard(p, r, f.qr, f.inputs.joinURL, u, c.theme, zone.style, H);
      return;
    case StageElement::poll: {
      if (!f.inputs.poll) return;
      PollArgs a({lang, u, &c.theme, &zone.style, H});
      a.poll = &*f.inputs.poll;
      a.rows = PollMath::rows(*f.inputs.poll, f.inputs.tally, lang, f.inputs.presenterWords, f.inputs.pollHidden);
      a.shown = &f.pollShown;
      a.open = f.inputs.pollOpen;
      // Before the first tally arrives the total is 0.
      a.total = f.inputs.tally ? f.inputs.tally->total : 0;
      a.remaining = f.inputs.pollRemaining;
      a.span = f.pollSpan;
      pollWidget(p, r, a);
      return;
    }
    case StageElement::brandStrip:
      brandStrip(p, r, f.show->branding, f.logo, f.sponsors, u, c.theme, zone.style, H);
      return;
    case StageElement::timer:
      publicTimer(p, r, f.inputs.timer, f.time, u, c.theme, zone.style, H);
      return;
    case StageElement::camera: {
      // Stays null when the zone names no source or no image has come in; cameraZone is called all
      // the same.
      StageImage img;
      if (zone.sourceID) {
        if (auto it = f.sources.find(*zone.sourceID); it != f.sources.end()) img = it->second;
      }
      cameraZone(p, r, img, u, c.theme, zone.style, H);
      return;
    }
  }
}

// The lower third once it is in, kept with its shadows while the presenter's lines stay:
// keyed by the texts, the unit, the theme, the box's size and position within a pixel.
struct LowerThirdKey {
  std::string name, title, series;
  double u;
  StageTheme theme;
  QSizeF size;
  // The box's offset within its pixel. A box at x 100.25 has fraction 0.25, so moving it by whole
  // pixels reuses the image, while a move to 100.5 needs a new one with differently antialiased
  // edges.
  QPointF fraction;
  bool operator==(const LowerThirdKey&) const = default;
};

StageCanvasCache<LowerThirdKey>& lowerThirds() {
  static StageCanvasCache<LowerThirdKey> c(16LL * 1024 * 1024);
  return c;
}

// Returns the kept image and the whole-pixel point to draw it at. The margin is part of the image,
// so the point lies up and left of the box.
std::pair<QImage, QPointF> keptLowerThird(const StageFrame& frame, const R::OverlayBox& box, const StageTheme& theme) {
  const QRectF r = qr(box.rect);
  const QPointF whole(std::floor(r.x()), std::floor(r.y()));
  const LowerThirdKey key{frame.inputs.presenterName, frame.inputs.talkTitle, frame.show->branding.seriesName, box.u,
                          theme, r.size(), r.topLeft() - whole};
  // Room for the widest shadow (a 28-unit glow) and its 8-unit drop.
  const int margin = static_cast<int>(2 * std::llround(28 * box.u) + std::ceil(8 * box.u) + 2);
  QImage image = lowerThirds().get(key, [&] {
    QImage out(static_cast<int>(std::ceil(key.fraction.x() + r.width())) + 2 * margin,
               static_cast<int>(std::ceil(key.fraction.y() + r.height())) + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter lp(&out);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.setRenderHint(QPainter::TextAntialiasing);
    lowerThird(lp, QRectF(key.fraction + QPointF(margin, margin), r.size()), key.name, key.title, key.series, key.u,
               theme);
    return out;
  });
  // With u = 1 the margin is 66. A box at (100.25, 50.5) was painted at (66.25, 66.5) inside the
  // image, and drawing that at (34, -16) puts it back exactly where it belongs.
  return {image, whole - QPointF(margin, margin)};
}

// Draws one zone with an opacity and a scale about its centre.
void zoneAt(QPainter& p, const Context& c, const StageZone& z, const StageLayout& layout, const StageRect& rect,
            double opacity, double scale) {
  // Catches zero, negative and NaN opacity, so a zone at the very start of its fade costs nothing.
  if (!(opacity > 0)) return;
  p.save();
  // Multiplied, so a caller painting the whole stage translucently keeps its own opacity.
  p.setOpacity(p.opacity() * opacity);
  if (scale != 1) {
    QPointF centre(rect.midX(), rect.midY());
    // Moving the origin to the centre and back keeps the centre still: at scale 0.96 a box 1000
    // wide loses 20 on each side.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
  }
  element(p, c, z, layout, qr(rect));
  p.restore();
}

}  // namespace

namespace {

// Declared ahead because drawStill paints through it, while its body stands further down.
void drawBackdrop(QPainter& p, const StageFrame& frame, const StageTheme& theme, StageSize size);

// The presenter's language first, then the show's when it has one. The list is also part of the
// backdrop's key, where its order counts.
std::vector<std::string> auroraLangs(const StageFrame& frame) {
  std::vector<std::string> langs{frame.inputs.presenterLang};
  if (frame.show->language) langs.push_back(*frame.show->language);
  return langs;
}

// The aurora's glows are drawn at a quarter of the size and for the frame time taken in
// eighths of a second: they are soft gradients drifting at most some 20 pixels a second, so
// a pixel moves by at most three 8-bit steps (about one percent) from drawing them exactly,
// and one drawing serves several frames of every output.
constexpr int kAuroraScale = 4;
constexpr double kAuroraSteps = 8;  // per second

// Floors, so all times within one eighth share a step: 10.30 s gives 82, which drawAurora turns
// back into 10.25 s.
long long auroraStep(Instant time) { return std::llround(std::floor(secondsSince1970(time) * kAuroraSteps)); }

// Bilinear scaling of an opaque picture up to `size`, sampling at pixel centres as the
// raster engine's smooth drawing does; for the aurora's glows, several times cheaper than it.
QImage upscaled(const QImage& src, QSize size) {
  // The source must have 32-bit pixels and at least one row and column: the rows are read as
  // quint32, and the clamps below need a valid last index. drawAurora ensures both.
  const int sw = src.width(), sh = src.height(), W = size.width(), H = size.height();
  struct Tap {
    int i0, i1;
    quint32 w;  // of i1, in 256ths
  };
  auto taps = [](int n, int from) {
    std::vector<Tap> out(static_cast<std::size_t>(n));
    for (int x = 0; x < n; ++x) {
      // Pixel x's centre in source pixels. Scaling 2 up to 8, x = 3 gives 0.375: source pixel 0
      // mixed with 96/256 of pixel 1. At x = 0 it gives -0.375, and the clamps turn both
      // neighbours into pixel 0, so the border colour simply runs on.
      const double f = (x + 0.5) * from / n - 0.5;
      const int i = static_cast<int>(std::floor(f));
      const double w = f - i;
      out[static_cast<std::size_t>(x)] = {std::clamp(i, 0, from - 1), std::clamp(i + 1, 0, from - 1),
                                          static_cast<quint32>(std::lround(w * 256))};
    }
    return out;
  };
  const auto xs = taps(W, sw), ys = taps(H, sh);
  // Blends two channels per multiplication. They sit 16 bits apart and the weights add up to 256,
  // so a sum is at most 255 × 256 and can't spill into its neighbour. Channel values 100 and 200
  // at weight 96 give 35200 >> 8 = 137; the fraction is cut off.
  auto mix = [](quint32 a, quint32 b, quint32 w) {
    const quint32 iw = 256 - w;
    const quint32 rb = (((a & 0x00ff00ffU) * iw + (b & 0x00ff00ffU) * w) >> 8) & 0x00ff00ffU;
    const quint32 ag = (((a >> 8) & 0x00ff00ffU) * iw + ((b >> 8) & 0x00ff00ffU) * w) & 0xff00ff00U;
    return rb | ag;
  };
  QImage out(size, QImage::Format_RGB32);
  std::vector<quint32> row(static_cast<std::size_t>(sw));
  for (int y = 0; y < H; ++y) {
    const Tap& ty = ys[static_cast<std::size_t>(y)];
    const auto* r0 = reinterpret_cast<const quint32*>(src.constScanLine(ty.i0));
    const auto* r1 = reinterpret_cast<const quint32*>(src.constScanLine(ty.i1));
    // Blends the two source rows first, at the small width, so the vertical pass costs sw pixels
    // per output row rather than W.
    for (int x = 0; x < sw; ++x) row[static_cast<std::size_t>(x)] = mix(r0[x], r1[x], ty.w);
    auto* dst = reinterpret_cast<quint32*>(out.scanLine(y));
    for (int x = 0; x < W; ++x) {
      const Tap& tx = xs[static_cast<std::size_t>(x)];
      // The alpha byte is forced to 255, as Format_RGB32 expects.
      dst[x] = mix(row[static_cast<std::size_t>(tx.i0)], row[static_cast<std::size_t>(tx.i1)], tx.w) | 0xff000000U;
    }
  }
  return out;
}

// Backdrops kept as opaque images per theme and pixel size (the aurora's also per language
// pair and time step): a few, since the outputs of one show share a theme and come in a few
// sizes; bounded by bytes.
struct BackdropKey {
  StageTheme theme;
  QSize size;
  std::vector<std::string> langs;
  // Stays 0 for the still looks, whose pictures don't depend on the time.
  long long step = 0;
  bool operator==(const BackdropKey&) const = default;
};

StageCanvasCache<BackdropKey>& backdrops() {
  static StageCanvasCache<BackdropKey> c(64LL * 1024 * 1024);
  return c;
}

QImage drawStill(const StageFrame& frame, const StageTheme& theme, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are uninitialised, so they are cleared before anything is blended onto
  // them.
  image.fill(Qt::transparent);
  {
    QPainter ip(&image);
    ip.setRenderHint(QPainter::Antialiasing);
    drawBackdrop(ip, frame, theme, StageSize{double(size.width()), double(size.height())});
  }
  // Opaque, so drawing it is a copy.
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage drawAurora(const StageFrame& frame, const StageTheme& theme, QSize size, const std::vector<std::string>& langs) {
  // Rounded up, so no output column or row lacks a source: a width of 1921 gives 481.
  const QSize small(std::max(1, (size.width() + kAuroraScale - 1) / kAuroraScale),
                    std::max(1, (size.height() + kAuroraScale - 1) / kAuroraScale));
  QImage glows(small, QImage::Format_RGB32);  // opaque: so is the first layer
  glows.fill(Qt::black);
  {
    QPainter gp(&glows);
    // Paints the moment the step began, not the frame's own time, so the image is the same
    // whichever frame of that eighth asks first.
    auroraBackground(gp, theme, instantFromSecondsSince1970(double(auroraStep(frame.time)) / kAuroraSteps),
                     QSizeF(small), langs);
  }
  return upscaled(glows, size);
}

QImage keptBackdrop(const StageFrame& frame, const StageTheme& theme, QSize size) {
  if (theme.look != StageLook::aurora)
    return backdrops().get({theme, size, {}, 0}, [&] { return drawStill(frame, theme, size); });
  BackdropKey key{theme, size, auroraLangs(frame), auroraStep(frame.time)};
  // The drawing function runs on a miss, so old steps are dropped just when a new one is made.
  // Other sizes keep theirs until their own next miss. It changes the cache from inside get(),
  // which get() has to allow.
  return backdrops().get(key, [&] {
    // The glows of other moments are done with.
    backdrops().eraseIf([&](const BackdropKey& k) { return k.size == key.size && k.theme == key.theme && k.step != key.step; });
    return drawAurora(frame, theme, size, key.langs);
  });
}

// The cached image gives the pixels of drawing in place only when the backdrop's first layer
// is opaque and the painter draws whole pixels at scale 1 with full opacity over.
bool keepsBackdrop(const StageTheme& theme, StageSize size) {
  if (theme.background.a < 1 || theme.backgroundTop.a < 1) return false;
  // A fractional size would leave a partly covered edge that a whole-pixel image can't give. NaN
  // fails here as well, being unequal to itself.
  if (size.width != std::round(size.width) || size.height != std::round(size.height)) return false;
  return size.width >= 1 && size.height >= 1 && size.width <= 8192 && size.height <= 8192;
}

// Adds the painter's state to keepsBackdrop's conditions. moment() has no painter, so it uses
// keepsBackdrop alone and takes the caller's wholePixels for the rest.
bool cachable(const QPainter& p, const StageTheme& theme, StageSize size) {
  return keepsBackdrop(theme, size) && drawsAsKept(p);
}

}  // namespace

void StageCanvas::backdrop(QPainter& p, const StageFrame& frame, StageSize size) {
  const StageTheme theme(frame.show->branding, frame.look());
  if (cachable(p, theme, size)) {
    // The casts lose nothing, because cachable() admits whole sizes only.
    p.drawImage(QPointF(0, 0), keptBackdrop(frame, theme, QSize(int(size.width), int(size.height))));
    return;
  }
  drawBackdrop(p, frame, theme, size);
}

void StageCanvas::clearCaches() {
  backdrops().clear();
  lowerThirds().clear();
  StageText::clearCache();
  clearPictureCache();
  clearPanelCache();
  StageScenes::clearSceneCache();
}

namespace {

// Paints the backdrop for any size and painter state. The looks filled here start with a layer
// made from background and backgroundTop alone, which is why keepsBackdrop tests just those two
// alphas; a look with another kind of first layer would need its own test there.
void drawBackdrop(QPainter& p, const StageFrame& frame, const StageTheme& theme, StageSize size) {
  const QRectF area(0, 0, size.width, size.height);
  const double H = size.height;
  const double u = R::unit(H);
  auto linearTopDown = [&] {
    QLinearGradient g(0, 0, 0, H);
    g.setColorAt(0, qc(theme.backgroundTop));
    g.setColorAt(1, qc(theme.background));
    p.fillRect(area, g);
  };
  switch (theme.look) {
    case StageLook::studio: {
      linearTopDown();
      p.save();
      p.setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.025 * 255)), std::max(0.5, u)));
      // Grid lines every 120 units from the left and top edges: at u = 1 a canvas 1920 wide gets
      // 16 of them, at 0 to 1800.
      for (double x = 0; x < size.width; x += 120 * u) p.drawLine(QPointF(x, 0), QPointF(x, H));
      for (double y = 0; y < H; y += 120 * u) p.drawLine(QPointF(0, y), QPointF(size.width, y));
      p.restore();
      radial(p, {0, H}, 0, H, qc(theme.accent, 0.08), clearOf(qc(theme.accent)), area);
      break;
    }
    case StageLook::glass: {
      QLinearGradient g(0, 0, size.width, H);
      g.setColorAt(0, qc(theme.backgroundTop));
      g.setColorAt(1, qc(theme.background));
      p.fillRect(area, g);
      radial(p, {0.85 * size.width, 0.1 * H}, 0, 0.9 * H, qc(theme.accent, 0.30), clearOf(qc(theme.accent)), area);
      radial(p, {0.08 * size.width, 0.95 * H}, 0, 0.85 * H, qc(theme.warm, 0.20), clearOf(qc(theme.warm)), area);
      QColor violet = rgb(0.45, 0.35, 0.95, 0.18);
      radial(p, {0.4 * size.width, 0.45 * H}, 0, 0.7 * H, violet, clearOf(violet), area);
      break;
    }
    case StageLook::paper: {
      p.fillRect(area, qc(theme.background));
      QColor vig = rgb(0.45, 0.36, 0.22, 0.10);
      // Clear out to 0.45 H, then tinted towards the edges. On 1920 × 1080 a corner lies about
      // 1101 from the centre, which is some 81% of the way to the full tint at 1242.
      radial(p, {size.width / 2, H / 2}, 0.45 * H, 1.15 * H, clearOf(vig), vig, area);
      break;
    }
    case StageLook::signal:
      p.fillRect(area, qc(theme.background));
      break;
    case StageLook::aurora:
      auroraBackground(p, theme, frame.time, area.size(), auroraLangs(frame));
      break;
    default: {
      linearTopDown();
      radial(p, {size.width, 0}, 0, 1.2 * H, qc(theme.accent, 0.10), clearOf(qc(theme.accent)), area);
      break;
    }
  }
}

}  // namespace

namespace {

// Steps 2 to 5 of a frame: the zones (morphing from the previous layout while a transition
// runs), the floating question card and the overlays.
void drawProgram(QPainter& p, Context& c, const StageFrame& frame, const StageLayout& layout, StagePurpose purpose) {
  const double u = c.canvas.u();
  // 2-3. Zones, morphing from the previous layout while a transition runs.
  auto m = R::morph(frame, layout);
  c.settled = !m;
  // Tells the drawing code outside this file the same thing; paintFrame sets it back when the
  // frame is done.
  setSettledFrame(c.settled);
  if (m) {
    // Zones of the two layouts are paired by key. If the old one has keys A and B and the new one
    // A and C, then B fades out, A travels to its new rectangle at full opacity, and C fades in.
    auto oldKeys = R::keys(*m->from);
    auto newKeys = R::keys(layout);
    std::set<std::string> newKeySet;
    for (auto& [id, k] : newKeys) newKeySet.insert(k);
    for (const auto& z : m->from->ordered()) {
      // Paired zones are skipped here because the second loop draws them. Leaving zones go first
      // and so lie beneath everything in the new layout.
      if (newKeySet.count(oldKeys[z.id]) || !R::shows(z, frame, purpose)) continue;
      zoneAt(p, c, z, *m->from, R::zoneRect(z, *m->from, frame, c.canvas), 1 - m->p, 1);
    }
    auto oldOrdered = m->from->ordered();
    for (const auto& z : layout.ordered()) {
      if (!R::shows(z, frame, purpose)) continue;
      StageRect now = R::zoneRect(z, layout, frame, c.canvas);
      const StageZone* partner = nullptr;
      for (const auto& o : oldOrdered) {
        // Pairs by key alone, in drawing order, whether or not the old zone was shown.
        if (oldKeys[o.id] == newKeys[z.id]) {
          partner = &o;
          break;
        }
      }
      if (partner) {
        StageRect was = R::zoneRect(*partner, *m->from, frame, c.canvas);
        zoneAt(p, c, z, layout, R::lerp(was, now, m->p), 1, 1);
      } else {
        // A zone without a partner grows as it appears: halfway through it has opacity 0.5 and
        // scale 0.98.
        zoneAt(p, c, z, layout, now, m->p, 0.96 + 0.04 * m->p);
      }
    }
  } else {
    for (const auto& z : layout.ordered()) {
      if (!R::shows(z, frame, purpose)) continue;
      const StageRect rect = R::zoneRect(z, layout, frame, c.canvas);
      // Only this settled branch skips zones outside the exposed region; during a morph no ink is
      // tested.
      if (!c.reaches(zoneInk(z.element, drawnRect(rect), u, c.canvas.size.height))) continue;
      zoneAt(p, c, z, layout, rect, 1, 1);
    }
  }

  // 4. The floating question card.
  if (!layout.has(StageElement::qaBlurb)) {
    // A layout with a card zone draws the card there, so it floats only without one. pieces()
    // repeats this condition, and the two must agree.
    if (const QuestionFull* q = frame.blurbQuestion();
        q && frame.runtime.blurb &&
        c.reaches(zoneInk(StageElement::qaBlurb, drawnRect(R::floatingCardBox(frame, layout, c.canvas)), u,
                          c.canvas.size.height))) {
      StageRect box = R::floatingCardBox(frame, layout, c.canvas);
      std::string lang = frame.show->language ? *frame.show->language : frame.inputs.presenterLang;
      double presence = frame.presence(frame.runtime.blurb->since, frame.runtime.blurb->until, 0.45);
      blurbCard(p, qr(box), *q, lang, u, c.theme, ElementStyle{}, presence);
    }
  }

  // 5. Overlays: the lower third, then the live tally.
  if (auto lt = R::lowerThirdBox(frame, layout, c.canvas); lt && c.reaches(lowerThirdInk(*lt))) {
    // The kept image holds the lower third at full opacity and rest position, so it serves only
    // once the slide-in is over. The size limit keeps a huge canvas from allocating a huge image.
    if (lt->presence >= 1 && c.settled && drawsAsKept(p) && lt->rect.width <= 8192 && lt->rect.height <= 8192) {
      auto [image, at] = keptLowerThird(frame, *lt, c.theme);
      p.drawImage(at, image);
    } else {
      p.save();
      p.setOpacity(lt->presence);
      // At presence 0.25 it stands 52.5 units left of its place; lowerThirdInk allows for the same
      // distance.
      p.translate(-70 * lt->u * (1 - lt->presence), 0);
      lowerThird(p, qr(lt->rect), frame.inputs.presenterName, frame.inputs.talkTitle, frame.show->branding.seriesName,
                 lt->u, c.theme);
      p.restore();
    }
  }
  if (auto tb = R::tallyBox(frame, layout, c.canvas)) {
    // One rectangle serves both the ink test and the drawing, so a tally widened by its texts
    // isn't skipped by mistake.
    const QRectF drawn = tallyRect(frame, *tb, c.theme);
    if (c.reaches(tallyInk(drawn, tb->u)))
      liveTally(p, drawn, frame.time, frame.inputs.attendees, tb->u, c.theme);
  }

}

}  // namespace

namespace {

// Paints the whole frame from back to front, leaving out layers that an opaque one would hide, and
// restores the painter's state at the end.
void paintFrame(QPainter& p, const StageFrame& frame, const StageLayout& layout, StageSize size,
                StagePurpose purpose, const SafeArea& safe, bool showGuides,
                const StageCanvas::LiveSlide& liveSlide, const QRegion* exposed) {
  // An empty, NaN or infinite size paints nothing at all, not even the blackout.
  if (!(std::isfinite(size.width) && std::isfinite(size.height)) || size.width <= 0 || size.height <= 0) return;
  // The transform is read before any zone moves the painter, so it maps canvas units to the
  // caller's device, the space in which exposed must be given.
  Context c{frame,
            R::Canvas{size, purpose, safe},
            StageTheme(frame.show->branding, frame.look()),
            liveSlide,
            true,
            exposed,
            p.transform()};
  const double u = c.canvas.u();
  const QRectF area(0, 0, size.width, size.height);
  p.save();
  p.setClipRect(area);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // A full-screen scene that hides the program, or the blackout, leaves nothing beneath it to
  // draw.
  const bool opaqueOver = p.opacity() >= 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
  const bool blackout = frame.runtime.blackout && opaqueOver;
  const bool covered = !blackout && opaqueOver && StageScenes::covers(frame);

  // 1. Background.
  if (blackout || covered) {
  } else if (layout.transparent) {
    p.save();
    // Source mode replaces the pixels with transparent ones; blending transparent over them would
    // change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(area, Qt::transparent);
    p.restore();
  } else if (auto bg = layout.background ? HexColor::parse(*layout.background) : std::nullopt) {
    p.fillRect(area, qc(*bg));
  } else {
    // Reached when the layout names no background colour, and also when the one it names can't be
    // parsed.
    StageCanvas::backdrop(p, frame, size);
  }

  // 2-5. Zones, question card, overlays.
  if (!blackout && !covered) drawProgram(p, c, frame, layout, purpose);

  // 6. The full-screen scene over everything drawn so far; 7. blackout covers everything.
  if (!blackout) StageScenes::sceneLayer(p, frame, size, safe);
  // Tests the frame's flag, not the local one: under a translucent painter the layers above were
  // drawn, and the black still goes over them at that opacity.
  if (frame.runtime.blackout) p.fillRect(area, Qt::black);

  // 8. Guides.
  if (showGuides) {
    StageRect s = c.canvas.safeRect();
    double lw = std::max(1.0, 1.5 * u);
    QPen pen(QColor(255, 255, 0, static_cast<int>(0.7 * 255 + 0.5)), lw);
    // Qt counts dashes in pen widths, so dividing by lw gives dashes of 10 units and gaps of 8
    // whatever the line's width.
    pen.setDashPattern({10 * u / lw, 8 * u / lw});
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Inset by half the line so the stroke stays inside the safe rectangle: at x 96 with a 1.5
    // line it covers 96 to 97.5.
    p.drawRect(QRectF(s.x + lw / 2, s.y + lw / 2, s.width - lw, s.height - lw));
  }
  // Leaves the shared flag as drawing outside a morph expects it. The early return above comes
  // before anything changes it.
  setSettledFrame(true);
  p.restore();
}

}  // namespace

void StageCanvas::paint(QPainter& p, const StageFrame& frame, const StageLayout& layout, StageSize size,
                        StagePurpose purpose, const SafeArea& safe, bool showGuides,
                        const LiveSlide& liveSlide) {
  paintFrame(p, frame, layout, size, purpose, safe, showGuides, liveSlide, nullptr);
}

// The region decides which zones, card, lower third and tally can be skipped; it isn't set as a
// clip. A part that touches it is drawn in full, as are the background and the scene, so a caller
// that wants nothing outside it must clip the painter.
void StageCanvas::paint(QPainter& p, const StageFrame& frame, const StageLayout& layout, StageSize size,
                        StagePurpose purpose, const SafeArea& safe, bool showGuides, const QRegion& exposed) {
  paintFrame(p, frame, layout, size, purpose, safe, showGuides, {}, &exposed);
}

// Lists what drawProgram would draw on a settled frame, back to front: zones, card, lower third,
// tally. Each condition and box here has its twin there and must change with it. The background,
// scene, blackout and guides aren't listed.
std::optional<std::vector<StageCanvas::Piece>> StageCanvas::pieces(const StageFrame& frame,
                                                                   const StageLayout& layout, StageSize size,
                                                                   StagePurpose purpose,
                                                                   const SafeArea& safe) {
  std::vector<Piece> out;
  if (!(std::isfinite(size.width) && std::isfinite(size.height)) || size.width <= 0 || size.height <= 0)
    return out;
  // No value means a morph is running and parts are between places; this differs from the empty
  // list returned for an unusable size.
  if (R::morph(frame, layout)) return std::nullopt;
  const R::Canvas canvas{size, purpose, safe};
  const double u = canvas.u();
  const StageTheme theme(frame.show->branding, frame.look());
  bool cardZoneDrawn = false;
  for (const auto& z : layout.zones) {
    if (z.element == StageElement::qaBlurb && R::shows(z, frame, purpose)) cardZoneDrawn = true;
  }
  for (const auto& z : layout.ordered()) {
    Piece piece;
    piece.zone = z;
    // A hidden zone still gets its piece, marked as not shown and without a rectangle, so the list
    // has an entry for every zone of the layout.
    piece.shown = R::shows(z, frame, purpose);
    if (piece.shown) {
      piece.rect = R::zoneRect(z, layout, frame, canvas);
      piece.ink = zoneInk(z.element, drawnRect(piece.rect), u, size.height);
      if (z.element == StageElement::slide) piece.clear = R::keepClear(piece.rect, frame, layout, canvas);
      // The rail needs this because it leaves out the question that a card zone shows.
      if (z.element == StageElement::qaRail) piece.cardZoneDrawn = cardZoneDrawn;
    }
    out.push_back(std::move(piece));
  }
  if (!layout.has(StageElement::qaBlurb) && frame.blurbQuestion() && frame.runtime.blurb) {
    Piece card;
    card.kind = Piece::Kind::card;
    card.rect = R::floatingCardBox(frame, layout, canvas);
    card.ink = zoneInk(StageElement::qaBlurb, drawnRect(card.rect), u, size.height);
    out.push_back(card);
  }
  if (auto lt = R::lowerThirdBox(frame, layout, canvas)) {
    Piece lower;
    lower.kind = Piece::Kind::lowerThird;
    lower.rect = lt->rect;
    lower.u = lt->u;
    lower.presence = lt->presence;
    lower.placed = lt->placed;
    lower.ink = lowerThirdInk(*lt);
    out.push_back(lower);
  }
  if (auto tb = R::tallyBox(frame, layout, canvas)) {
    Piece tally;
    tally.kind = Piece::Kind::tally;
    const QRectF drawn = tallyRect(frame, *tb, theme);
    // The drawn rectangle, not the tally's box, so it follows the width of the texts.
    tally.rect = {drawn.x(), drawn.y(), drawn.width(), drawn.height()};
    tally.u = tb->u;
    tally.placed = tb->placed;
    tally.ink = tallyInk(drawn, tb->u);
    out.push_back(tally);
  }
  return out;
}

// Collects what the passing of time changes in a frame whose records stay the same. The numbers
// carry no labels and are known by position, so a new entry must be added in a fixed order and
// under a condition that can be told from the other entries or records.
StageCanvas::Moment StageCanvas::moment(const StageFrame& frame, const StageLayout& layout, StageSize size,
                                        StagePurpose purpose, const SafeArea& safe, bool wholePixels) {
  Moment m;
  auto add = [&m](double v) { m.values.push_back(v); };
  auto text = [&m](const std::string& t) {
    m.texts += t;
    // A separator, so that "ab" then "c" differs from "a" then "bc".
    m.texts += '\x1f';
  };
  const R::Canvas canvas{size, purpose, safe};
  const StageTheme theme(frame.show->branding, frame.look());
  const auto morph = R::morph(frame, layout);
  // 1 stands for no morph, the value a finished one reaches.
  add(morph ? morph->p : 1);
  bool timer = false;
  auto zones = [&](const StageLayout& l) {
    for (const auto& z : l.zones) {
      const bool shown = R::shows(z, frame, purpose);
      add(shown);
      timer = timer || (shown && z.element == StageElement::timer);
    }
  };
  zones(layout);
  // The old layout's zones are still fading out, so their visibility counts, and a timer among
  // them still runs.
  if (morph) zones(*morph->from);
  add(R::slideFade(frame));
  add(frame.blurbQuestion() != nullptr);
  if (const auto& b = frame.runtime.blurb) add(frame.presence(b->since, b->until, 0.45));
  const auto lower = R::lowerThirdBox(frame, layout, canvas);
  // -1 marks no lower third, which a presence of 0 couldn't be told from.
  add(lower ? lower->presence : -1);
  if (R::tallyBox(frame, layout, canvas)) {
    text(R::clockText(frame.time, StageRender::clockOffset()));
    if (theme.look == StageLook::signal) add(R::blinkOn(frame.time));
    if (theme.look == StageLook::aurora) add(R::pulse(frame.time));
  }
  if (timer) {
    const TalkTimer& t = frame.inputs.timer;
    // Taken as formatted text, so it changes when the displayed digits do and not with every
    // frame.
    text(TalkTimer::format(t.remaining(frame.time)));
    add(static_cast<double>(t.phase(frame.time)));
    add(t.progress(frame.time));
  }
  if (theme.look == StageLook::aurora) {
    // When the kept backdrop serves, the glows change once per eighth of a second, so the step is
    // enough; 10.30 s and 10.35 s both give 82. Drawn in place they differ at every instant, so
    // the exact time goes in.
    add(wholePixels && keepsBackdrop(theme, size) ? double(auroraStep(frame.time)) : secondsSince1970(frame.time));
  }
  const auto& rt = frame.runtime;
  add(SceneRules::progress(frame));
  // Asked for on the way out as well as in, since a scene being left can still be on screen.
  if (rt.scene == StageScene::qa || rt.sceneFrom == StageScene::qa) text(SceneRules::wallKicker(frame));
  return m;
}

namespace {

// Compares the frame's other records but not its time, whose effects moment() gathers. The runtime
// is compared field by field, so a new field counts only once it is listed here.
bool sameRecordsBesideInputs(const StageFrame& a, const StageFrame& b) {
  const StageRuntime &ra = a.runtime, &rb = b.runtime;
  const bool runtime = ra.switchedLayout == rb.switchedLayout && ra.visibility == rb.visibility &&
                       ra.flashes == rb.flashes && ra.blurb == rb.blurb && ra.blackout == rb.blackout &&
                       ra.scene == rb.scene && ra.sceneFrom == rb.sceneFrom && ra.sceneSince == rb.sceneSince;
  return runtime && a.slide == b.slide && a.sources == b.sources && a.qr == b.qr && a.logo == b.logo &&
         a.sponsors == b.sponsors && a.endImage == b.endImage && a.transition == b.transition &&
         a.previousSlide == b.previousSlide && a.slideSince == b.slideSince && a.pollShown == b.pollShown &&
         a.pollSpan == b.pollSpan && a.lowerThird == b.lowerThird && a.show == b.show;
}

// Every field of the inputs but the captions; a field added to StageInputs belongs here too.
bool sameInputsButCaptions(const StageInputs& a, const StageInputs& b) {
  return a.position == b.position && a.presenterLang == b.presenterLang && a.questions == b.questions &&
         a.poll == b.poll && a.tally == b.tally && a.pollHidden == b.pollHidden &&
         a.presenterWords == b.presenterWords && a.pollOpen == b.pollOpen && a.pollRemaining == b.pollRemaining &&
         a.joinURL == b.joinURL && a.attendees == b.attendees && a.timer == b.timer &&
         a.presenterName == b.presenterName && a.talkTitle == b.talkTitle && a.liveStart == b.liveStart &&
         a.roomLanguages == b.roomLanguages && a.appLook == b.appLook && a.deckFolder == b.deckFolder &&
         a.deck == b.deck;
}

}  // namespace

bool StageCanvas::sameRecords(const StageFrame& a, const StageFrame& b) {
  return a.inputs == b.inputs && sameRecordsBesideInputs(a, b);
}

// Also true when the captions are equal; it says only that nothing else in the records differs.
bool StageCanvas::sameRecordsButCaptions(const StageFrame& a, const StageFrame& b) {
  return sameInputsButCaptions(a.inputs, b.inputs) && sameRecordsBesideInputs(a, b);
}

// Hands this painter to StageDrawing and the image loader to StructuredSlideView, which call them
// through these hooks. It has to run before either is expected to use them.
void StageCanvas::install() {
  StageDrawing::install([](QPainter& p, const QSizeF& size, const StageDrawRequest& r) {
    paint(p, r.frame, r.layout, StageSize{size.width(), size.height()}, r.purpose, r.safeArea, r.showGuides);
  });
  StructuredSlideView::setLoader([](const std::filesystem::path& file, int maxPixels) {
    return StageImages::load(file, maxPixels);
  });
}

QImage StageCanvas::render(const StageFrame& frame, const StageLayout& layout, StageSize size, StagePurpose purpose,
                           const SafeArea& safe, bool showGuides) {
  // A NaN or infinite side becomes 1 and the rest are held to 1 to 16384, so the image is always
  // valid. Painting still gets the size unrounded: 1279.6 makes an image 1280 wide, and with a
  // non-finite size that image stays transparent.
  const int w = std::isfinite(size.width) ? std::clamp(static_cast<int>(std::lround(size.width)), 1, 16384) : 1;
  const int h = std::isfinite(size.height) ? std::clamp(static_cast<int>(std::lround(size.height)), 1, 16384) : 1;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  paint(p, frame, layout, size, purpose, safe, showGuides);
  // Ends painting before the image is returned, so no active painter is attached to it.
  p.end();
  return img;
}

}  // namespace qv
