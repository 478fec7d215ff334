#pragma once

// The style token record: everything a view needs to draw itself in one of the five styles.
// Plain values only (no Qt); the render layer turns fonts and colours into Qt objects.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "UI/Style/ColorToken.h"

namespace qv::style {

enum class AppStyleID { signal, native, studio, aurora, editorial };

inline constexpr std::array<AppStyleID, 5> allStyleIDs = {AppStyleID::signal, AppStyleID::native, AppStyleID::studio,
                                                          AppStyleID::aurora, AppStyleID::editorial};

std::string_view rawValue(AppStyleID id);
// Exact, case-sensitive match of a raw value; anything else gives no identifier.
std::optional<AppStyleID> styleIDFromRaw(std::string_view raw);
// The style to use for a stored identifier: the retired editorial style becomes native.
AppStyleID migrated(AppStyleID id);
// Raw value of the stage look that corresponds to the style ("signal", "glass", "studio",
// "aurora", "paper").
std::string_view stageLook(AppStyleID id);

enum class ControlShape { capsule, squared, hairline };
enum class SurfaceKind { filled, ruled };
enum class ControlSize { small, regular };

enum class FontDesign { standard, rounded, monospaced, serif };
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// A system font request: design, weight and size in points.
struct FontSpec {
  FontDesign design = FontDesign::standard;
  FontWeight weight = FontWeight::regular;
  double size = 13;
  bool italic = false;
  bool tabularDigits = false;  // digits of equal width
  bool operator==(const FontSpec&) const = default;

  static FontSpec system(double size, FontWeight w = FontWeight::regular, FontDesign d = FontDesign::standard) {
    return FontSpec{d, w, size, false, false};
  }
  FontSpec withItalic() const {
    FontSpec f = *this;
    f.italic = true;
    return f;
  }
};

// The scale at which one line of natural width `natural` fits `available`, never below
// `minScale`: the kit's text views and the stage's text shrink by this one rule.
double shrinkScale(double natural, double available, double minScale);
// The same for type measured at its scale (`widthAt(scale)`): hinting rounds a smaller type's
// advances, so the ratio is taken again from what was measured until the line fits or the least
// scale is reached.
double measuredShrinkScale(double available, double minScale, const std::function<double(double)>& widthAt);

struct AppStyle {
  AppStyleID id = AppStyleID::native;
  std::optional<ColorScheme> scheme;
  ColorToken canvas;
  std::optional<ColorToken> sidebar;
  ColorToken surface;
  ColorToken sunken;
  ColorToken hairline;
  ColorToken ink;
  ColorToken inkSecondary;
  ColorToken inkTertiary;
  ColorToken accent;
  ColorToken onAccent;
  ColorToken live;
  ColorToken alert;
  ColorToken warning;
  ColorToken positive;
  double radiusSmall = 0;
  double radiusControl = 0;
  double radiusCard = 0;
  ControlShape controlShape = ControlShape::capsule;
  SurfaceKind surfaceKind = SurfaceKind::filled;
  double rowHeight = 0;
  double gap = 0;
  double pagePadding = 0;
  double cardPadding = 0;
  ControlSize controlSize = ControlSize::regular;
  bool usesGlass = false;
  bool cardShadow = false;
  bool uppercaseLabels = false;
  double labelTracking = 0;
  double labelSize = 0;
  double bodySize = 0;
  double titleSize = 0;
  double displaySize = 0;
  std::optional<ColorToken> liveTextOverride;
  std::optional<ColorToken> warningTextOverride;

  // Styles are compared by identity only.
  bool operator==(const AppStyle& o) const { return id == o.id; }

  // The five built-in styles, built once on first use.
  static const AppStyle& signal();
  static const AppStyle& native();
  static const AppStyle& studio();
  static const AppStyle& aurora();
  static const AppStyle& editorial();
  // The built-in style of an identifier.
  static const AppStyle& forID(AppStyleID id);

  // Type and text functions.
  FontSpec title() const;
  FontSpec display(std::optional<double> size = std::nullopt) const;
  FontSpec label() const;
  FontSpec numeral(double size, FontWeight weight) const;
  bool monoData() const;
  std::string count(long long n, int width) const;

  // Stable colour of a language code.
  static Rgba hue(std::string_view code);
  // Head and tail of a caption line, drawn differently.
  static std::pair<std::string, std::string> splitTail(std::string_view text);
  // Whether a large title may be drawn with tightened letter spacing: no scalar above U+0DFF.
  static bool isTightSafe(std::string_view text);

  // Fixed palette colours.
  static const Rgba signalRed, signalYellow, auroraAbyss, auroraDeep, auroraSurfaceTop, auroraSurfaceBottom,
      auroraRaisedTop, auroraRaisedBottom, auroraRim, auroraRimTop, auroraCoral, auroraAqua, auroraAmber, auroraViolet;
  static const std::array<Rgba, 8>& auroraHues();

  // Brand colours of the application core.
  static const ColorToken& brandPrimary();
  static const Rgba brandWarm;
};

}  // namespace qv::style
