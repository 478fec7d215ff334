#include "Stage/StageText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "UI/Style/StyleQt.h"

namespace qv::StageText {

namespace {

struct Lines {
  std::vector<QString> texts;
  std::vector<int> starts;
  QFont font;
  double lineHeight = 0;
  double ascent = 0;
  double width = 0;
  bool overflow = false;
};

QFont fontAt(const Spec& spec, double scale) {
  style::FontSpec f = spec.font;
  f.size = std::max(0.5, f.size * scale);
  return style::toQFont(f, spec.tracking * scale);
}

Lines layoutAt(const Spec& spec, double width, double scale) {
  Lines out;
  out.font = fontAt(spec, scale);
  QFontMetricsF fm(out.font);
  out.ascent = fm.ascent();
  out.lineHeight = fm.height() + spec.lineSpacing * scale;
  QTextLayout layout(spec.text, out.font);
  QTextOption opt;
  opt.setWrapMode(spec.maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  int count = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    ++count;
    if (spec.maxLines > 0 && count > spec.maxLines) {
      out.overflow = true;
      break;
    }
    out.starts.push_back(line.textStart());
    out.texts.push_back(spec.text.mid(line.textStart(), line.textLength()));
    out.width = std::max(out.width, line.naturalTextWidth());
  }
  layout.endLayout();
  if (out.width > width + 0.5) out.overflow = true;
  return out;
}

Lines fitted(const Spec& spec, double width, double& scale) {
  scale = 1;
  Lines l = layoutAt(spec, width, 1);
  if (!l.overflow || spec.minScale >= 1) return l;
  if (spec.maxLines == 1) {
    // One line shrinks straight to the scale that fits.
    scale = shrinkScale(l.width, width, spec.minScale);
    Lines t = layoutAt(spec, width, scale);
    if (t.overflow && scale > spec.minScale) t = layoutAt(spec, width, scale = std::max(spec.minScale, scale * 0.98));
    return t;
  }
  // Shrink in small steps down to the minimum scale.
  for (double s = 0.95; s >= spec.minScale - 1e-9; s -= 0.05) {
    Lines t = layoutAt(spec, width, s);
    scale = s;
    l = t;
    if (!t.overflow) return t;
  }
  return l;
}

void elide(Lines& l, const Spec& spec, double width) {
  if (!l.overflow || l.texts.empty()) return;
  QFontMetricsF fm(l.font);
  if (spec.elide == Elide::head && l.texts.size() == 1) {
    l.texts[0] = fm.elidedText(spec.text, Qt::ElideLeft, width);
    l.starts[0] = static_cast<int>(spec.text.size() - l.texts[0].size()) + 1;
  } else {
    const int last = static_cast<int>(l.texts.size()) - 1;
    QString rest = spec.text.mid(l.starts[static_cast<std::size_t>(last)]).trimmed();
    l.texts[static_cast<std::size_t>(last)] = fm.elidedText(rest, Qt::ElideRight, width);
  }
  l.width = 0;
  for (const auto& t : l.texts) l.width = std::max(l.width, fm.horizontalAdvance(t));
}

}  // namespace

double shrinkScale(double natural, double available, double minScale) {
  if (!(natural > available) || !(natural > 0)) return 1;
  return std::clamp(available / natural, std::min(minScale, 1.0), 1.0);
}

namespace {

bool usable(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

Laid measure(const Spec& spec, double width) {
  if (!usable(width) || !usable(spec.font.size) || spec.text.isEmpty()) return {};
  double scale = 1;
  Lines l = fitted(spec, width, scale);
  elide(l, spec, width);
  Laid out;
  out.scale = scale;
  out.width = std::min(l.width, width);
  out.height = l.lineHeight * static_cast<double>(l.texts.size());
  out.firstBaseline = l.ascent;
  return out;
}

Laid draw(QPainter& p, const QRectF& rect, const Spec& spec) {
  if (!usable(rect.width()) || !usable(spec.font.size) || spec.text.isEmpty()) return {};
  double scale = 1;
  Lines l = fitted(spec, rect.width(), scale);
  elide(l, spec, rect.width());
  Laid out;
  out.scale = scale;
  out.firstBaseline = l.ascent;
  QFontMetricsF fm(l.font);
  p.save();
  p.setFont(l.font);
  double y = rect.top();
  for (std::size_t i = 0; i < l.texts.size(); ++i) {
    const QString& t = l.texts[i];
    double w = fm.horizontalAdvance(t);
    double x = rect.left();
    if (spec.align & Qt::AlignHCenter) x = rect.left() + (rect.width() - w) / 2;
    else if (spec.align & Qt::AlignRight) x = rect.right() - w;
    QPointF origin(x, y + l.ascent);
    if (spec.runs.empty() || t.startsWith(QChar(0x2026))) {
      p.setPen(spec.color);
      p.drawText(origin, t);
    } else {
      // Coloured runs: draw piece by piece along the line.
      const int start = l.starts[i];
      int pos = 0;
      while (pos < t.size()) {
        QColor c = spec.color;
        int end = static_cast<int>(t.size());
        for (const auto& r : spec.runs) {
          int rs = r.start - start, re = r.start + r.length - start;
          if (pos >= rs && pos < re) {
            c = r.color;
            end = std::min(end, re);
          } else if (rs > pos) {
            end = std::min(end, rs);
          }
        }
        QString piece = t.mid(pos, end - pos);
        p.setPen(c);
        p.drawText(origin, piece);
        origin.rx() += fm.horizontalAdvance(piece);
        pos = end;
      }
    }
    out.width = std::max(out.width, w);
    y += l.lineHeight;
  }
  out.height = y - rect.top();
  p.restore();
  return out;
}

}  // namespace qv::StageText
