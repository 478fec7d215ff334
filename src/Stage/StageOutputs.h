#pragma once

// Offscreen program outputs (stream and recording) drawing each frame into pooled bitmaps for
// their frame sinks, the projector window, and the rule that places projector outputs on
// screens.

#include <QRasterWindow>
#include <QImage>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Stage/StageOutput.h"
#include "Stage/StageFrame.h"

class QScreen;

namespace qv {

// One rendered program frame.
struct StageVideoFrame {
  std::int64_t seq = 0;
  Instant hostTime;                 // the frame's time
  std::int64_t time600 = 0;         // since the output's first frame, in 1/600 s
  std::shared_ptr<QImage> picture;  // ARGB32 premultiplied, from the output's pool

  double seconds() const { return static_cast<double>(time600) / 600.0; }
};

using StageFrameSink = std::function<void(const StageVideoFrame&)>;

// What a frame consumer attaches to.
class StageFrameSource {
 public:
  virtual ~StageFrameSource() = default;
  virtual Uuid outputID() const = 0;
  virtual QSize pixelSize() const = 0;
  virtual int fps() const = 0;
  virtual Uuid addSink(StageFrameSink sink) = 0;
  virtual void removeSink(const Uuid& token) = 0;
};

class StageOffscreenOutput final : public StageFrameSource {
 public:
  static constexpr int minimumPool = 6;
  static constexpr int maximumPool = 12;

  explicit StageOffscreenOutput(StageOutputConfig config);

  Uuid outputID() const override { return config_.id; }
  QSize pixelSize() const override { return size_; }
  int fps() const override { return fps_; }
  Uuid addSink(StageFrameSink sink) override;
  void removeSink(const Uuid& token) override;

  const StageOutputConfig& config() const { return config_; }
  // Unique to this instance in the process: a rebuilt output of the same id has another.
  std::uint64_t serial() const { return serial_; }
  double renderMS() const { return renderMS_; }
  std::int64_t renderedFrames() const { return renderedFrames_; }
  std::size_t sinkCount() const { return sinks_.size(); }
  // The last frame handed to the sinks; its picture stays out of the pool while it is kept here.
  const std::optional<StageVideoFrame>& last() const { return last_; }

  // Draws the frame into a free pooled bitmap and hands it to every sink; none when every
  // bitmap is still held by consumers.
  std::optional<StageVideoFrame> render(const StageFrame& frame, const StageLayout& layout, StagePurpose purpose);

  // The three steps of render, for drawing several outputs at once: a free bitmap (main thread),
  // the drawing into it (any thread; the frame is only read), then the timing and the sinks
  // (main thread).
  struct Job {
    std::shared_ptr<QImage> buffer;
    const StageFrame* frame = nullptr;
    const StageLayout* layout = nullptr;
    StagePurpose purpose = StagePurpose::projector;
    SafeArea safeArea;
    double elapsedMS = 0;
    // A projector window's picture: on black, at the window's size in points, with the guides
    // when they are shown.
    bool window = false;
    bool guides = false;
    void draw();
  };
  std::optional<Job> prepare(const StageFrame& frame, const StageLayout& layout, StagePurpose purpose);
  StageVideoFrame deliver(const Job& job);

  // The drawing step: a cleared picture, then the canvas at the picture's size.
  static void draw(const StageFrame& frame, const StageLayout& layout, StagePurpose purpose, const SafeArea& safe,
                   QImage& into);

 private:
  std::shared_ptr<QImage> takeBuffer();

  StageOutputConfig config_;
  std::uint64_t serial_ = 0;
  QSize size_;
  int fps_ = 1;
  std::vector<std::shared_ptr<QImage>> pool_;
  std::map<Uuid, StageFrameSink> sinks_;
  std::optional<Instant> startedAt_;
  std::int64_t renderedFrames_ = 0;
  double renderMS_ = 0;
  std::optional<StageVideoFrame> last_;
};

// The name a display is chosen and stored by: its model and connector ("DELL U2720Q (DP-1)"), or
// the connector alone when the display reports no model. Connectors are unique, so two displays
// of one model stay two choices. A stored connector name still finds its display.
std::string screenDisplayName(const QScreen* screen);
bool screenMatches(const QScreen* screen, const std::string& stored);

namespace ProjectorPlacement {

struct Output {
  Uuid id;
  std::optional<std::string> screenName;
};
struct Screen {
  std::uint32_t id = 0;
  std::string name;
};

// Named outputs take their screen (shared when two name the same one); the others take the
// first free screen that is not the presenter's; "@window" never takes one.
std::map<Uuid, std::uint32_t> assign(const std::vector<Output>& outputs, const std::vector<Screen>& screens,
                                     std::optional<std::uint32_t> control);

}  // namespace ProjectorPlacement

// A projector output's window: full screen and borderless on its display, or a resizable
// rehearsal window. Each frame is drawn for it on the stage's render thread, at its size, and
// the window shows the newest picture: its own painting only copies it, so the main thread
// never draws the program (nor waits for Qt's pool, which splits large fills).
class StageProjectorWindow final : public QRasterWindow {
 public:
  explicit StageProjectorWindow(Uuid outputID);
  const Uuid& outputID() const { return outputID_; }
  // Unique to this window in the process, as for offscreen outputs.
  std::uint64_t serial() const { return serial_; }
  // Frames this window has drawn.
  std::int64_t painted() const { return painted_; }
  // A job drawing the frame for this window at its current size; none while it is hidden or
  // every picture is still in use.
  std::optional<StageOffscreenOutput::Job> prepare(const StageFrame& frame, const StageLayout& layout,
                                                   StagePurpose purpose, const SafeArea& safe, bool guides);
  // Shows a drawn picture (main thread).
  void present(std::shared_ptr<QImage> picture);
  // The picture shown; none before the first frame is drawn.
  const std::shared_ptr<QImage>& shown() const { return shown_; }

  // A window on the presenter's own screen can fill it: F11 and a double-click switch its own
  // full-screen mode on its current screen, Esc leaves it. A projector window already covering
  // a display has no such mode.
  void setOwnFullScreen(bool allowed) { ownFullScreen_ = allowed; }
  bool ownFullScreenAllowed() const { return ownFullScreen_; }
  bool isFullScreen() const { return windowStates() & Qt::WindowFullScreen; }
  void toggleFullScreen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  static constexpr int maximumPool = 5;
  // The window's size in device pixels: the size of the pictures drawn for it.
  QSize pixelSize() const;
  std::shared_ptr<QImage> takeBuffer(const QSize& pixels, double ratio);

  Uuid outputID_;
  std::uint64_t serial_ = 0;
  std::int64_t painted_ = 0;
  std::vector<std::shared_ptr<QImage>> pool_;
  std::shared_ptr<QImage> shown_;
  bool ownFullScreen_ = false;
};

}  // namespace qv
