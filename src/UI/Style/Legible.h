#pragma once

// Colours made to read against what they are drawn on.

#include <QColor>

namespace qv::style {

// A colour as it shows over an opaque `below`, without its translucency.
QColor over(const QColor& top, const QColor& below);
// `c` (opaque, over `ground`) moved toward `ink` until it reads at `ratio` against the ground.
QColor readableOn(QColor c, const QColor& ink, const QColor& ground, double ratio);

}  // namespace qv::style
