/*
 * Draws the kit's surfaces from the style's tokens onto whatever painter the caller hands in. The
 * surface, well and canvas painters switch on the style's id and resolve tokens through `DrawEnv`;
 * their aurora cases go on to the aurora panel and atmosphere painters, whose own colours are
 * fixed and take no scheme. Layers rely on paint order: a shadow goes down before its surface,
 * which would otherwise lie under it, and a well is split so that content can be drawn between its
 * two halves.
 */
#include "UI/Style/KitPainters.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

#include "UI/Style/AuroraGrain.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"

namespace qv::style {

QColor DrawEnv::c(const ColorToken& t) const { return qcolor(t, scheme); }

namespace {

QColor q(const Rgba& c) { return toQColor(c); }

}  // namespace

// `level` picks the look in two steps: the body changes from surface to raised at 2, the tint and
// the plain rim stop above 2. So level 2 is raised and can still be tinted, while level 3 is
// raised, untinted and, without a hue, has an aqua rim.
void paintAuroraPanel(QPainter& p, const QRectF& r, int level, double radius, std::optional<QColor> hue,
                      bool increaseContrast) {
  Shape shape = Shape::rounded(radius);
  // 1. body
  fillShape(p, shape, r,
            level < 2 ? verticalGradient(r, q(AppStyle::auroraSurfaceTop), q(AppStyle::auroraSurfaceBottom))
                      : verticalGradient(r, q(AppStyle::auroraRaisedTop), q(AppStyle::auroraRaisedBottom)));
  // 2. tint
  if (hue && level <= 2) {
    // The tint starts at the left edge and is gone at 80% of the width: on a panel 300 wide it
    // ends at 240.
    fillShape(p, shape, r, unitGradient(r, {0, 0.5}, {0.8, 0.5}, {{0, withAlpha(*hue, 0.18)}, {1, Qt::transparent}}));
  }
  // 3. rim
  QColor rim = hue ? withAlpha(*hue, 0.4) : level <= 2 ? q(AppStyle::auroraRim) : withAlpha(q(AppStyle::auroraAqua), 0.4);
  // Stroked before the top light, which shares this edge and has to lie over the rim to brighten
  // it.
  strokeInside(p, shape, r, rim, increaseContrast ? 1.5 : 1.0);
  // 4. top light, fading out within the top 8%
  strokeInside(p, shape, r,
               unitGradient(r, {0.5, 0}, {0.5, 0.08}, {{0, q(AppStyle::auroraRimTop)}, {1, Qt::transparent}}), 1.0);
}

void paintAuroraPanelShadow(QPainter& p, const QRectF& r, int level, double radius, std::optional<QColor> hue) {
  Shape shape = Shape::rounded(radius);
  if (level < 2) {
    drawShadow(p, shape, r, QColor::fromRgbF(0, 0, 0, 0.4f), 16, {0, 8});
  } else {
    drawShadow(p, shape, r, QColor::fromRgbF(0, 0, 0, 0.55f), 30, {0, 18});
  }
  // Comes after the black shadow, so the hue lies over it instead of being darkened by it.
  if (hue) drawShadow(p, shape, r, withAlpha(*hue, 0.35), 22);
}

// Centres are relative to the frame's own corner, so the caller adds its origin. For 1000 x 600
// the first field moves from (20, -60) at drift 0 to (120, 12) at drift 1, the second from (1020,
// 264) to (920, 372). Sides and radii follow the longer edge, here 840 and 760 with radii 420 and
// 380; each radius is half its side, so change them in pairs.
AtmosphereFields atmosphereFields(const QSizeF& size, double drift) {
  const double w = size.width(), h = size.height(), side = std::max(w, h);
  auto lerp = [drift](double a, double b) { return a + (b - a) * drift; };
  return {QPointF(lerp(w * 0.02, w * 0.12), lerp(h * -0.1, h * 0.02)),
          QPointF(lerp(w * 1.02, w * 0.92), lerp(h * 0.44, h * 0.62)),
          side * 0.84,
          side * 0.76,
          side * 0.42,
          side * 0.38};
}

void paintAtmosphere(QPainter& p, const QRectF& r, const std::vector<QColor>& hues, double intensity, double drift,
                     bool increaseContrast) {
  p.save();
  // The fields are centred near or beyond the edges and reach well past `r`; without the clip
  // their light would spill outside it.
  p.setClipRect(r);
  p.fillRect(r, verticalGradient(r, q(AppStyle::auroraDeep), q(AppStyle::auroraAbyss)));
  AtmosphereFields f = atmosphereFields(r.size(), drift);
  auto field = [&](const QColor& hue, double opacity, QPointF centre, double radius) {
    QPointF c = r.topLeft() + centre;
    QRadialGradient g(c, radius);
    g.setColorAt(0, withAlpha(hue, std::clamp(opacity, 0.0, 1.0)));
    g.setColorAt(1, Qt::transparent);
    // The square just encloses the gradient's circle, and the gradient is already transparent at
    // that radius, so no edge shows.
    p.fillRect(QRectF(c.x() - radius, c.y() - radius, radius * 2, radius * 2), g);
  };
  // No hues leaves the bare ground, one hue lights only the first field, and hues after the second
  // are ignored.
  if (!hues.empty()) field(hues[0], intensity * 0.24, f.first, f.firstRadius);
  if (hues.size() >= 2) field(hues[1], intensity * 0.2, f.second, f.secondRadius);
  if (!increaseContrast) {
    p.save();
    // `paintGrain` sets no composition mode itself, so the grain is blended with the one set here.
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    paintGrain(p, r, 0.08);
    p.restore();
  }
  p.restore();
}

void paintGrain(QPainter& p, const QRectF& r, double opacity) {
  const QImage& tile = auroraGrainTile();
  if (tile.isNull()) return;
  p.save();
  // Multiplied with the painter's current opacity, so grain inside a half-faded drawing fades with
  // it.
  p.setOpacity(p.opacity() * opacity);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawTiledPixmap(r, QPixmap::fromImage(tile), QPointF(0, 0));
  p.restore();
}

void paintHorizonLine(QPainter& p, const QRectF& r, const QColor& hue) {
  QRectF line(r.left(), r.center().y() - 0.5, r.width(), 1);
  QColor light = toQColor(Rgba{hue.redF(), hue.greenF(), hue.blueF(), hue.alphaF()}.mixed(Rgba::hex(0xFFFFFF), 0.6));
  p.save();
  p.setOpacity(p.opacity() * 0.6);
  p.fillRect(line, horizontalGradient(line, {{0, Qt::transparent}, {0.3, hue}, {0.5, light}, {0.7, hue}, {1.0, Qt::transparent}}));
  p.restore();
}

void paintHorizonGlow(QPainter& p, const QRectF& r, const QColor& hue) {
  QRectF line(r.left(), r.center().y() - 0.5, r.width(), 1);
  // Rounded up so that a fractional width is still covered: 300.4 gives a mask of 301 pixels.
  QImage mask(QSize(static_cast<int>(std::ceil(line.width())), 1), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    // Scoped so that this painter has ended before the mask is read below.
    QPainter mp(&mask);
    mp.fillRect(QRectF(0, 0, line.width(), 1),
                horizontalGradient(QRectF(0, 0, line.width(), 1),
                                   {{0, Qt::transparent}, {0.3, Qt::white}, {0.7, Qt::white}, {1.0, Qt::transparent}}));
  }
  p.save();
  p.setOpacity(p.opacity() * 0.6);
  // The mask is white and its shape depends on the width alone, so the width is enough for the
  // key; hue and blur are passed separately. Anything else that comes to shape the mask belongs in
  // the key too.
  const QString key = QString("horizon|%1").arg(line.width());
  drawMaskGlow(p, key, mask, line.topLeft(), withAlpha(hue, 0.9), 6);
  drawMaskGlow(p, key, mask, line.topLeft(), withAlpha(hue, 0.4), 18);
  p.restore();
}

// `emphasis` thickens the top bar in signal and editorial, turns the outline to the accent in
// studio and raises the panel level in aurora; native looks the same either way.
void paintSurface(QPainter& p, const QRectF& r, const DrawEnv& e, bool emphasis) {
  const AppStyle& s = e.style;
  Shape card = Shape::rounded(s.radiusCard);
  switch (s.id) {
    case AppStyleID::signal:
      p.fillRect(r, e.c(s.surface));
      strokeInside(p, Shape::rect(), r, e.c(s.hairline), 1);
      // Drawn after the hairline so that the bar covers it along the top edge.
      p.fillRect(QRectF(r.left(), r.top(), r.width(), emphasis ? 3 : 2), e.c(s.ink));
      break;
    case AppStyleID::native:
      fillShape(p, card, r, e.c(s.surface));
      strokeInside(p, card, r, e.c(ColorToken::system(SystemColor::label).opacity(0.07 / 0.85)), 0.5);
      break;
    case AppStyleID::studio:
      fillShape(p, card, r, e.c(s.surface));
      strokeInside(p, card, r, emphasis ? e.c(s.accent.opacity(0.5)) : e.c(s.hairline), 1);
      break;
    case AppStyleID::aurora: paintAuroraPanel(p, r, emphasis ? 2 : 1, s.radiusCard, std::nullopt, e.increaseContrast); break;
    case AppStyleID::editorial:
      fillShape(p, card, r, e.c(s.surface));
      strokeInside(p, card, r, e.c(s.hairline), 1);
      p.fillRect(QRectF(r.left(), r.top(), r.width(), emphasis ? 3 : 1.5), emphasis ? e.c(s.live) : e.c(s.ink));
      break;
  }
}

// Signal, studio and editorial cast no shadow.
void paintSurfaceShadow(QPainter& p, const QRectF& r, const DrawEnv& e, bool emphasis) {
  const AppStyle& s = e.style;
  if (s.id == AppStyleID::native) {
    drawShadow(p, Shape::rounded(s.radiusCard), r, QColor::fromRgbF(0, 0, 0, 0.06f), 6, {0, 2});
  } else if (s.id == AppStyleID::aurora) {
    paintAuroraPanelShadow(p, r, emphasis ? 2 : 1, s.radiusCard, std::nullopt);
  }
}

void paintWellBehind(QPainter& p, const QRectF& r, const DrawEnv& e) {
  const AppStyle& s = e.style;
  Shape ctl = Shape::rounded(s.radiusControl);
  switch (s.id) {
    case AppStyleID::signal: break;
    case AppStyleID::native:
    case AppStyleID::studio:
    case AppStyleID::aurora: fillShape(p, ctl, r, e.c(s.sunken)); break;
    case AppStyleID::editorial: fillShape(p, ctl, r, e.c(s.sunken.opacity(0.6))); break;
  }
}

void paintWellOver(QPainter& p, const QRectF& r, const DrawEnv& e) {
  const AppStyle& s = e.style;
  Shape ctl = Shape::rounded(s.radiusControl);
  switch (s.id) {
    // For a `QRectF`, `bottom()` is top plus height, so this is the last point inside: top 10 and
    // height 30 give a line from 39 to 40.
    case AppStyleID::signal: p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), e.c(s.ink)); break;
    case AppStyleID::native:
      strokeInside(p, ctl, r, e.c(ColorToken::system(SystemColor::label).opacity(0.06 / 0.85)), 1);
      break;
    case AppStyleID::studio:
    case AppStyleID::aurora: strokeInside(p, ctl, r, e.c(s.hairline), 1); break;
    case AppStyleID::editorial: p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), e.c(s.ink.opacity(0.55))); break;
  }
}

void paintCanvas(QPainter& p, const QRectF& r, const DrawEnv& e, const std::optional<std::vector<QColor>>& hues,
                 double drift) {
  if (e.style.id == AppStyleID::aurora) {
    // Only an absent list gets the default pair; a list that is present but empty stays empty and
    // draws no light fields.
    std::vector<QColor> h = hues.value_or(std::vector<QColor>{q(AppStyle::auroraAqua), q(AppStyle::auroraCoral)});
    paintAtmosphere(p, r, h, 1.0, drift, e.increaseContrast);
  } else {
    p.fillRect(r, e.c(e.style.canvas));
  }
}

QColor PanelPalette::accent(ColorScheme scheme) const {
  switch (s.id) {
    case AppStyleID::signal: return qcolor(s.ink, scheme);
    case AppStyleID::aurora: return q(AppStyle::auroraAqua);
    // The aqua reads on the dark panels only; on a light panel it is the brand's navy, as the
    // brand's primary colour is in a light scheme.
    default: return scheme == ColorScheme::light ? qcolor(brandPrimary(), scheme) : toQColor(brandAqua());
  }
}

QColor PanelPalette::warning(ColorScheme scheme) const {
  switch (s.id) {
    case AppStyleID::signal: return qcolor(s.liveTextOverride.value_or(s.live), scheme);
    case AppStyleID::aurora: return q(AppStyle::auroraCoral);
    default: return toQColor(brandWarm());
  }
}

FontDesign PanelPalette::design() const {
  return (s.id == AppStyleID::signal || s.id == AppStyleID::aurora) ? FontDesign::standard : FontDesign::rounded;
}

// Leaves its pen and brush set on the painter; a caller that needs its own must save and restore
// them.
void paintRounded(QPainter& p, const QRectF& r, double radius, const QBrush& fill, std::optional<QColor> border) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
  if (border) {
    p.setPen(QPen(*border, 1));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half a point of inset keeps the whole border inside `r`.
    // The radius shrinks by the same half, 8 to 7.5, to stay concentric with the fill, and stops
    // at 0 for square corners.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
  }
}

void paintAuroraSelectedRow(QPainter& p, const QRectF& r, double inset, const QColor& accent, double radius) {
  QLinearGradient g(r.topLeft(), r.topRight());
  QColor from = accent, to = accent, rim = accent;
  // Replaces the accent's own alpha rather than scaling it, so a translucent accent gives the same
  // wash as an opaque one.
  from.setAlphaF(0.2);
  to.setAlphaF(0.04);
  rim.setAlphaF(0.26);
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  p.setBrush(g);
  p.setPen(QPen(rim, 1));
  p.drawRoundedRect(r.adjusted(inset, 0.5, -inset, -0.5), radius, radius);
}

void paintSignalSelectedRow(QPainter& p, const QRectF& r, const QColor& surface, const QColor& ink) {
  p.fillRect(r, surface);
  p.fillRect(QRectF(r.left(), r.top(), 3, r.height()), ink);
}

void paintFocusMark(QPainter& p, const QRectF& r, double radius, const QColor& accent, const QColor& onAccent) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  // Caps the rounding at a half circle: a radius of 100 on a control 24 high becomes 12.
  const double round = std::min(radius, r.height() / 2);
  // Outside in: accent, the colour drawn on the accent, accent again, so a control whose edge or
  // fill is one of the two still shows a band of the other.
  const auto band = [&](double inset, double width, const QColor& c) {
    // The middle of the band, where the pen runs. The three calls below give 1, 3 and 4.5, so the
    // bands fill 0 to 2, 2 to 4 and 4 to 5 without gap or overlap, and the mark takes 5 px on each
    // side.
    const double at = inset + width / 2;
    p.setPen(QPen(c, width));
    p.drawRoundedRect(r.adjusted(at, at, -at, -at), std::max(0.0, round - at), std::max(0.0, round - at));
  };
  band(0, 2, accent);
  band(2, 2, onAccent);
  band(4, 1, accent);
  p.restore();
}

}  // namespace qv::style
