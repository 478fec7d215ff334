#include "Presentation/PDFRaster.h"

#include <algorithm>
#include <cmath>

#include <poppler-qt6.h>

#include <QColor>
#include <QColorSpace>
#include <QImageWriter>

#include "Presentation/IngestError.h"

namespace qv::PDFRaster {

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
  QImage image = page->renderToImage(xdpi, ydpi, 0, 0, target.width(), target.height());
  if (image.isNull()) return std::nullopt;
  image = image.convertToFormat(transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  image.setColorSpace(QColorSpace::SRgb);
  return image;
}

void writePNG(const QImage& image, const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());  // throws the file system's error
  QImageWriter writer(QString::fromStdString(file.string()), "png");
  // Qt's PNG compression runs from 0 to 100 onto zlib's levels 0 to 9: anything under 11 stores
  // the pixels unpacked (25 MB a 3840 x 2160 frame). 20 is zlib's fastest level with PNG's row
  // filters: a slide's frame comes to a few hundred kB, lossless, and is written faster than
  // the unpacked one.
  writer.setCompression(pngCompression);
  if (!writer.write(image)) throw IngestError("Can't write " + file.filename().string());
}

}  // namespace qv::PDFRaster
