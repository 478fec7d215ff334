#pragma once

// Publishes the stream output as the NDI source "Quorvella Stage": each frame is converted on
// the sender's own thread, to 4:2:2 UYVY (BT.709, video range) for an opaque picture or to
// straight-alpha BGRA for an overlay, and handed to the runtime. At most one frame waits; a
// frame that arrives while one waits replaces nothing and is counted as skipped.

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Stage/ProgramAudio.h"
#include "Stage/Stream/NDILibrary.h"

namespace qv {

struct StageVideoFrame;

namespace NDIFrameConverter {
// BGRA (QImage ARGB32, premultiplied or not; alpha ignored) to UYVY 4:2:2 in BT.709 video
// range, in one pass of integer arithmetic (the same values as libswscale's bilinear path, at
// about twice its speed). False for another format or a stride too small.
bool uyvy(const QImage& image, std::uint8_t* into, int stride);
}  // namespace NDIFrameConverter

class NDISender {
 public:
  NDISender(const std::string& name, const std::vector<std::string>& candidates);
  ~NDISender();
  NDISender(const NDISender&) = delete;
  NDISender& operator=(const NDISender&) = delete;

  // Why the sender isn't sending; none while it is ready. Fixed at construction.
  const std::optional<std::string>& status() const { return status_; }
  const std::optional<std::string>& libraryPath() const { return libraryPath_; }
  bool hasInstance() const { return instance_ != nullptr; }
  bool hasAudio() const { return instance_ && lib_ && lib_->sendAudio; }

  std::atomic<bool> alpha{false};

  // Main thread: hands the frame to the sender's thread and returns at once.
  void send(const StageVideoFrame& frame, int fps);
  // Any thread (the mixer's tap): one program buffer as a planar float frame.
  void sendAudio(const ProgramAudioBuffer& buffer);

  std::int64_t sent() const;
  std::int64_t skipped() const;
  int receivers() const;
  // Waits until no frame waits or converts (tests, benchmarks).
  void drain();

 private:
  void run();
  void convertAndSend(const QImage& image, int fps);

  std::optional<NDILibrary> lib_;
  void* instance_ = nullptr;
  std::optional<std::string> status_;
  std::optional<std::string> libraryPath_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<std::pair<std::shared_ptr<QImage>, int>> waiting_;
  bool busy_ = false;
  bool stopping_ = false;
  std::int64_t sent_ = 0;
  std::int64_t skipped_ = 0;
  std::thread worker_;

  // Worker thread only.
  std::vector<std::uint8_t> scratch_;
};

}  // namespace qv
