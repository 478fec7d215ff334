#pragma once

// The deck the benches import and draw: a 16:9 PDF of `pages` pages with a coloured band, a title
// and body text on each.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <filesystem>

#include "Slides/PagedPDF.h"

namespace qv::bench {

inline void writePdf(const std::filesystem::path& file, int pages) {
  qv::test::writePagedPDF(file, pages, [](QPainter& p, int i) {
    p.fillRect(QRectF(0, 0, 960, 540), QColor::fromHsv((i * 37) % 360, 60, 250));
    p.fillRect(QRectF(0, 0, 960, 90), QColor::fromHsv((i * 37) % 360, 200, 180));
    QFont title("DejaVu Sans");
    title.setPointSizeF(40);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QPointF(40, 62), QString("Slide %1: what the data says").arg(i + 1));
    QFont body("DejaVu Sans");
    body.setPointSizeF(22);
    p.setFont(body);
    p.setPen(Qt::black);
    for (int line = 0; line < 6; ++line)
      p.drawText(QPointF(60, 160 + line * 56), QString("• Point %1 of slide %2, with a few more words").arg(line + 1).arg(i + 1));
  });
}

}  // namespace qv::bench
