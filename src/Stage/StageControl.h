#pragma once

// The stage controller as the application model sees it. The controller itself draws (render
// layer); the model reaches it only through this interface, made on first use by a factory the
// application installs at start-up.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Shared/Stage/StageShow.h"

namespace qv {

class AppModel;

class StageControl {
 public:
  virtual ~StageControl() = default;

  virtual bool running() const = 0;
  // Puts the program up with the presenter's go-live choice (default show, live deck).
  virtual void startProgram() = 0;
  // Opens the show `startProgram` puts up and has what its first frame draws decoded off the
  // main thread; awaited before `startProgram` so that going live holds the window up for none
  // of it.
  virtual QCoro::Task<> prepareProgram() { co_return; }
  virtual void stop() = 0;
  // Next (positive) or Back (negative) on the stage.
  virtual void step(std::int64_t delta) = 0;
  // Whether the program's slide zone shows a captured slideshow application.
  virtual bool hasCapturedSlideshow() const = 0;
  // Pops a question up on the program (none: the pinned or first unanswered one).
  virtual void popUp(const std::optional<std::string>& questionID, double seconds) = 0;
  // A desk key while the program is up; true when it was used.
  virtual bool deskKey(const std::string& key) = 0;
  virtual bool isOnProgram(StageElement element) const = 0;
  // Whether a projector output sits on a display (full screen) rather than in a window.
  virtual bool programFullscreen() const = 0;
  virtual void setProgram(StageElement element, bool on) = 0;
  virtual void setProgram(const std::map<StageElement, bool>& visibility) = 0;
  virtual bool blackout() const = 0;
  virtual void setBlackout(bool on) = 0;
  virtual void setScene(StageScene scene) = 0;
  // The open show's prepared poll with that id.
  virtual std::optional<ShowPoll> showPoll(const Uuid& id) const = 0;
  // The show open in the controller; none before one is opened.
  virtual std::optional<StageShow> openShow() const { return std::nullopt; }
  // The same without a copy, for what reads it on every frame; valid until the show changes.
  virtual const StageShow* currentShow() const { return nullptr; }
  // The end screen of the show currently loaded; none without a show.
  virtual std::optional<EndScreen> endScreen() const { return std::nullopt; }
};

using StageFactory = std::function<std::unique_ptr<StageControl>(AppModel&)>;

}  // namespace qv
