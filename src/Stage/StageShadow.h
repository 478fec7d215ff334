#pragma once

// Stage drop shadows from pre-rendered images: one blurred rounded rectangle per size, corner,
// radius, opacity and colour, kept in a process-wide cache bounded by bytes (a layout morph
// asks for new sizes every frame), shared by every output thread.

#include <optional>

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace qv {

namespace StageRender {
// False when QUORVELLA_STAGE_NOSHADOW is present in the environment (any value); read once.
bool shadows();
// Seconds added to the frame time before the live tally formats its clock.
double clockOffset();
void setClockOffset(double seconds);
}  // namespace StageRender

namespace ShadowCache {
struct Entry {
  QImage image;  // (W0 + 4R) × (H0 + 4R), premultiplied ARGB, sRGB
  double pad = 0;  // 2R
};
std::optional<Entry> image(double width, double height, double corner, double radius, double opacity, double r,
                           double g, double b);
void setByteLimit(long long bytes);
long long bytes();
void clear();
}  // namespace ShadowCache

// Draws the shadow of a rounded rectangle `rect` (corner `corner`), blurred over `radius` and
// moved down by `y`; nothing for a clear colour, a radius below 1, a rect under 1 point or when
// shadows are off.
void stageShadow(QPainter& p, const QRectF& rect, const QColor& color, double radius, double y, double corner);

}  // namespace qv
