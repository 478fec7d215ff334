#pragma once

#include <atomic>
#include <chrono>
#include <QFuture>

#include <functional>
#include <memory>
#include <string>

#include "Platform/Audio/PcmBuffer.h"

class QThread;

namespace qv::audio {

class CaptureWorker;

// Brings audio to a recognizer from the default input device (QtMultimedia) or from an audio
// file played at the pace of real time and looped without end. Every buffer is converted to the
// target format and handed to the buffer callback, after its level went to the level callback.
// Both callbacks run on the capture's own thread, one buffer at a time.
//
// start, startFile and stop are called from one thread (the main thread); stop may be called in
// any state. Once stop returns no further buffer reaches the callbacks.
class AudioCapture {
 public:
  using BufferCallback = std::function<void(PcmBufferPtr)>;
  using LevelCallback = std::function<void(float)>;

  struct Options {
    // File audio is read a tenth of a second per tick; a shorter interval plays it faster.
    std::chrono::milliseconds fileTickInterval{100};
  };

  AudioCapture();
  explicit AudioCapture(Options options);
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // The default input device. Throws Err with the platform's text when there is no input device
  // or it cannot be opened; the device stays attached until stop either way. There is no
  // microphone permission to ask for on this platform.
  void start(AudioFormat target, BufferCallback onBuffer, LevelCallback onLevel);

  // The file, looped. Throws Err when it cannot be opened or decoded.
  void startFile(const std::string& path, AudioFormat target, BufferCallback onBuffer, LevelCallback onLevel);

  // A target format that is not valid passes buffers on in the input's own format. With it, the
  // device (by id; empty is the default input) opens at its full channel count, for callers that
  // split the channels themselves.
  static constexpr AudioFormat inputFormat{};
  void startDevice(const std::string& deviceId, AudioFormat target, BufferCallback onBuffer, LevelCallback onLevel);

  // Blocks until the capture has stopped; returns at once when it has.
  void stop();
  // The same without waiting: the future finishes once the capture has stopped, after which no
  // callback runs again. A capture stopped this way goes with its thread without a wait.
  QFuture<void> stopLater();

 private:
  void ensureThread();

  Options options_;
  QThread* thread_ = nullptr;
  CaptureWorker* worker_ = nullptr;
  // Set on the capture thread once it stopped: no callback runs after it (until a new start).
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace qv::audio
