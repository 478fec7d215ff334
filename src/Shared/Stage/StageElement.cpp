/*
 * Supplies the fixed names, look choices and scene keys of the stage, and converts show colours
 * between text and fractions. An application style first becomes a look through
 * stageLookForAppStyle, and resolved then settles it. Colour text written by HexColor::format
 * reads back through parse to the same bytes.
 */
#include "Shared/Stage/StageElement.h"

#include <cmath>

#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/HexDigit.h"
#include "Shared/Foundation/Text.h"

namespace qv {

// The enum value is the index, so the names must keep the order of StageElement: slide is 0,
// camera 8. The access is unchecked, and an element added without a name here would read past the
// end.
std::string_view displayName(StageElement element) {
  constexpr std::array<std::string_view, 9> names{"Slide",       "Captions",    "Question blurb",
                                                  "Q&A rail",    "Join QR",     "Poll results",
                                                  "Brand strip", "Public timer", "Camera"};
  return names[static_cast<std::size_t>(element)];
}

// The result is never matchApp as long as both arguments are listed looks. An unknown style
// arrives here as matchApp for `app`, so a show that follows the application then gets glass, the
// same as for "native".
StageLook resolved(StageLook look, StageLook app) {
  if (look != StageLook::matchApp) return look;
  if (app != StageLook::matchApp) return app;
  return StageLook::glass;
}

StageLook stageLookForAppStyle(std::string_view style) {
  if (style == "signal") return StageLook::signal;
  if (style == "native") return StageLook::glass;
  if (style == "studio") return StageLook::studio;
  if (style == "aurora") return StageLook::aurora;
  if (style == "editorial") return StageLook::paper;
  return StageLook::matchApp;
}

std::optional<StageScene> stageSceneForKey(std::string_view key) {
  if (key == "1") return StageScene::slides;
  if (key == "2") return StageScene::join;
  if (key == "3") return StageScene::qa;
  if (key == "4") return StageScene::end;
  return std::nullopt;
}

std::string_view displayName(StageScene scene) {
  constexpr std::array<std::string_view, 4> names{"Slides", "Join QR", "Q&A", "End"};
  return names[static_cast<std::size_t>(scene)];
}

QV_JSON_FRESH_CODING(StageOverlays,
    tol("liveTally", &R::liveTally),
    tol("lowerThird", &R::lowerThird),
    tol("transitions", &R::transitions))

namespace HexColor {

namespace {

std::string pair(double component) {
  constexpr char digits[] = "0123456789ABCDEF";
  // NaN has to go first: it fails both comparisons of the clamp and would reach the conversion to
  // unsigned, which is undefined for it.
  double c = std::isnan(component) ? 0 : component;
  c = c <= 0 ? 0 : (c > 1 ? 1 : c);
  // The clamp keeps this within 0 to 255, so both digit indexes stay below 16. For 0.5, 127.5
  // rounds up to 128 and gives "80".
  auto byte = static_cast<unsigned>(std::round(c * 255));
  return {digits[byte >> 4], digits[byte & 15]};
}

}  // namespace

std::optional<Components> parse(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse(std::string_view(*text));
}

std::optional<Components> parse(std::string_view text) {
  std::string_view t = trimHorizontalSpace(text);
  if (t.empty()) return std::nullopt;
  if (t.front() == '#') t.remove_prefix(1);
  std::string digits(t);
  // The new text is built completely before it replaces the old one, so reading from `digits` here
  // is sound. "#1af" becomes "11aaff". A lone "#" is empty by now and fails the length check
  // below.
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  // One leading plus sign is taken as a sign, as a number reader would; it still counts as a
  // character of the length.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The sign is skipped without a shift, so "+12345" passes as six characters and reads as 01 23
    // 45.
    if (i == 0 && digits[i] == '+') continue;
    int d = hexDigitValue(digits[i]);
    if (d < 0) return std::nullopt;
    // Four bits per digit; eight digits fill the 32 bits exactly, so nothing is shifted out.
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
  // Six digits occupy the low 24 bits, with red at bit 16, and mean opaque. With eight, alpha
  // takes the lowest byte and the colours move up by 8 bits.
  if (digits.size() == 6) return Components{byte(16), byte(8), byte(0), 1};
  return Components{byte(24), byte(16), byte(8), byte(0)};
}

std::string format(double r, double g, double b, double a) {
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  std::string out = "#" + pair(r) + pair(g) + pair(b);
  QV_GCC12_QUIET_END
  if (!(a >= 1)) out += pair(a);
  return out;
}

}  // namespace HexColor

}  // namespace qv
