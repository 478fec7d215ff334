/*
 * Lays out a symbol beside wrapping text in one shared font and colour, and paints a rounded panel
 * behind its children.
 */
#include "Chat/ChatViewParts.h"

#include <QPainter>

#include "UI/Style/Painting.h"

namespace qv::chatui {

IconLine::IconLine(const QString& symbol, style::TextBlock::FontFn font, style::TextBlock::ColorFn color,
                   QWidget* parent)
    : StyledBox(parent) {
  auto* l = hbox(6);
  symbol_ = new style::SymbolView(symbol, font, color);
  text_ = new style::TextBlock();
  text_->setFont(font);
  text_->setColor(color);
  text_->setMaxLines(0);
  // Aligned to the top so the symbol stays beside the first line when the text runs over several.
  l->addWidget(symbol_, 0, Qt::AlignTop);
  l->addWidget(text_, 1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void IconLine::setSymbol(const QString& symbol) { symbol_->setName(symbol); }
void IconLine::setText(const QString& text) { text_->setText(text); }

FilledPanel::FilledPanel(std::function<QColor(const StyleEnv&)> fill, QWidget* parent)
    : StyledBox(parent), fill_(std::move(fill)) {}

void FilledPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  // The colour is asked for at each paint, so a changed style shows at the next one. The fill goes
  // first, so that paintChildEffects draws over it.
  style::fillShape(p, style::Shape::rounded(e.appStyle->radiusControl), QRectF(rect()), fill_(e));
  paintChildEffects(p);
}

}  // namespace qv::chatui
