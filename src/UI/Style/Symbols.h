#pragma once

// Symbol images by name. The names are the design's symbol names; each maps to a glyph of the
// bundled icon font (Material Icons from fonts-material-design-icons-iconfont); a circled name
// the font lacks is its glyph in a ring or cut out of a disc. A name without a glyph draws a
// visible placeholder (a crossed box), never nothing.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "UI/Style/AppStyle.h"

class QPainter;

namespace qv::style {

// Every symbol name the code uses; a test checks that each has a glyph.
const std::vector<std::string_view>& usedSymbolNames();

// The icon font's code point for a symbol name, when the name is mapped.
std::optional<char32_t> symbolCodepoint(std::string_view name);
// Whether the icon font is loaded and holds the glyph of `name`.
bool symbolAvailable(std::string_view name);

// The names drawn as the placeholder so far in this process, for the tests that draw every view.
std::set<std::string> placeholderSymbolsDrawn();

// The icon font at a size and weight (the font's single weight; bold draws slightly heavier).
QFont symbolFont(const FontSpec& spec);
// Size of a symbol drawn at a font size: square, the font size wide.
double symbolWidth(const FontSpec& spec);
void drawSymbol(QPainter& p, std::string_view name, const QRectF& r, const FontSpec& spec, const QColor& color);

}  // namespace qv::style
