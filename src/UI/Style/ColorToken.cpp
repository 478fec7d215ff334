/*
 * Turns colour tokens into red, green, blue and alpha values for a light or dark appearance, and
 * mixes such values evenly to the eye. A token is one of three kinds: a fixed colour, a named
 * light and dark pair, or a system colour looked up in a table. It keeps its kind and opacity
 * until resolve() is given a scheme, so one token serves both appearances.
 */
#include "UI/Style/ColorToken.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::style {

// Bits above the low 24 are ignored; opacity comes from alpha alone. 0x45C2F9 gives 69, 194 and
// 249, each divided by 255.
Rgba Rgba::hex(std::uint32_t rgb, double alpha) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// Alpha isn't written. Channels are clamped and rounded, so 0.5 becomes 127.5, then 128, written
// 80.
std::string Rgba::hexText() const {
  auto ch = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", ch(r), ch(g), ch(b));
  return buf;
}

namespace {

// The sRGB curve, straight near black and a power above: 0.5 becomes about 0.214. fromLinear() is
// its inverse.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double fromLinear(double c) {
  // A mix in Oklab can land outside what sRGB can show; this brings the channel back into range.
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// A colour in Oklab: L is lightness, a runs from green to red and b from blue to yellow.
struct Lab {
  double L, a, b;
};

Lab toOklab(const Rgba& c) {
  double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
  double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Rgba fromOklab(const Lab& c, double alpha) {
  double l = c.L + 0.3963377774 * c.a + 0.2158037573 * c.b;
  double m = c.L - 0.1055613458 * c.a - 0.0638541728 * c.b;
  double s = c.L - 0.0894841775 * c.a - 1.2914855480 * c.b;
  // Undoes the cube roots taken in toOklab().
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return {fromLinear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
          fromLinear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
          fromLinear(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), alpha};
}

}  // namespace

// Black and white at 0.5 meet at L 0.5, which comes back as #636363, darker than the #808080 of a
// plain average. Alpha is mixed linearly, and the fraction isn't clamped.
Rgba Rgba::mixed(const Rgba& other, double fraction) const {
  Lab x = toOklab(*this), y = toOklab(other);
  Lab m{x.L + (y.L - x.L) * fraction, x.a + (y.a - x.a) * fraction, x.b + (y.b - x.b) * fraction};
  return fromOklab(m, a + (other.a - a) * fraction);
}

Rgba systemColorValue(SystemColor c, ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  switch (c) {
    case SystemColor::separator: return dark ? Rgba::hex(0xFFFFFF, 0.1) : Rgba::hex(0x000000, 0.1);
    case SystemColor::label: return dark ? Rgba::hex(0xFFFFFF, 0.85) : Rgba::hex(0x000000, 0.85);
    // Secondary and tertiary text still read at 4.5:1 on the window and its sunken wells.
    case SystemColor::secondaryLabel: return dark ? Rgba::hex(0xFFFFFF, 0.62) : Rgba::hex(0x000000, 0.66);
    case SystemColor::tertiaryLabel: return dark ? Rgba::hex(0xFFFFFF, 0.52) : Rgba::hex(0x000000, 0.57);
    // The accessible variants: text and symbols in them read on the window and its cards.
    case SystemColor::systemRed: return dark ? Rgba::hex(0xFF6961) : Rgba::hex(0xD70015);
    case SystemColor::systemOrange: return dark ? Rgba::hex(0xFFB340) : Rgba::hex(0xC93400);
    case SystemColor::systemGreen: return dark ? Rgba::hex(0x30DB5B) : Rgba::hex(0x1D7A34);
    case SystemColor::controlBackground: return dark ? Rgba::hex(0x1E1E1E) : Rgba::hex(0xFFFFFF);
  }
  return {};
}

ColorToken::ColorToken() = default;

ColorToken ColorToken::fixed(Rgba c) {
  ColorToken t;
  t.kind_ = Kind::fixed;
  t.fixed_ = c;
  return t;
}

ColorToken ColorToken::dynamic(std::string name, Rgba light, Rgba dark) {
  ColorToken t;
  t.kind_ = Kind::dynamic;
  // Copies of the token share this constant block, so copying one, as opacity() does, doesn't copy
  // the name.
  t.named_ = std::make_shared<const Named>(Named{std::move(name), light, dark});
  return t;
}

ColorToken ColorToken::system(SystemColor c) {
  ColorToken t;
  t.kind_ = Kind::system;
  t.system_ = c;
  return t;
}

const std::string& ColorToken::name() const {
  // Gives tokens without a name an empty string that outlives the call, since a reference is
  // returned.
  static const std::string none;
  return named_ ? named_->name : none;
}

ColorToken ColorToken::opacity(double factor) const {
  ColorToken t = *this;
  // Factors multiply: 0.5 applied twice leaves a quarter of the opacity.
  t.opacity_ *= factor;
  return t;
}

Rgba ColorToken::resolve(ColorScheme scheme) const {
  Rgba c;
  switch (kind_) {
    case Kind::fixed: c = fixed_; break;
    // Anything that is not the dark appearance resolves to the light variant.
    case Kind::dynamic: c = scheme == ColorScheme::dark ? named_->dark : named_->light; break;
    case Kind::system: c = systemColorValue(system_, scheme); break;
  }
  return c.withAlpha(opacity_);
}

// Needs no scheme, so it answers just for what holds in both. A named pair or system colour counts
// as clear through its opacity alone.
bool ColorToken::isClear() const {
  if (opacity_ == 0) return true;
  return kind_ == Kind::fixed && fixed_.a == 0;
}

bool ColorToken::operator==(const ColorToken& o) const {
  // Kinds must match first, as the cases below read just the fields of that kind. Named pairs
  // compare by content, so two made separately can be equal.
  if (kind_ != o.kind_ || opacity_ != o.opacity_) return false;
  switch (kind_) {
    case Kind::fixed: return fixed_ == o.fixed_;
    case Kind::dynamic:
      return named_->name == o.named_->name && named_->light == o.named_->light && named_->dark == o.named_->dark;
    case Kind::system: return system_ == o.system_;
  }
  return false;
}

}  // namespace qv::style
