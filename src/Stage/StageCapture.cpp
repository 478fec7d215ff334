/*
 * Finds the X11 screen or window behind a show source, opens a capture stream on it and passes its
 * newest image to the main thread. The stream's callback converts a frame, puts it in a slot and
 * queues a call only when none is waiting; that call empties the slot and hands the image on. The
 * slot's mutex guards what the two threads share, and the callback holds the slot weakly, so a
 * stopped source delivers nothing more.
 */
#include "Stage/StageCapture.h"

#include <QImage>
#include <QPointer>
#include <cstring>
#include <mutex>

#include "Platform/Capture/X11Capture.h"
#include "Shared/Foundation/Log.h"
#include "Stage/CaptureMatching.h"
#include "Stage/StageImages.h"

namespace qv {

// The newest frame of one stream, waiting for the main thread.
struct StageCapture::Slot {
  // Guards `frame` and `posted`, which the stream's callback and the main thread both read and
  // write.
  std::mutex lock;
  StageImage frame;
  // True from the moment a delivery is queued until it empties the slot, so one stream never has
  // two deliveries waiting.
  bool posted = false;
};

struct StageCapture::Running {
  // Members go in reverse order, so the stream is destroyed before the slot it fills.
  std::shared_ptr<Slot> slot;
  std::unique_ptr<x11::CaptureStream> stream;
};

namespace {

StageImage toImage(x11::Frame&& f) {
  if (!f.pixels || f.width <= 0 || f.height <= 0) return nullptr;
  // The image reads the capture's own buffer, which goes back to the stream when the image goes.
  auto* hold = new std::shared_ptr<const std::uint8_t>(std::move(f.pixels));
  StageImage image = std::make_shared<const QImage>(
      hold->get(), f.width, f.height, qsizetype(f.width) * 4, QImage::Format_ARGB32_Premultiplied,
      [](void* held) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(held); }, hold);
  // An oversized frame is shrunk to fit both limits: 7680×2160 becomes 3840×1080. The copy holds
  // its own pixels, so the capture buffer is released on return.
  if (!image || (f.width <= StageCapture::maxWidth && f.height <= StageCapture::maxHeight)) return image;
  return std::make_shared<const QImage>(
      image->scaled(StageCapture::maxWidth, StageCapture::maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

StageCapture::StageCapture(QObject* parent) : QObject(parent) {}

StageCapture::~StageCapture() { stopAll(); }

bool StageCapture::start(const SourceRecord& source) {
  if (!SourceRecord::isCapture(source.kind) || streams_.count(source.id)) return false;
  if (!x11::available()) {
    static std::once_flag said;
    std::call_once(said, [] { log("stage: " + x11::unavailableReason()); });
    return false;
  }
  x11::CaptureStream::Target target;
  if (source.kind == SourceRecord::Kind::screen) {
    const auto screens = x11::screens();
    if (screens.empty()) {
      onMissing(source);
      return false;
    }
    target.area = screens.front();
    for (const auto& s : screens) {
      if (s.name == source.ref) {
        target.area = s;
        break;
      }
    }
  } else {
    const auto window = CaptureMatching::choose(x11::windows(), source);
    if (!window) {
      onMissing(source);
      return false;
    }
    target.window = window->id;
  }

  auto running = std::make_unique<Running>();
  running->slot = std::make_shared<Slot>();
  std::weak_ptr<Slot> weak = running->slot;
  QPointer<StageCapture> self(this);
  // Copied here: a handler set on `onFrame` later reaches only streams started after that.
  const auto deliverTo = onFrame;
  const Uuid id = source.id;
  running->stream = std::make_unique<x11::CaptureStream>(target, fps, [weak, self, deliverTo, id](x11::Frame&& f) {
    StageImage image = toImage(std::move(f));
    auto slot = weak.lock();
    if (!image || !slot) return;
    std::lock_guard<std::mutex> lock(slot->lock);
    slot->frame = std::move(image);
    if (slot->posted) return;  // the main thread takes the newest when it gets there
    slot->posted = true;
    QMetaObject::invokeMethod(
        self.data(),
        [weak, self, deliverTo, id] {
          auto s = weak.lock();
          // The source may have been stopped, or this object destroyed, between queuing and
          // running.
          if (!s || !self || !self->capturing(id)) return;
          StageImage frame;
          {
            std::lock_guard<std::mutex> l(s->lock);
            frame = std::move(s->frame);
            s->posted = false;
          }
          if (frame) deliverTo(id, frame);
        },
        Qt::QueuedConnection);
  });
  streams_[source.id] = std::move(running);
  return true;
}

void StageCapture::stop(const Uuid& id) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  // Taken out of the map first, so `capturing` is already false while the stream stops. `stopAll`
  // passes the key of this very entry, so `id` must not be read after the erase.
  std::unique_ptr<Running> running = std::move(it->second);
  streams_.erase(it);
  running->stream->stop();
}

void StageCapture::stopAll() {
  while (!streams_.empty()) stop(streams_.begin()->first);
}

std::optional<WindowInfo> StageCapture::findWindowInfo(const std::optional<std::string>& bundleID,
                                                       const std::optional<std::string>& title) {
  return CaptureMatching::find(x11::windows(), bundleID, title);
}

}  // namespace qv
