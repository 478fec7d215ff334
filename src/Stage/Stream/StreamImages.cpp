/*
 * Turns QR codes and the end image into data URLs that can stand inside the stream documents.
 * images() bundles the two makers for StreamDocs. Only the end image is cached here, as one entry
 * for the last file asked for.
 */
#include "Stage/Stream/StreamImages.h"

#include <QBuffer>
#include <QImage>
#include <array>
#include <system_error>

#include "Shared/Foundation/Base64.h"
#include "Stage/StageImages.h"

namespace qv::StreamImages {

namespace {

// Quality -1 leaves the choice to Qt's image writer.
std::optional<std::string> encoded(const QImage& image, const char* format, int quality, const char* prefix) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality)) return std::nullopt;
  return std::string(prefix) + base64Encode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

struct JpegCache {
  std::filesystem::path path;
  // None when the time can't be read. A missing file's empty answer is thus kept too, until the
  // file appears and the times differ.
  std::optional<std::filesystem::file_time_type> modified;
  std::optional<std::string> result;
};
std::optional<JpegCache> jpegCache;
std::size_t loads = 0;

}  // namespace

std::optional<std::string> qrPNG(const std::string& text, int pixels) {
  if (text.empty()) return std::nullopt;
  const StageImage image = StageImages::qr(text, pixels);
  if (!image || image->isNull()) return std::nullopt;
  return encoded(*image, "PNG", -1, "data:image/png;base64,");
}

std::optional<std::string> endImageJPEG(const std::filesystem::path& file, std::size_t budget) {
  std::error_code error;
  std::optional<std::filesystem::file_time_type> modified = std::filesystem::last_write_time(file, error);
  if (error) modified.reset();
  if (jpegCache && jpegCache->path == file && jpegCache->modified == modified) return jpegCache->result;

  struct Step {
    int pixels;
    int quality;
  };
  constexpr std::array<Step, 4> steps{{{1600, 72}, {1280, 66}, {960, 60}, {720, 55}}};
  std::optional<std::string> result;
  for (const Step& step : steps) {
    ++loads;
    const StageImage image = StageImages::load(file, step.pixels);
    // A file that can't be loaded ends the search, as a smaller size would not help; a failed
    // encoding goes on to the next step.
    if (!image || image->isNull()) break;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // An image with alpha is flattened on black, as a JPEG cannot hold it.
    if (!buffer.open(QIODevice::WriteOnly) ||
        !image->convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", step.quality)) {
      continue;
    }
    // With a budget of 120000, 95000 bytes give 126666 and the next step is tried; 80000 bytes
    // give 106666 and are taken.
    if (static_cast<std::size_t>(bytes.size()) * 4 / 3 < budget) {
      result = "data:image/jpeg;base64," +
               base64Encode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      break;
    }
  }
  // The time was read before loading, so a file rewritten meanwhile is loaded again at the next
  // call.
  jpegCache = JpegCache{file, modified, result};
  return result;
}

std::size_t endImageLoads() { return loads; }

StreamDocs::Images images() {
  StreamDocs::Images i;
  // The lambda fills in the default pixel size, which a plain function pointer would lose.
  i.qrPNG = [](const std::string& text) { return qrPNG(text); };
  i.endImageJPEG = &endImageJPEG;
  return i;
}

}  // namespace qv::StreamImages
