/*
 * Turns a show's branding and a stage look into one complete set of drawing values. The
 * constructor first picks the background, then fills every field with shared defaults built on it
 * and on the branding's colours, and last lets the look's case overwrite what differs. Later
 * values are copied from earlier ones, such as the faded text and the chip colours, so the order
 * of the assignments matters.
 */
#include "Stage/StageTheme.h"

#include <algorithm>

#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

using Color = StageTheme::Color;

Color rgb(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
const Color white = rgb(1, 1, 1);
const Color black = rgb(0, 0, 0);
const Color clear = rgb(0, 0, 0, 0);
const Color ink = rgb(0.106, 0.102, 0.09);

Color parsedOr(const std::string& hex, Color fallback) { return HexColor::parse(hex).value_or(fallback); }

// Adds an offset to each channel and caps it at 1, so a white background stays white. The result
// is opaque whatever alpha the input had. For studio's #0B0E12, red is 11/255, about 0.043, and
// lifting it by 0.035 gives about 0.078.
Color lifted(Color c, double dr, double dg, double db) {
  return rgb(std::min(1.0, c.r + dr), std::min(1.0, c.g + dg), std::min(1.0, c.b + db));
}

// Null means the look has no background of its own and takes the branding's.
const char* ownBackground(StageLook look) {
  switch (look) {
    case StageLook::studio: return "#0B0E12";
    case StageLook::paper: return "#F3EDE2";
    case StageLook::signal: return "#0B0B0C";
    case StageLook::aurora: return "#050A1A";
    case StageLook::matchApp:
    case StageLook::classic:
    case StageLook::glass: return nullptr;
  }
  return nullptr;
}

}  // namespace

StageTheme::StageTheme(const SeriesBranding& branding, StageLook lk) : look(lk) {
  const bool defaultBackground = branding.backgroundIsDefault();
  const char* own = ownBackground(lk);
  // The look's background applies only while the branding keeps its default, so a chosen one wins:
  // paper gives #F3EDE2 by default, but #102030 if the branding sets that. The null test also
  // keeps std::string from being built from a null pointer.
  const std::string backgroundHex = (own && defaultBackground) ? std::string(own) : branding.background;

  const Color fallbackBackground = rgb(0.03, 0.07, 0.17);
  const std::optional<Color> parsedBackground = HexColor::parse(backgroundHex);
  background = parsedBackground.value_or(fallbackBackground);
  const Color b = parsedBackground.value_or(fallbackBackground);
  backgroundTop = lifted(b, 0.06, 0.08, 0.14);
  text = parsedOr(branding.text, white);
  secondaryText = withAlpha(text, 0.68);
  accent = parsedOr(branding.accent, *HexColor::parse("#45C2F9"));
  primary = parsedOr(branding.primary, *HexColor::parse("#002060"));
  warm = parsedOr(branding.warm, *HexColor::parse("#F9606C"));
  panel = withAlpha(black, 0.55);
  card = white;
  cardText = primary;
  surface.reset();
  stroke = clear;
  strokeWidth = 0;
  radius.reset();
  captionPlate = withAlpha(black, 0.62);
  captionText = white;
  chip = withAlpha(accent, 0.18);
  chipText = accent;
  display = style::FontDesign::standard;
  numerals = style::FontDesign::rounded;
  scheme = style::ColorScheme::dark;

  // The look's text colour goes with the default background and then replaces even the branding's
  // text. On a chosen background the branding's text stays. It reads the member when called, so
  // text must still hold the branding's value then.
  const auto branded = [&](Color own) { return defaultBackground ? own : text; };
  const Color signalWhite = rgb(0.961, 0.961, 0.949);
  const Color brandAqua = *HexColor::parse("#45C2F9");

  switch (lk) {
    case StageLook::matchApp:
    // These keep the defaults: no surface, so panelFill() gives panel, and no border.
    case StageLook::classic: break;
    case StageLook::studio:
      backgroundTop = lifted(b, 0.035, 0.04, 0.05);
      surface = rgb(0.075, 0.09, 0.115, 0.94);
      stroke = rgb(0.17, 0.2, 0.24);
      strokeWidth = 1.5;
      // On a canvas 1080 high this is 0.006 * 1080, about 6.5 units.
      radius = 0.006;
      captionPlate = rgb(0.02, 0.025, 0.035, 0.9);
      card = rgb(0.95, 0.97, 0.99);
      cardText = rgb(0.05, 0.07, 0.09);
      chip = withAlpha(white, 0.08);
      chipText = accent;
      numerals = style::FontDesign::monospaced;
      break;
    case StageLook::glass:
      surface = withAlpha(white, 0.11);
      stroke = withAlpha(white, 0.24);
      strokeWidth = 1.5;
      radius = 0.026;
      captionPlate = rgb(0.02, 0.04, 0.1, 0.58);
      chip = withAlpha(white, 0.16);
      chipText = white;
      break;
    case StageLook::paper: {
      text = branded(ink);
      // Computed again because the default was faded from the text colour before this case changed
      // it.
      secondaryText = withAlpha(text, 0.62);
      const std::optional<Color> brandAccent = HexColor::parse(branding.accent);
      // A brand accent is kept unless it fails to parse or is the stock aqua, matched in either
      // letter case. This must precede the chip colours, which copy accent.
      if (!brandAccent || asciiUppercased(branding.accent) == "#45C2F9") accent = rgb(0, 0.125, 0.376);
      surface = rgb(1, 0.992, 0.973);
      stroke = withAlpha(ink, 0.16);
      strokeWidth = 1.5;
      radius = 0.004;
      captionPlate = ink;
      captionText = rgb(0.965, 0.945, 0.91);
      card = rgb(1, 0.992, 0.973);
      cardText = ink;
      chip = withAlpha(accent, 0.1);
      chipText = accent;
      display = style::FontDesign::serif;
      numerals = style::FontDesign::serif;
      scheme = style::ColorScheme::light;
      break;
    }
    case StageLook::signal:
      // Undoes the default lift, so both background colours are equal.
      backgroundTop = background;
      text = branded(signalWhite);
      secondaryText = withAlpha(text, 0.6);
      accent = signalWhite;
      warm = rgb(0.98, 0.294, 0.243);
      surface = rgb(0.078, 0.078, 0.086);
      stroke = withAlpha(signalWhite, 0.16);
      strokeWidth = 1.5;
      // Zero is a set value and squares every corner; an empty radius would leave elements their
      // own.
      radius = 0.0;
      captionPlate = rgb(0.043, 0.043, 0.047, 0.94);
      captionText = signalWhite;
      card = signalWhite;
      cardText = rgb(0.043, 0.043, 0.047);
      chip = clear;
      chipText = signalWhite;
      numerals = style::FontDesign::monospaced;
      break;
    case StageLook::aurora:
      backgroundTop = rgb(0.031, 0.071, 0.2);
      text = branded(rgb(0.933, 0.949, 1));
      secondaryText = withAlpha(text, 0.66);
      accent = brandAqua;
      warm = *HexColor::parse("#F9606C");
      surface = rgb(0.071, 0.102, 0.227, 0.9);
      stroke = rgb(0.627, 0.725, 1, 0.16);
      strokeWidth = 1.5;
      radius = 0.016;
      captionPlate = rgb(0.012, 0.027, 0.08, 0.84);
      // Follows the text chosen above, so captions also take the branding's colour on a chosen
      // background.
      captionText = text;
      card = rgb(1, 0.945, 0.93);
      cardText = rgb(0.07, 0.08, 0.2);
      chip = withAlpha(brandAqua, 0.14);
      chipText = brandAqua;
      numerals = style::FontDesign::monospaced;
      break;
  }
}

}  // namespace qv
