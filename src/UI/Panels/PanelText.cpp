#include "UI/Panels/PanelText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "UI/Panels/PanelSurface.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"

namespace qv::panels {

namespace {

constexpr double kHuge = 100000;

struct Lines {
  QStringList lines;
  bool cut = false;  // the last kept line ends in an ellipsis
};

// The text broken into lines that fit `width`; the last kept line is elided when lines are cut.
Lines wrapLines(const QString& text, const QFont& font, double width, int maxLines) {
  Lines out;
  if (maxLines == 1) {
    QFontMetricsF fm(font);
    QString one = text;
    one.replace('\n', ' ');
    out.lines << fm.elidedText(one, Qt::ElideRight, width);
    out.cut = out.lines.front() != one;
    return out;
  }
  QString body = text;
  body.replace('\n', QChar::LineSeparator);
  QTextLayout layout(body, font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  std::vector<std::pair<int, int>> spans;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    spans.emplace_back(line.textStart(), line.textLength());
  }
  layout.endLayout();
  out.cut = maxLines > 0 && static_cast<int>(spans.size()) > maxLines;
  const size_t n = out.cut ? static_cast<size_t>(maxLines) : spans.size();
  for (size_t i = 0; i < n; ++i) {
    QString s = body.mid(spans[i].first, spans[i].second);
    while (s.endsWith(QChar::LineSeparator) || s.endsWith(' ')) s.chop(1);
    if (out.cut && i + 1 == n) {
      s = QFontMetricsF(font).elidedText(body.mid(spans[i].first).simplified(), Qt::ElideRight, width);
    }
    out.lines << s;
  }
  if (out.lines.isEmpty()) out.lines << QString();
  return out;
}

double longestLine(const QString& text, const QFont& font) {
  QFontMetricsF fm(font);
  double w = 0;
  for (const QString& line : text.split('\n')) w = std::max(w, fm.horizontalAdvance(line));
  return w;
}

}  // namespace

PanelText::PanelText(const QString& text, double size, style::FontWeight weight, bool secondary,
                     Qt::Alignment alignment, bool label, QWidget* parent)
    : StyledWidget(parent), text_(text), size_(size), weight_(weight), secondary_(secondary), align_(alignment),
      label_(label) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  style::setPaintedText(this, text_);
}

void PanelText::setText(const QString& t) {
  if (t == text_) return;
  text_ = t;
  style::setPaintedText(this, text_);
  updateGeometry();
  update();
}

void PanelText::setSecondary(bool on) {
  secondary_ = on;
  update();
}

void PanelText::setMaxLines(int n) {
  maxLines_ = n;
  QSizePolicy sp = sizePolicy();
  sp.setHeightForWidth(n != 1);
  setSizePolicy(sp);
  updateGeometry();
}

void PanelText::setShrinkToFit(double minScale) {
  minScale_ = std::clamp(minScale, 0.1, 1.0);
  updateGeometry();
  update();
}

void PanelText::setStrikeOut(bool on) {
  strike_ = on;
  update();
}

void PanelText::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

TextLook PanelText::look() const {
  style::StyleEnv e = env();
  return panelTextLook(size_, weight_, secondary_, label_, e.panelSkin, panelLook(this), e.scheme);
}

QString PanelText::shownText() const { return look().uppercase ? style::upper(text_) : text_; }

QFont PanelText::qfont() const {
  TextLook t = look();
  return style::toQFont(t.font, t.tracking);
}

QFont PanelText::fontAt(const TextLook& t, double scale) const {
  if (scale >= 1.0) return style::toQFont(t.font, t.tracking);
  style::FontSpec spec = t.font;
  spec.size *= scale;
  return style::toQFont(spec, t.tracking * scale);
}

double PanelText::padding() const {
  const TextLook t = look();
  return t.outlined ? t.outlineWidth : 0;
}

// The largest scale, down to the least one, at which the longest line fits `room`.
double PanelText::scaleFor(double room) const {
  if (minScale_ >= 1.0) return 1.0;
  const TextLook t = look();
  const QString s = shownText();
  return style::measuredShrinkScale(room, minScale_, [&](double scale) { return longestLine(s, fontAt(t, scale)); });
}

double PanelText::shownScale() const { return scaleFor(std::max(1.0, width() - 2 * padding())); }

bool PanelText::shownWhole() const {
  const TextLook t = look();
  const double pad = padding();
  const double room = std::max(1.0, width() - 2 * pad);
  const QFont f = fontAt(t, scaleFor(room));
  const Lines lines = wrapLines(shownText(), f, room, maxLines_);
  if (lines.cut) return false;
  return QFontMetricsF(f).lineSpacing() * lines.lines.size() + 2 * pad <= height() + 1;
}

QSize PanelText::sizeHint() const {
  if (maxLines_ != 1 && width() > 0 && width() < naturalWidth())
    return QSize(naturalWidth(), heightForWidth(width()));
  QFont f = qfont();
  QFontMetricsF fm(f);
  double w = 0;
  for (const QString& line : shownText().split('\n')) w = std::max(w, fm.horizontalAdvance(line));
  const double pad = look().outlined ? 2 * look().outlineWidth : 0;
  int lines = static_cast<int>(shownText().count('\n')) + 1;
  if (maxLines_ > 0) lines = std::min(lines, maxLines_);
  return QSize(static_cast<int>(std::ceil(w + pad)), static_cast<int>(std::ceil(fm.lineSpacing() * lines + pad)));
}

QSize PanelText::minimumSizeHint() const {
  QFontMetricsF fm(qfont());
  const double pad = look().outlined ? 2 * look().outlineWidth : 0;
  // Wrapped text never gets less height than its lines need at the width it has.
  const int h = maxLines_ != 1 && width() > 0 ? heightForWidth(width())
                                              : static_cast<int>(std::ceil(fm.lineSpacing() + pad));
  return QSize(maxLines_ == 1 ? static_cast<int>(fm.horizontalAdvance("…") + pad) : 20, h);
}

void PanelText::resizeEvent(QResizeEvent* e) {
  StyledWidget::resizeEvent(e);
  // Its least height is the one at its width: a new width asks the layout again even when the
  // height it was given happens to fit, or the layout keeps the least height of the old width.
  if (maxLines_ != 1 && (e->oldSize().width() != width() || heightForWidth(width()) != height())) updateGeometry();
}

int PanelText::naturalWidth() const {
  QFontMetricsF fm(qfont());
  double w = 0;
  for (const QString& line : shownText().split('\n')) w = std::max(w, fm.horizontalAdvance(line));
  const double pad = look().outlined ? 2 * look().outlineWidth : 0;
  return static_cast<int>(std::ceil(w + pad));
}

int PanelText::heightForWidth(int w) const {
  const double pad = 2 * padding();
  const double room = std::max(1.0, w - pad);
  const QFont f = fontAt(look(), scaleFor(room));
  const Lines lines = wrapLines(shownText(), f, room, maxLines_);
  return static_cast<int>(std::ceil(QFontMetricsF(f).lineSpacing() * lines.lines.size() + pad));
}

void PanelText::drawText(QPainter& p, const TextLook& t, const QColor& outline, const QColor& fill) const {
  const double pad = t.outlined ? t.outlineWidth : 0;
  QRectF area = QRectF(rect()).adjusted(pad, pad, -pad, -pad);
  QFont f = fontAt(t, scaleFor(std::max(1.0, area.width())));
  f.setStrikeOut(strike_);
  QFontMetricsF fm(f);
  p.setOpacity(p.opacity() * opacity_);
  const QStringList lines = wrapLines(shownText(), f, std::max(1.0, area.width()), maxLines_).lines;
  const double total = fm.lineSpacing() * lines.size();
  // Centred vertically unless asked for the top (text in a taller box, such as notes).
  double y = (align_ & Qt::AlignTop) ? area.top() : area.top() + std::max(0.0, (area.height() - total) / 2);
  p.setFont(f);
  for (const QString& line : lines) {
    const double lw = fm.horizontalAdvance(line);
    double x = area.left();
    if (align_ & Qt::AlignHCenter) x += (area.width() - lw) / 2;
    else if (align_ & Qt::AlignRight) x += area.width() - lw;
    const QPointF base(x, y + fm.ascent());
    if (t.outlined) {
      style::drawOutlined(t.outlineWidth, outline, [&](QPointF offset, const QColor* tint) {
        p.setPen(tint ? *tint : fill);
        p.drawText(base + offset, line);
      });
    } else {
      p.setPen(fill);
      p.drawText(base, line);
    }
    y += fm.lineSpacing();
  }
}

void PanelText::paintOuterEffects(QPainter& p) {
  TextLook t = look();
  if (!t.outlined || width() <= 0 || height() <= 0) return;
  qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QImage mask(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(dpr);
  mask.fill(Qt::transparent);
  {
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::TextAntialiasing);
    drawText(mp, t, Qt::white, Qt::white);
  }
  style::drawMaskGlow(p, "paneltext|" + text_ + QString::number(size_) + "|" + QString::number(width()), mask,
                      QPointF(0, 0), QColor::fromRgbF(0, 0, 0, 0.35f), 6, {0, 2});
}

void PanelText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  TextLook t = look();
  drawText(p, t, t.outline, t.color);
}

}  // namespace qv::panels
