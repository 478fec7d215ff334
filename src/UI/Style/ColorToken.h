#pragma once

// Colour values of the style tokens: a fixed sRGB colour, a named dynamic colour with a light
// and a dark variant, or one of the system's semantic colours, each with an opacity applied.
// Resolved against a colour scheme at paint time; nothing here knows about Qt.

#include <cstdint>
#include <memory>
#include <string>

namespace qv::style {

enum class ColorScheme { light, dark };

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Rgba&) const = default;

  static Rgba hex(std::uint32_t rgb, double alpha = 1.0);
  Rgba withAlpha(double factor) const { return {r, g, b, a * factor}; }
  // "#RRGGBB" (alpha left out) for tests and logs.
  std::string hexText() const;
  // Mixed `fraction` of the way towards `other` in the perceptual (OKLab) colour space.
  Rgba mixed(const Rgba& other, double fraction) const;
};

// The platform's semantic colours, with our own fixed light and dark values.
enum class SystemColor {
  separator,
  label,
  secondaryLabel,
  tertiaryLabel,
  systemRed,
  systemOrange,
  systemGreen,
  controlBackground,
};

class ColorToken {
 public:
  enum class Kind { fixed, dynamic, system };

  ColorToken();  // clear
  static ColorToken fixed(Rgba c);
  static ColorToken hex(std::uint32_t rgb, double alpha = 1.0) { return fixed(Rgba::hex(rgb, alpha)); }
  static ColorToken dynamic(std::string name, Rgba light, Rgba dark);
  static ColorToken system(SystemColor c);
  static ColorToken clear() { return ColorToken(); }
  static ColorToken white(double alpha = 1.0) { return hex(0xFFFFFF, alpha); }
  static ColorToken black(double alpha = 1.0) { return hex(0x000000, alpha); }

  Kind kind() const { return kind_; }
  const std::string& name() const;
  // The same colour with its opacity multiplied by `factor` ("accent at 14%" is opacity(0.14)).
  ColorToken opacity(double factor) const;
  double opacityFactor() const { return opacity_; }

  Rgba resolve(ColorScheme scheme) const;
  bool isClear() const;

  bool operator==(const ColorToken& o) const;

 private:
  struct Named {
    std::string name;
    Rgba light, dark;
  };
  Kind kind_ = Kind::fixed;
  Rgba fixed_{0, 0, 0, 0};
  std::shared_ptr<const Named> named_;  // shared handle: tokens are copied freely
  SystemColor system_ = SystemColor::label;
  double opacity_ = 1.0;
};

Rgba systemColorValue(SystemColor c, ColorScheme scheme);

}  // namespace qv::style
