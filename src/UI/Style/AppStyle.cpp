/*
 * Builds the five style records and answers what views ask of them: fonts, number text, language
 * colours and text fitting. Each accessor such as signal() runs its make function once, keeps the
 * record in a local static and hands out the same const reference from then on; forID() picks
 * among them by identifier. A record carries its id, and title(), display(), label(), numeral()
 * and count() decide by that id, with sizes read from the record. hue() and isTightSafe() read
 * their text through scalars(), so malformed UTF-8 reaches them as U+FFFD.
 */
#include "UI/Style/AppStyle.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "Shared/Foundation/Text.h"

namespace qv::style {

std::string_view rawValue(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal: return "signal";
    case AppStyleID::native: return "native";
    case AppStyleID::studio: return "studio";
    case AppStyleID::aurora: return "aurora";
    case AppStyleID::editorial: return "editorial";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks enum switches can point out a style added without a name here.
  return "native";
}

// Searches allStyleIDs, so a new style is found only once it joins that array. "editorial" still
// parses; replacing it is left to migrated().
std::optional<AppStyleID> styleIDFromRaw(std::string_view raw) {
  for (AppStyleID id : allStyleIDs) {
    if (rawValue(id) == raw) return id;
  }
  return std::nullopt;
}

AppStyleID migrated(AppStyleID id) { return id == AppStyleID::editorial ? AppStyleID::native : id; }

std::string_view stageLook(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal: return "signal";
    case AppStyleID::native: return "glass";
    case AppStyleID::studio: return "studio";
    case AppStyleID::aurora: return "aurora";
    case AppStyleID::editorial: return "paper";
  }
  return "classic";
}

const Rgba AppStyle::signalRed = Rgba::hex(0xFA4B3E);
const Rgba AppStyle::signalYellow = Rgba::hex(0xF5C400);
const Rgba AppStyle::auroraAbyss = Rgba::hex(0x050A1A);
const Rgba AppStyle::auroraDeep = Rgba::hex(0x081233);
const Rgba AppStyle::auroraSurfaceTop = Rgba::hex(0x182246, 0.86);
const Rgba AppStyle::auroraSurfaceBottom = Rgba::hex(0x0B1128, 0.9);
const Rgba AppStyle::auroraRaisedTop = Rgba::hex(0x222E5C, 0.92);
const Rgba AppStyle::auroraRaisedBottom = Rgba::hex(0x0F1634, 0.94);
const Rgba AppStyle::auroraRim = Rgba::hex(0xA0B9FF, 0.12);
const Rgba AppStyle::auroraRimTop = Rgba::hex(0xFFFFFF, 0.08);
const Rgba AppStyle::auroraCoral = Rgba::hex(0xF9606C);
const Rgba AppStyle::auroraAqua = Rgba::hex(0x45C2F9);
const Rgba AppStyle::auroraAmber = Rgba::hex(0xFFB547);
const Rgba AppStyle::auroraViolet = Rgba::hex(0xA48BFF);
const Rgba AppStyle::brandWarm = Rgba::hex(0xF9606C);

// The order matters: hue() picks by index, 0 to 3 being the named aurora colours and 4 to 7 the
// ones written out here. Reordering would give languages other colours.
const std::array<Rgba, 8>& AppStyle::auroraHues() {
  static const std::array<Rgba, 8> hues = {auroraAqua,          auroraCoral,         auroraAmber,
                                           auroraViolet,        Rgba::hex(0x5EE0B5), Rgba::hex(0xFF8FD1),
                                           Rgba::hex(0xC9E265), Rgba::hex(0x7FA8FF)};
  return hues;
}

const ColorToken& AppStyle::brandPrimary() {
  static const ColorToken c = ColorToken::dynamic("brandPrimary", Rgba::hex(0x002060), Rgba::hex(0x45C2F9));
  return c;
}

namespace {

ColorToken fixed(Rgba c) { return ColorToken::fixed(c); }
ColorToken hex(std::uint32_t v, double a = 1.0) { return ColorToken::hex(v, a); }
ColorToken dyn(const char* name, Rgba light, Rgba dark) { return ColorToken::dynamic(name, light, dark); }
ColorToken sysAppStyle(SystemColor c) { return ColorToken::system(c); }

// Leaves scheme unset, so schemeFor() follows the colour mode, and the canvas, surfaces and inks
// come as pairs, light first, then dark.
AppStyle makeSignal() {
  AppStyle s;
  s.id = AppStyleID::signal;
  s.canvas = dyn("qvSigCanvas", Rgba::hex(0xF5F5F2), Rgba::hex(0x0B0B0C));
  s.sidebar = dyn("qvSigSidebar", Rgba::hex(0xECECE7), Rgba::hex(0x141416));
  s.surface = dyn("qvSigSurface", Rgba::hex(0xFFFFFF), Rgba::hex(0x18181B));
  s.sunken = dyn("qvSigSunken", Rgba::hex(0xE2E2DC), Rgba::hex(0x0F0F11));
  s.hairline = dyn("qvSigHairline", Rgba::hex(0x0B0B0C, 0.14), Rgba::hex(0xF5F5F2, 0.16));
  s.ink = dyn("qvSigInk", Rgba::hex(0x0B0B0C), Rgba::hex(0xF5F5F2));
  // Secondary and tertiary text read at 4.5:1 on the canvas, the sidebar and the sunken wells.
  s.inkSecondary = dyn("qvSigInk2", Rgba::hex(0x58585C), Rgba::hex(0xF5F5F2, 0.62));
  s.inkTertiary = dyn("qvSigInk3", Rgba::hex(0x606064), Rgba::hex(0xF5F5F2, 0.54));
  s.accent = dyn("qvSigAccent", Rgba::hex(0x0B0B0C), Rgba::hex(0xF5F5F2));
  // The accent pair swapped, so what is drawn on the accent contrasts with it in both schemes.
  s.onAccent = dyn("qvSigOnAccent", Rgba::hex(0xF5F5F2), Rgba::hex(0x0B0B0C));
  s.live = fixed(AppStyle::signalRed);
  s.alert = fixed(AppStyle::signalRed);
  s.warning = fixed(AppStyle::signalYellow);
  s.positive = dyn("qvSigPositive", Rgba::hex(0x0B0B0C), Rgba::hex(0xF5F5F2));
  s.radiusSmall = 0;
  s.radiusControl = 2;
  s.radiusCard = 2;
  s.controlShape = ControlShape::squared;
  s.surfaceKind = SurfaceKind::ruled;
  s.rowHeight = 30;
  s.gap = 14;
  s.pagePadding = 22;
  s.cardPadding = 14;
  s.controlSize = ControlSize::regular;
  s.usesGlass = false;
  s.cardShadow = false;
  s.uppercaseLabels = true;
  s.labelTracking = 0.95;
  s.labelSize = 9.5;
  s.bodySize = 13;
  s.titleSize = 13;
  s.displaySize = 30;
  // live stays one red in both schemes, while text in it gets a darker red on light and a lighter
  // one on dark.
  s.liveTextOverride = dyn("qvSigRedText", Rgba::hex(0xC8281C), Rgba::hex(0xFF6A5E));
  s.warningTextOverride = dyn("qvSigWarnText", Rgba::hex(0x7A5C00), Rgba::hex(0xF5C400));
  return s;
}

AppStyle makeNative() {
  AppStyle s;
  s.id = AppStyleID::native;
  s.canvas = dyn("qvNativeCanvas", Rgba{0.957, 0.957, 0.965, 1}, Rgba{0.115, 0.118, 0.125, 1});
  // Of the five styles only this one has no sidebar colour, so code that reads the field must
  // check it first.
  s.sidebar = std::nullopt;
  s.surface = dyn("qvNativeSurface", Rgba::hex(0xFFFFFF), Rgba::hex(0xFFFFFF, 0.06));
  s.sunken = dyn("qvNativeSunken", Rgba::hex(0x000000, 0.045), Rgba::hex(0x000000, 0.22));
  s.hairline = sysAppStyle(SystemColor::separator);
  s.ink = sysAppStyle(SystemColor::label);
  s.inkSecondary = sysAppStyle(SystemColor::secondaryLabel);
  s.inkTertiary = sysAppStyle(SystemColor::tertiaryLabel);
  // The brand token is navy on light and light blue on dark; onAccent below answers with white and
  // navy, so the two change together.
  s.accent = AppStyle::brandPrimary();
  s.onAccent = dyn("qvNativeOnAccent", Rgba::hex(0xFFFFFF), Rgba::hex(0x002060));
  s.live = sysAppStyle(SystemColor::systemRed);
  s.alert = fixed(AppStyle::brandWarm);
  s.warning = sysAppStyle(SystemColor::systemOrange);
  s.positive = sysAppStyle(SystemColor::systemGreen);
  s.radiusSmall = 7;
  s.radiusControl = 10;
  s.radiusCard = 14;
  s.controlShape = ControlShape::capsule;
  s.surfaceKind = SurfaceKind::filled;
  s.rowHeight = 34;
  s.gap = 18;
  s.pagePadding = 26;
  s.cardPadding = 16;
  s.controlSize = ControlSize::regular;
  s.usesGlass = true;
  s.cardShadow = true;
  s.uppercaseLabels = false;
  s.labelTracking = 0;
  s.labelSize = 12;
  s.bodySize = 13;
  s.titleSize = 14;
  s.displaySize = 26;
  return s;
}

AppStyle makeStudio() {
  AppStyle s;
  s.id = AppStyleID::studio;
  // A fixed scheme overrides the colour mode in schemeFor(), so single values are enough for the
  // colours below.
  s.scheme = ColorScheme::dark;
  s.canvas = hex(0x0E1116);
  s.sidebar = hex(0x0A0D11);
  s.surface = hex(0x161B22);
  s.sunken = hex(0x0B0E12);
  s.hairline = hex(0x232A33);
  s.ink = hex(0xE6EDF3);
  // Both read at 4.5:1 on the surface, the sidebar and a selected row.
  s.inkSecondary = hex(0x97A2AF);
  s.inkTertiary = hex(0x8E99A6);
  s.accent = hex(0x45C2F9);
  s.onAccent = hex(0x0E1116);
  s.live = hex(0xF2384A);
  // Text in the live red (a pinned question's likes) reads at 4.5:1 on the cards.
  s.liveTextOverride = hex(0xF5525F);
  s.alert = hex(0xF9606C);
  s.warning = hex(0xF5A623);
  s.positive = hex(0x3FD08A);
  s.radiusSmall = 3;
  s.radiusControl = 5;
  s.radiusCard = 6;
  s.controlShape = ControlShape::squared;
  s.surfaceKind = SurfaceKind::filled;
  s.rowHeight = 28;
  s.gap = 12;
  s.pagePadding = 18;
  s.cardPadding = 12;
  s.controlSize = ControlSize::small;
  s.usesGlass = false;
  s.cardShadow = false;
  s.uppercaseLabels = true;
  s.labelTracking = 1.2;
  s.labelSize = 10;
  s.bodySize = 12;
  s.titleSize = 12;
  s.displaySize = 20;
  return s;
}

AppStyle makeAurora() {
  AppStyle s;
  s.id = AppStyleID::aurora;
  s.scheme = ColorScheme::dark;
  s.canvas = fixed(AppStyle::auroraDeep);
  s.sidebar = hex(0x040816, 0.55);
  s.surface = hex(0x111A3A);
  s.sunken = hex(0x020510, 0.55);
  s.hairline = fixed(AppStyle::auroraRim);
  s.ink = hex(0xEEF2FF);
  s.inkSecondary = hex(0xDEE6FF, 0.66);
  s.inkTertiary = hex(0xC8D4F5, 0.62);  // 4.5:1 on the panels and the sidebar
  s.accent = fixed(AppStyle::auroraAqua);
  s.onAccent = fixed(AppStyle::auroraAbyss);
  s.live = fixed(AppStyle::auroraCoral);
  s.alert = fixed(AppStyle::auroraCoral);
  s.warning = fixed(AppStyle::auroraAmber);
  s.positive = hex(0x7FE3B0);
  s.radiusSmall = 8;
  s.radiusControl = 9;
  s.radiusCard = 16;
  s.controlShape = ControlShape::capsule;
  s.surfaceKind = SurfaceKind::filled;
  s.rowHeight = 32;
  s.gap = 12;
  s.pagePadding = 20;
  s.cardPadding = 14;
  s.controlSize = ControlSize::regular;
  s.usesGlass = false;
  s.cardShadow = true;
  s.uppercaseLabels = true;
  s.labelTracking = 1.33;
  s.labelSize = 9.5;
  s.bodySize = 13;
  s.titleSize = 15;
  s.displaySize = 28;
  return s;
}

AppStyle makeEditorial() {
  AppStyle s;
  s.id = AppStyleID::editorial;
  s.scheme = ColorScheme::light;
  s.canvas = hex(0xF6F1E8);
  s.sidebar = hex(0xEFE8DB);
  s.surface = hex(0xFFFDF8);
  s.sunken = hex(0xF1EBDF);
  s.hairline = hex(0x1B1A17, 0.14);
  s.ink = hex(0x1B1A17);
  s.inkSecondary = hex(0x5C574E);
  s.inkTertiary = hex(0x6E6659);  // 4.5:1 on the sidebar and the sunken wells
  s.accent = hex(0x002060);
  s.onAccent = hex(0xFFFDF8);
  s.live = hex(0xD93A45);
  // Small text in the live red (the section labels) reads at 4.5:1 on the canvas and the cards.
  s.liveTextOverride = hex(0xC42E39);
  s.alert = hex(0xE0505B);
  s.warning = hex(0xA86A12);
  s.positive = hex(0x2F7D4F);
  s.radiusSmall = 2;
  s.radiusControl = 2;
  s.radiusCard = 2;
  s.controlShape = ControlShape::hairline;
  s.surfaceKind = SurfaceKind::ruled;
  s.rowHeight = 44;
  s.gap = 30;
  s.pagePadding = 40;
  s.cardPadding = 22;
  s.controlSize = ControlSize::regular;
  s.usesGlass = false;
  s.cardShadow = false;
  s.uppercaseLabels = true;
  s.labelTracking = 1.6;
  s.labelSize = 10.5;
  s.bodySize = 13.5;
  s.titleSize = 19;
  s.displaySize = 38;
  return s;
}

}  // namespace

// C++ initialises a local static once, even with several threads calling, so the returned
// reference can be kept while the program runs.
const AppStyle& AppStyle::signal() {
  static const AppStyle s = makeSignal();
  return s;
}
const AppStyle& AppStyle::native() {
  static const AppStyle s = makeNative();
  return s;
}
const AppStyle& AppStyle::studio() {
  static const AppStyle s = makeStudio();
  return s;
}
const AppStyle& AppStyle::aurora() {
  static const AppStyle s = makeAurora();
  return s;
}
const AppStyle& AppStyle::editorial() {
  static const AppStyle s = makeEditorial();
  return s;
}

const AppStyle& AppStyle::forID(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal: return signal();
    case AppStyleID::native: return native();
    case AppStyleID::studio: return studio();
    case AppStyleID::aurora: return aurora();
    case AppStyleID::editorial: return editorial();
  }
  return editorial();
}

FontSpec AppStyle::title() const {
  switch (id) {
    case AppStyleID::aurora: return FontSpec::system(titleSize, FontWeight::regular);
    case AppStyleID::editorial: return FontSpec::system(titleSize, FontWeight::semibold, FontDesign::serif);
    default: return FontSpec::system(titleSize, FontWeight::semibold);
  }
}

FontSpec AppStyle::display(std::optional<double> size) const {
  double sz = size.value_or(displaySize);
  switch (id) {
    case AppStyleID::signal:
    case AppStyleID::native: return FontSpec::system(sz, FontWeight::bold);
    case AppStyleID::studio: return FontSpec::system(sz, FontWeight::semibold);
    case AppStyleID::aurora: return FontSpec::system(sz, FontWeight::light);
    case AppStyleID::editorial: return FontSpec::system(sz, FontWeight::medium, FontDesign::serif);
  }
  return FontSpec::system(sz, FontWeight::bold);
}

FontSpec AppStyle::label() const {
  switch (id) {
    case AppStyleID::signal:
    case AppStyleID::aurora: return FontSpec::system(labelSize, FontWeight::medium, FontDesign::monospaced);
    case AppStyleID::native:
    case AppStyleID::editorial: return FontSpec::system(labelSize, FontWeight::semibold);
    case AppStyleID::studio: return FontSpec::system(labelSize, FontWeight::bold);
  }
  return FontSpec::system(labelSize);
}

// Treats weight as a request that each style maps to its own range. Heavy becomes semibold in
// signal and editorial, bold in studio and stays heavy in native; aurora ignores it and goes by
// size, light from 20 points up.
FontSpec AppStyle::numeral(double size, FontWeight weight) const {
  FontSpec f;
  f.size = size;
  // Digits of equal width in all styles, so a running number doesn't shift as its digits change.
  f.tabularDigits = true;
  const bool heavyOrBold = weight == FontWeight::heavy || weight == FontWeight::bold;
  switch (id) {
    case AppStyleID::signal:
      f.design = FontDesign::monospaced;
      f.weight = heavyOrBold ? FontWeight::semibold : FontWeight::medium;
      break;
    case AppStyleID::native:
      f.design = FontDesign::rounded;
      f.weight = weight;
      break;
    case AppStyleID::studio:
      f.design = FontDesign::monospaced;
      f.weight = weight == FontWeight::heavy ? FontWeight::bold : weight;
      break;
    case AppStyleID::aurora:
      f.design = FontDesign::monospaced;
      f.weight = size >= 20 ? FontWeight::light : FontWeight::regular;
      break;
    case AppStyleID::editorial:
      f.design = FontDesign::serif;
      f.weight = weight == FontWeight::heavy ? FontWeight::semibold : FontWeight::regular;
      break;
  }
  return f;
}

// Names the same three styles whose numeral() is monospaced, so keep the two in step. label()
// splits otherwise: studio's label is not monospaced.
bool AppStyle::monoData() const {
  return id == AppStyleID::signal || id == AppStyleID::studio || id == AppStyleID::aurora;
}

// Signal pads with zeros to at least width digits, so count(7, 3) is "007" there and "7"
// elsewhere; 1234 at width 3 keeps its four digits. Negative numbers skip the padding, because the
// zero flag counts the minus sign in the width and would give "-05" for -5.
std::string AppStyle::count(long long n, int width) const {
  if (id == AppStyleID::signal && n >= 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0*lld", width, n);
    return buf;
  }
  return std::to_string(n);
}

namespace {

// UTF-8 decoding that never fails: a bad byte counts as U+FFFD.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  while (i < len) {
    UChar32 c;
    // The macro itself moves i past the sequence it reads, hence no increment here, and leaves c
    // negative when the bytes are ill-formed.
    U8_NEXT(s, i, len, c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

// Simple case mapping: one scalar gives one scalar, whatever the locale, so a key keeps its
// length.
char32_t lowerScalar(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace

// Uses only the first two scalars, lower-cased, so "en", "EN" and "en-US" share auroraAqua. Listed
// codes can share a place too, as vi does with ja and ar with de.
Rgba AppStyle::hue(std::string_view code) {
  static const std::map<std::u32string, int> places = {{U"en", 0}, {U"th", 1}, {U"es", 2}, {U"zh", 3}, {U"ja", 4},
                                                       {U"ko", 5}, {U"de", 6}, {U"fr", 7}, {U"vi", 4}, {U"ar", 6}};
  std::u32string key;
  for (char32_t c : scalars(code)) {
    if (key.size() == 2) break;
    key.push_back(lowerScalar(c));
  }
  // Lower-casing can in principle change the scalar count; the first two of the lowered text count.
  auto it = places.find(key);
  if (it != places.end()) return auroraHues()[static_cast<std::size_t>(it->second)];
  unsigned long long sum = 0;
  for (char32_t c : key) sum += c;
  // Unlisted codes land in the last four hues, at a remainder of 0 to 3 plus 4. For "pt", 112 +
  // 116 = 228, the remainder is 0 and the index 4; an empty code gets 4 as well.
  return auroraHues()[static_cast<std::size_t>(sum % 4 + 4)];
}

// For well-formed UTF-8, head followed by tail gives back the text. From three pieces up, the last
// two form the tail and the head keeps its trailing space: "one two three four" becomes "one two "
// and "three four".
std::pair<std::string, std::string> AppStyle::splitTail(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t sp = text.find(' ', start);
    if (sp == std::string_view::npos) {
      // Runs even for empty text, so there is at least one piece. Empty pieces count: "a b " has
      // three and splits into "a " and "b ".
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, sp - start));
    start = sp + 1;
  }
  if (pieces.size() >= 3) {
    std::string head;
    for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
      head += pieces[i];
      head += ' ';
    }
    std::string tail = std::string(pieces[pieces.size() - 2]) + " " + std::string(pieces.back());
    return {head, tail};
  }
  // Fewer than three pieces: cut by user-perceived characters.
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const std::vector<int32_t> bounds =
      graphemeBoundaries(std::u16string_view(u.getBuffer(), static_cast<std::size_t>(u.length())));
  // One boundary more than there are characters, as both ends are included. An empty list would
  // make the unsigned subtraction wrap.
  const std::size_t count = bounds.size() - 1;
  if (count == 0) return {"", ""};
  // A third of the characters, at least 1 and at most 8, goes to the tail: 2 give 1, 12 give 4, 30
  // give 8. A single character is all tail. Cutting at a boundary keeps an accent with its base
  // letter.
  std::size_t n = count < 3 ? 1 : std::min<std::size_t>(count / 3, 8);
  int32_t cut = bounds[count - n];
  std::string head, tail;
  u.tempSubString(0, cut).toUTF8String(head);
  u.tempSubString(cut).toUTF8String(tail);
  return {head, tail};
}

double shrinkScale(double natural, double available, double minScale) {
  // The negated comparisons also catch NaN, which would otherwise pass into the ratio; a line that
  // fits, or has no width, stays at 1.
  if (!(natural > available) || !(natural > 0)) return 1;
  // The inner min keeps the lower bound from passing the upper one, which std::clamp doesn't
  // allow. A width of 200 in 150 gives 0.75, raised to 0.8 if that is minScale.
  return std::clamp(available / natural, std::min(minScale, 1.0), 1.0);
}

// Starts from the plain ratio, then corrects it by measuring. If 125 must fit 100, the first guess
// is 0.8; should the type measure 102 there, the next is the smaller of 0.79 and about 0.784. At
// the least scale the line may still be too wide.
double measuredShrinkScale(double available, double minScale, const std::function<double(double)>& widthAt) {
  double scale = shrinkScale(widthAt(1.0), available, minScale);
  const double least = std::min(minScale, 1.0);
  // Each step shrinks by the measured overshoot and at least a hundredth, so it ends in a few.
  for (double w = widthAt(scale); scale > least && w > available; w = widthAt(scale))
    scale = std::max(least, std::min(scale - 0.01, scale * available / w));
  return scale;
}

bool AppStyle::isTightSafe(std::string_view text) {
  for (char32_t c : scalars(text)) {
    // Thai begins at U+0E00, just past the limit, and undecodable bytes arrive as U+FFFD, so both
    // give false. Empty text gives true.
    if (c > 0x0DFF) return false;
  }
  return true;
}

}  // namespace qv::style
