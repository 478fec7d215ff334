#pragma once

// Joins the application model to its stage controller: the controller's hooks read the model
// and carry out cue commands; going live opens the default show, adopts the live deck and puts
// the program up with the presenter's element choice.

#include <functional>
#include <memory>

#include "Stage/ShowCopies.h"
#include "Stage/StageControl.h"
#include "Stage/StageController.h"

namespace qv {

class AppModel;

class StageBridge final : public StageControl {
 public:
  static constexpr const char* lastShowKey = "quorvella.stage.lastShow";

  // The application's controller with the model's hooks; reopens the last show one event-loop
  // turn later unless the run goes live unattended ("--autolive").
  explicit StageBridge(AppModel& model);
  ~StageBridge() override;

  // Run after each output rebuild that opened a projector window while the program is up
  // (the stage windows place the rehearsal window); none in a bare controller.
  static inline std::function<void(AppModel&)> programWindows;
  // The stage control window's screen while it is shown (set by the stage windows); the
  // presenter's screen for placing projector outputs.
  static inline std::function<QScreen*()> controlScreen;

  // The factory the application installs with StageWiring::setStageFactory.
  static std::unique_ptr<StageControl> make(AppModel& model);

  StageController& controller() { return *controller_; }
  // The library's copies, which outlive the page that asked for them.
  ShowCopies& copies() { return *copies_; }

  // A new show from the talk settings (title, plan sections, prepared polls, live deck), saved.
  StageShow defaultShow();
  // Points the open show at the live deck when it has no deck of its own.
  void adoptDeck();

  bool running() const override { return controller_->running(); }
  void startProgram() override;
  QCoro::Task<> prepareProgram() override;
  void stop() override { controller_->stop(); }
  void step(std::int64_t delta) override { controller_->step(delta); }
  bool hasCapturedSlideshow() const override { return controller_->capturedSlideshow().has_value(); }
  void popUp(const std::optional<std::string>& questionID, double seconds) override {
    controller_->blurb(questionID, seconds);
  }
  bool deskKey(const std::string& key) override;
  bool isOnProgram(StageElement element) const override { return controller_->isOnProgram(element); }
  bool programFullscreen() const override { return controller_->programFullscreen(); }
  void setProgram(StageElement element, bool on) override { controller_->setProgram(element, on); }
  void setProgram(const std::map<StageElement, bool>& visibility) override { controller_->setProgram(visibility); }
  bool blackout() const override { return controller_->runtime().blackout; }
  void setBlackout(bool on) override { controller_->setBlackout(on); }
  void setScene(StageScene scene) override { controller_->setScene(scene); }
  std::optional<ShowPoll> showPoll(const Uuid& id) const override;
  std::optional<StageShow> openShow() const override;
  const StageShow* currentShow() const override { return controller_->show() ? &*controller_->show() : nullptr; }
  std::optional<EndScreen> endScreen() const override {
    if (!controller_->show()) return std::nullopt;
    return controller_->show()->scenes.end;
  }

  // A scripted run remembers no last show: the presenter's stays as it was.
  bool scripted() const { return scripted_; }
  // Remembers the show as the presenter's last one, unless this run is scripted.
  static void rememberLastShow(const Uuid& show);

 private:
  AppModel& model_;
  std::unique_ptr<StageController> controller_;
  std::unique_ptr<ShowCopies> copies_;
  bool scripted_ = false;
};

}  // namespace qv
