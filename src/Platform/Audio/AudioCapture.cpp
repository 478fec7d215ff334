/*
 * Runs capture on a thread of its own: AudioCapture is the caller's side, and CaptureWorker owns
 * the devices, timer, converter and callbacks on that thread. Starting and stopping are posted to
 * the worker's event loop, and start errors come back as text that the caller's side throws as
 * Err. Microphone reads and file ticks both end in deliver, which reports the level, converts and
 * hands the buffer on. The shared stopped_ flag tells the caller's side whether there is still
 * something to stop.
 */
#include "Platform/Audio/AudioCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <cstring>

#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/AudioFilePlayer.h"
#include "Platform/Audio/AudioLevel.h"
#include "Shared/Foundation/Err.h"

namespace qv::audio {

namespace {

// Used both as the device buffer size and as the largest buffer handed on; at 48 kHz it is about
// 85 ms of audio.
constexpr qsizetype kMicFramesPerBuffer = 4096;

std::string audioErrorText(QAudio::Error error) {
  switch (error) {
    case QAudio::NoError: return "The audio input device did not start";
    case QAudio::OpenError: return "The audio input device could not be opened";
    case QAudio::IOError: return "The audio input device could not be read";
    case QAudio::UnderrunError: return "The audio input device stopped delivering audio";
    case QAudio::FatalError: return "The audio input device failed";
  }
  return "The audio input device failed";
}

// One device buffer to float samples in the device's own format.
PcmBufferPtr fromDeviceBytes(const QAudioFormat& format, const char* bytes, qsizetype frames) {
  // Samples stay interleaved, so count is frames times channels: 4096 stereo frames give 8192
  // floats.
  auto buffer = std::make_shared<PcmBuffer>();
  buffer->format = AudioFormat{double(format.sampleRate()), format.channelCount()};
  const auto count = std::size_t(frames) * std::size_t(format.channelCount());
  buffer->samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (format.sampleFormat()) {
      case QAudioFormat::UInt8:
        // Unsigned 8-bit audio is centred on 128: 0 becomes -1, 128 becomes 0 and 255 becomes
        // about 0.992.
        buffer->samples[i] = (float(static_cast<unsigned char>(bytes[i])) - 128.0f) / 128.0f;
        break;
      case QAudioFormat::Int16: {
        std::int16_t v;
        // Copied rather than cast, because the bytes need not be aligned for the sample type.
        std::memcpy(&v, bytes + i * 2, 2);
        buffer->samples[i] = float(v) / 32768.0f;
        break;
      }
      case QAudioFormat::Int32: {
        std::int32_t v;
        std::memcpy(&v, bytes + i * 4, 4);
        buffer->samples[i] = float(double(v) / 2147483648.0);
        break;
      }
      case QAudioFormat::Float: std::memcpy(&buffer->samples[i], bytes + i * 4, 4); break;
      default: buffer->samples[i] = 0; break;
    }
  }
  return buffer;
}

}  // namespace

// Lives on the capture thread: everything it holds is touched only there, so the converter of
// one start can never race with a last buffer of the previous one.
class CaptureWorker : public QObject {
 public:
  explicit CaptureWorker(AudioCapture::Options options) : options_(options) {}

  // Returns an empty string on success and the error text otherwise. usingMic_ is set before
  // anything can fail, so stop also cleans up after a failed start.
  std::string startMic(const QAudioDevice& device, AudioFormat target, AudioCapture::BufferCallback onBuffer,
                       AudioCapture::LevelCallback onLevel) {
    usingMic_ = true;
    removeMic();
    onBuffer_ = std::move(onBuffer);
    onLevel_ = std::move(onLevel);
    if (device.isNull()) return "No audio input device is available";
    micFormat_ = device.preferredFormat();
    // Without a valid target the caller gets the device's own format, so the channel count is
    // raised to the maximum, but only if the device supports that with the same rate and sample
    // type.
    if (!target.isValid() && device.maximumChannelCount() > micFormat_.channelCount()) {
      QAudioFormat wide = micFormat_;
      wide.setChannelCount(device.maximumChannelCount());
      if (device.isFormatSupported(wide)) micFormat_ = wide;
    }
    if (micFormat_.sampleFormat() == QAudioFormat::Unknown || micFormat_.channelCount() <= 0 ||
        micFormat_.sampleRate() <= 0)
      return "The audio input device offers no usable format";
    makeConverter(AudioFormat{double(micFormat_.sampleRate()), micFormat_.channelCount()}, target);
    source_ = new QAudioSource(device, micFormat_, this);
    // Must come before start, since the size takes effect when the device opens.
    source_->setBufferSize(kMicFramesPerBuffer * micFormat_.bytesPerFrame());
    micDevice_ = source_->start();
    // source_ is kept on failure; the next startMic or stop removes it.
    if (!micDevice_ || source_->error() != QAudio::NoError) return audioErrorText(source_->error());
    connect(micDevice_, &QIODevice::readyRead, this, &CaptureWorker::readMic);
    return {};
  }

  // The file is opened before any member changes, so a file that cannot be opened leaves a running
  // capture and its callbacks as they were.
  std::string startFile(const std::string& path, AudioFormat target, AudioCapture::BufferCallback onBuffer,
                        AudioCapture::LevelCallback onLevel) {
    std::unique_ptr<AudioFilePlayer> player;
    try {
      player = std::make_unique<AudioFilePlayer>(path);
    } catch (const Err& e) {
      return e.what();
    }
    onBuffer_ = std::move(onBuffer);
    onLevel_ = std::move(onLevel);
    makeConverter(player->format(), target);
    player_ = std::move(player);
    delete timer_;
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(options_.fileTickInterval);
    connect(timer_, &QTimer::timeout, this, &CaptureWorker::fileTick);
    timer_->start();
    // Queued, not called directly, so the first buffer is delivered after this start has returned
    // instead of from inside it.
    QMetaObject::invokeMethod(this, &CaptureWorker::fileTick, Qt::QueuedConnection);  // first tick at once
    return {};
  }

  // Runs on the same thread as readMic and fileTick, so neither can be halfway through a buffer
  // here. Calling it again does nothing, as the timer and usingMic_ are cleared.
  void stop() {
    if (timer_) {
      delete timer_;
      timer_ = nullptr;
      player_.reset();
    }
    if (usingMic_) {
      removeMic();
      usingMic_ = false;
    }
  }

 private:
  void makeConverter(AudioFormat source, AudioFormat target) {
    target_ = target;
    converter_.reset();
    // No converter is needed here: deliver passes these buffers on unchanged.
    if (source == target || !target.isValid()) return;
    try {
      converter_ = std::make_unique<AudioConverter>(source, target);
    } catch (const Err&) {
      // Without a converter only buffers already in the target format pass; levels still flow.
    }
  }

  void removeMic() {
    if (source_) {
      source_->stop();
      delete source_;
      source_ = nullptr;
      // The device object belongs to source_ and goes with it, so the pointer is cleared too;
      // readMic checks it.
      micDevice_ = nullptr;
    }
    // A partial frame left from one start would shift the channels and samples of the next.
    pendingMic_.clear();
  }

  // Device reads need not end on a frame boundary, so whole frames are delivered and the rest
  // waits for the next read. With 4-byte frames, 20002 pending bytes give buffers of 4096 and 904
  // frames and keep 2 bytes.
  void readMic() {
    if (!micDevice_) return;
    pendingMic_.append(micDevice_->readAll());
    const qsizetype frameBytes = micFormat_.bytesPerFrame();
    if (frameBytes <= 0) return;
    qsizetype offset = 0;
    while (pendingMic_.size() - offset >= frameBytes) {
      const qsizetype frames = std::min(kMicFramesPerBuffer, (pendingMic_.size() - offset) / frameBytes);
      deliver(fromDeviceBytes(micFormat_, pendingMic_.constData() + offset, frames));
      offset += frames * frameBytes;
    }
    pendingMic_.remove(0, offset);
  }

  void fileTick() {
    if (!player_) return;
    // The tick that rewinds the file gives no buffer, so neither callback runs for it.
    if (auto buffer = player_->tick()) deliver(buffer);
  }

  // The level is taken from the unconverted input, so the meter moves even when conversion yields
  // nothing. Null or empty results do not reach onBuffer_.
  void deliver(const PcmBufferPtr& source) {
    if (onLevel_) onLevel_(audioLevel(*source));
    PcmBufferPtr converted;
    if (source->format == target_ || !target_.isValid()) {
      converted = source;  // already right: passed on as it is
    } else if (converter_) {
      converted = converter_->convert(*source);
    }
    if (converted && converted->frameLength() > 0 && onBuffer_) onBuffer_(converted);
  }

  AudioCapture::Options options_;
  AudioFormat target_;
  std::unique_ptr<AudioConverter> converter_;
  AudioCapture::BufferCallback onBuffer_;
  AudioCapture::LevelCallback onLevel_;
  bool usingMic_ = false;
  QAudioSource* source_ = nullptr;
  QIODevice* micDevice_ = nullptr;
  QAudioFormat micFormat_;
  QByteArray pendingMic_;
  QTimer* timer_ = nullptr;
  std::unique_ptr<AudioFilePlayer> player_;
};

AudioCapture::AudioCapture() : AudioCapture(Options{}) {}

AudioCapture::AudioCapture(Options options) : options_(options) {}

AudioCapture::~AudioCapture() {
  // No thread means nothing was ever started.
  if (!thread_) return;
  stop();
  // The worker goes on its own thread and the thread then ends, deleted from the main loop:
  // its end (a device closing, a file player freed) is not waited for here.
  QThread* thread = thread_;
  CaptureWorker* worker = worker_;
  // The thread object lives on the thread that created it, so its deletion runs in that thread's
  // event loop once the capture thread has finished.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // The lambda holds plain copies of the pointers instead of this, because it may run after the
  // AudioCapture is gone.
  QMetaObject::invokeMethod(
      worker,
      [worker, thread] {
        worker->deleteLater();
        thread->quit();
      },
      Qt::QueuedConnection);
}

// The thread is created on the first start and reused by later ones. The worker has no parent, as
// Qt cannot move a child object to another thread.
void AudioCapture::ensureThread() {
  if (thread_) return;
  thread_ = new QThread;
  thread_->setObjectName("quorvella.audio");
  worker_ = new CaptureWorker(options_);
  worker_->moveToThread(thread_);
  thread_->start();
}

void AudioCapture::start(AudioFormat target, BufferCallback onBuffer, LevelCallback onLevel) {
  startDevice({}, target, std::move(onBuffer), std::move(onLevel));
}

void AudioCapture::startDevice(const std::string& deviceId, AudioFormat target, BufferCallback onBuffer,
                               LevelCallback onLevel) {
  ensureThread();
  QAudioDevice device = QMediaDevices::defaultAudioInput();
  // A device that is not connected leaves the default input in use.
  for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
    // An empty id matches nothing here, which keeps the default input.
    if (!deviceId.empty() && input.id() == QByteArray::fromStdString(deviceId)) device = input;
  }
  std::string error;
  // Capturing by reference works because the call blocks until the lambda has run. For the same
  // reason this must not be called from a callback: the capture thread would wait for itself.
  QMetaObject::invokeMethod(
      worker_, [&] { error = worker_->startMic(device, target, std::move(onBuffer), std::move(onLevel)); },
      Qt::BlockingQueuedConnection);
  *stopped_ = false;  // a failed start leaves the device attached until stop, too
  if (!error.empty()) throw Err(error);
}

void AudioCapture::startFile(const std::string& path, AudioFormat target, BufferCallback onBuffer,
                             LevelCallback onLevel) {
  ensureThread();
  std::string error;
  QMetaObject::invokeMethod(
      worker_, [&] { error = worker_->startFile(path, target, std::move(onBuffer), std::move(onLevel)); },
      Qt::BlockingQueuedConnection);
  *stopped_ = false;
  if (!error.empty()) throw Err(error);
}

// The request queues behind whatever the capture thread is doing, so a callback under way finishes
// first. Calling this from a callback would deadlock.
void AudioCapture::stop() {
  if (!thread_ || *stopped_) return;
  QMetaObject::invokeMethod(
      worker_,
      [worker = worker_, stopped = stopped_] {
        worker->stop();
        *stopped = true;
      },
      Qt::BlockingQueuedConnection);
}

QFuture<void> AudioCapture::stopLater() {
  // Shared so that the queued lambda keeps the promise alive until it has finished it.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  if (!thread_ || *stopped_) {
    promise->finish();
    return done;
  }
  QMetaObject::invokeMethod(
      worker_,
      [worker = worker_, stopped = stopped_, promise] {
        worker->stop();
        *stopped = true;
        // Finished after the flag is set, so whoever waited on the future finds a later stop or
        // the destructor returning without a blocking call.
        promise->finish();
      },
      Qt::QueuedConnection);
  return done;
}

}  // namespace qv::audio
