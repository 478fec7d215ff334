#pragma once

// A text view whose font and colour follow the style, in one call.

#include "UI/Style/StyleEnv.h"

namespace qv::style {

// `maxLines` 0: as many lines as the text wraps to.
TextBlock* styledText(const QString& text, TextBlock::FontFn font, TextBlock::ColorFn color, int maxLines = 1);

}  // namespace qv::style
