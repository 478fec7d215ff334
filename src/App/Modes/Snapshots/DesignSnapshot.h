#pragma once

// The design snapshot tool mode: every main-window page, settings pane, onboarding step, menu
// and floating panel of the application, in each style and appearance, plus stage frames, drawn
// from one invented talk into PNG files without any window on screen. Operations without state
// of their own; the launcher calls render() and ends the process.

#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UI/Style/AppStyle.h"

class QWidget;

namespace qv {
class AppModel;
class StageController;
struct PollDraft;
}

namespace qv::DesignSnapshot {

// ---- the offscreen renderer ---------------------------------------------------------------

// Whether a snapshot of that name is made in this run (QUORVELLA_SNAPSHOT_SCREENS, read afresh).
bool wanted(const std::string& name);

// Renders one view to "<dir>/<name>.png": the view (taken over; already given its model,
// workspace and style) is hosted alone in a window of `size` points, a height of 0 fitted to the
// content between 400 and 2400, settled for 0.5 s of event-loop time and drawn at scale 2 with
// the window colour behind. `appearance` pins the window's colour scheme; none follows the
// application's. A rejected name, an image that cannot be drawn and a failed write leave no file
// and say nothing. An existing file is replaced; no folder is created.
void window(const std::string& name, QWidget* view, QSizeF size, std::optional<style::ColorScheme> appearance,
            const QString& dir);

// The renderer's settle time, whether a file is encoded and written beside the next image's
// settle (the driver's runs) or before window() returns, and a report of where each image's
// time went, for the benchmark.
struct RendererTuning {
  int settleMs = 500;
  bool overlapWrites = false;
  std::function<void(const std::string& name, double settleMs, double drawMs)> measured;
};
RendererTuning& rendererTuning();
// Waits until the file of the last window() call is written (at once when writes don't overlap).
void flushWrites();

// ---- the driver and its sample state --------------------------------------------------------

// "design" inside `root`: the whole catalogue for the styles and appearances the environment
// leaves (QUORVELLA_SNAPSHOT_STYLE, QUORVELLA_SNAPSHOT_APPEARANCE), then "DESIGN SNAPSHOT <folder>"
// on standard output. Synchronous: returns when every image is written. The model must be a
// scripted one (its stores in memory or in temporary folders); the appearance settings stop
// persisting for the rest of the process. The features' pages, panes and slots are registered
// for it when the application's start has not done so.
void render(AppModel& model, const QString& root);

// The invented talk in the model: languages, settings, shows, deck, recap, an agent's draft.
void setUp(AppModel& model, const QString& dir);
// The sample live session (room, attendees, questions, captions, running timer, open poll).
void goLive(AppModel& model);
// Back to the state before going live, keeping what setUp made.
void goIdle(AppModel& model);
// At the end of a run: the scratch preparation store's temporary folder is removed.
void finishSetUp(AppModel& model);

// One style and appearance of the catalogue into `dir` (with the stage frames for "light").
void renderStyle(const style::AppStyle& style, AppModel& model, const QString& dir, const std::string& appearance);
// The three stage frames of a style at 1920 x 1080.
void renderStage(const style::AppStyle& style, AppModel& model, const QString& dir);

// The application's stage controller, made on first use; null without a stage.
StageController* stageController(AppModel& model);

// The sample talk's poll drafts: a single choice of `options` open for 60 s, a word cloud and a
// scale.
std::vector<PollDraft> samplePolls(const std::vector<std::string>& options);

// The sample presenter, shared with the demo snapshot.
inline constexpr const char* presenterName = "Maya Lindqvist";
inline constexpr const char* presenterGivenName = "Maya";

}  // namespace qv::DesignSnapshot
