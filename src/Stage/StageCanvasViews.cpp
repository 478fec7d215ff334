/*
 * Paints the stage's panels, chips, language tags, glowing background and slide zone with
 * QPainter, taking colours from the theme and many lengths from a canvas unit or a text size.
 * Panels and still slide pictures follow two routes: on settled frames they are composed once into
 * a cached image and copied, otherwise they are drawn directly. Two per-thread flags, set before
 * painting, tell the panel code whether the frame is settled and whether a slide lies beneath. The
 * slide zone passes its content to one layer routine that picks a picture, placeholder, title card
 * or structured slide by the content's type, and runs it twice during a cross-fade.
 */
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Shared/Foundation/QtText.h"
#include "Stage/StageCanvasCache.h"
#include "Stage/StageShadow.h"
#include "Stage/StageText.h"
#include "Stage/StageViews.h"
#include "Stage/StageViewsCommon.h"
#include "Stage/StructuredSlideView.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv::StageViews {

namespace R = StageCanvasRules;
using style::FontDesign;
using style::FontSpec;
using style::FontWeight;
using L = StageLook;

// The factor scales the colour's own alpha and the product is clamped, because QColor takes
// components from 0 to 1. An alpha of 0.5 with a factor of 0.12 gives 0.06.
QColor qc(const StageTheme::Color& c, double f) { return QColor::fromRgbF(c.r, c.g, c.b, std::clamp(c.a * f, 0.0, 1.0)); }
QColor qc(const style::Rgba& c, double f) { return QColor::fromRgbF(c.r, c.g, c.b, std::clamp(c.a * f, 0.0, 1.0)); }
QColor rgb(double r, double g, double b, double a) { return QColor::fromRgbF(r, g, b, a); }
QRectF qr(const StageRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

// A text colour in the style wins when it parses as hex; a missing or unreadable one falls back to
// the caller's theme colour.
QColor ink(const ElementStyle& style, const StageTheme::Color& fallback) {
  if (auto c = HexColor::parse(style.textColor)) return qc(*c);
  return qc(fallback);
}

namespace {

using style::withAlpha;

using detail::capsule;
using detail::F;
using detail::rounded;

using detail::strokeIn;

using detail::spec;

// The huge width limit keeps the text from wrapping, so this is its natural width, as needed to
// align it to a right edge.
double textWidth(const StageText::Spec& s) {
  return StageText::measure(s, 1e6).width;
}

// Draws a one-line text with its top at y; returns its height.
double line(QPainter& p, double x, double y, double width, StageText::Spec s) {
  // Only the width limits the text here. The returned height is what callers add to y to place the
  // next item.
  return StageText::draw(p, QRectF(x, y, width, 1e6), s).height;
}

// Both radii are fractions of the canvas height, and the theme's one overrides the style's. A
// value of 0.01 on a 1080-pixel canvas gives 10.8 pixels.
double panelRadius(const StageTheme& theme, const ElementStyle& style, double canvasHeight) {
  return canvasHeight * theme.radius.value_or(style.cornerRadius);
}


QString upperText(const std::string& s) { return style::upper(qs(s)); }

}  // namespace

// ---- Panels and chips ----

namespace {

// Both flags belong to the calling thread and keep their value until set again, so a painter must
// set them on the thread that draws.
thread_local bool settledFrame = true;
thread_local bool overSlide = false;

void drawPanel(QPainter& p, const QRectF& r, const StageTheme& theme, const ElementStyle& style, double canvasHeight,
               const std::optional<QColor>& fallback, bool backed);

// Panels of settled frames, kept as images: keyed by the theme, the style's fill and corner,
// the canvas height, the fallback fill, the panel's size and its position within a pixel;
// bounded by bytes. A copy instead of the fill and the look's strokes and gradients.
struct PanelKey {
  // Whatever drawPanel reads must be part of this key. An input left out would let a panel painted
  // for one value be reused for another.
  StageTheme theme;
  std::optional<std::string> background;
  double cornerRadius, canvasHeight;
  std::optional<QRgb> fallback;
  QSizeF size;
  // The sub-pixel offset matters because antialiased edges differ with it: panels at x 10.25 and
  // 40.25 can share an image, one at 10.5 cannot.
  QPointF fraction;
  bool backed;
  bool operator==(const PanelKey&) const = default;
};

StageCanvasCache<PanelKey>& panels() {
  static StageCanvasCache<PanelKey> c(32LL * 1024 * 1024);
  return c;
}

QImage keptPanel(const QRectF& r, const StageTheme& theme, const ElementStyle& style, double canvasHeight,
                 const std::optional<QColor>& fallback) {
  // The position is split into whole pixels, applied when the image is copied, and a remainder
  // painted into the image. An x of 10.25 becomes 10 and 0.25; flooring keeps the remainder
  // non-negative for negative positions too.
  const QPointF whole(std::floor(r.x()), std::floor(r.y()));
  const PanelKey key{theme,    style.background, style.cornerRadius, canvasHeight,
                     fallback ? std::optional<QRgb>(fallback->rgba()) : std::nullopt, r.size(), r.topLeft() - whole,
                     overSlide};
  return panels().get(key, [&] {
    // The offset is added before rounding up so the last, partly covered pixel still fits: an
    // offset of 0.25 and a width of 99.9 end at 100.15 and need 101 pixels.
    QImage image(static_cast<int>(std::ceil(key.fraction.x() + r.width())),
                 static_cast<int>(std::ceil(key.fraction.y() + r.height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter ip(&image);
    ip.setRenderHint(QPainter::Antialiasing);
    // Painting takes the backing flag from the key, so the image always matches the key it is
    // stored under.
    drawPanel(ip, QRectF(key.fraction, r.size()), theme, style, canvasHeight, fallback, key.backed);
    return image;
  });
}

}  // namespace

void setSettledFrame(bool settled) { settledFrame = settled; }

void setOverSlide(bool over) { overSlide = over; }

void clearPanelCache() { panels().clear(); }

void panel(QPainter& p, const QRectF& r, const StageTheme& theme, const ElementStyle& style, double canvasHeight,
           const std::optional<QColor>& fallback) {
  // Panels under one pixel or over 8192 pixels on a side are drawn directly, and so are NaN sizes,
  // since each comparison with NaN is false. No image is ever allocated for them.
  if (settledFrame && drawsAsKept(p) && r.width() >= 1 && r.height() >= 1 && r.width() <= 8192 && r.height() <= 8192) {
    // The image goes to the floored position because the fraction is already inside it; adding it
    // here again would shift the panel and blur its edges.
    p.drawImage(QPointF(std::floor(r.x()), std::floor(r.y())), keptPanel(r, theme, style, canvasHeight, fallback));
    return;
  }
  drawPanel(p, r, theme, style, canvasHeight, fallback, overSlide);
}

namespace {

// Paints from back to front: the optional backing, the fill, then the strokes and gradients of the
// look. Reads no per-thread flag itself, so the direct and the cached route give it the same
// inputs.
void drawPanel(QPainter& p, const QRectF& r, const StageTheme& theme, const ElementStyle& style, double canvasHeight,
               const std::optional<QColor>& fallback, bool backed) {
  const double u = R::unit(canvasHeight);
  const double radius = panelRadius(theme, style, canvasHeight);
  QColor fill;
  // The first colour available wins: the style's own background, the theme's surface, the caller's
  // fallback, and last the theme's panel colour.
  if (auto c = HexColor::parse(style.background)) fill = qc(*c);
  else if (theme.surface) fill = qc(*theme.surface);
  else if (fallback) fill = *fallback;
  else fill = qc(theme.panel);
  // Over a slide, a see-through panel would leave its text on whatever the slide shows there
  // (white text on a white slide): a backing of the text's opposite keeps it readable.
  if (backed && fill.alphaF() < 0.9) {
    const auto& t = theme.text;
    // Weighted brightness of the text colour, with green counting most. White gives 1 and gets the
    // dark backing; pure red gives 0.2126 and gets the light one.
    const bool lightText = 0.2126 * t.r + 0.7152 * t.g + 0.0722 * t.b > 0.5;
    p.fillPath(rounded(r, radius), lightText ? rgb(0.02, 0.05, 0.13, 0.92) : rgb(1, 0.992, 0.973, 0.92));
  }
  // The fill goes over the backing, so its tint stays visible. A fill of alpha 0.5 over the 0.92
  // backing covers 1 - 0.5 × 0.08 = 0.96 of what lies behind.
  p.fillPath(rounded(r, radius), fill);
  const double w = u * theme.strokeWidth;
  switch (theme.look) {
    case L::studio:
    case L::signal:
      strokeIn(p, r, radius, qc(theme.stroke), w);
      break;
    // The white edge is strongest at the top (107 of 255), nearly gone halfway down (20) and a
    // little stronger again at the bottom (41), like light caught on a pane.
    case L::glass: {
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      g.setColorAt(0, QColor(255, 255, 255, 107));
      g.setColorAt(0.5, QColor(255, 255, 255, 20));
      g.setColorAt(1, QColor(255, 255, 255, 41));
      strokeIn(p, r, radius, g, w);
      break;
    }
    case L::paper:
      strokeIn(p, r, radius, qc(theme.stroke), w);
      p.save();
      // The clip makes the three-unit bar follow the rounded top corners. The bar comes after the
      // stroke and so covers the top border; the restore keeps the clip from reaching later
      // drawing.
      p.setClipPath(rounded(r, radius));
      p.fillRect(QRectF(r.left(), r.top(), r.width(), 3 * u), qc(theme.text));
      p.restore();
      break;
    // Three passes in order: a faint sheen over the top 40 percent, the theme's border, then a
    // bright rim on that border which fades out within the top 10 percent. Below its last stop
    // each gradient stays transparent.
    case L::aurora: {
      QLinearGradient g(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.top() + 0.4 * r.height()));
      g.setColorAt(0, QColor(255, 255, 255, 13));
      g.setColorAt(1, QColor(255, 255, 255, 0));
      p.fillPath(rounded(r, radius), g);
      strokeIn(p, r, radius, qc(theme.stroke), w);
      QLinearGradient rim(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.top() + 0.1 * r.height()));
      rim.setColorAt(0, QColor(255, 255, 255, 41));
      rim.setColorAt(1, QColor(255, 255, 255, 0));
      strokeIn(p, r, radius, rim, w);
      break;
    }
    default:
      break;
  }
}

}  // namespace

namespace {
// Measuring and painting both use this one spec, so the chip's box cannot drift from the text
// drawn in it.
StageText::Spec chipText(const Chip& c) {
  auto s = spec(style::stdstr(c.text), c.mono ? F(c.size, FontWeight::semibold, FontDesign::monospaced)
                                               : F(c.size, FontWeight::heavy),
                c.ink, 1, 1, 0.08 * c.size);
  return s;
}
}  // namespace

// The padding is 0.62 of the text size on each side and 0.26 above and below. At size 20, text of
// 50 by 22 gives 74.8 by 34.4, as the height counts at least 1.2 sizes, here 24.
QSizeF chipSize(const Chip& c) {
  auto laid = StageText::measure(chipText(c), 1e6);
  return {laid.width + 1.24 * c.size, std::max(laid.height, c.size * 1.2) + 0.52 * c.size};
}

void chip(QPainter& p, QPointF topLeft, const Chip& c) {
  QSizeF s = chipSize(c);
  QRectF r(topLeft, s);
  // The sharp form takes precedence over the squared one when both are set.
  double radius = c.sharp ? 0 : c.squared ? 0.2 * c.size : c.size;
  p.fillPath(rounded(r, radius), c.fill);
  if (c.outline) strokeIn(p, r, radius, *c.outline, std::max(1.0, 0.08 * c.size));
  // The insets are half the padding that chipSize added. The extra pixel on the right gives the
  // text slack, so rounding does not wrap or shorten a label that was measured to fit exactly.
  StageText::draw(p, r.adjusted(0.62 * c.size, 0.26 * c.size, -0.62 * c.size + 1, 0), chipText(c));
}

QSizeF auroraTagSize(const QString& code, double size) {
  auto s = spec(style::stdstr(style::upper(code.left(2))), F(size, FontWeight::medium, FontDesign::monospaced),
                Qt::white, 1, 1, 0.1 * size);
  auto laid = StageText::measure(s, 1e6);
  return {laid.width + 0.8 * size, std::max(laid.height, 1.2 * size) + 0.5 * size};
}

void auroraTag(QPainter& p, QPointF topLeft, const QString& code, double size) {
  // The hue is looked up by the whole code while the label shows two characters, so "de-AT" reads
  // "DE" but is coloured by its full code.
  QColor col = qc(style::AppStyle::hue(style::stdstr(code)));
  QSizeF sz = auroraTagSize(code, size);
  QRectF r(topLeft, sz);
  // A pale band with a solid bar centred in it. At size 20 the band is 10 pixels wide, the bar 3.2
  // pixels from 3.4 to 6.6, and the text starts at 16.
  p.fillRect(QRectF(r.left(), r.top(), 0.5 * size, r.height()), withAlpha(col, 0.25));
  double bw = std::max(1.0, 0.16 * size);
  p.fillRect(QRectF(r.left() + 0.25 * size - bw / 2, r.top(), bw, r.height()), col);
  auto s = spec(style::stdstr(style::upper(code.left(2))), F(size, FontWeight::medium, FontDesign::monospaced), col,
                1, 1, 0.1 * size);
  StageText::draw(p, QRectF(r.left() + 0.8 * size, r.top() + 0.25 * size, sz.width(), sz.height()), s);
}

void auroraBackground(QPainter& p, const StageTheme& theme, Instant time, QSizeF size,
                      const std::vector<std::string>& langs) {
  // Seconds since 2001-01-01 UTC: the constant is the distance from the 1970 epoch. The glow
  // positions depend on the time alone, so the same instant gives the same picture.
  const double s = secondsSince1970(time) - 978307200.0;
  // Two slow waves of 38 and 46 seconds drive the drift. Together they repeat only after 874
  // seconds, which keeps the movement from looking like a loop.
  const double a = std::sin(2 * M_PI * s / 38), b = std::cos(2 * M_PI * s / 46);
  const std::string first = langs.empty() ? "en" : langs[0];
  QColor g1 = qc(style::AppStyle::hue(first));
  // With one language, or the same one twice at the front, the second glow turns coral, so the two
  // glows do not share one language's hue.
  QColor g2 = (langs.size() < 2 || langs[1] == langs[0]) ? qc(style::AppStyle::auroraCoral)
                                                          : qc(style::AppStyle::hue(langs[1]));
  QRectF area(QPointF(0, 0), size);
  const double W = size.width(), H = size.height();
  QLinearGradient lg(0, 0, 0, H);
  lg.setColorAt(0, qc(theme.backgroundTop));
  lg.setColorAt(1, qc(theme.background));
  p.fillRect(area, lg);
  // The centre is given in fractions of the area and the radius in pixels. A zero, negative or NaN
  // radius, as from an empty area, draws nothing.
  auto glow = [&](QColor c, double op, double cx, double cy, double radius) {
    if (!(radius > 0)) return;
    QRadialGradient g(QPointF(cx * W, cy * H), radius);
    g.setColorAt(0, withAlpha(c, op));
    g.setColorAt(1, withAlpha(c, 0));
    p.fillRect(area, g);
  };
  // Since a and b stay between -1 and 1, this centre moves from 0.04 to 0.16 across and from -0.03
  // to 0.07 down, partly above the top edge.
  glow(g1, 0.24, 0.1 + 0.06 * a, 0.02 + 0.05 * b, 0.85 * H);
  glow(g2, 0.18, 0.92 - 0.05 * b, 0.62 + 0.05 * a, 0.75 * H);
  glow(qc(style::AppStyle::auroraViolet), 0.10, 0.5, 1.05, 0.7 * H);
}

// ---- Slide zone ----

namespace {

QRectF box169(const QRectF& r) {
  if (!(r.width() > 0 && r.height() > 0)) return r;
  if (r.width() / r.height() < 16.0 / 9.0) {
    double h = r.width() * 9 / 16;
    return {r.left(), r.center().y() - h / 2, r.width(), h};
  }
  double w = r.height() * 16 / 9;
  return {r.center().x() - w / 2, r.top(), w, r.height()};
}

// A picture that fills its zone has square corners, since it may reach past the zone and be cut
// there.
double pictureCorner(const SlideArgs& a) {
  if (a.style->fit == ElementStyle::Fit::fill) return 0;
  switch (a.theme->look) {
    case L::studio: return 4 * a.u;
    case L::glass: return 18 * a.u;
    case L::paper: return 2 * a.u;
    case L::signal: return 0;
    case L::aurora: return 16 * a.u;
    default: return 6 * a.u;
  }
}

StageRect sr(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// A slide picture scaled into its rounded frame over its shadow, kept while the slide stays
// up: keyed by the picture, the frame's size and position within a pixel, the corner and the
// shadow; bounded by bytes. One copy per frame instead of a shadow and a scaled picture.
struct PictureKey {
  // Qt's cache key changes when the image's pixels are modified, so a changed picture gets a new
  // entry instead of the old composition.
  qint64 image;
  QSizeF size;
  QPointF fraction;
  double corner, opacity, radius, y;
  bool operator==(const PictureKey&) const = default;
};

StageCanvasCache<PictureKey>& pictures() {
  static StageCanvasCache<PictureKey> c(48LL * 1024 * 1024);
  return c;
}

// The composed picture and where its top-left corner goes.
std::pair<QImage, QPointF> keptPicture(const QImage& img, const QRectF& P, double corner, double opacity,
                                       double radius, double y) {
  const QPointF whole(std::floor(P.x()), std::floor(P.y()));
  const PictureKey key{img.cacheKey(), P.size(), P.topLeft() - whole, corner, opacity, radius, y};
  // Room for the shadow: its pad (twice the rounded radius) and its drop.
  const int margin = static_cast<int>(2 * std::llround(radius) + std::ceil(std::abs(y)) + 1);
  QImage composed = pictures().get(key, [&] {
    // The margin is added on every side. A radius of 22 and a drop of 8 give 44 + 8 + 1 = 53, so a
    // 1600 by 900 picture on whole pixels needs 1706 by 1006.
    QImage out(static_cast<int>(std::ceil(key.fraction.x() + P.width())) + 2 * margin,
               static_cast<int>(std::ceil(key.fraction.y() + P.height())) + 2 * margin,
               QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter sp(&out);
    sp.setRenderHint(QPainter::Antialiasing);
    const QRectF at(key.fraction + QPointF(margin, margin), P.size());
    // The shadow has to come before the clip, which would otherwise cut away the part that falls
    // outside the picture.
    stageShadow(sp, at, rgb(0, 0, 0, opacity), radius, y, corner);
    sp.setRenderHint(QPainter::SmoothPixmapTransform);
    sp.setClipPath(rounded(at, corner));
    sp.drawImage(at, img);
    return out;
  });
  // Moving the corner back by the margin puts the picture itself, not the edge of its shadow, at
  // the requested position.
  return {composed, whole - QPointF(margin, margin)};
}

// `still`: the picture stays from frame to frame (a slide image), so its composition is kept; a
// live frame (a capture, a web snapshot) is new each frame and drawn in place.
void picture(QPainter& p, const QImage& img, const QRectF& R0, const SlideArgs& a, bool still = true) {
  const bool fill = a.style->fit == ElementStyle::Fit::fill;
  // The lower bound of 1 keeps an image without height from dividing by zero.
  double aspect = img.width() / static_cast<double>(std::max(img.height(), 1));
  QRectF P = qr(StageGeometry::aspectFit(aspect, sr(R0), fill));
  const double corner = pictureCorner(a);
  p.save();
  // Everything stays inside the zone: the overhang of a filling picture, and also the shadow of a
  // fitted one.
  p.setClipRect(R0);
  double op = 0;
  if (!fill) {
    switch (a.theme->look) {
      case L::paper: op = 0.16; break;
      case L::signal: op = 0; break;
      case L::aurora: op = 0.55; break;
      default: op = 0.38; break;
    }
  }
  if (still && a.settled && drawsAsKept(p) && P.width() <= 8192 && P.height() <= 8192) {
    auto [composed, at] = keptPicture(img, P, corner, op, 22 * a.u, 8 * a.u);
    p.drawImage(at, composed);
  } else {
    stageShadow(p, P, rgb(0, 0, 0, op), 22 * a.u, 8 * a.u, corner);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps the zone's clip in force, where the default would replace it. The inner
    // restore then drops the rounded clip before the border is stroked.
    p.setClipPath(rounded(P, corner), Qt::IntersectClip);
    p.drawImage(P, img);
    p.restore();
  }
  if (!fill) {
    switch (a.theme->look) {
      case L::studio:
      case L::paper:
      case L::aurora: strokeIn(p, P, corner, qc(a.theme->stroke), 1.5 * a.u); break;
      case L::glass: strokeIn(p, P, corner, QColor(255, 255, 255, 71), 1.5 * a.u); break;
      default: break;
    }
  }
  p.restore();
}

void placeholder(QPainter& p, const char* symbol, const std::string& text, const QRectF& r, const SlideArgs& a) {
  const double u = a.u;
  p.fillPath(rounded(r, 10 * u), qc(a.theme->text, 0.06));
  strokeIn(p, r, 10 * u, qc(a.theme->text, 0.12), 2 * u);
  QColor c = qc(a.theme->secondaryText);
  auto t = spec(text, F(34 * u, FontWeight::semibold), c);
  t.align = Qt::AlignHCenter;
  // Measured at the real width, so text that wraps counts with all its lines and the symbol and
  // text stay centred as one block.
  double th = StageText::measure(t, r.width()).height;
  double total = 72 * u + 18 * u + th;
  double y = r.center().y() - total / 2;
  style::drawSymbol(p, symbol, QRectF(r.center().x() - 36 * u, y, 72 * u, 72 * u), F(72 * u, FontWeight::semibold), c);
  // The offset of 90 units is the 72-unit symbol plus the 18-unit gap, matching the total used for
  // centring.
  StageText::draw(p, QRectF(r.left(), y + 90 * u, r.width(), th + 1), t);
}

// Signal and aurora each get a card with its own background, text at the top and the mark in the
// bottom row. The other looks share a centred form drawn straight on what is already there.
void titleCard(QPainter& p, const QRectF& r, const SlideArgs& a) {
  const double u = a.u;
  const StageTheme& th = *a.theme;
  const std::string& series = a.show->branding.seriesName;
  if (th.look == L::signal || th.look == L::aurora) {
    const bool sig = th.look == L::signal;
    QRectF in;
    if (sig) {
      p.fillRect(r, qc(th.card));
      in = r.adjusted(56 * u, 56 * u, -56 * u, -56 * u);
    } else {
      stageShadow(p, r, rgb(0, 0, 0, 0.55), 26 * u, 10 * u, 16 * u);
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      g.setColorAt(0, rgb(0.02, 0.18, 0.5));
      g.setColorAt(0.5, rgb(0, 0.125, 0.376));
      g.setColorAt(1, rgb(0.02, 0.06, 0.2));
      p.fillPath(rounded(r, 16 * u), g);
      strokeIn(p, r, 16 * u, qc(th.stroke), 1.5 * u);
      in = r.adjusted(60 * u, 60 * u, -60 * u, -60 * u);
    }
    std::string kicker = series.empty() ? "Quorvella" : series;
    auto k = spec(style::stdstr(upperText(kicker)),
                  F((sig ? 22 : 20) * u, sig ? FontWeight::semibold : FontWeight::medium, FontDesign::monospaced),
                  sig ? rgb(0.784, 0.157, 0.11) : qc(style::AppStyle::auroraAqua), 1, 1, 3 * u);
    double y = in.top();
    y += line(p, in.left(), y, in.width(), k) + (sig ? 18 : 20) * u;
    // Letters are drawn closer together only for names that pass this test; others keep normal
    // spacing.
    bool tight = style::AppStyle::isTightSafe(a.show->name);
    auto n = spec(a.show->name, F((sig ? 96 : 92) * u, sig ? FontWeight::bold : FontWeight::light),
                  sig ? qc(th.cardText) : rgb(0.75, 0.92, 1.0), 2, 0.5, tight ? (sig ? -4 : -3) * u : 0);
    StageText::draw(p, QRectF(in.left(), y, in.width(), in.height()), n);
    if (sig) {
      double rowH = 40 * u;
      // Works up from the bottom: the 40-unit row, an 18-unit gap, the 2-unit rule. With the
      // bottom at 1000 and a unit of 1 the rule starts at 940 and the row at 960.
      double ruleY = in.bottom() - rowH - 18 * u - 2 * u;
      p.fillRect(QRectF(in.left(), ruleY, in.width(), 2 * u), qc(th.cardText));
      style::LogoMark::paint(p, QRectF(in.left(), in.bottom() - rowH, rowH * 240 / 190, rowH));
      auto q = spec("QUORVELLA", F(18 * u, FontWeight::medium, FontDesign::monospaced), qc(th.cardText, 0.6), 1, 1,
                    3 * u);
      double w = textWidth(q);
      line(p, in.right() - w, in.bottom() - rowH / 2 - 11 * u, w + 1, q);
    } else {
      double rowH = 44 * u;
      style::LogoMark::paint(p, QRectF(in.left(), in.bottom() - rowH, rowH * 240 / 190, rowH));
      // The mark keeps its 240 to 190 shape, about 55.6 units wide at 44 high, and the dashes
      // start 14 units after it. Each is 46 wide and the next starts 60 further on, leaving the
      // same 14-unit gap.
      double x = in.left() + rowH * 240 / 190 + 14 * u;
      const auto& hues = style::AppStyle::auroraHues();
      for (int i = 0; i < 4; ++i) {
        // The loop reads entries 0 to 3, so the hue table must keep at least four colours.
        p.fillPath(capsule(QRectF(x, in.bottom() - rowH / 2 - 2 * u, 46 * u, 4 * u)), qc(hues[static_cast<std::size_t>(i)]));
        x += 60 * u;
      }
    }
    return;
  }
  // The classic card: mark, name and series, centred; no background of its own.
  QRectF in = r.adjusted(40 * u, 40 * u, -40 * u, -40 * u);
  auto n = spec(a.show->name, F(64 * u, FontWeight::bold, th.display), qc(th.text), 2, 0.5);
  n.align = Qt::AlignHCenter;
  auto nl = StageText::measure(n, in.width());
  auto s = spec(style::stdstr(upperText(series)), F(26 * u, FontWeight::semibold), qc(th.secondaryText), 1, 1, 4 * u);
  s.align = Qt::AlignHCenter;
  // The series height includes the 22-unit gap above it and is 0 without a series, so the mark and
  // name are then centred by themselves.
  double sh = series.empty() ? 0 : StageText::measure(s, in.width()).height + 22 * u;
  double total = 120 * u + 22 * u + nl.height + sh;
  double y = in.center().y() - total / 2;
  double mw = 120 * u * 240 / 190;
  style::LogoMark::paint(p, QRectF(in.center().x() - mw / 2, y, mw, 120 * u));
  // Passes the 120-unit mark and the 22-unit gap, both already counted in the total.
  y += 142 * u;
  StageText::draw(p, QRectF(in.left(), y, in.width(), nl.height + 1), n);
  y += nl.height + 22 * u;
  if (!series.empty()) StageText::draw(p, QRectF(in.left(), y, in.width(), sh), s);
}

void layer(QPainter& p, const StageSlideContent& content, const QRectF& R0, const SlideArgs& a) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, StageSlideContent::Image>) {
          if (v.image) picture(p, *v.image, R0, a);
          else titleCard(p, box169(R0), a);
        } else if constexpr (std::is_same_v<T, StageSlideContent::Video>) {
          // A still or a live frame alone is enough to draw the video slide; the placeholder
          // appears only when both are absent.
          if (!v.still && !v.frame) {
            placeholder(p, "play.rectangle.fill", "Video", box169(R0), a);
            return;
          }
          const QImage& base = v.still ? *v.still : *v.frame;
          double aspect = base.width() / static_cast<double>(std::max(base.height(), 1));
          // The same fit that picture() computes for the still, so a frame placed by fractions of
          // this box lands on the matching part of the still.
          QRectF B = qr(StageGeometry::aspectFit(aspect, sr(R0), a.style->fit == ElementStyle::Fit::fill));
          if (v.still) picture(p, *v.still, R0, a);
          if (v.frame) {
            QRectF fr = B;
            if (v.rect) {
              // The rectangle is in fractions of the slide box: x 0.25 and width 0.5 in a box 1600
              // wide start 400 from its left and span 800.
              fr = QRectF(B.left() + v.rect->x * B.width(), B.top() + v.rect->y * B.height(), v.rect->width * B.width(),
                          v.rect->height * B.height());
            } else {
              double va = v.frame->width() / static_cast<double>(std::max(v.frame->height(), 1));
              double ba = B.height() > 0 ? B.width() / B.height() : 0;
              if (va > 0 && !B.isEmpty()) {
                // Without a rectangle the frame is fitted whole and centred. A 4:3 frame in a 1600
                // by 900 box becomes 1200 by 900, 200 in from the left.
                if (va > ba) fr = QRectF(B.left(), B.center().y() - B.width() / va / 2, B.width(), B.width() / va);
                else fr = QRectF(B.center().x() - B.height() * va / 2, B.top(), B.height() * va, B.height());
              }
            }
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(fr, *v.frame);
            p.restore();
          }
        } else if constexpr (std::is_same_v<T, StageSlideContent::Web>) {
          if (v.snapshot) {
            // Passing false skips the cache: a picture that changes from frame to frame would add
            // an entry each time and push out the still slides.
            picture(p, *v.snapshot, R0, a, false);
          } else {
            std::string host;
            auto scheme = v.url.find("://");
            if (scheme != std::string::npos) {
              auto rest = v.url.substr(scheme + 3);
              host = rest.substr(0, rest.find_first_of("/?#"));
              // The path, query and fragment are cut off first, so an "@" there is not taken for
              // the end of a user name. The port goes last, and text with a "]" is left whole
              // because its last colon may belong to an IPv6 address.
              if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
              if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
                host = host.substr(0, colon);
            }
            placeholder(p, "globe", host.empty() ? "Web slide" : host, box169(R0), a);
          }
        } else if constexpr (std::is_same_v<T, StageSlideContent::Capture>) {
          if (v.frame) picture(p, *v.frame, R0, a, false);
          else placeholder(p, "macwindow", "Waiting for " + v.name + "…", box169(R0), a);
        } else if constexpr (std::is_same_v<T, StageSlideContent::Structured>) {
          StructuredSlideView::paint(p, R0, v.slide, v.build, v.folder, v.video, *a.theme, a.clear);
        } else {
          titleCard(p, box169(R0), a);
        }
      },
      content.value);
}

}  // namespace

void clearPictureCache() { pictures().clear(); }

// The old slide stays at full strength while the new one fades in on top, so the background does
// not shine through midway as it would if both were half transparent. At 0 just the old one is
// drawn; at 1, or without a previous slide, just the new.
void slideZone(QPainter& p, const QRectF& r, const SlideArgs& a) {
  if (a.previous && a.fade < 1) {
    layer(p, *a.previous, r, a);
    if (a.fade > 0) {
      p.save();
      // Multiplying by the current opacity keeps a fade that the caller has already set on the
      // painter.
      p.setOpacity(p.opacity() * a.fade);
      layer(p, *a.content, r, a);
      p.restore();
    }
    return;
  }
  layer(p, *a.content, r, a);
}

}  // namespace qv::StageViews
