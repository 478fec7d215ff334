#include "Recap/RecapPDF.h"

#include <QBuffer>
#include <QImage>

#include <poppler-qt6.h>
// Use qpdf's std::shared_ptr interfaces only.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <set>

#include "Platform/OffscreenHtml/OffscreenPage.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Log.h"
#include "Slides/PDFRaster.h"

namespace qv {

namespace {

constexpr double pageWidth = 595;
constexpr double pageHeight = 842;
constexpr double contentHeight = 770;
constexpr double contentTop = 806;  // from the bottom edge: 36 below the top
constexpr double tailAllowance = 12;
// Chromium prints 96 CSS pixels to the inch; at this scale one CSS pixel is one point.
constexpr double pointScale = 4.0 / 3.0;

// Marks the page as printed (light colours whatever the viewer prefers) and reports its height
// and the top and bottom of every [data-b] block, in document coordinates.
constexpr const char* measureScript = R"(await document.fonts.ready;
document.documentElement.classList.add('print');
const y = window.scrollY;
const b = Array.from(document.querySelectorAll('[data-b]'), e => {
  const r = e.getBoundingClientRect();
  return [r.top + y, r.bottom + y];
});
return JSON.stringify({h: Math.ceil(document.documentElement.scrollHeight), b});)";

// The elements each page after the first starts with: for a page starting at a block edge, the
// outermost block starting there (or the first one below it); a page that starts inside a block
// taller than a page needs no forced break.
std::vector<int> breakElements(const std::vector<RecapPDF::Range>& ranges, const std::vector<RecapPDF::Block>& blocks) {
  std::vector<int> out;
  for (std::size_t r = 1; r < ranges.size(); ++r) {
    const double c = ranges[r].first;
    const bool edge = std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first == c || b.second == c; });
    if (!edge) continue;
    int best = -1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].first < c - 0.5) continue;
      if (best < 0 || blocks[i].first < blocks[static_cast<std::size_t>(best)].first) best = static_cast<int>(i);
    }
    if (best >= 0 && (out.empty() || out.back() != best)) out.push_back(best);
  }
  return out;
}

QByteArray writePdf(QPDF& pdf) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setCompressStreams(true);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

bool blank(Poppler::Document& document, int index) {
  std::unique_ptr<Poppler::Page> page = document.page(index);
  return page && page->text(QRectF()).trimmed().isEmpty();
}

// Exact A4 media boxes, and no trailing page without text beyond the planned ones (the space
// under the last block that the printer still wanted a page for).
QByteArray finish(const QByteArray& printed, std::size_t planned) {
  QPDF pdf;
  pdf.processMemoryFile("recap print", printed.constData(), static_cast<std::size_t>(printed.size()));
  QPDFPageDocumentHelper doc(pdf);
  std::vector<QPDFPageObjectHelper> pages = doc.getAllPages();
  if (pages.size() > planned) {
    std::unique_ptr<Poppler::Document> reader = Poppler::Document::loadFromData(printed);
    for (std::size_t i = pages.size(); i > planned && reader && blank(*reader, static_cast<int>(i - 1)); --i) {
      doc.removePage(pages[i - 1]);
    }
    pages = doc.getAllPages();
  }
  if (pages.size() != planned) {
    log("recap: the PDF has " + std::to_string(pages.size()) + " pages where " + std::to_string(planned) +
        " were planned");
  }
  for (QPDFPageObjectHelper& page : pages) {
    page.getObjectHandle().replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595 842]"));
    page.getObjectHandle().removeKey("/CropBox");
  }
  return writePdf(pdf);
}

}  // namespace

RecapPDF::Layout RecapPDF::readLayout(const std::string& text) {
  const Err bad("Couldn't lay out the recap page");
  json::Json root;
  try {
    root = json::Json::parse(text);
  } catch (const std::exception&) {
    throw bad;
  }
  if (!root.is_object() || !root.contains("h") || !root.contains("b") || !root["h"].is_number() ||
      !root["b"].is_array()) {
    throw bad;
  }
  Layout layout;
  const double h = root["h"].get<double>();
  layout.height = std::isfinite(h) ? std::max(h, 1.0) : 1.0;
  for (const json::Json& entry : root["b"]) {
    if (!entry.is_array()) throw bad;
    for (const json::Json& n : entry)
      if (!n.is_number()) throw bad;
    if (entry.size() != 2) continue;
    const double t = entry[0].get<double>();
    const double b = entry[1].get<double>();
    if (std::isfinite(t) && std::isfinite(b)) layout.blocks.emplace_back(t, b);
  }
  layout.printable = layout.height;
  if (!layout.blocks.empty()) {
    double lowest = layout.blocks.front().second;
    for (const Block& b : layout.blocks) lowest = std::max(lowest, b.second);
    if (lowest + tailAllowance < layout.height) layout.printable = lowest + tailAllowance;
  }
  return layout;
}

std::vector<RecapPDF::Range> RecapPDF::pageBreaks(double total, double pageHeight, const std::vector<Block>& blocks) {
  std::vector<Range> out;
  if (!(pageHeight > 0) || !std::isfinite(total)) return out;
  std::set<double> edgeSet;
  for (const Block& b : blocks) {
    edgeSet.insert(b.first);
    edgeSet.insert(b.second);
  }
  const std::vector<double> edges(edgeSet.begin(), edgeSet.end());
  double c = 0;
  while (c < total - 1) {
    if (!blocks.empty() &&
        std::none_of(blocks.begin(), blocks.end(), [&](const Block& b) { return b.second > c + 2; })) {
      break;
    }
    const double e = c + pageHeight;
    double end = e;
    if (e >= total) {
      end = total;
    } else {
      for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
        const double f = *it;
        if (!(f > c + 0.25 * pageHeight && f <= e)) continue;
        const bool cuts = std::any_of(blocks.begin(), blocks.end(),
                                      [&](const Block& b) { return b.first < f - 0.5 && b.second > f + 0.5; });
        if (!cuts) {
          end = f;
          break;
        }
      }
    }
    out.emplace_back(c, end);
    c = end;
  }
  return out;
}

QCoro::Task<QByteArray> RecapPDF::render(std::string html) {
  std::unique_ptr<OffscreenPage> page = co_await OffscreenPage::open(QSize(static_cast<int>(pageWidth), static_cast<int>(pageHeight)), false);
  QByteArray result;
  std::exception_ptr failure;
  try {
    co_await page->load(std::move(html));
    json::Json answer = co_await page->evaluate(measureScript, deadline);
    if (!answer.is_string()) throw Err("Couldn't lay out the recap page");
    const Layout layout = readLayout(answer.get<std::string>());
    // No resize to the document's height: the print lays the page out again at the same width
    // (scroll bars are hidden), and a viewport that tall costs the browser half a gigabyte on a
    // long talk's record.
    const std::vector<Range> ranges = pageBreaks(layout.printable, contentHeight, layout.blocks);
    if (ranges.empty()) {
      QPDF empty;
      empty.emptyPDF();
      result = writePdf(empty);
    } else {
      // Each planned page after the first starts with a forced break, and without the block's top
      // margin (a forced break keeps it, and the page would outgrow its range); nothing below the
      // last block's allowance is printed. Then one print of A4 pages at one CSS pixel per point.
      json::Json indices = json::Json::array();
      for (int i : breakElements(ranges, layout.blocks)) indices.push_back(i);
      const std::string breaks = "const all = document.querySelectorAll('[data-b]');\nfor (const i of " +
                                 json::dump(indices) +
                                 ") {\n  all[i].style.setProperty('break-before', 'page', 'important');\n"
                                 "  all[i].style.setProperty('margin-top', '0', 'important');\n}\n"
                                 "const s = document.createElement('style');\n"
                                 "s.textContent = 'main{padding-bottom:0!important}';\n"
                                 "document.head.appendChild(s);\nreturn true;";
      co_await page->evaluate(breaks, deadline);
      const QByteArray pdf =
          co_await page->print(QSizeF(pageWidth * pointScale, pageHeight * pointScale), printDeadline, pointScale,
                               (pageHeight - contentTop) * pointScale,
                               (contentTop - contentHeight - 1) * pointScale);
      result = finish(pdf, ranges.size());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await page->close();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const Err&) {
      throw;
    } catch (const std::exception& e) {
      throw Err(std::string("Couldn't create the PDF: ") + e.what());
    }
  }
  co_return result;
}

std::vector<QByteArray> RecapPDF::pngs(const QByteArray& pdf, int maxPages, double scale) {
  std::vector<QByteArray> out;
  std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
  if (!document || document->isLocked()) return out;
  document->setRenderHint(Poppler::Document::Antialiasing);
  document->setRenderHint(Poppler::Document::TextAntialiasing);
  const int n = std::min(document->numPages(), std::max(maxPages, 0));
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<Poppler::Page> page = document->page(i);
    if (!page) continue;
    const QImage image = PDFRaster::drawPage(*page, 72.0 * scale, 72.0 * scale);
    if (image.isNull()) continue;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) continue;
    out.push_back(std::move(png));
  }
  return out;
}

}  // namespace qv
