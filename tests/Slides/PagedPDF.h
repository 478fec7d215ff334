#pragma once

// A PDF written with QPdfWriter at 72 dpi (one unit is one point), one page after another, each
// drawn by the caller.

#include <filesystem>
#include <functional>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace qv::test {

inline void writePagedPDF(const std::filesystem::path& file, int pages,
                          const std::function<void(QPainter&, int page)>& draw, QSizeF points = {960, 540}) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setResolution(72);
  writer.setPageSize(QPageSize(points, QPageSize::Point));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter p(&writer);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) writer.newPage();
    draw(p, i);
  }
  p.end();
}

}  // namespace qv::test
