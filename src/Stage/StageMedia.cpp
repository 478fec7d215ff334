#include "Stage/StageMedia.h"

#include <algorithm>

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include "Platform/Media/MovieDecoder.h"
#include "Platform/ServiceThread.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Stage/StageController.h"
#include "Stage/StageFileSources.h"
#include "Stage/StageImages.h"
#include "Stage/WebSlideHost.h"

namespace qv {

std::optional<StageMedia::Next> StageMedia::nextContent(const StageInputs& inputs, bool decode) {
  if (!inputs.deck || !inputs.deckFolder) return std::nullopt;
  const SlideDeck& deck = *inputs.deck;
  const SlidePosition next = deck.step(inputs.position, 1);
  if (next == inputs.position) return std::nullopt;
  if (next.slide < 0 || next.slide >= std::int64_t(deck.slides.size())) return std::nullopt;
  const Slide& slide = deck.slides[std::size_t(next.slide)];
  const bool structured = slide.showsStructured() && slide.structured;
  Next out;
  if (next.slide == inputs.position.slide) {
    const std::int64_t steps =
        structured ? slide.structured->builds() + 1 : std::max<std::int64_t>(1, std::int64_t(slide.frames.size()));
    out.label = "Next build " + std::to_string(next.frame + 1) + "/" + std::to_string(steps);
  } else {
    out.label = "Next \u00B7 slide " + std::to_string(next.slide + 1) + "/" + std::to_string(deck.slides.size());
  }
  if (structured) {
    out.content = StageSlideContent::Structured{*slide.structured, next.frame, *inputs.deckFolder, nullptr};
  } else if (!slide.frames.empty()) {
    const std::size_t i = std::size_t(std::min<std::int64_t>(std::int64_t(slide.frames.size()) - 1, next.frame));
    const std::filesystem::path rel(slide.frames[i].path);
    // A frame path stays inside its deck folder.
    const bool inside = !rel.is_absolute() && std::none_of(rel.begin(), rel.end(), [](const auto& part) { return part == ".."; });
    const std::filesystem::path file = *inputs.deckFolder / rel;
    StageImage img = !inside ? nullptr : decode ? StageImages::load(file, nextPixels) : StageImages::cached(file, nextPixels);
    if (img) {
      out.content = StageSlideContent::Image{img};
    } else if (inside && !decode) {
      out.undecoded = file;
    }
  }
  return out;
}

StageMedia::StageMedia() = default;

StageMedia::~StageMedia() { stopVideo(); }

namespace {

// A deck file inside its folder; none when the stored path leaves it.
std::optional<std::filesystem::path> deckFile(const std::filesystem::path& folder, const std::string& path) {
  const std::filesystem::path rel(path);
  if (path.empty() || rel.is_absolute()) return std::nullopt;
  if (std::any_of(rel.begin(), rel.end(), [](const auto& part) { return part == ".."; })) return std::nullopt;
  return folder / rel;
}

std::optional<std::filesystem::path> stepPicture(const Slide& slide, const std::filesystem::path& folder,
                                                 std::int64_t frame) {
  if (slide.frames.empty()) return std::nullopt;
  const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(frame, 0, std::int64_t(slide.frames.size()) - 1));
  return deckFile(folder, slide.frames[i].path);
}

// A web slide's stored address when it is a whole http or https address; other schemes
// ("file:", "javascript:") show nothing.
std::optional<std::string> webAddressStageMedia(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

StageSlideContent StageMedia::slideContent(const StageInputs& inputs) {
  const Slide* slide = inputs.slide();
  if (!slide || !inputs.deckFolder) {
    stopVideo();
    return StageSlideContent::None{};
  }
  const std::filesystem::path& folder = *inputs.deckFolder;
  const auto picturePath = stepPicture(*slide, folder, inputs.position.frame);
  StageImage picture = picturePath ? StageImages::load(*picturePath, maxPixel) : nullptr;
  prefetch(inputs);

  if (slide->structured && slide->showsStructured()) {
    const SlideMediaRef* movie = nullptr;
    for (const auto& block : slide->structured->blocks) {
      if (block.media && block.media->kind == SlideMediaRef::Kind::video) {
        movie = &*block.media;
        break;
      }
    }
    if (movie) {
      const auto file = deckFile(folder, movie->path);
      if (!passive && file) playVideo(*file);
      if (!file) stopVideo();
      pullVideoFrame();
    } else {
      stopVideo();
    }
    return StageSlideContent::Structured{*slide->structured, inputs.position.frame, folder, videoFrame_};
  }
  if (slide->kind != Slide::Kind::web) {
    if (slide->videoRef) {
      const auto file = deckFile(folder, slide->videoRef->path);
      if (!passive && file) playVideo(*file);
      if (!file) stopVideo();
      pullVideoFrame();
      return StageSlideContent::Video{picture, videoFrame_, slide->videoRef->rect};
    }
    stopVideo();
    if (!picture) return StageSlideContent::None{};
    return StageSlideContent::Image{picture};
  }
  stopVideo();
  const auto url = slide->url ? webAddressStageMedia(*slide->url) : std::nullopt;
  if (!url) return StageSlideContent::None{};
  if (!passive) {
    if (!web_) web_ = std::make_unique<WebSlideHost>();
    web_->load(*url);
  }
  return StageSlideContent::Web{*url, web_ ? web_->snapshot() : nullptr};
}

std::vector<std::filesystem::path> StageMedia::stepPictures(const StageInputs& inputs, int from, int to) {
  std::vector<std::filesystem::path> out;
  if (!inputs.deck || !inputs.deckFolder) return out;
  const SlideDeck& deck = *inputs.deck;
  SlidePosition at = inputs.position;
  for (int i = 0; i <= to; ++i) {
    if (i > 0) at = deck.step(at, 1);
    if (i < from || at.slide < 0 || at.slide >= std::int64_t(deck.slides.size())) continue;
    if (auto file = stepPicture(deck.slides[std::size_t(at.slide)], *inputs.deckFolder, at.frame)) {
      out.push_back(std::move(*file));
    }
  }
  return out;
}

void StageMedia::prefetch(const StageInputs& inputs) {
  for (auto& file : stepPictures(inputs, 1, 2)) {
    const std::string key = file.string() + "#" + std::to_string(maxPixel);
    if (!prefetched_.insert(key).second) continue;
    // Warms the shared image cache so the next step finds its picture decoded. Not on Qt's
    // global pool: the main thread's painting splits its large fills onto that pool and waits for
    // them, so a decode there held the window for as long as it took.
    StageController::worker().post([path = std::move(file), pixels = maxPixel] { StageImages::load(path, pixels); });
  }
}

void StageMedia::playVideo(const std::filesystem::path& file) {
  if (videoFile_ == file) return;
  stopVideo();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  video_ = media::MovieDecoder::open(file, false, maxPixel);
  if (!video_) return;
  videoFile_ = file;
  videoStart_ = std::chrono::steady_clock::now();
  videoTime_ = 0;
  ownClock_ = false;
  // The slide's sound plays once through the default output; the decoded picture follows the
  // sound's position (see videoClock), so the two never drift apart.
  speaker_ = std::make_unique<QAudioOutput>();
  sound_ = std::make_unique<QMediaPlayer>();
  sound_->setAudioOutput(speaker_.get());
  sound_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  sound_->play();
}

// The media time the picture shows: the sound player's position, so picture and sound run on
// one clock. The first frame waits while the sound gets ready; a sound that fails, or doesn't
// start within 2 s, leaves the picture to a clock of its own from where it stood.
double StageMedia::videoClock() {
  const auto now = std::chrono::steady_clock::now();
  if (sound_ && !ownClock_) {
    if (sound_->error() == QMediaPlayer::NoError) {
      const qint64 position = sound_->position();
      if (position > 0 || sound_->mediaStatus() == QMediaPlayer::EndOfMedia) return videoTime_ = double(position) / 1000;
      if (now - videoStart_ < std::chrono::seconds(2)) return videoTime_;
    }
    ownClock_ = true;
    videoStart_ = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(videoTime_));
  }
  return videoTime_ = std::chrono::duration<double>(now - videoStart_).count();
}

void StageMedia::pullVideoFrame() {
  if (!video_) return;
  if (auto frame = video_->frameAt(videoClock())) {
    if (StageImage image = stageImage(*frame)) videoFrame_ = image;
  }
}

void StageMedia::stopVideo() {
  if (sound_) sound_->stop();
  sound_.reset();
  speaker_.reset();
  video_.reset();
  videoFile_.reset();
  videoFrame_.reset();
}

void StageMedia::unloadWeb() {
  if (web_) web_->unload();
}

}  // namespace qv
