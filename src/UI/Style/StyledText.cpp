/*
 * Builds a parentless TextBlock from a text, two style callbacks and a line limit; the caller
 * places it.
 */
#include "UI/Style/StyledText.h"

namespace qv::style {

TextBlock* styledText(const QString& text, TextBlock::FontFn font, TextBlock::ColorFn color, int maxLines) {
  auto* t = new TextBlock(text);
  t->setFont(std::move(font));
  t->setColor(std::move(color));
  t->setMaxLines(maxLines);
  return t;
}

}  // namespace qv::style
