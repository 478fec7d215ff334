#include "UI/Style/ListViews.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>

#include "UI/Style/Painting.h"

namespace qv::style {

ListRowFrame::ListRowFrame(bool selected, bool last, QWidget* content, QWidget* parent)
    : StyledBox(parent), selected_(selected), last_(last), content_(content) {
  hbox()->addWidget(content, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ListRowFrame::setSelected(bool on) {
  selected_ = on;
  update();
}

void ListRowFrame::restyle() {
  const AppStyle& s = st();
  int divider = 0, gap = 0;
  QMargins m;
  switch (s.id) {
    case AppStyleID::signal: m = {8 + 3, 6, 8, 6}; break;
    case AppStyleID::native: m = {8, 7, 8, 7}; break;
    case AppStyleID::studio: m = {8, 5, 8, 5}; break;
    case AppStyleID::editorial: m = {0, 10, 0, 10}; break;
    case AppStyleID::aurora: m = {10, 8, 10, 8}; break;
  }
  if (s.id == AppStyleID::aurora) {
    gap = last_ ? 0 : 6;
  } else {
    divider = last_ ? 0 : 1;
  }
  padding_ = m;
  divider_ = divider;
  gap_ = gap;
  fitHeight();
}

// The content's height at the width it is given: a row whose content wraps or folds in a narrow
// column grows with it instead of keeping the height of its one-line layout.
void ListRowFrame::fitHeight() {
  const AppStyle& s = st();
  QMargins m = padding_;
  const int inner = width() - m.left() - m.right();
  int contentH = content_->sizeHint().height();
  if (inner > 0 && content_->hasHeightForWidth()) contentH = std::max(contentH, content_->heightForWidth(inner));
  // The row keeps at least rowHeight; the divider or gap lies under it.
  int rowH = std::max(static_cast<int>(s.rowHeight), contentH + m.top() + m.bottom());
  int extraV = rowH - (contentH + m.top() + m.bottom());
  m.setTop(m.top() + extraV / 2);
  m.setBottom(m.bottom() + (extraV - extraV / 2) + divider_ + gap_);
  if (layout()->contentsMargins() != m) layout()->setContentsMargins(m);
  if (height() != rowH + divider_ + gap_ || minimumHeight() != rowH + divider_ + gap_) setFixedHeight(rowH + divider_ + gap_);
}

// The content asked for another size (its text or a sibling changed, so its lines wrap anew): the
// row's height follows it at the same width.
bool ListRowFrame::event(QEvent* e) {
  const bool done = StyledBox::event(e);
  if (e->type() == QEvent::LayoutRequest) fitHeight();
  return done;
}

void ListRowFrame::resizeEvent(QResizeEvent* e) {
  StyledBox::resizeEvent(e);
  fitHeight();
}

void ListRowFrame::mousePressEvent(QMouseEvent* e) { e->accept(); }

void ListRowFrame::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rowRect().contains(e->position().toPoint()) && onClick) onClick();
}

QRect ListRowFrame::rowRect() const {
  const AppStyle& s = st();
  int below = s.id == AppStyleID::aurora ? (last_ ? 0 : 6) : (last_ ? 0 : 1);
  return QRect(0, 0, width(), height() - below);
}

void ListRowFrame::paintOuterEffects(QPainter& p) {
  if (st().id == AppStyleID::aurora && selected_) {
    // The glow lies around the row, not under it: under the row's translucent fill it would
    // lighten what the row's text is read against.
    const QRectF row(rowRect());
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(row.adjusted(-48, -48, 48, 48));
    outside.addRoundedRect(row, 11, 11);
    p.save();
    p.setClipPath(outside, Qt::IntersectClip);
    drawShadow(p, Shape::rounded(11), row, env().color(st().accent.opacity(0.3)), 16);
    p.restore();
  }
}

void ListRowFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF row(rowRect());
  if (s.id == AppStyleID::aurora) {
    Shape shape = Shape::rounded(11);
    if (selected_) {
      // Dark under the whole row and only a faint accent at its start, so the secondary and
      // tertiary text on it still read at 4.5:1.
      fillShape(p, shape, row, toQColor(Rgba::hex(0x0B1430, 0.6)));
      fillShape(p, shape, row,
                unitGradient(row, {0, 0.5}, {0.8, 0.5},
                             {{0, e.color(s.accent.opacity(0.10))}, {1, e.color(s.accent.opacity(0))}}));
      strokeInside(p, shape, row, e.color(s.accent.opacity(0.4)), 1);
    } else {
      fillShape(p, shape, row, toQColor(Rgba::hex(0x040818, 0.35)));
      strokeInside(p, shape, row, toQColor(Rgba::hex(0xA0B9FF, 0.06)), 1);
    }
  } else {
    if (selected_) {
      switch (s.id) {
        case AppStyleID::signal:
          p.fillRect(row, e.color(s.canvas));
          p.fillRect(QRectF(row.left(), row.top(), 3, row.height()), e.color(s.ink));
          break;
        case AppStyleID::native: fillShape(p, Shape::rounded(s.radiusSmall), row, e.color(s.accent.opacity(0.10))); break;
        // Light enough that the secondary and tertiary text on it still read at 4.5:1.
        case AppStyleID::studio: fillShape(p, Shape::rounded(s.radiusSmall), row, e.color(s.accent.opacity(0.12))); break;
        case AppStyleID::editorial: fillShape(p, Shape::rounded(s.radiusSmall), row, e.color(s.sunken)); break;
        default: break;
      }
    }
    if (!last_) {
      QColor c = e.color(s.hairline);
      if (s.id == AppStyleID::native) c.setAlphaF(c.alphaF() * 0.6f);
      p.fillRect(QRectF(0, row.bottom(), width(), 1), c);
    }
  }
  paintChildEffects(p);
}

EmptyNote::EmptyNote(const QString& icon, const QString& text, QWidget* parent) : StyledBox(parent) {
  auto* l = hbox(10);
  l->setContentsMargins(0, 6, 0, 6);
  auto* sym = new SymbolView(
      icon, [](const StyleEnv&) { return FontSpec::system(15, FontWeight::light); },
      [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  l->addWidget(sym, 0, Qt::AlignVCenter);
  text_ = new TextBlock(text);
  text_->setMaxLines(0);
  text_->setFont([](const StyleEnv& e) {
    if (e.appStyle->id == AppStyleID::editorial) return FontSpec::system(13.5, FontWeight::regular, FontDesign::serif).withItalic();
    return FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0));
  });
  text_->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  l->addWidget(text_, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace qv::style
