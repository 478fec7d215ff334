#pragma once

// The application model's side of the stage: the controller, made on first use by the factory
// the application installs; the inputs the stage clock reads; the commands cue rules raise; slide
// stepping for the phone remote; and the live program actions and desk keys, which fall back to
// the floating panels while the stage program is not running.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "App/FeatureWiring.h"
#include "Stage/GoLiveSettings.h"
#include "Stage/StageControl.h"

namespace qv {

struct StageCommand;
struct StageInputs;

class StageWiring : public FeatureWiring {
 public:
  explicit StageWiring(AppModel& model);
  ~StageWiring();

  // None without a factory (tests of the model alone).
  static void setStageFactory(StageFactory factory);
  StageControl* stage();
  StageControl* current() const { return stage_.get(); }  // the controller if made, never making it
  bool running() const;  // the stage program output runs
  void startProgram();
  void stop();
  // The controller let go; the model's end, since the stage reads the live deck until it stops.
  void release();
  // The floating overlay panels of the go-live settings.
  void openOverlayPanels();

  // The stage's view of the live state, built fresh on each call (every stage tick).
  StageInputs stageInputs() const;
  // One command raised by the cue rules.
  void performStage(const StageCommand& command);
  // "Slide 3/12" (" · build 2/3" on slides of several steps); none without slides.
  std::optional<std::string> deckPositionLabel() const;
  // A phone remote's slide step: the new position label, "Sent to the slideshow", or none.
  std::optional<std::string> companionStepSlide(std::int64_t steps);

  // Live program actions.
  void popUpQuestion(const std::optional<std::string>& id, double seconds);
  void toggleQR();
  void toggleCaptions();
  void toggleTimerOutput();
  void togglePoll();
  // One control-desk key (lower case); true when it is one of the desk's keys.
  bool deskKey(const std::string& key);
  void chooseGoLiveMode(GoLiveSettings::Mode mode);
  void setGoLiveElement(StageElement element, bool on);

 private:
  std::unique_ptr<StageControl> stage_;
};

}  // namespace qv
