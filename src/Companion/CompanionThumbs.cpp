/*
 * Produces the JPEG pictures of slides for phones and checks the camera pictures that phones send.
 * install hooks both onto the companion host as callbacks. A structured slide is rendered on each
 * request, while a frame file from the deck folder is shrunk once and then served from a shared
 * cache. Both routes end in encodeJPEG, and a failure at any step yields no picture.
 */
#include "Companion/CompanionThumbs.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "App/AppModel.h"
#include "Slides/DeckWiring.h"
#include "Companion/CompanionHost.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckModel.h"
#include "Slides/SampleDeck.h"

namespace qv {

CompanionThumbs& CompanionThumbs::shared() {
  static CompanionThumbs thumbs;
  return thumbs;
}

// The key is the path alone, so a file replaced under the same name keeps its earlier picture
// until the cache is emptied.
std::optional<std::string> CompanionThumbs::jpeg(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  if (auto it = cache_.find(*file); it != cache_.end()) return it->second;
  std::optional<std::string> made = make(*file, maxSide, quality);
  if (!made) return std::nullopt;  // nothing kept: the next request tries the file again
  // The size is tested before the insertion, so the map can hold one more than the limit. With a
  // limit of 10, eleven entries fit and the twelfth empties the map first.
  if (cache_.size() > cacheLimit) cache_.clear();
  cache_[*file] = *made;
  return made;
}

std::optional<std::string> CompanionThumbs::make(const std::filesystem::path& file, double side, double q) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setAutoTransform(true);
  // The size comes from the header, before any pixels are decoded. At a limit of 100, a 4000 by 10
  // strip would scale to a height of 0, so expandedTo raises it to 100 by 1.
  const QSize size = reader.size();
  const int limit = std::max(1, int(std::floor(side)));
  // Scaled while decoding, so a large frame is never held at full size.
  if (size.isValid() && std::max(size.width(), size.height()) > limit)
    reader.setScaledSize(size.scaled(limit, limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // A reader that cannot scale on its own (or an orientation that swapped the sides).
  if (std::max(image.width(), image.height()) > limit)
    image = image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return CompanionPictures::encodeJPEG(image, q);
}

namespace CompanionPictures {

std::optional<std::string> encodeJPEG(const QImage& image, double quality) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  // Maps 0.0 to 1.0 onto the writer's 0 to 100: 0.7 becomes 70 and 1.5 is clamped to 100.
  writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
  // JPEG has no alpha: flatten onto white rather than let transparent pixels turn black.
  QImage opaque = image;
  if (image.hasAlphaChannel()) {
    opaque = QImage(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    // The painter ends with this block, so drawing is finished before the writer reads the image.
    QPainter p(&opaque);
    p.drawImage(0, 0, image);
  }
  if (!writer.write(opaque) || bytes.isEmpty()) return std::nullopt;
  return bytes.toStdString();
}

std::optional<QImage> decodeCamera(const std::string& jpeg) {
  // Wraps the caller's bytes without copying them; jpeg must stay unchanged until reading is done.
  QByteArray bytes = QByteArray::fromRawData(jpeg.data(), qsizetype(jpeg.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(true);
  // A picture at the side limit in 32-bit pixels, and no more, even if the header lied.
  reader.setAllocationLimit(maxCameraSide * maxCameraSide * 4 / (1024 * 1024));
  // Oversized pictures are refused on the header's dimensions, before the decoding work starts.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > maxCameraSide || size.height() > maxCameraSide) return std::nullopt;
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

std::optional<std::string> slide(const Slide& s, std::int64_t frame, const std::optional<std::filesystem::path>& folder,
                                 const SlideThumbnails::Look& look) {
  if (s.showsStructured()) {
    StageImage image = SlideThumbnails::image(s, frame, folder, look, int(CompanionThumbs::maxSide));
    if (!image) return std::nullopt;
    return encodeJPEG(*image, CompanionThumbs::quality);
  }
  if (s.frames.empty() || !folder) return std::nullopt;
  // A frame outside the list falls back to the nearest one: with 3 frames, 7 gives index 2 and -1
  // gives 0. The empty check above must come first, or the upper bound would be -1.
  const std::size_t at = std::size_t(std::clamp<std::int64_t>(frame, 0, std::int64_t(s.frames.size()) - 1));
  return CompanionThumbs::shared().jpeg(DeckFolder::resolve(*folder, s.frames[at].path));
}

void install(AppModel& model) {
  CompanionHost& host = model.companions();
  host.decodePicture = [](const std::string& jpeg) -> std::optional<std::pair<int, int>> {
    auto image = decodeCamera(jpeg);
    if (!image) return std::nullopt;
    return std::pair{image->width(), image->height()};
  };
  // The callback is kept by the host and may be called later, so it holds a guarded pointer and
  // gives no picture once the model is gone.
  QPointer<AppModel> self(&model);
  host.slidePicture = [self](const Slide& s, std::int64_t frame) -> std::optional<std::string> {
    if (!self) return std::nullopt;
    const auto [look, branding] = self->deckWiring().deckLook();
    return slide(s, frame, self->deck().folder(), SlideThumbnails::Look(look, branding));
  };
}

// Does nothing unless the environment variable is present and not empty.
void loadSampleDeck(AppModel& model) {
  const auto& env = model.environment();
  auto it = env.find("QUORVELLA_E2E_SAMPLE_DECK");
  if (it == env.end() || it->second.empty()) return;
  // Nothing happens when the deck cannot be built; the run goes on without one.
  if (auto made = SampleDeck::make(it->second, &importDeckFile)) model.deck().set(made->deck, made->folder);
}

}  // namespace CompanionPictures

}  // namespace qv
