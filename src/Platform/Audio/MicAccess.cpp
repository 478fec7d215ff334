#include "Platform/Audio/MicAccess.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

namespace qv {

namespace {

std::function<MicAccess::Status()>& reader() {
  static std::function<MicAccess::Status()> r;
  return r;
}

MicAccess::Status readDevice() {
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) return MicAccess::Status::restricted;
  QAudioSource source(device, device.preferredFormat());
  QIODevice* io = source.start();
  const bool opened = io && source.error() == QAudio::NoError;
  source.stop();
  return opened ? MicAccess::Status::authorized : MicAccess::Status::restricted;
}

}  // namespace

MicAccess::Status MicAccess::status() { return reader() ? reader()() : readDevice(); }

void MicAccess::request(std::function<void(Status)> done) {
  QTimer::singleShot(0, [done = std::move(done)] {
    if (done) done(status());
  });
}

void MicAccess::setReaderForTesting(std::function<Status()> r) { reader() = std::move(r); }

}  // namespace qv
