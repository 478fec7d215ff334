/*
 * Runs a Qt capture chain for each started camera source and hands its pictures to onFrame on the
 * main thread. start() builds a Session and files it in sessions_ under the source's id. The
 * sink's callback leaves its frame in that session's Slot and queues one delivery, which converts
 * whichever frame is newest by then. Both halves hold the Slot weakly, so dropping the Session in
 * stopAll() ends deliveries still on their way.
 */
#include "Stage/StageCameras.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <mutex>
#include <optional>

namespace qv {

struct StageCameras::Session {
  struct Slot {
    std::mutex lock;
    QVideoFrame frame;
    // True while a delivery is queued, so a burst of frames costs one main-thread call.
    bool posted = false;
  };
  std::unique_ptr<QCamera> camera;
  std::unique_ptr<QMediaCaptureSession> capture;
  std::unique_ptr<QVideoSink> sink;
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

StageCameras::StageCameras(QObject* parent) : QObject(parent) {}

StageCameras::~StageCameras() { stopAll(); }

bool StageCameras::start(const SourceRecord& source) {
  if (source.kind != SourceRecord::Kind::camera || sessions_.count(source.id)) return false;
  if (!CameraDevices::accessAllowed()) return false;
  std::optional<QCameraDevice> device;
  for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
    if (d.id().toStdString() == source.ref) device = d;
  }
  if (!device) return false;
  auto s = std::make_unique<Session>();
  s->camera = std::make_unique<QCamera>(*device);
  // The first 1280 × 720 format wins; without one the camera keeps its default format.
  for (const QCameraFormat& format : device->videoFormats()) {
    if (format.resolution() == QSize(1280, 720)) {
      s->camera->setCameraFormat(format);
      break;
    }
  }
  s->capture = std::make_unique<QMediaCaptureSession>();
  s->sink = std::make_unique<QVideoSink>();
  s->capture->setCamera(s->camera.get());
  s->capture->setVideoSink(s->sink.get());
  // Copied here, so replacing onFrame later doesn't reach a camera already started.
  const auto deliverTo = onFrame;
  const Uuid id = source.id;
  std::weak_ptr<Session::Slot> weak = s->slot;
  // Frames arrive on the camera's thread; the main thread takes only the newest.
  connect(
      s->sink.get(), &QVideoSink::videoFrameChanged, s->sink.get(),
      [this, weak, deliverTo, id](const QVideoFrame& frame) {
        auto slot = weak.lock();
        if (!slot) return;
        std::lock_guard<std::mutex> lock(slot->lock);
        slot->frame = frame;
        if (slot->posted) return;
        slot->posted = true;
        QMetaObject::invokeMethod(
            this,
            [this, weak, deliverTo, id] {
              auto s = weak.lock();
              if (!s || !running(id)) return;
              QVideoFrame f;
              {
                std::lock_guard<std::mutex> l(s->lock);
                f = s->frame;
                // Emptied and unposted under one lock; the slow conversion comes after it, so the
                // camera's thread isn't held up.
                s->frame = QVideoFrame();
                s->posted = false;
              }
              QImage image = f.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
              if (!image.isNull()) deliverTo(id, std::make_shared<const QImage>(std::move(image)));
            },
            Qt::QueuedConnection);
      },
      Qt::DirectConnection);
  s->camera->start();
  // On an error the session dies here unfiled, so a later start() can try again.
  if (s->camera->error() != QCamera::NoError) return false;
  sessions_[source.id] = std::move(s);
  return true;
}

void StageCameras::stopAll() {
  for (auto& [id, s] : sessions_) s->camera->stop();
  sessions_.clear();
}

}  // namespace qv
