/*
 * Pure functions that turn zoom factors and canvas numbers into the next value or a label.
 * Rounding goes through `whole`, whose empty result becomes a dash in the labels, so a non-finite
 * number never reaches the integer conversion.
 */
#include "Stage/StageEditorView/EditorTexts.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Shared/Stage/StageTemplates.h"

namespace qv::EditorTexts {

namespace {
// Must stay ascending: both step functions return the first rung they meet past z.
constexpr std::array<double, 10> kLadder{0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.5, 2, 3, 4};
constexpr const char* kNone = "\u2014";

std::string num(double v) {
  const auto w = whole(v);
  return w ? std::to_string(*w) : std::string(kNone);
}
}  // namespace

double currentZoom(std::optional<double> zoom, double lastScale) { return zoom ? *zoom : lastScale; }

double zoomStepUp(double z) {
  for (double step : kLadder) {
    // The 0.001 margin keeps a zoom a hair off a rung from stepping onto that same rung: 0.6695
    // goes to 0.75, not 0.67.
    if (step > z + 0.001) return step;
  }
  return kLadder.back();
}

double zoomStepDown(double z) {
  for (auto it = kLadder.rbegin(); it != kLadder.rend(); ++it) {
    if (*it < z - 0.001) return *it;
  }
  return kLadder.front();
}

std::optional<std::int64_t> whole(double v) {
  // Up to 9.0e15 a double still holds every whole number exactly, and llround cannot overflow.
  if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(v));
}

std::optional<double> percent(double v, double extent) {
  // Scaled to tenths of a percent before rounding: 100 of 1920 gives 52.08, then 52, then 5.2. A
  // zero extent gives infinity or NaN, hence none.
  const double p = v / extent * 1000;
  const auto w = whole(p);
  if (!w) return std::nullopt;
  return static_cast<double>(*w) / 10.0;
}

std::string zoomPercent(double z) {
  const auto w = whole(z * 100);
  return w ? std::to_string(*w) + "%" : std::string(kNone);
}

std::string sizeTitle(std::int64_t width, std::int64_t height, double aspect) {
  return std::to_string(width) + "\u00D7" + std::to_string(height) + " \u00B7 " + StageTemplates::aspectLabel(aspect);
}

std::string nameLabel(std::string_view label, const StageRect& r, bool dragging) {
  std::string out(label);
  if (!dragging) return out;
  return out + "  " + num(r.x) + ", " + num(r.y) + "  " + num(r.width) + "\u00D7" + num(r.height);
}

std::string gapText(double gap) { return num(gap); }

// A delta of 3 at zoom 1 gives 1.03 when precise and 1.3 otherwise.
double wheelZoom(double z, bool precise, double deltaY) { return z * (1 + (precise ? 1 : 10) * deltaY * 0.01); }

double pinchZoom(double z, double magnification) { return z * (1 + magnification); }

std::int64_t clampSide(std::int64_t side) { return std::clamp<std::int64_t>(side, 16, 16384); }

std::string adaptText(double aspect) { return "Adapt layout to " + StageTemplates::aspectLabel(aspect); }

}  // namespace qv::EditorTexts
