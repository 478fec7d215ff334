// The stage theme values the render style reads, for a look and a branding. The stage draws
// with the same values; this is the part of them deck drawing takes.

#include <algorithm>

#include "Presentation/DeckRenderStyle.h"

namespace qv {

namespace {

using Color = DeckThemeValues::Color;

Color rgb(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
Color withAlpha(Color c, double a) {
  c.a = a;
  return c;
}
// A hex string that doesn't parse gives the fallback, so a theme colour is set either way.
Color parsedOr(const std::string& hex, Color fallback) { return HexColor::parse(hex).value_or(fallback); }
// Upper-cases only a, so b must be passed in upper case: "#45c2f9" then matches "#45C2F9".
bool sameHex(const std::string& a, const char* b) {
  std::string up = a;
  for (char& c : up) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return up == b;
}

// Sets the values from the branding first, then lets the look's case override them. Secondary text
// is derived from t.text, so a case that changes t.text has to derive it again.
DeckThemeValues themeValues(const SeriesBranding& branding, StageLook look) {
  const bool defaultBackground = branding.backgroundIsDefault();
  const char* own = look == StageLook::studio   ? "#0B0E12"
                    : look == StageLook::paper  ? "#F3EDE2"
                    : look == StageLook::signal ? "#0B0B0C"
                    : look == StageLook::aurora ? "#050A1A"
                                                : nullptr;
  // A look's own background replaces only a default branding background; a chosen one stays under
  // every look. For looks without one, such as glass, own is null and must be tested before a
  // string is made of it.
  const std::string backgroundHex = own && defaultBackground ? std::string(own) : branding.background;
  const auto parsedBackground = HexColor::parse(backgroundHex);
  const Color bg = parsedBackground.value_or(rgb(0.03, 0.07, 0.17));
  // Alpha is dropped, so the top colour is opaque even when the background isn't.
  const Color base = parsedBackground ? rgb(bg.r, bg.g, bg.b) : rgb(0.03, 0.07, 0.17);
  DeckThemeValues t;
  t.background = bg;
  // Lifted and capped at 1 per channel: the fallback 0.03, 0.07, 0.17 gives 0.09, 0.15, 0.31.
  t.backgroundTop = rgb(std::min(base.r + 0.06, 1.0), std::min(base.g + 0.08, 1.0), std::min(base.b + 0.14, 1.0));
  t.text = parsedOr(branding.text, rgb(1, 1, 1));
  t.secondaryText = withAlpha(t.text, 0.68);
  t.accent = parsedOr(branding.accent, *HexColor::parse("#45C2F9"));
  t.warm = parsedOr(branding.warm, *HexColor::parse("#F9606C"));
  t.stroke = rgb(0, 0, 0, 0);
  // A look's text colour belongs with its own background. Over a branded background the branding's
  // text stays, or paper's dark ink could land on a dark colour.
  auto branded = [&](Color ownText) { return defaultBackground ? ownText : t.text; };
  const Color ink = rgb(0.106, 0.102, 0.09);
  switch (look) {
    case StageLook::matchApp:
    case StageLook::classic: break;
    case StageLook::studio:
      t.backgroundTop = rgb(std::min(base.r + 0.035, 1.0), std::min(base.g + 0.04, 1.0), std::min(base.b + 0.05, 1.0));
      t.surface = rgb(0.075, 0.09, 0.115, 0.94);
      t.stroke = rgb(0.17, 0.2, 0.24);
      t.strokeWidth = 1.5;
      t.radius = 0.006;
      break;
    case StageLook::glass:
      t.surface = rgb(1, 1, 1, 0.11);
      t.stroke = rgb(1, 1, 1, 0.24);
      t.strokeWidth = 1.5;
      t.radius = 0.026;
      break;
    case StageLook::paper: {
      t.text = branded(ink);
      t.secondaryText = withAlpha(t.text, 0.62);
      const auto accent = HexColor::parse(branding.accent);
      // The light blue #45C2F9, or an accent that doesn't parse, becomes a dark blue on paper; any
      // other accent is kept.
      t.accent = !accent || sameHex(branding.accent, "#45C2F9") ? rgb(0, 0.125, 0.376) : *accent;
      t.surface = rgb(1, 0.992, 0.973);
      t.stroke = withAlpha(ink, 0.16);
      t.strokeWidth = 1.5;
      t.radius = 0.004;
      t.serifDisplay = true;
      t.light = true;
      break;
    }
    case StageLook::signal:
      t.backgroundTop = t.background;
      t.text = branded(rgb(0.961, 0.961, 0.949));
      t.secondaryText = withAlpha(t.text, 0.6);
      // Accent and warm are fixed in this look, whatever the branding says.
      t.accent = rgb(0.961, 0.961, 0.949);
      t.warm = rgb(0.98, 0.294, 0.243);
      t.surface = rgb(0.078, 0.078, 0.086);
      t.stroke = rgb(0.961, 0.961, 0.949, 0.16);
      t.strokeWidth = 1.5;
      t.radius = 0;
      break;
    case StageLook::aurora:
      t.backgroundTop = rgb(0.031, 0.071, 0.2);
      t.text = branded(rgb(0.933, 0.949, 1));
      t.secondaryText = withAlpha(t.text, 0.66);
      t.accent = *HexColor::parse("#45C2F9");
      t.warm = *HexColor::parse("#F9606C");
      t.surface = rgb(0.071, 0.102, 0.227, 0.9);
      t.stroke = rgb(0.627, 0.725, 1, 0.16);
      t.strokeWidth = 1.5;
      t.radius = 0.016;
      break;
  }
  return t;
}

}  // namespace

DeckRenderStyle DeckRenderStyle::stage(StageLook look, const SeriesBranding& branding) {
  // Resolved once and passed to both calls, so the style and its values describe the same look.
  const StageLook resolvedLook = resolved(look, StageLook::glass);
  return fromTheme(resolvedLook, themeValues(branding, resolvedLook));
}

}  // namespace qv
