#pragma once

// What the designer canvas and its toolbar show and ask for, as plain functions: the zoom
// ladder, the percentage, the size menu's title, the name label, wheel and pinch zoom factors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Stage/StageGeometry.h"

namespace qv::EditorTexts {

// The zoom in use: the explicit one, else the fitted scale.
double currentZoom(std::optional<double> zoom, double lastScale);
// The next rung of 0.25 … 4 above or below z (4 and 0.25 at the ends).
double zoomStepUp(double z);
double zoomStepDown(double z);
// "42%"; "—" for a value that is not a finite number.
std::string zoomPercent(double z);
// "1920×1080 · 16:9".
std::string sizeTitle(std::int64_t width, std::int64_t height, double aspect);
// A canvas value rounded half away from zero; none when not finite or out of range.
std::optional<std::int64_t> whole(double v);
// One decimal of a percentage of `extent`: round(v / extent × 1000) / 10; none when not finite.
std::optional<double> percent(double v, double extent);
// "Captions", and during a drag "Captions  96, 864  1728×160" ("—" for a value not finite).
std::string nameLabel(std::string_view label, const StageRect& r, bool dragging);
// A gap marker's text.
std::string gapText(double gap);
// Ctrl+wheel and pinch: the zoom asked for.
double wheelZoom(double z, bool precise, double deltaY);
double pinchZoom(double z, double magnification);
// A side of a custom canvas, 16…16384.
std::int64_t clampSide(std::int64_t side);
// "Adapt layout to 21:9".
std::string adaptText(double aspect);

}  // namespace qv::EditorTexts
