#pragma once

// Writes the program to a movie file ("mov", H.264 High or HEVC, BT.709, and AAC program audio
// when given a format) on its own thread. Frames land in the slot of their time since the first
// frame; a second frame in a filled slot is skipped, and a frame arriving while the bounded
// queue is full is dropped. The first audio buffer is placed at its offset from the first
// frame and every later one follows it; a buffer that finds its queue full becomes silence of
// its length, so sound stays in step with the picture.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Foundation/Err.h"
#include "Stage/ProgramAudio.h"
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
  static constexpr std::size_t audioQueueLimit = 64;

  // Creates the file (an existing one at `path` is replaced) and starts writing; throws
  // StageRecorderError.
  StageRecorder(const std::filesystem::path& path, QSize size, int fps, const std::string& codec,
                std::optional<ProgramAudioFormat> audio = std::nullopt);
  ~StageRecorder();

  StageRecorder(const StageRecorder&) = delete;
  StageRecorder& operator=(const StageRecorder&) = delete;

  // Any thread; queues the frame (it keeps the pooled picture until written).
  void append(const StageVideoFrame& frame);
  // Any thread; copies the buffer and queues it. Nothing without an audio track.
  void appendAudio(const ProgramAudioBuffer& buffer, Instant hostTime);
  bool hasAudio() const { return audio_.has_value(); }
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
  struct VideoItem {
    std::uint64_t order = 0;
    StageVideoFrame frame;
  };
  struct AudioItem {
    std::uint64_t order = 0;
    Instant hostTime;
    ProgramAudioFormat format;
    std::vector<float> samples;  // empty: silence
    std::int64_t frames = 0;
  };
  void run();
  void writeAudio(AudioItem& item);

  int fps_ = 1;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<ProgramAudioFormat> audio_;
  std::deque<VideoItem> queue_;
  std::deque<AudioItem> audioQueue_;
  std::uint64_t order_ = 0;
  bool finishing_ = false;
  bool done_ = false;
  bool busy_ = false;
  std::optional<std::string> result_;
  std::condition_variable finished_;
  std::int64_t dropped_ = 0;
  std::thread worker_;
};

}  // namespace qv
