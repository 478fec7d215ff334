#pragma once

// Small view pieces the chat views share: a line of text behind a symbol, and a rounded panel
// filled with a colour of the style.

#include <functional>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/StyledText.h"
#include "UI/Style/Surfaces.h"

namespace qv::chatui {

using style::FontSpec;
using style::FontWeight;
using style::StyleEnv;

class IconLine : public style::StyledBox {
 public:
  IconLine(const QString& symbol, style::TextBlock::FontFn font, style::TextBlock::ColorFn color,
           QWidget* parent = nullptr);
  void setSymbol(const QString& symbol);
  void setText(const QString& text);
  style::TextBlock* textView() const { return text_; }
  QString text() const { return text_->text(); }

 private:
  style::SymbolView* symbol_;
  style::TextBlock* text_;
};

// A panel with the style's control radius, filled by `fill`.
class FilledPanel : public style::StyledBox {
 public:
  explicit FilledPanel(std::function<QColor(const StyleEnv&)> fill, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<QColor(const StyleEnv&)> fill_;
};

inline style::TextBlock::FontFn systemFont(double size, FontWeight weight = FontWeight::regular) {
  return [size, weight](const StyleEnv&) { return FontSpec::system(size, weight); };
}
inline style::TextBlock::FontFn bodyFont(FontWeight weight = FontWeight::regular) {
  return [weight](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, weight); };
}
}  // namespace qv::chatui
