#pragma once

// Small builders the main window's parts share: text lines, symbols and painted boxes in the
// design system's colours.

#include <QString>
#include <functional>
#include <string>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/StyleEnv.h"

class QPainter;

namespace qv::mainwin {

// One line of text in a fixed font and a colour read from the style.
style::TextBlock* text(const QString& t, style::FontSpec font, std::function<QColor(const style::StyleEnv&)> color,
                       QWidget* parent = nullptr);

inline auto tok(style::ColorToken style::AppStyle::*m) {
  return [m](const style::StyleEnv& e) { return e.color(e.appStyle->*m); };
}

style::SymbolView* symbol(const QString& name, double size, std::function<QColor(const style::StyleEnv&)> color);


}  // namespace qv::mainwin
