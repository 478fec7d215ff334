#pragma once

// The QR codes found in an image: the texts of all of them in the order the reader finds them,
// or the text of the one the reader finds first. Suites that include this link ZXing themselves.

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QImage>

#include <optional>
#include <string>
#include <vector>

namespace qv::test {

inline std::vector<std::string> readQRCodes(const QImage& image) {
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  std::vector<std::string> out;
  for (const auto& r : ZXing::ReadBarcodes(
           ZXing::ImageView(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine())),
           hints))
    out.push_back(r.text());
  return out;
}

inline std::optional<std::string> readQR(const QImage& frame) {
  const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
  const ZXing::ImageView view(rgb.constBits(), rgb.width(), rgb.height(), ZXing::ImageFormat::BGRX,
                              int(rgb.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::Result read = ZXing::ReadBarcode(view, hints);
  if (!read.isValid()) return std::nullopt;
  return read.text();
}

}  // namespace qv::test
