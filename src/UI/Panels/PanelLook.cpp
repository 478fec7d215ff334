#include "UI/Panels/PanelLook.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "UI/Style/BrandMark.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/StyleQt.h"

namespace qv::panels {

using style::AppStyleID;
using style::Shape;

namespace {

using style::atAlpha;

QColor tok(const style::ColorToken& t, ColorScheme s) { return style::qcolor(t, s); }

}  // namespace

double surfaceRadius(const AppStyle* skin) {
  if (!skin || skin->id == AppStyleID::native) return 24;
  return skin->radiusCard + 2;
}

bool drawsSkinSurface(const AppStyle* skin, PanelStyle look) {
  return skin && skin->id != AppStyleID::native && look != PanelStyle::clear;
}

Shape surfaceShape(const AppStyle* skin, PanelStyle look) {
  if (drawsSkinSurface(skin, look) && skin->id == AppStyleID::signal) return Shape::rect();
  return Shape::rounded(surfaceRadius(skin));
}

ShadowLook surfaceShadow(const AppStyle* skin, PanelStyle look) {
  if (drawsSkinSurface(skin, look)) {
    switch (skin->id) {
      case AppStyleID::aurora: return {QColor::fromRgbF(0, 0, 0, 0.5f), 18, 10};
      case AppStyleID::studio: return {QColor::fromRgbF(0, 0, 0, 0.35f), 10, 4};
      default: return {QColor::fromRgbF(0, 0, 0, 0.18f), 10, 4};
    }
  }
  switch (look) {
    case PanelStyle::glass: return {QColor::fromRgbF(0, 0, 0, 0.25f), 10, 4};
    case PanelStyle::solid: return {QColor::fromRgbF(0, 0, 0, 0.30f), 10, 4};
    case PanelStyle::clear: return {Qt::transparent, 0, 0};
  }
  return {};
}

void paintPanelSurfaceShadow(QPainter& p, const QRectF& r, PanelStyle look, const AppStyle* skin) {
  ShadowLook s = surfaceShadow(skin, look);
  if (s.color.alpha() == 0) return;
  style::drawShadow(p, surfaceShape(skin, look), r, s.color, s.radius, {0, s.down});
}

QColor panelBackdrop(PanelStyle look, ColorScheme scheme) {
  if (look == PanelStyle::clear || scheme == ColorScheme::dark) return Qt::black;
  return Qt::white;
}

void paintPanelSurface(QPainter& p, const QRectF& r, PanelStyle look, bool hover, const AppStyle* skin,
                       ColorScheme scheme, bool increaseContrast) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const Shape shape = surfaceShape(skin, look);
  const bool solid = look == PanelStyle::solid;
  if (drawsSkinSurface(skin, look)) {
    const AppStyle& s = *skin;
    switch (s.id) {
      case AppStyleID::aurora: {
        if (solid) {
          p.save();
          p.setClipPath(shape.path(r));
          style::paintAtmosphere(p, r, {style::toQColor(AppStyle::auroraAqua), style::toQColor(AppStyle::auroraCoral)},
                                 0.9, 0, increaseContrast);
          p.restore();
        }
        p.save();
        p.setOpacity(solid ? 0.55 : 1.0);
        style::paintAuroraPanel(p, r, solid ? 3 : 2, s.radiusCard + 2, std::nullopt, increaseContrast);
        p.restore();
        style::strokeInside(p, shape, r, atAlpha(tok(s.accent, scheme), 0.4), 1);
        break;
      }
      case AppStyleID::studio: {
        style::fillShape(p, shape, r, solid ? tok(s.canvas, scheme) : atAlpha(tok(s.surface, scheme), 0.97));
        style::strokeInside(p, shape, r, tok(s.hairline, scheme), 1);
        p.save();
        p.setClipPath(shape.path(r));
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 2), tok(s.accent, scheme));
        p.restore();
        break;
      }
      case AppStyleID::editorial: {
        // Its colours are fixed light, so its texts stay ink: solid is its paper, not an ink slab.
        style::fillShape(p, shape, r, solid ? tok(s.canvas, scheme) : tok(s.surface, scheme));
        style::strokeInside(p, shape, r, tok(s.hairline, scheme), 1);
        break;
      }
      case AppStyleID::signal: {
        p.fillRect(r, solid ? tok(s.canvas, scheme) : tok(s.surface, scheme));
        style::strokeInside(p, shape, r, tok(s.hairline, scheme), 1);
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 2), tok(s.ink, scheme));
        break;
      }
      case AppStyleID::native: break;
    }
    p.restore();
    return;
  }
  // The classic surface, the same for every style.
  switch (look) {
    case PanelStyle::glass: {
      // Linux has no desktop blur material behind a window: a frosted translucent fill of the
      // scheme stands in for it.
      // Dense enough that its texts read over the lightest and the darkest screen behind it.
      QColor frost = scheme == ColorScheme::dark ? QColor(40, 40, 44, 230) : QColor(244, 244, 246, 230);
      style::fillShape(p, shape, r, frost);
      style::strokeInside(p, shape, r, QColor::fromRgbF(1, 1, 1, 0.18f), 1);
      break;
    }
    case PanelStyle::solid: {
      QColor from = style::toQColor(style::brandNavy());
      from.setAlphaF(0.96f);
      QColor to = QColor::fromRgbF(0.04f, 0.2f, 0.47f, 0.96f);
      style::fillShape(p, shape, r, style::unitGradient(r, {0, 0}, {1, 1}, {{0, from}, {1, to}}));
      style::strokeInside(p, shape, r, atAlpha(style::toQColor(style::brandAqua()), 0.25), 1);
      break;
    }
    case PanelStyle::clear: {
      style::fillShape(p, shape, r, QColor::fromRgbF(0, 0, 0, hover ? 0.18f : 0.001f));
      if (hover) style::strokeInside(p, shape, r, QColor::fromRgbF(1, 1, 1, 0.35f), 1);
      break;
    }
  }
  p.restore();
}

QColor platformLabel(ColorScheme scheme, bool secondary) {
  // The secondary label as dim as it can be and still read at 4.5:1 on the frost.
  if (scheme == ColorScheme::dark) return QColor::fromRgbF(1, 1, 1, secondary ? 0.62f : 0.85f);
  return QColor::fromRgbF(0, 0, 0, secondary ? 0.6f : 0.85f);
}

TextLook panelTextLook(double size, style::FontWeight weight, bool secondary, bool label, const AppStyle* skin,
                       PanelStyle look, ColorScheme scheme) {
  using style::FontDesign;
  using style::FontWeight;
  TextLook t;
  if (label && skin && (skin->id == AppStyleID::signal || skin->id == AppStyleID::aurora) &&
      look != PanelStyle::clear) {
    t.label = true;
    t.uppercase = true;
    t.font = style::FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced);
    t.tracking = skin->labelTracking;
    t.color = look == PanelStyle::solid ? QColor::fromRgbF(1, 1, 1, 0.65f) : tok(skin->inkSecondary, scheme);
    return t;
  }
  FontDesign design = FontDesign::rounded;
  FontWeight w = weight;
  if (skin) {
    switch (skin->id) {
      case AppStyleID::native: design = FontDesign::rounded; break;
      case AppStyleID::editorial:
        design = size >= 15 ? FontDesign::serif : FontDesign::standard;
        if (size >= 15) w = size >= 24 ? FontWeight::medium : FontWeight::regular;
        break;
      case AppStyleID::aurora:
        design = FontDesign::standard;
        w = size >= 24 ? FontWeight::light : size >= 15 ? FontWeight::regular : FontWeight::medium;
        break;
      default: design = FontDesign::standard; break;
    }
  }
  t.font = style::FontSpec::system(size, w, design);
  // A skin that stays light (editorial) keeps its inks on its solid surface too.
  if (skin && (look == PanelStyle::glass || (look == PanelStyle::solid && skin->scheme == ColorScheme::light))) {
    t.color = tok(secondary ? skin->inkSecondary : skin->ink, scheme);
    return t;
  }
  switch (look) {
    case PanelStyle::glass:
      t.ink = secondary ? TextLook::Ink::secondary : TextLook::Ink::primary;
      t.color = platformLabel(scheme, secondary);
      break;
    case PanelStyle::solid: t.color = QColor::fromRgbF(1, 1, 1, secondary ? 0.65f : 1.0f); break;
    case PanelStyle::clear:
      t.outlined = true;
      t.color = QColor::fromRgbF(1, 1, 1, secondary ? 0.8f : 1.0f);
      t.outline = Qt::black;
      t.outlineWidth = std::max(size * 0.0625, 1.5);
      break;
  }
  return t;
}

ToolButtonLook toolButtonLook(const AppStyle* skin, ColorScheme scheme) {
  ToolButtonLook b;
  b.foreground = (!skin || scheme == ColorScheme::dark) ? QColor(Qt::white) : tok(skin->ink, scheme);
  if (skin && skin->id == AppStyleID::signal) {
    b.squareOutline = true;
    b.fill = Qt::transparent;
    b.outline = atAlpha(b.foreground, 0.35);
    return b;
  }
  const bool white = b.foreground.red() == 255 && b.foreground.green() == 255 && b.foreground.blue() == 255;
  b.fill = atAlpha(b.foreground, white ? 0.14 : 0.07);
  return b;
}

const char* panelStyleIcon(PanelStyle look) {
  switch (look) {
    case PanelStyle::glass: return "square.on.square.dashed";
    case PanelStyle::solid: return "square.fill";
    case PanelStyle::clear: return "textformat";
  }
  return "";
}

const char* panelStyleName(PanelStyle look) {
  switch (look) {
    case PanelStyle::glass: return "Glass";
    case PanelStyle::solid: return "Solid";
    case PanelStyle::clear: return "Clear";
  }
  return "";
}

PanelStyle nextPanelStyle(PanelStyle look) {
  switch (look) {
    case PanelStyle::glass: return PanelStyle::solid;
    case PanelStyle::solid: return PanelStyle::clear;
    case PanelStyle::clear: return PanelStyle::glass;
  }
  return PanelStyle::glass;
}

std::string panelStyleHelp(PanelStyle look) {
  return std::string("Style: ") + panelStyleName(look) + " (click to change)";
}

QRect resizedFrame(const QRect& start, QPoint startMouse, QPoint mouse, QSize minimum) {
  const int w = std::max(minimum.width(), start.width() + (mouse.x() - startMouse.x()));
  const int h = std::max(minimum.height(), start.height() + (mouse.y() - startMouse.y()));
  return QRect(start.topLeft(), QSize(w, h));
}

void paintGripGlyph(QPainter& p, const QRectF& r, double opacity) {
  p.save();
  p.setOpacity(p.opacity() * opacity);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
  p.drawEllipse(r);
  QPen pen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.6, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  const double w = r.width(), h = r.height();
  auto at = [&](double x, double y) { return r.topLeft() + QPointF(x, y); };
  p.drawLine(at(w - 4, h - 6), at(w - 6, h - 4));
  p.drawLine(at(w - 4, h - 11), at(w - 11, h - 4));
  p.drawLine(at(w - 4, h - 16), at(w - 16, h - 4));
  p.restore();
}

}  // namespace qv::panels
