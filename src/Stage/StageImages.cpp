#include "Stage/StageImages.h"

#include "UI/Panels/QR.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>


namespace qv {

namespace StageImages {

namespace {

// A least-recently-used cache by bytes, shared by every thread.
class Cache {
 public:
  StageImage find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->image;
  }

  void insert(const std::string& key, StageImage image) {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
      bytes_ -= it->second->bytes;
      order_.erase(it->second);
      index_.erase(it);
    }
    const std::size_t size = static_cast<std::size_t>(image->sizeInBytes());
    order_.push_front(Entry{key, std::move(image), size});
    index_[key] = order_.begin();
    bytes_ += size;
    trim();
  }

  std::size_t entries() {
    std::lock_guard lock(mutex_);
    return index_.size();
  }

  void setLimit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    limit_ = bytes;
    trim();
  }

 private:
  struct Entry {
    std::string key;
    StageImage image;
    std::size_t bytes = 0;
  };

  void trim() {
    // The newest entry always stays, even when it alone is over the limit.
    while (bytes_ > limit_ && order_.size() > 1) {
      const Entry& last = order_.back();
      bytes_ -= last.bytes;
      index_.erase(last.key);
      order_.pop_back();
    }
  }

  std::mutex mutex_;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t bytes_ = 0;
  std::size_t limit_ = std::size_t{512} << 20;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

}  // namespace

StageImage cached(const std::filesystem::path& path, int maxPixel) {
  if (path.empty() || maxPixel < 1) return nullptr;
  return cache().find(path.string() + "#" + std::to_string(maxPixel));
}

namespace {

// A file as it is on disk: decoding it again is only worth it once this changes.
struct Stamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::int64_t written = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::filesystem::path& path) {
  std::error_code ec;
  Stamp s;
  s.size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return {};
  s.exists = true;
  s.written = static_cast<std::int64_t>(written.time_since_epoch().count());
  return s;
}

// What is known of each file by cache key: the stamp of the decoded bitmap, the stamp at which
// it failed, and whether a decode is under way. Stamps only, no bitmaps: those are the cache's.
struct Known {
  std::optional<Stamp> decoded, failed;
  bool pending = false;
};

std::mutex knownLock;
std::unordered_map<std::string, Known>& known() {
  static std::unordered_map<std::string, Known> map;
  return map;
}

StageImage decode(const std::filesystem::path& path, int maxPixel) {
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid()) {
    // The reader's size is before the orientation; a transposing one swaps the sides, which
    // leaves the longer side unchanged.
    const int longer = std::max(size.width(), size.height());
    if (longer > maxPixel) {
      size = size.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio);
      reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return nullptr;
  if (std::max(image.width(), image.height()) > maxPixel) {
    image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Keeps what a decode of the file at `stamp` gave: the bitmap in the cache, or the failure.
void settle(const std::string& key, const Stamp& stamp, const StageImage& made) {
  std::lock_guard lock(knownLock);
  Known& k = known()[key];
  k.pending = false;
  if (made) {
    cache().insert(key, made);
    k.decoded = stamp;
    k.failed.reset();
  } else {
    k.failed = stamp;
  }
}

}  // namespace

StageImage load(const std::optional<std::filesystem::path>& path, int maxPixel) {
  if (!path || path->empty() || maxPixel < 1) return nullptr;
  const std::string key = path->string() + "#" + std::to_string(maxPixel);
  if (StageImage hit = cache().find(key)) return hit;
  const Stamp stamp = stampOf(*path);
  {
    std::lock_guard lock(knownLock);
    const Known& k = known()[key];
    if (k.failed == stamp) return nullptr;
  }
  StageImage made = stamp.exists ? decode(*path, maxPixel) : nullptr;
  settle(key, stamp, made);
  return made;
}

StageImage request(const std::string& key, const std::filesystem::path& path, std::function<StageImage()> make,
                   const Post& post) {
  const Stamp stamp = stampOf(path);
  StageImage hit = cache().find(key);
  {
    std::lock_guard lock(knownLock);
    Known& k = known()[key];
    if (hit && k.decoded == stamp) return hit;
    // Missing, or broken as it stands: what was shown before stays until the file changes.
    if (!stamp.exists || k.failed == stamp || k.pending) return hit;
    k.pending = true;
  }
  auto work = [key, stamp, make = std::move(make)] { settle(key, stamp, make()); };
  if (!post) {
    work();
    return cache().find(key);
  }
  post(std::move(work));
  return hit;
}

StageImage request(const std::filesystem::path& path, int maxPixel, const Post& post) {
  if (path.empty() || maxPixel < 1) return nullptr;
  return request(path.string() + "#" + std::to_string(maxPixel), path, [path, maxPixel] { return decode(path, maxPixel); },
                 post);
}

bool qrAvailable() { return true; }

StageImage fromBGRA(int width, int height, const std::uint8_t* pixels) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull() || !pixels) return nullptr;
  const std::size_t row = std::size_t(width) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), pixels + std::size_t(y) * row, row);
  return std::make_shared<const QImage>(std::move(image));
}

namespace {
std::string qrKey(const std::string& text, int pixels) { return "qr:" + text + "#" + std::to_string(pixels); }
}  // namespace

StageImage cachedQR(const std::string& text, int pixels) { return cache().find(qrKey(text, pixels)); }

StageImage qr(const std::string& text, int pixels) {
  const std::string key = qrKey(text, pixels);
  if (StageImage hit = cache().find(key)) return hit;
  // The one QR encoder; the stage scales it by a whole factor so frames stay sharp.
  const auto grid = QR::modules(text, 0);
  if (!grid) return nullptr;
  const int width = static_cast<int>(grid->size());
  const int scale = width > 0 ? pixels / width : 0;
  if (scale < 1) return nullptr;
  QImage image(width * scale, width * scale, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb colour = (*grid)[std::size_t(y)][std::size_t(x)] ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
      for (int dy = 0; dy < scale; ++dy) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y * scale + dy));
        for (int dx = 0; dx < scale; ++dx) line[x * scale + dx] = colour;
      }
    }
  }
  auto made = std::make_shared<const QImage>(std::move(image));
  cache().insert(key, made);
  return made;
}

std::size_t cachedEntries() { return cache().entries(); }
void setCacheLimit(std::size_t bytes) { cache().setLimit(bytes); }

}  // namespace StageImages

}  // namespace qv
