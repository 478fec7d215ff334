#pragma once

// Plays the video track of a movie file with FFmpeg on a worker thread of its own, a few frames
// ahead, and hands out the newest frame for a media time. A looping decoder starts again at the
// end, its times running on; a decoder that does not loop keeps its last frame. Frames are
// 32-bit BGRA scaled to fit a pixel limit. Also takes a movie's first frame as its poster.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv::media {

struct VideoFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // rows packed, alpha opaque
  double time = 0;                 // seconds from the start of playback
};

class MovieDecoder {
 public:
  // None when the file has no decodable video track.
  static std::unique_ptr<MovieDecoder> open(const std::filesystem::path& file, bool loop, int maxPixel);
  // The first frame, decoded at once on the calling thread.
  static std::optional<VideoFrame> poster(const std::filesystem::path& file, int maxPixel);
  // Decoders open in this process.
  static int live();

  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // The newest frame due at `time` that was not handed out yet; none while nothing new is due.
  std::optional<VideoFrame> frameAt(double time);
  // No more frames: the end of a movie that does not loop, or a read error.
  bool finished() const { return finished_.load(); }

 private:
  struct Codec;
  MovieDecoder(std::unique_ptr<Codec> codec, bool loop);
  void run();

  std::unique_ptr<Codec> codec_;
  bool loop_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<VideoFrame> ready_;
  bool stopping_ = false;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace qv::media
