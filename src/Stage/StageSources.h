#pragma once

// The live sources of the stage: captures, cameras and file sources started for the zones of
// the open show, their images for each frame, stepping a captured slide show, and the pre-show
// check over this computer. One per stage controller; main thread only.

#include <QObject>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Shared/Stage/Preflight.h"
#include "Stage/StageCameras.h"
#include "Stage/StageCapture.h"
#include "Stage/StageFileSources.h"
#include "Stage/StageFrame.h"

namespace qv {

struct StageMedia;

class StageSources final : public QObject {
  Q_OBJECT
 public:
  StageSources(StageMedia& media, QObject* parent = nullptr);
  ~StageSources() override;

  StageCapture capture;
  StageCameras cameras;
  StageFileSources files;
  // Told when a capture source can't be captured, after the controller logged it (the
  // application raises a problem alert).
  std::function<void(const SourceRecord&)> onMissing = [](const SourceRecord&) {};
  // The computer's answers to the pre-show check; tests put a table in its place.
  std::function<std::unique_ptr<SourceProbe>()> probe;

  // Starts a capture for every capture source a zone of any layout names, and a camera for
  // every camera a zone of a stream layout names.
  void start(const StageShow& show);
  // Those sources, in the show's order.
  static std::vector<const SourceRecord*> toStart(const StageShow& show);
  // Stops every capture, camera and movie (waiting for their threads) and the slide media.
  void stop();
  // The frame's source images: the newest capture and camera frames, then the file sources.
  std::map<Uuid, StageImage> frames(const StageShow& show, const std::optional<std::filesystem::path>& folder,
                                    Instant now, int maxPixel, bool passive);
  // The slide-show source the layout shows while it is being captured, if any.
  std::optional<SourceRecord> capturedSlideshow(const StageShow& show, const StageLayout* layout) const;
  PreflightReport check(const StageShow& show, const std::filesystem::path& folder,
                        const std::optional<std::filesystem::path>& deckFolder, Instant now) const;

 private:
  StageMedia& media_;
};

}  // namespace qv
