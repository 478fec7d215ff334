#pragma once

// Images the canvas keeps between frames (backdrops, composed slide pictures, panels, the
// lower third): a most-recently-used list bounded by bytes, keyed by every input of the
// drawing, locked so the output threads share it. The latest image always stays.

#include <QImage>
#include <QPainter>

#include <cmath>
#include <list>
#include <mutex>
#include <utility>

namespace qv {

// A kept image gives the pixels of drawing in place only on a painter that draws whole pixels
// at scale 1, fully opaque, over what is there.
inline bool drawsAsKept(const QPainter& p) {
  const QTransform t = p.deviceTransform();
  return t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy()) &&
         p.opacity() >= 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

template <class Key>
class StageCanvasCache {
 public:
  explicit StageCanvasCache(qsizetype bytes) : limit_(bytes) {}

  // The image kept under `key`, or the one `draw()` makes (outside the lock), then kept. Two
  // outputs drawing the same key at once keep one image: the later finds the earlier's.
  template <class Draw>
  QImage get(const Key& key, Draw&& draw) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (const QImage* kept = moveToFront(key)) return *kept;
    }
    QImage image = draw();
    std::lock_guard<std::mutex> guard(lock_);
    if (const QImage* kept = moveToFront(key)) return *kept;
    entries_.emplace_front(key, image);
    qsizetype bytes = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      bytes += it->second.sizeInBytes();
      if (bytes > limit_ && it != entries_.begin()) it = entries_.erase(it);
      else ++it;
    }
    return image;
  }

  template <class Pred>
  void eraseIf(Pred&& pred) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.remove_if([&](const std::pair<Key, QImage>& e) { return pred(e.first); });
  }

  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
  }

 private:
  // Under the lock.
  const QImage* moveToFront(const Key& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front().second;
      }
    }
    return nullptr;
  }

  const qsizetype limit_;
  std::mutex lock_;
  std::list<std::pair<Key, QImage>> entries_;  // most recent first
};

}  // namespace qv
