#pragma once

// The stage's slide media: what the program's slide zone shows for the current slide (a
// structured slide drawn natively, else the picture of its build step), and as the control desk
// previews it, what the next press of Next puts there. One per stage controller.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Stage/StageFrame.h"

class QMediaPlayer;
class QAudioOutput;

namespace qv {

namespace media {
class MovieDecoder;
}
class WebSlideHost;

struct StageMedia {
  StageMedia();
  ~StageMedia();
  StageMedia(const StageMedia&) = delete;
  StageMedia& operator=(const StageMedia&) = delete;

  struct Next {
    std::string label;  // "Next build 2/3", "Next · slide 5/12"
    StageSlideContent content;
    // Without decoding: the frame image not yet in the cache (the content shows none until then).
    std::optional<std::filesystem::path> undecoded;
  };
  // None without a deck or its folder, or on the deck's last step. Frame images come from the
  // process-wide image cache (decoded once, at most nextPixels on the longer side); with
  // `decode` false a picture not decoded yet is left to the caller (undecoded).
  static constexpr int nextPixels = 960;
  static std::optional<Next> nextContent(const StageInputs& inputs, bool decode = true);

  // The longest side slide pictures are decoded at.
  int maxPixel = 1920;
  // The latest frame of each captured or camera source by source id (none without live sources).
  std::map<Uuid, StageImage> sourceFrames;
  // When set, slide videos are not played and web pages not loaded.
  bool passive = false;

  // The current slide's content: structured for a slide shown natively (with the newest frame
  // of its first video block), a web page's latest snapshot, the picture of the build step (the
  // last one past the end) with the slide video's newest frame, or just that picture; none
  // without a slide, a deck folder or anything to show. Pictures of the next two steps are
  // decoded ahead, each once. Paths leaving the deck folder show nothing.
  StageSlideContent slideContent(const StageInputs& inputs);
  // Stops and forgets the slide video.
  void stopVideo();
  // Ends the web slide's page (it stays loaded across slides until then).
  void unloadWeb();
  // The web-slide host; none before the first web slide.
  WebSlideHost* web() const { return web_.get(); }
  bool playingVideo() const { return video_ != nullptr; }
  // The player of the slide video's sound, whose position is the picture's clock; none without
  // a video.
  const QMediaPlayer* videoSound() const { return sound_.get(); }
  const std::set<std::string>& prefetched() const { return prefetched_; }
  // The pictures the slide zone shows `from` to `to` steps after `inputs` (0: the current
  // step), those that resolve inside the deck folder: what to decode before it is drawn.
  static std::vector<std::filesystem::path> stepPictures(const StageInputs& inputs, int from, int to);

 private:
  void prefetch(const StageInputs& inputs);
  void playVideo(const std::filesystem::path& file);
  void pullVideoFrame();
  double videoClock();

  std::unique_ptr<media::MovieDecoder> video_;
  std::optional<std::filesystem::path> videoFile_;
  std::chrono::steady_clock::time_point videoStart_;
  double videoTime_ = 0;
  bool ownClock_ = false;
  StageImage videoFrame_;
  std::unique_ptr<QMediaPlayer> sound_;
  std::unique_ptr<QAudioOutput> speaker_;
  std::unique_ptr<WebSlideHost> web_;
  std::set<std::string> prefetched_;
};

}  // namespace qv
