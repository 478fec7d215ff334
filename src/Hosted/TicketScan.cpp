/*
 * Narrows a camera frame down in steps, each function built on the one before it, so bytes that
 * don't decode as a JPEG end as an empty result.
 */
#include "Hosted/TicketScan.h"

// Texts as UTF-8 (the library's coming default).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "Shared/Hosted/PortalRecords.h"

namespace qv {

std::vector<std::string> qrTexts(const QImage& image) {
  std::vector<std::string> texts;
  if (image.isNull()) return texts;
  // One byte per pixel, as ImageFormat::Lum expects. The view only borrows these pixels, so gray
  // must outlive the call. QImage pads rows to 4 bytes (width 101 takes 104), hence the explicit
  // row stride.
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const auto results = ZXing::ReadBarcodes(
      ZXing::ImageView(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                       static_cast<int>(gray.bytesPerLine())),
      hints);
  for (const auto& r : results) {
    if (r.isValid()) texts.push_back(r.text());
  }
  return texts;
}

std::optional<std::string> ticketCode(const QImage& image) {
  for (const auto& text : qrTexts(image)) {
    if (auto code = normalizeCode(text)) return code;
  }
  return std::nullopt;
}

std::optional<std::string> readTicketCode(const QByteArray& jpeg) {
  return ticketCode(QImage::fromData(jpeg, "JPEG"));
}

}  // namespace qv
