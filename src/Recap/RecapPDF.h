#pragma once

// A complete recap page (attendee one-pager or presenter record) as a paged A4 PDF: laid out
// offscreen 595 CSS pixels wide in the light scheme (the root gets the class "print"), measured,
// cut into page ranges between its [data-b] blocks, and printed once at one CSS pixel per point
// with each range on its own A4 page (a forced break where a range starts at a block), text kept.
// Only what a page shows is on it: its text holds nothing of the pages around it. Also the first
// pages of a PDF as PNG images.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include <qcoro/qcorotask.h>

namespace qv {

class RecapPDF {
 public:
  // (top, bottom) of one unbreakable block, in points from the top of the document.
  using Block = std::pair<double, double>;
  // (start, end) of the document on one page.
  using Range = std::pair<double, double>;

  // The PDF bytes. Throws Err when the page can't be loaded, laid out or printed; every wait has
  // a deadline.
  QCoro::Task<QByteArray> render(std::string html);

  // Page ranges of a printable height: at most pageHeight each, ending at the lowest block edge
  // that fits, lies below the first quarter of the page and cuts no block.
  static std::vector<Range> pageBreaks(double total, double pageHeight, const std::vector<Block>& blocks);
  // The printable height and blocks of the measuring script's JSON text; throws
  // Err("Couldn't lay out the recap page") when it is not a layout.
  struct Layout {
    double height = 1;
    std::vector<Block> blocks;
    double printable = 1;
  };
  static Layout readLayout(const std::string& json);
  // One PNG per page of the first maxPages pages at scale x 1 pt per pixel; pages that fail are
  // skipped, bytes that are no PDF give none.
  static std::vector<QByteArray> pngs(const QByteArray& pdf, int maxPages, double scale);

  // Each wait's deadline (load, measure, print).
  std::chrono::milliseconds deadline = std::chrono::seconds(60);
};

}  // namespace qv
