/*
 * Draws the brand mark through LogoMark over the widget's whole rectangle, and reports a height
 * for each width so layouts can keep its proportions.
 */
#include "UI/Style/LogoMarkView.h"

#include <QPainter>

#include <cmath>

#include "UI/Style/BrandMark.h"

namespace qv::style {

LogoMarkView::LogoMarkView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize LogoMarkView::sizeHint() const { return {120, 95}; }

int LogoMarkView::heightForWidth(int width) const {
  // At the mark's 240:190 shape a width of 120 gives 95, the same pair sizeHint returns.
  return int(std::lround(width * LogoMark::designHeight / LogoMark::designWidth));
}

void LogoMarkView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  LogoMark::paint(p, QRectF(rect()));
}

}  // namespace qv::style
