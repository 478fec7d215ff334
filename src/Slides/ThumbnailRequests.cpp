#include "Slides/ThumbnailRequests.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <atomic>

#include "Stage/SlideThumbnails.h"

namespace qv::slides {

namespace {

std::atomic<int> pending{0};

QThreadPool& pool() {
  static QThreadPool* p = [] {
    auto* made = new QThreadPool(QCoreApplication::instance());
    made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // Renders draw text: none may still run once the GUI application is being taken down (its
    // font database goes first, before the application's children such as this pool).
    qAddPostRoutine([] {
      pool().clear();
      pool().waitForDone();
    });
    return made;
  }();
  return *p;
}

}  // namespace

void requestThumbnail(QObject* receiver, Slide slide, std::int64_t frame, std::optional<std::filesystem::path> folder,
                      StageLook look, SeriesBranding branding, int maxPixel, std::function<void(Picture)> done) {
  ++pending;
  // Made and read on the main thread only; the worker just carries it.
  QPointer<QObject> target(receiver);
  pool().start([target = std::move(target), slide = std::move(slide), frame, folder = std::move(folder), look,
                branding = std::move(branding), maxPixel, done = std::move(done)]() mutable {
    Picture picture;
    try {
      picture = SlideThumbnails::image(slide, frame, folder, SlideThumbnails::Look(look, branding), maxPixel);
    } catch (const std::exception&) {
      picture = nullptr;  // a failed render shows the placeholder
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target = std::move(target), picture = std::move(picture), done = std::move(done)] {
          --pending;
          if (target) done(picture);
        },
        Qt::QueuedConnection);
  });
}

int pendingThumbnails() { return pending.load(); }

}  // namespace qv::slides
