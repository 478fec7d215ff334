/*
 * Draws program frames into reusable pictures, for frame sinks and for projector windows, and
 * decides which screen a projector output goes to. Both kinds of picture pass through one Job:
 * prepare picks a free buffer, Job::draw paints into it, and then deliver stamps it for the sinks
 * or present hands it to the window. A buffer counts as free when its pool holds the only
 * reference, so a consumer keeps a picture simply by keeping the shared pointer. A job points at
 * the frame and layout without owning them, so both must outlive the drawing, and the frame must
 * also outlive deliver.
 */
#include "Stage/StageOutputs.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>

#include "Stage/StageDrawing.h"

namespace qv {

namespace {
// Shared by offscreen outputs and projector windows, so no serial is repeated across the two
// kinds. Counting from 1 leaves 0, the members' default, unused.
std::atomic<std::uint64_t> nextSerial{1};
}  // namespace

// The size and rate are read from config_ after the move, which works because config_ is declared
// before them in the class. A configured size of 0 by 0 becomes 16 by 16, and a rate of 0 becomes
// 1.
StageOffscreenOutput::StageOffscreenOutput(StageOutputConfig config)
    : config_(std::move(config)),
      serial_(nextSerial.fetch_add(1)),
      size_(static_cast<int>(std::max<std::int64_t>(16, config_.width)),
            static_cast<int>(std::max<std::int64_t>(16, config_.height))),
      fps_(static_cast<int>(std::max<std::int64_t>(1, config_.fps))) {
  for (int i = 0; i < minimumPool; ++i) {
    auto image = std::make_shared<QImage>(size_, QImage::Format_ARGB32_Premultiplied);
    // A QImage that can't be allocated is null. The pool is then left empty, which takeBuffer
    // reads as an output that can't draw.
    if (image->isNull()) {
      pool_.clear();
      break;
    }
    pool_.push_back(std::move(image));
  }
}

Uuid StageOffscreenOutput::addSink(StageFrameSink sink) {
  const Uuid token = Uuid::random();
  // The map is ordered by token, so sinks are called in token order, not in the order they were
  // attached.
  sinks_[token] = std::move(sink);
  return token;
}

void StageOffscreenOutput::removeSink(const Uuid& token) { sinks_.erase(token); }

std::shared_ptr<QImage> StageOffscreenOutput::takeBuffer() {
  if (pool_.empty()) return nullptr;
  for (auto& image : pool_) {
    // Returning a copy raises the count to two, so the buffer isn't picked again until the job,
    // the sinks and last_ have let go of it.
    if (image.use_count() == 1) return image;  // no consumer holds it any more
  }
  // The pool grows one picture at a time up to the cap. At the cap the caller gets null and drops
  // the frame instead of waiting.
  if (static_cast<int>(pool_.size()) >= maximumPool) return nullptr;
  auto image = std::make_shared<QImage>(size_, QImage::Format_ARGB32_Premultiplied);
  if (image->isNull()) return nullptr;
  pool_.push_back(image);
  return image;
}

namespace {

// The canvas on `background`, at the picture's size in points.
void paintFrame(QImage& into, Qt::GlobalColor background, const StageDrawRequest& request) {
  // Pooled pictures still hold an older frame, so the whole picture is overwritten before
  // painting.
  into.fill(background);
  QPainter painter(&into);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The size in points is pixels divided by the picture's device pixel ratio: 3840 by 2160 at
  // ratio 2 is laid out as 1920 by 1080.
  StageDrawing::draw(painter, into.deviceIndependentSize(), request);
}

}  // namespace

void StageOffscreenOutput::draw(const StageFrame& frame, const StageLayout& layout, StagePurpose purpose,
                                const SafeArea& safe, QImage& into) {
  paintFrame(into, Qt::transparent, StageDrawRequest{frame, layout, purpose, safe, false});
}

std::optional<StageOffscreenOutput::Job> StageOffscreenOutput::prepare(const StageFrame& frame,
                                                                      const StageLayout& layout,
                                                                      StagePurpose purpose) {
  std::shared_ptr<QImage> buffer = takeBuffer();
  if (!buffer) return std::nullopt;
  return Job{std::move(buffer), &frame, &layout, purpose, config_.safeArea, 0};
}

void StageOffscreenOutput::Job::draw() {
  const auto started = std::chrono::steady_clock::now();
  // A window's picture is on black, as the window drew itself, with the guides when shown.
  paintFrame(*buffer, window ? Qt::black : Qt::transparent,
             StageDrawRequest{*frame, *layout, purpose, safeArea, window && guides});
  elapsedMS = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

StageVideoFrame StageOffscreenOutput::deliver(const Job& job) {
  const StageFrame& frame = *job.frame;
  // Set by the first delivered frame, whose time600 is therefore 0.
  if (!startedAt_) startedAt_ = frame.time;
  StageVideoFrame video;
  video.seq = frame.seq;
  video.hostTime = frame.time;
  // Rounded from the start time and not from the previous frame, so rounding errors don't add up.
  // A frame 0.04 s after the first gets 24.
  video.time600 = static_cast<std::int64_t>(std::llround(secondsBetween(*startedAt_, frame.time) * 600.0));
  video.picture = job.buffer;
  ++renderedFrames_;
  // A running average in which the newest frame weighs a tenth: an average of 10 ms followed by a
  // 20 ms frame gives 11 ms. The first frame sets it outright.
  renderMS_ = renderedFrames_ == 1 ? job.elapsedMS : 0.9 * renderMS_ + 0.1 * job.elapsedMS;
  last_ = video;
  for (auto& [token, sink] : sinks_) sink(video);
  return video;
}

std::optional<StageVideoFrame> StageOffscreenOutput::render(const StageFrame& frame, const StageLayout& layout,
                                                            StagePurpose purpose) {
  std::optional<Job> job = prepare(frame, layout, purpose);
  if (!job) return std::nullopt;
  job->draw();
  return deliver(*job);
}

std::string screenDisplayName(const QScreen* screen) {
  if (!screen) return {};
  const std::string connector = screen->name().toStdString();
  std::string model = screen->model().trimmed().toStdString();
  if (model.empty()) model = screen->manufacturer().trimmed().toStdString();
  if (model.empty() || model == connector) return connector;
  return model + " (" + connector + ")";
}

bool screenMatches(const QScreen* screen, const std::string& stored) {
  return screen && (stored == screenDisplayName(screen) || stored == screen->name().toStdString());
}

namespace ProjectorPlacement {

std::map<Uuid, std::uint32_t> assign(const std::vector<Output>& outputs, const std::vector<Screen>& screens,
                                     std::optional<std::uint32_t> control) {
  std::map<Uuid, std::uint32_t> result;
  std::set<std::uint32_t> used;
  std::set<Uuid> named;
  for (const auto& o : outputs) {
    if (!o.screenName || *o.screenName == "@window") continue;
    std::vector<std::uint32_t> matches;
    for (const auto& s : screens) {
      if (s.name == *o.screenName) matches.push_back(s.id);
    }
    // An output whose named screen isn't present stays out of `named`, so the second pass places
    // it like an unnamed one.
    if (matches.empty()) continue;
    // Screens can share a name. With ids 1 and 2 under one name, the first output naming it gets
    // 1, the second 2, and a third shares 1.
    auto free = std::find_if(matches.begin(), matches.end(), [&](std::uint32_t n) { return !used.count(n); });
    const std::uint32_t chosen = free != matches.end() ? *free : matches.front();
    result[o.id] = chosen;
    used.insert(chosen);
    named.insert(o.id);
  }
  for (const auto& o : outputs) {
    if (named.count(o.id)) continue;
    if (o.screenName && *o.screenName == "@window") continue;
    for (const auto& s : screens) {
      // The presenter's screen is kept free only in this pass; an output naming it above still
      // gets it. Outputs left without a free screen are missing from the result.
      if ((control && s.id == *control) || used.count(s.id)) continue;
      result[o.id] = s.id;
      used.insert(s.id);
      break;
    }
  }
  return result;
}

}  // namespace ProjectorPlacement

StageProjectorWindow::StageProjectorWindow(Uuid outputID) : outputID_(outputID), serial_(nextSerial.fetch_add(1)) {}

QSize StageProjectorWindow::pixelSize() const {
  const double ratio = devicePixelRatio();
  return QSize(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
}

std::shared_ptr<QImage> StageProjectorWindow::takeBuffer(const QSize& pixels, double ratio) {
  // Pictures of an earlier size go once nothing holds them.
  std::erase_if(pool_, [&](const auto& image) { return image->size() != pixels && image.use_count() == 1; });
  for (auto& image : pool_) {
    if (image.use_count() == 1 && image->size() == pixels) {
      // Set again on reuse, since the same pixel size can belong to another ratio after the window
      // changes display.
      image->setDevicePixelRatio(ratio);
      return image;
    }
  }
  // Pictures of an earlier size that are still held count towards the cap too.
  if (static_cast<int>(pool_.size()) >= maximumPool) return nullptr;
  // Opaque like the window's own backing store, so showing it is a plain copy.
  auto image = std::make_shared<QImage>(pixels, QImage::Format_RGB32);
  if (image->isNull()) return nullptr;
  image->setDevicePixelRatio(ratio);
  pool_.push_back(image);
  return image;
}

std::optional<StageOffscreenOutput::Job> StageProjectorWindow::prepare(const StageFrame& frame,
                                                                     const StageLayout& layout, StagePurpose purpose,
                                                                     const SafeArea& safe, bool guides) {
  if (!isVisible()) return std::nullopt;
  const QSize pixels = pixelSize();
  if (pixels.isEmpty()) return std::nullopt;
  std::shared_ptr<QImage> buffer = takeBuffer(pixels, devicePixelRatio());
  if (!buffer) return std::nullopt;
  StageOffscreenOutput::Job job{std::move(buffer), &frame, &layout, purpose, safe, 0};
  job.window = true;
  job.guides = guides;
  return job;
}

void StageProjectorWindow::present(std::shared_ptr<QImage> picture) {
  // Replacing the pointer gives up the window's hold on the previous picture, which lets the pool
  // reuse it once nobody else has it.
  shown_ = std::move(picture);
  update();
}

void StageProjectorWindow::toggleFullScreen() {
  if (!ownFullScreen_) return;
  if (isFullScreen())
    showNormal();
  else
    showFullScreen();
}

void StageProjectorWindow::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is left out so that holding F11 doesn't flip the mode back and forth.
  if (ownFullScreen_ && event->key() == Qt::Key_F11 && !event->isAutoRepeat()) {
    toggleFullScreen();
    return;
  }
  if (ownFullScreen_ && event->key() == Qt::Key_Escape && isFullScreen()) {
    showNormal();
    return;
  }
  QRasterWindow::keyPressEvent(event);
}

void StageProjectorWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (ownFullScreen_ && event->button() == Qt::LeftButton) {
    toggleFullScreen();
    return;
  }
  QRasterWindow::mouseDoubleClickEvent(event);
}

void StageProjectorWindow::paintEvent(QPaintEvent*) {
  ++painted_;
  QPainter painter(this);
  const QRectF area(QPointF(0, 0), QSizeF(size()));
  // Only a picture of exactly the window's pixel size is copied one to one; source mode replaces
  // the pixels without blending.
  if (shown_ && shown_->size() == pixelSize()) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), *shown_);
    return;
  }
  painter.fillRect(area, Qt::black);
  // Resized: the last picture stretched until one of the new size is drawn.
  if (shown_) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, *shown_);
  }
}

}  // namespace qv
