#pragma once

// The control desk's and the go-live bar's rules, apart from any drawing: the texts they show
// and what a chip click does in each program mode. Plain values in, plain values out.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/RoomRecords.h"
#include "Shared/Stage/StageElement.h"
#include "Shared/Stage/StageShow.h"
#include "Stage/GoLiveSettings.h"

namespace qv {
struct Slide;
}

namespace qv::desk {

// "Blackout", else "Full screen on a display" or "Window on this screen" (with how it fills the
// screen when the window can).
std::string outputLine(bool blackout, bool programFullscreen, bool ownFullScreen = false);
// "Auto", or "Auto 1:05" / "Auto +0:03" with the slide's remaining time.
std::string autoText(const std::optional<double>& remaining);
// The first projector output of the show, enabled or not; null without one.
const StageOutputConfig* projectorOutput(const std::optional<StageShow>& show);
// The preview's width over height: the projector output's, else 16:9.
double previewAspect(const std::optional<StageShow>& show);
// The notes pane: the slide's notes, or a placeholder (second: true for a placeholder).
std::pair<std::string, bool> notesText(const Slide* slide);

// ---- go-live bar ----
struct BarState {
  GoLiveSettings settings;
  bool stageRunning = false;
  bool live = false;
  std::set<std::string> openPanels;
  // Per element: on the program now (read only while the stage runs).
  std::set<StageElement> onProgram;
};
bool overlayMode(const BarState& s);
std::vector<StageElement> chipElements(bool overlay);
bool chipOn(const BarState& s, StageElement element);
// What a chip click does.
struct ChipAction {
  enum class Kind { nothing, toggleQR, toggleCaptions, toggleTimer, storeSettings, setElement };
  Kind kind = Kind::nothing;
  GoLiveSettings settings;  // storeSettings: the new record
  bool on = false;          // setElement: the new state
};
ChipAction chipToggle(const BarState& s, StageElement element);
GoLiveSettings::Mode pickerSelection(const GoLiveSettings& g);
std::string explanation(bool overlay, int screens, GoLiveSettings::Scope scope);
// The chip's symbol and key letter (empty: none).
std::string chipSymbol(StageElement element);
std::string chipKey(StageElement element);
std::string chipHelp(const std::string& title, bool on);

// ---- display menu ----
std::string displayLabel(bool running, bool programFullscreen, const std::optional<std::string>& current, int screens);
// "DELL U2720Q · 2560×1440".
std::string displayItemText(const std::string& name, double width, double height);

// ---- question queue ----
std::string queueText(const QuestionFull& q, const std::string& presenterLang);
std::string queueMeta(const QuestionFull& q, bool onScreen);
std::string queueSubtitle(bool segmentOpen, const std::vector<QuestionFull>& questions);

// ---- scene row ----
struct SceneButtonSpec {
  std::string icon, title, key, help, accessibility;
};
SceneButtonSpec sceneButton(StageScene scene);
SceneButtonSpec blackoutButton(bool blackout);

}  // namespace qv::desk
