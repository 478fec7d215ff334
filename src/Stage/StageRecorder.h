#pragma once

// Writes the program to a movie file ("mov", H.264 High or HEVC, BT.709, and AAC program audio
// when given a format) on threads of its own, so the stage never waits for the encoder. Frames
// land in the slot of their time since the first frame; a second frame in a filled slot is
// skipped. A frame the stage could not draw for the recording still takes its place in line,
// so that it counts as dropped unless its slot is filled. Each frame is converted as it arrives
// (the pooled picture goes back at once) and waits for the encoder within a memory bound; while
// the encoder falls behind the frames coming in, it steps down to a faster preset, so a slow
// machine keeps every frame at a lower quality for the same bit rate. Only a frame past the
// bound is dropped, and the drops are counted. The first audio buffer is placed at its offset
// from the first frame and every later one follows it; a buffer that finds its queue full
// becomes silence of its length.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Foundation/Err.h"
#include "Stage/ProgramAudio.h"
#include "Stage/StageOutputs.h"

struct AVFrame;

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

struct StageRecorderOptions {
  // Converted frames waiting for the encoder take at most this many bytes (768 MiB: about 8 s
  // of 1080p frames).
  std::int64_t queueBytes = std::int64_t(768) << 20;
  // Seconds of frames the encoder may fall behind before it steps down a preset.
  double behindSeconds = 0.5;
  // Runs on the encoder's thread before each frame is encoded, with the preset in use.
  std::function<void(const std::string& preset)> beforeEncode;
};

class StageRecorder {
 public:
  // Pooled pictures held before their conversion: most of an output's pool (12), so a converter
  // kept off the cores for a moment loses nothing.
  static constexpr std::size_t intakeLimit = 8;
  static constexpr std::size_t audioQueueLimit = 256;
  // The encoder's presets, the first one first; each later one is faster.
  static const std::vector<std::string>& presets();

  using Options = StageRecorderOptions;

  // Creates the file (an existing one at `path` is replaced) and starts writing; throws
  // StageRecorderError.
  StageRecorder(const std::filesystem::path& path, QSize size, int fps, const std::string& codec,
                std::optional<ProgramAudioFormat> audio = std::nullopt, Options options = {});
  // Finishes the file first when that was not asked for, and waits for it.
  ~StageRecorder();

  StageRecorder(const StageRecorder&) = delete;
  StageRecorder& operator=(const StageRecorder&) = delete;

  // Any thread; queues the frame (its pooled picture is kept only until it is converted).
  void append(const StageVideoFrame& frame);
  // Any thread; a frame of the stage at `hostTime` that was not drawn for the recording (no free
  // picture, the drawing behind), in its place among the appended frames: dropped unless a frame
  // fills its slot.
  void appendMissed(Instant hostTime);
  // Any thread; copies the buffer and queues it. Nothing without an audio track.
  void appendAudio(const ProgramAudioBuffer& buffer, Instant hostTime);
  bool hasAudio() const { return audio_.has_value(); }

  // Takes no more frames; everything queued is written and the file closed on the recorder's
  // threads, then `done` runs there with the error text (none on success). Returns at once.
  void finishAsync(std::function<void(const std::optional<std::string>&)> done = {});
  // The same, waiting at most `timeoutSeconds` for the file to be closed.
  std::optional<std::string> finish(double timeoutSeconds = 20);

  // Frames written.
  std::int64_t appended() const;
  // Frames lost: not drawn, the intake full, the wait for the encoder past its memory bound, or
  // no memory to convert them.
  std::int64_t dropped() const;
  // Frames queued and not yet written.
  std::size_t pending() const;
  // Frames not yet converted (their pooled pictures still held).
  std::size_t unconverted() const;
  // The presets the encoder has used, in order: the last one is in use.
  std::vector<std::string> presetsUsed() const;
  int fps() const { return fps_; }

 private:
  struct Impl;
  struct Converted {
    std::int64_t index = 0;
    AVFrame* picture = nullptr;
  };
  struct AudioItem {
    Instant hostTime;
    ProgramAudioFormat format;
    std::vector<float> samples;  // empty: silence
    std::int64_t frames = 0;
  };
  void convertLoop();
  void encodeLoop();
  void writeAudio(AudioItem& item);
  void encodeVideo(Converted& item, std::optional<std::string>& failure);

  int fps_ = 1;
  Options options_;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the converter: intake or finishing
  std::condition_variable encoder_;  // the encoder: converted frames, audio, or the converter done
  std::condition_variable finished_;
  std::optional<ProgramAudioFormat> audio_;
  std::optional<Instant> firstHost_;
  std::deque<StageVideoFrame> intake_;
  std::size_t intakePictures_ = 0;  // the intake's frames that hold a pooled picture
  std::deque<Converted> converted_;
  std::int64_t convertedBytes_ = 0;
  std::deque<AudioItem> audioQueue_;
  bool converting_ = false;
  bool encoding_ = false;
  bool finishing_ = false;
  bool converterDone_ = false;
  bool done_ = false;
  bool full_ = false;  // the bound was hit and no frame has fit since
  std::optional<std::string> result_;
  std::function<void(const std::optional<std::string>&)> onDone_;
  std::int64_t appended_ = 0;
  std::int64_t dropped_ = 0;  // by the recorder; the encoder steps down on these
  std::int64_t notDrawn_ = 0;  // frames the stage could not draw: not the encoder falling behind
  std::vector<std::string> presetsUsed_;
  std::thread converter_;
  std::thread worker_;
};

}  // namespace qv
