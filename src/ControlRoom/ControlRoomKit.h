#pragma once

// Small drawing helpers shared by the Control room's cards.

#include "UI/Style/Buttons.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyledText.h"

#include "App/PanelManager.h"

namespace qv::control {

// The style kit's names every card draws with.
using style::AppStyle;
using style::AppStyleID;
using style::FontDesign;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;
using style::styledText;

// A key chord written the way this system writes them ("⌃⌥⌘T" reads "Ctrl+Alt+Super+T").
QString chord(const char* glyphs);
// A text with each "{chord}" mark filled: chordIn("Timer window ({})", "⌃⌥⌘T").
QString chordIn(const char* textWithMark, const char* glyphs);

// The view at the top of a column that fills its place: it keeps its own height (wrapped text
// included) beside a taller neighbour.
QWidget* topAligned(QWidget* view);

// A floating panel by its identifier; the panel layer gives it its standard size and corner.
PanelSpec namedPanel(const std::string& id);

// Secondary text size: the larger of bodySize - 1.5 and 10 points.
double smallSize(const style::AppStyle& s);

// The warning colour of texts: the style's override, else `warning`.
QColor warningText(const style::StyleEnv& e);

// A borderless button that shows one symbol (optionally with a text beside it).
class IconButton : public style::StyledButton {
 public:
  IconButton(const QString& symbol, const QString& help, style::TextBlock::FontFn font,
             style::TextBlock::ColorFn color, QWidget* parent = nullptr);
  void setLabel(const QString& label, Qt::TextElideMode elide = Qt::ElideMiddle);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString symbol_, label_;
  Qt::TextElideMode elide_ = Qt::ElideMiddle;
  style::TextBlock::FontFn font_;
  style::TextBlock::ColorFn color_;
};

}  // namespace qv::control
