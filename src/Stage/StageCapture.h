#pragma once

// Live images of a show's capture sources (a window, a screen, the slide show of Keynote or
// PowerPoint): one X11 capture stream per source, each grabbing on its own thread at most 30
// times a second. Only the newest frame of each stream reaches the main thread; frames that
// pile up while it is busy are dropped. Main thread only.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Shared/Stage/Preflight.h"
#include "Shared/Stage/SourceRecord.h"
#include "Stage/StageFrame.h"

namespace qv {

namespace x11 {
class CaptureStream;
}

class StageCapture final : public QObject {
  Q_OBJECT
 public:
  static constexpr int fps = 30;
  static constexpr int maxWidth = 3840;
  static constexpr int maxHeight = 2160;

  explicit StageCapture(QObject* parent = nullptr);
  ~StageCapture() override;

  std::function<void(const Uuid&, const StageImage&)> onFrame = [](const Uuid&, const StageImage&) {};
  std::function<void(const SourceRecord&)> onMissing = [](const SourceRecord&) {};

  // True when this call started a capture of the source; false for a kind that isn't
  // captured, a source already captured, no X11 display, or nothing to capture (then
  // onMissing has been told). A screen whose name matches no output captures the first.
  bool start(const SourceRecord& source);
  void stop(const Uuid& id);
  // Stops every capture and waits for their threads.
  void stopAll();
  bool capturing(const Uuid& id) const { return streams_.count(id) > 0; }
  std::size_t count() const { return streams_.size(); }

  static std::optional<WindowInfo> findWindowInfo(const std::optional<std::string>& bundleID,
                                                  const std::optional<std::string>& title);

 private:
  struct Slot;
  struct Running;
  std::map<Uuid, std::unique_ptr<Running>> streams_;
};

}  // namespace qv
