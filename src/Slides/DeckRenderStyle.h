#pragma once

// The colours, radius, stroke, font stacks and switches, all as CSS values, with which deck
// JSON slides are drawn. Its key (look, "-", eight hex digits of a SHA-256 of its encoding)
// names the frames folder drawn with it.

#include <cstdint>
#include <optional>
#include <string>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

// The stage theme values the render style reads (colours and type of StageTheme).
struct DeckThemeValues {
  using Color = HexColor::Components;
  Color background, backgroundTop, text, secondaryText, accent, warm, stroke;
  std::optional<Color> surface;
  double strokeWidth = 0;
  std::optional<double> radius;  // fraction of the slide height
  bool serifDisplay = false;
  bool light = false;
};

struct DeckRenderStyle {
  std::string look;
  std::string background;
  std::string backgroundTop;
  std::string text;
  std::string muted;
  std::string accent;
  std::string surface;
  std::string stroke;
  double strokeWidth = 1;
  double radius = 0;
  std::string plate;
  std::string displayFont;
  std::string bodyFont;
  std::string monoFont;
  std::int64_t titleWeight = 700;
  bool light = false;
  bool glow = false;

  static const char* const sansStack;
  static const char* const serifStack;
  static const char* const monoStack;

  // The style of a resolved look (never matchApp) from its theme values.
  static DeckRenderStyle fromTheme(StageLook look, const DeckThemeValues& theme);
  // The style of a look with a branding: matchApp draws as glass.
  static DeckRenderStyle stage(StageLook look, const SeriesBranding& branding);
  // The deck's own dark theme.
  static DeckRenderStyle deckTheme();

  // "#rrggbb" when opaque (alpha 0.999 or more), else "rgba(r,g,b,a.aaa)".
  static std::string css(const DeckThemeValues::Color& color);

  std::string key() const;

  // The process-wide style of the current stage look; starts as glass with the default branding.
  // Read and replaced whole, on the main thread.
  static DeckRenderStyle current();
  static void setCurrent(DeckRenderStyle style);

  bool operator==(const DeckRenderStyle&) const = default;
};

// Every key required.
QV_JSON_DECLARE(DeckRenderStyle);

}  // namespace qv
