#pragma once

// Pure drawing of the kit's surfaces from the tokens: the aurora panel, atmosphere, grain and
// horizon line, the surface background and the input well of each style. Widgets and image
// renderers (stage, snapshots) share them.

#include <optional>
#include <vector>

#include <QColor>
#include <QRectF>

#include "UI/Style/AppStyle.h"

class QBrush;
class QPainter;

namespace qv::style {

// Everything a painter reads of the environment.
struct DrawEnv {
  const AppStyle& style;
  ColorScheme scheme = ColorScheme::light;
  bool increaseContrast = false;
  QColor c(const ColorToken& t) const;
};

// A rounded rectangle filled, with a one-point border just inside its edge when given.
void paintRounded(QPainter& p, const QRectF& r, double radius, const QBrush& fill, std::optional<QColor> border);

// ---- aurora -------------------------------------------------------------------------------
// The selected row `r` of a sidebar list: an accent wash fading to the right across the row,
// inside a faint accent rim inset `inset` from its sides and half a point from top and bottom.
void paintAuroraSelectedRow(QPainter& p, const QRectF& r, double inset, const QColor& accent, double radius);
void paintAuroraPanel(QPainter& p, const QRectF& r, int level, double radius, std::optional<QColor> hue,
                      bool increaseContrast);
// The drop shadow and halo under a panel; they reach outside `r`.
void paintAuroraPanelShadow(QPainter& p, const QRectF& r, int level, double radius, std::optional<QColor> hue);

// Centres of the two light fields for a drift phase (0 resting, 1 drifted).
struct AtmosphereFields {
  QPointF first, second;
  double firstSide, secondSide;  // frame sides
  double firstRadius, secondRadius;
};
AtmosphereFields atmosphereFields(const QSizeF& size, double drift);
void paintAtmosphere(QPainter& p, const QRectF& r, const std::vector<QColor>& hues, double intensity, double drift,
                     bool increaseContrast);
void paintGrain(QPainter& p, const QRectF& r, double opacity);
// A 1-point glowing line across `r`'s width at its vertical centre.
void paintHorizonLine(QPainter& p, const QRectF& r, const QColor& hue);
void paintHorizonGlow(QPainter& p, const QRectF& r, const QColor& hue);

// The selected row of a sidebar list in signal: the surface with an ink bar at its leading edge.
void paintSignalSelectedRow(QPainter& p, const QRectF& r, const QColor& surface, const QColor& ink);
// The focus mark inside `r`: a 2 px ring in `accent`, a 2 px ring in `onAccent` inside it and a
// 1 px one in `accent` inside that. The two colours read at well over 3:1 against each other, so
// on any ground, edge or fill one of them does.
void paintFocusMark(QPainter& p, const QRectF& r, double radius, const QColor& accent, const QColor& onAccent);

// ---- surfaces -----------------------------------------------------------------------------
void paintSurface(QPainter& p, const QRectF& r, const DrawEnv& e, bool emphasis);
void paintSurfaceShadow(QPainter& p, const QRectF& r, const DrawEnv& e, bool emphasis);
// The well drawn behind the content and the part drawn over it.
void paintWellBehind(QPainter& p, const QRectF& r, const DrawEnv& e);
void paintWellOver(QPainter& p, const QRectF& r, const DrawEnv& e);
// The canvas: the atmosphere in aurora, the canvas colour elsewhere.
void paintCanvas(QPainter& p, const QRectF& r, const DrawEnv& e, const std::optional<std::vector<QColor>>& hues,
                 double drift);

// The palette of floating-panel content: its font design, accent and warning colours.
struct PanelPalette {
  const AppStyle& s;
  FontDesign design() const;
  // Signal: the style's ink; aurora: aurora aqua; otherwise brand aqua.
  QColor accent(ColorScheme scheme) const;
  // Signal: the live-text override when set, else live; aurora: aurora coral; otherwise brand warm.
  QColor warning(ColorScheme scheme) const;
};

}  // namespace qv::style
