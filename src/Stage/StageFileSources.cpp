/*
 * Turns the show's file sources into one image each for a given instant. `frames` takes the
 * sources that zones name, resolves each to a path and branches on its media type: pictures go
 * through `picture`, folders pick a file by clock time, and movies are opened by `play` and read
 * by `pull`. The last good image per source is remembered, so a slow or failed decode does not
 * blank the zone. Each pass ends by dropping pictures and players it had no use for, so it must
 * see the complete show.
 */
#include "Stage/StageFileSources.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <QImage>
#include <QMimeDatabase>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "Platform/Media/MovieDecoder.h"
#include "Stage/StageImages.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// An empty path stands for "nothing stored"; `present` and `frames` both test for it.
fs::path stored(const std::string& path, const fs::path& folder) { return storedPath(path, folder).value_or(fs::path()); }

bool present(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

// Names as the file browser orders them: numbers by value, letters regardless of case.
struct NameOrder {
  std::unique_ptr<icu::Collator> collator;
  // When ICU gives no collator, `less` falls back to plain byte order. Otherwise "2.png" sorts
  // before "10.png", and secondary strength ignores case but still tells accents apart.
  NameOrder() {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) {
      collator.reset();
      return;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::SECONDARY);
  }
  bool less(const std::string& a, const std::string& b) const {
    if (!collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto r = collator->compareUTF8(a, b, status);
    return U_SUCCESS(status) ? r == UCOL_LESS : a < b;
  }
};

std::map<std::string, StageImage>& posterCache() {
  static std::map<std::string, StageImage> cache;
  return cache;
}

}  // namespace

StageImage stageImage(const media::VideoFrame& f) {
  // `fromBGRA` reads width * height * 4 bytes unchecked, so a shorter buffer is refused here; a
  // 1920 x 1080 frame needs 8,294,400 bytes.
  if (f.bgra.size() < std::size_t(f.width) * std::size_t(f.height) * 4) return nullptr;
  return StageImages::fromBGRA(f.width, f.height, f.bgra.data());
}

StageFileSources::StageFileSources() = default;
StageFileSources::~StageFileSources() = default;

// Directories are tested first, so a folder called "album.png" still counts as a folder. Files are
// judged by extension alone, without reading their content; a wrongly named one only fails later,
// when decoded.
StageFileSources::Media StageFileSources::media(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) return Media::folder;
  if (file.extension().empty()) return Media::other;
  static QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension);
  const QString name = type.name();
  if (name.startsWith("image/")) return Media::image;
  if (name.startsWith("video/")) return Media::video;
  return Media::other;
}

std::vector<fs::path> StageFileSources::images(const fs::path& folder, Instant now) {
  // A negative age means the clock was set back; the listing is then read anew instead of being
  // kept until time catches up.
  if (auto it = folderListing_.find(folder); it != folderListing_.end() && secondsBetween(it->second.at, now) < 10 &&
                                              secondsBetween(it->second.at, now) >= 0) {
    return it->second.files;
  }
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (media(it->path()) == Media::image) files.push_back(it->path());
  }
  static const NameOrder order;
  static std::mutex orderLock;  // a collator is not for two threads at once
  {
    std::lock_guard<std::mutex> lock(orderLock);
    // Names that compare equal, such as "A.png" and "a.png", stay in the order the directory gave
    // them.
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
      return order.less(a.filename().string(), b.filename().string());
    });
  }
  // Empty results are stored too, so an unreadable folder is also retried only after the listing
  // expires.
  folderListing_[folder] = Listing{now, files};
  return files;
}

StageImage StageFileSources::poster(const fs::path& movie, int maxPixel) {
  const std::string key = movie.string() + "#poster#" + std::to_string(maxPixel);
  auto& cache = posterCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto frame = media::MovieDecoder::poster(movie, maxPixel);
  if (!frame) return nullptr;
  StageImage image = stageImage(*frame);
  // A failure is not stored, so the next call tries the movie again.
  if (image) cache[key] = image;
  return image;
}

// The cached copy wins only if it exists on disk. The fallback path is returned unchecked and may
// name a missing file.
fs::path StageFileSources::locate(const SourceRecord& s, const fs::path& folder) const {
  if (s.cachedPath) {
    const fs::path cached = stored(*s.cachedPath, folder);
    if (present(cached)) return cached;
  }
  // No bookmarks here: the stored path is all there is.
  return stored(s.ref, folder);
}

std::set<Uuid> StageFileSources::namedSources(const StageShow& show) {
  std::set<Uuid> named;
  for (const auto& layout : show.layouts) {
    for (const auto& zone : layout.zones) {
      if (zone.sourceID) named.insert(*zone.sourceID);
    }
  }
  return named;
}

std::map<Uuid, StageImage> StageFileSources::frames(const StageShow& show, const std::optional<fs::path>& folder,
                                                    Instant now) {
  std::map<Uuid, StageImage> out;
  if (!folder) {
    // Without a folder no path can be resolved, so players and remembered images go as well.
    stopAll();
    return out;
  }
  const std::set<Uuid> named = namedSources(show);
  std::set<Uuid> playing;
  for (const auto& s : show.sources) {
    if (!named.count(s.id)) continue;
    if (s.kind != SourceRecord::Kind::file && s.kind != SourceRecord::Kind::folder && s.kind != SourceRecord::Kind::cloud) {
      continue;
    }
    const fs::path file = locate(s, *folder);
    if (file.empty()) continue;
    switch (media(file)) {
      case Media::image:
        if (StageImage image = picture(s.id, file)) out[s.id] = image;
        break;
      case Media::video: {
        // Marked even if opening fails or no frame comes, so the cleanup below keeps this source's
        // player.
        playing.insert(s.id);
        if (!passive) play(s.id, file, now);
        StageImage image = pull(s.id, now);
        // Fallbacks in order: the last frame pulled, the poster made in place when passive, then a
        // poster requested through `post`.
        if (!image) {
          if (auto it = lastVideoFrame_.find(s.id); it != lastVideoFrame_.end()) image = it->second;
        }
        if (!image && passive) image = poster(file, maxPixel);
        if (!image) {
          // Copied because the posted work may run later on another thread, and so must not read
          // this object.
          const int pixels = maxPixel;
          image = StageImages::request(file.string() + "#poster#" + std::to_string(pixels), file, [file, pixels] {
            auto frame = media::MovieDecoder::poster(file, pixels);
            return frame ? stageImage(*frame) : nullptr;
          }, post);
        }
        if (image) out[s.id] = image;
        break;
      }
      case Media::folder: {
        const auto files = images(file, now);
        if (files.empty()) break;
        const double step = std::max(0.5, folderInterval);
        // The slide depends only on the time, not on when the show began. At 100 s with an 8 s
        // step the slot is 12; with 5 files that gives index 2. Times before 1970 give negative
        // slots, which the double modulo brings back into range: -1 becomes 4.
        const auto slot = static_cast<std::int64_t>(std::floor(secondsSince1970(now) / step));
        const auto count = static_cast<std::int64_t>(files.size());
        const auto index = static_cast<std::size_t>(((slot % count) + count) % count);
        if (StageImage image = picture(s.id, files[index])) out[s.id] = image;
        break;
      }
      case Media::other: break;
    }
  }
  std::erase_if(lastPicture_, [&](const auto& entry) { return !out.count(entry.first); });
  // Ids are gathered first because `stop` erases from the map being walked.
  std::vector<Uuid> idle;
  for (const auto& [id, player] : players_) {
    if (!playing.count(id)) idle.push_back(id);
  }
  for (const auto& id : idle) stop(id);
  return out;
}

StageImage StageFileSources::picture(const Uuid& id, const fs::path& file) {
  // Decoded beside the tick (in place only for still frames); until a new picture is ready, or
  // while a file is broken or still being written, the source keeps its last good one.
  StageImage image = passive ? StageImages::load(file, maxPixel) : StageImages::request(file, maxPixel, post);
  if (image) lastPicture_[id] = image;
  else if (auto it = lastPicture_.find(id); it != lastPicture_.end()) image = it->second;
  return image;
}

// The same file keeps its decoder and start time, so calling this every frame does not restart the
// movie. A changed file starts from zero.
void StageFileSources::play(const Uuid& id, const fs::path& file, Instant now) {
  if (auto it = players_.find(id); it != players_.end()) {
    if (it->second.file == file) return;
    stop(id);
  }
  auto decoder = media::MovieDecoder::open(file, true, maxPixel);
  // A file that can't be played now is tried again on the next frame.
  if (!decoder) return;
  players_[id] = Player{file, std::move(decoder), now};
}

StageImage StageFileSources::pull(const Uuid& id, Instant now) {
  auto it = players_.find(id);
  if (it == players_.end()) return nullptr;
  // A clock behind the start time gives position 0, never a negative one.
  auto frame = it->second.decoder->frameAt(std::max(0.0, secondsBetween(it->second.startedAt, now)));
  if (!frame) return nullptr;
  StageImage image = stageImage(*frame);
  if (image) lastVideoFrame_[id] = image;
  return image;
}

void StageFileSources::stop(const Uuid& id) {
  players_.erase(id);
  // Dropped with the player, so a source given a new movie cannot fall back to a frame of the old
  // one.
  lastVideoFrame_.erase(id);
}

void StageFileSources::stopAll() {
  players_.clear();
  lastVideoFrame_.clear();
  lastPicture_.clear();
}

}  // namespace qv
