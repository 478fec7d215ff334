#pragma once

// The concrete colours, radii, border widths and type designs a stage look draws with, made
// from a show's branding. Plain values (no Qt): the canvas, thumbnails and the deck renderer's
// stage style all build it per frame, so building it only parses five short hex strings.

#include <optional>

#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/ColorToken.h"

namespace qv {

struct StageTheme {
  // sRGB components in 0...1 with opacity.
  using Color = HexColor::Components;

  StageLook look = StageLook::classic;
  Color background;
  Color backgroundTop;
  Color text;
  Color secondaryText;
  Color accent;
  Color primary;
  Color warm;
  Color panel;
  Color card;
  Color cardText;
  // The look's own panel fill; none falls back to `panel`.
  std::optional<Color> surface;
  Color stroke;
  // In canvas units; 0 in the looks without a border.
  double strokeWidth = 0;
  // Fraction of the canvas height; none leaves each element's own radius, 0 makes all square.
  std::optional<double> radius;
  Color captionPlate;
  Color captionText;
  Color chip;
  Color chipText;
  style::FontDesign display = style::FontDesign::standard;
  style::FontDesign numerals = style::FontDesign::rounded;
  style::ColorScheme scheme = style::ColorScheme::dark;

  StageTheme() : StageTheme(SeriesBranding{}, StageLook::classic) {}
  // Reads only the branding's primary, accent, warm, background and text; every colour that
  // does not parse falls back to the look's default.
  StageTheme(const SeriesBranding& branding, StageLook look);

  // The panel fill to use: the look's surface, else `panel`.
  Color panelFill() const { return surface.value_or(panel); }

  static Color withAlpha(Color c, double a) {
    c.a = a;
    return c;
  }

  bool operator==(const StageTheme&) const = default;
};

}  // namespace qv
