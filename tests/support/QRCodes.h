#pragma once

// The texts of every QR code found in an image, in the order the reader finds them. Suites that
// include this link ZXing themselves.

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QImage>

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

}  // namespace qv::test
