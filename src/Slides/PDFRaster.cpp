#include "Slides/PDFRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include <png.h>
#include <poppler-qt6.h>

#include <QColor>
#include <QColorSpace>
#include <QSysInfo>

#include "Slides/IngestError.h"

namespace qv::PDFRaster {

namespace {

struct Rows {
  int width, height;
  std::vector<const uchar*> lines;
  bool alpha;
  bool bgr;  // B, G, R, A byte order (else R, G, B, A)
};

// libpng reports errors by a long jump: nothing here needs a destructor across it.
bool writeRows(const Rows& rows, const std::filesystem::path& file, bool compact) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height), 8,
               rows.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, compact ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
  png_set_compression_level(png, compact ? 6 : 1);
  png_write_info(png, info);
  if (!rows.alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the fourth byte is dropped
  if (rows.bgr) png_set_bgr(png);
  for (const uchar* line : rows.lines) png_write_row(png, line);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

}  // namespace

QImage drawPage(const Poppler::Page& page, double xdpi, double ydpi, int x, int y, int width, int height) {
  // Poppler makes the colour profiles every page it draws shares at the process's first drawing,
  // unguarded: two threads drawing their first pages at once free them twice. That first drawing
  // is made alone; the others wait for it.
  static std::once_flag firstDrawing;
  QImage image;
  bool drawn = false;
  std::call_once(firstDrawing, [&] {
    image = page.renderToImage(xdpi, ydpi, x, y, width, height);
    drawn = true;
  });
  if (!drawn) image = page.renderToImage(xdpi, ydpi, x, y, width, height);
  return image;
}

std::optional<QImage> render(Poppler::Document& document, int index, QSize fitting, bool transparent) {
  std::unique_ptr<Poppler::Page> page = document.page(index);
  if (!page) return std::nullopt;
  document.setRenderHint(Poppler::Document::Antialiasing);
  document.setRenderHint(Poppler::Document::TextAntialiasing);
  document.setPaperColor(transparent ? QColor(Qt::transparent) : QColor(Qt::white));
  document.setRenderHint(Poppler::Document::IgnorePaperColor, transparent);
  const QSizeF points = page->pageSizeF();
  if (points.width() <= 0 || points.height() <= 0 || fitting.isEmpty()) return std::nullopt;
  const double scale = std::min(fitting.width() / points.width(), fitting.height() / points.height());
  QSize target(std::max(1, static_cast<int>(std::lround(points.width() * scale))),
               std::max(1, static_cast<int>(std::lround(points.height() * scale))));
  // Page sizes come in whole points, so a page meant to fill the box can miss it by a pixel
  // or two; such a page fills it exactly.
  if (std::abs(target.width() - fitting.width()) <= 2 && std::abs(target.height() - fitting.height()) <= 2)
    target = fitting;
  const double xdpi = 72.0 * target.width() / points.width();
  const double ydpi = 72.0 * target.height() / points.height();
  QImage image = drawPage(*page, xdpi, ydpi, 0, 0, target.width(), target.height());
  if (image.isNull()) return std::nullopt;
  image = image.convertToFormat(transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  image.setColorSpace(QColorSpace::SRgb);
  return image;
}

void writePNG(const QImage& image, const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());  // throws the file system's error
  const std::string name = file.filename().string();
  const bool alpha = image.hasAlphaChannel();
  // libpng reads 32-bit pixels as bytes; Qt's (A)RGB32 is B, G, R, A in memory here.
  const bool direct = QSysInfo::ByteOrder == QSysInfo::LittleEndian &&
                      image.format() == (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const QImage pixels = direct ? image : image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
  Rows rows{pixels.width(), pixels.height(), {}, alpha, direct};
  for (int y = 0; y < pixels.height(); ++y) rows.lines.push_back(pixels.constScanLine(y));
  if (!writeRows(rows, file, false)) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    throw IngestError("Can't write " + name);
  }
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) > compactPNGBytes && !writeRows(rows, file, true)) {
    std::filesystem::remove(file, ec);
    throw IngestError("Can't write " + name);
  }
}

}  // namespace qv::PDFRaster
