#pragma once

// The stage's one text helper on QTextLayout: line limits, shrinking to a minimum scale, then
// head or tail elision, letter spacing, alignment and coloured runs. Plain text only.

#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>

#include "UI/Style/AppStyle.h"

class QPainter;

namespace qv::StageText {

enum class Elide { tail, head };

struct Run {
  int start = 0;
  int length = 0;
  QColor color;
};

struct Spec {
  QString text;
  style::FontSpec font;
  double tracking = 0;
  QColor color = Qt::white;
  int maxLines = 1;  // 0: unlimited
  double minScale = 1;
  Qt::Alignment align = Qt::AlignLeft;
  Elide elide = Elide::tail;
  double lineSpacing = 0;
  std::vector<Run> runs;  // colours over parts of the text
};

struct Laid {
  double width = 0;   // widest line
  double height = 0;  // all lines
  double scale = 1;
  double firstBaseline = 0;
};

// The design system's shrinking rule.
using style::shrinkScale;

// The size the text takes within `width`; non-finite or non-positive sizes give nothing.
Laid measure(const Spec& spec, double width);
// Draws into `rect` from its top; returns what was laid.
Laid draw(QPainter& p, const QRectF& rect, const Spec& spec);
// Layouts are kept per thread, keyed by every input but the colours; this empties the
// calling thread's.
void clearCache();

}  // namespace qv::StageText
