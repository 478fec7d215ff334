/*
 * Builds the text lines and symbols that the main window's parts share.
 */
#include "UI/Main/MainWindowKit.h"

#include <QPainter>

namespace qv::mainwin {

using namespace style;

TextBlock* text(const QString& t, FontSpec font, std::function<QColor(const StyleEnv&)> color, QWidget* parent) {
  auto* b = new TextBlock(t, parent);
  // The callback ignores the style it receives, so a style change can alter the colour but not
  // this font.
  b->setFont([font](const StyleEnv&) { return font; });
  b->setColor(std::move(color));
  b->setMaxLines(1);
  return b;
}

SymbolView* symbol(const QString& name, double size, std::function<QColor(const StyleEnv&)> color) {
  return new SymbolView(name, [size](const StyleEnv&) { return FontSpec::system(size); }, std::move(color));
}

}  // namespace qv::mainwin
