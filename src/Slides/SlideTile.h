#pragma once

// One step of a slide as a small 16:9 picture in the show's look, with a placeholder for slides
// without a picture and a badge on image slides that carry a video. The picture is asked of the
// slide thumbnail service off the main thread; the placeholder shows until it comes, and a
// picture for inputs that have changed since is dropped.

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Shared/Slides/SlideDeck.h"
#include "UI/Style/StyleEnv.h"

namespace qv::slides {

class DeckWatcher;

class SlideTile : public style::StyledWidget {
 public:
  SlideTile(Slide slide, std::int64_t frame, int maxPixel, double corner, QWidget* parent = nullptr);

  void setSlide(Slide slide, std::int64_t frame);
  // A folder of the tile's own deck in place of the live deck's (library lists).
  void setFolder(std::optional<std::filesystem::path> folder);

  const Slide& slide() const { return slide_; }
  std::int64_t frame() const { return frame_; }
  // A picture request is out.
  bool waiting() const { return waiting_; }
  bool hasPicture() const { return picture_ != nullptr; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

  // The largest 16:9 rectangle in `r`, centred.
  static QRectF frameRect(const QRectF& r);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void request();
  std::optional<std::filesystem::path> folder() const;

  Slide slide_;
  std::int64_t frame_;
  int maxPixel_;
  double corner_;
  std::optional<std::optional<std::filesystem::path>> ownFolder_;
  std::shared_ptr<const QImage> picture_;
  QImage scaled_;
  const QImage* scaledFrom_ = nullptr;
  struct Asked {
    Slide slide;
    std::int64_t frame;
    std::optional<std::filesystem::path> folder;
    std::string look;
    bool operator==(const Asked&) const = default;
  };
  std::optional<Asked> asked_;
  std::uint64_t generation_ = 0;
  bool waiting_ = false;
  DeckWatcher* watcher_;
};

}  // namespace qv::slides
