#pragma once

// Writes the program to a movie file ("mov", H.264 High or HEVC, BT.709) on its own thread.
// Frames land in the slot of their time since the first frame; a second frame in a filled slot
// is skipped, and a frame arriving while the bounded queue is full is dropped.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Shared/Foundation/Err.h"
#include "Stage/StageOutputs.h"

namespace qv {

class StageRecorderError : public Err {
 public:
  // 1: the video track can't be added; 2: the writer doesn't start; 3: writing doesn't
  // complete; 4: the audio track can't be added.
  StageRecorderError(int code, const std::string& message) : Err(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class StageRecorder {
 public:
  static constexpr std::size_t queueLimit = 4;

  // Creates the file (an existing one at `path` is replaced) and starts writing; throws
  // StageRecorderError.
  StageRecorder(const std::filesystem::path& path, QSize size, int fps, const std::string& codec);
  ~StageRecorder();

  StageRecorder(const StageRecorder&) = delete;
  StageRecorder& operator=(const StageRecorder&) = delete;

  // Any thread; queues the frame (it keeps the pooled picture until written).
  void append(const StageVideoFrame& frame);
  // Writes everything queued, closes the file; the error text, or none on success. Waits at
  // most `timeoutSeconds`.
  std::optional<std::string> finish(double timeoutSeconds = 20);

  // Frames written; read after finish.
  std::int64_t appended() const;
  std::int64_t dropped() const;
  // Frames queued and not yet written.
  std::size_t pending() const;
  int fps() const { return fps_; }

 private:
  struct Impl;
  void run();

  int fps_ = 1;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<StageVideoFrame> queue_;
  bool finishing_ = false;
  bool done_ = false;
  bool busy_ = false;
  std::optional<std::string> result_;
  std::condition_variable finished_;
  std::int64_t dropped_ = 0;
  std::thread worker_;
};

}  // namespace qv
