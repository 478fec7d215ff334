#pragma once

// The looks of the floating panels' building blocks as plain values: what a panel surface,
// a panel text and a tool button draw for the configured panel look and the panel skin. The
// widgets paint from these; snapshot renderers and tests read them directly.

#include <QColor>
#include <QRectF>

#include "App/Config.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Painting.h"

class QPainter;

namespace qv::panels {

using style::AppStyle;
using style::ColorScheme;

// ---- surface ------------------------------------------------------------------------------
// 24 points without a skin or with the native skin, else the skin's card radius plus 2.
double surfaceRadius(const AppStyle* skin);
// Whether the skin's own surface is drawn (a skin other than native, in a look other than clear).
bool drawsSkinSurface(const AppStyle* skin, PanelStyle look);
// The outline of the surface: square corners in the signal skin's surface, else rounded.
style::Shape surfaceShape(const AppStyle* skin, PanelStyle look);

struct ShadowLook {
  QColor color;  // transparent: none
  double radius = 0;
  double down = 0;
};
ShadowLook surfaceShadow(const AppStyle* skin, PanelStyle look);

// Paints the surface into `r` (its shadow is separate and reaches outside `r`).
void paintPanelSurface(QPainter& p, const QRectF& r, PanelStyle look, bool hover, const AppStyle* skin,
                       ColorScheme scheme, bool increaseContrast = false);
void paintPanelSurfaceShadow(QPainter& p, const QRectF& r, PanelStyle look, const AppStyle* skin);
// What a surface stands on where its window cannot be blended with the screen behind it (no
// compositing manager): the lightest screen in a light scheme, the darkest in a dark one, and
// black for the clear look, whose fill is black.
QColor panelBackdrop(PanelStyle look, ColorScheme scheme);

// ---- text ---------------------------------------------------------------------------------
struct TextLook {
  enum class Ink { fixed, primary, secondary };  // primary/secondary: the platform's label colours
  style::FontSpec font;
  double tracking = 0;
  bool uppercase = false;
  bool label = false;      // the small caption form was chosen (size, weight, alignment unused)
  bool outlined = false;   // clear look: an outlined text
  Ink ink = Ink::fixed;
  QColor color;            // fill colour (resolved for the platform inks too)
  QColor outline;
  double outlineWidth = 0;
};
TextLook panelTextLook(double size, style::FontWeight weight, bool secondary, bool label, const AppStyle* skin,
                       PanelStyle look, ColorScheme scheme);
// The platform's label colours of a scheme.
QColor platformLabel(ColorScheme scheme, bool secondary);

// ---- tool button --------------------------------------------------------------------------
struct ToolButtonLook {
  QColor foreground;
  bool squareOutline = false;  // signal: a square outline and no fill
  QColor fill;                 // the circle or capsule fill
  QColor outline;              // the square outline colour (signal)
};
ToolButtonLook toolButtonLook(const AppStyle* skin, ColorScheme scheme);
constexpr double kToolButtonMin = 26;
constexpr double kToolButtonLabelPadding = 8;
constexpr double kToolButtonSpacing = 4;
constexpr double kToolButtonFontSize = 11;

// ---- chrome -------------------------------------------------------------------------------
// The style button's icon, name and the look that follows.
const char* panelStyleIcon(PanelStyle look);
const char* panelStyleName(PanelStyle look);
PanelStyle nextPanelStyle(PanelStyle look);
// "Style: Glass (click to change)".
std::string panelStyleHelp(PanelStyle look);
// The window frame a resize drag gives: the top-left corner stays, the bottom-right follows the
// pointer (screen coordinates, y downwards), never below the minimum size.
QRect resizedFrame(const QRect& start, QPoint startMouse, QPoint mouse, QSize minimum);
// The grip mark's three hatches in a box of w x h.
void paintGripGlyph(QPainter& p, const QRectF& r, double opacity);

}  // namespace qv::panels
