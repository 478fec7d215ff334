#pragma once

// The live engine of the stage: holds the open show, runs the frame clock while the stage runs,
// feeds stage events to the cue rules, gates pop-ups until they are translated, composes one
// frame per tick and renders the offscreen outputs. Main thread only; it reaches the
// application only through the hooks installed after its creation.

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Shared/Stage/Preflight.h"
#include "Shared/Stage/RuleEngine.h"
#include "Shared/Stage/ShowStore.h"
#include "Stage/ProgramAudio.h"
#include "Stage/StageEvents.h"
#include "Stage/StageMedia.h"
#include "Stage/StageFrame.h"
#include "Stage/StageOutputs.h"
#include "Stage/StageProgram.h"
#include "Stage/StageRecorder.h"

class QKeyEvent;
class QUndoStack;

namespace qv {

class ServiceThread;
class StageRenderThread;

struct OutputStatus {
  std::string state;
  bool ok = false;
  double fps = 0;
  double renderMS = 0;
  // A window on the presenter's screen that can go full screen by itself (F11, a double-click).
  bool ownFullScreen = false;
  bool operator==(const OutputStatus&) const = default;
};

class StageRecorder;
class StageSources;

class StageController final : public QObject {
  Q_OBJECT

 public:
  // Command-line modes: no windows, no key monitor, no live sources.
  static bool headless;
  // Asked first by the desk keys; true leaves the key to the focused editor (a canvas with a
  // selection or a drag), so arrows, Delete, Escape and Space don't step the slides.
  static std::function<bool(const QKeyEvent&)> editorClaims;
  // Asked next: true when the focused object's own control uses the key (an open menu, a
  // focused button's Space, the Q&A console's letters); set by the windows' layer.
  static std::function<bool(const QObject* focus, const QKeyEvent&)> focusKeeps;

  // Application hooks; the defaults make a bare controller usable.
  struct Hooks {
    std::function<StageInputs()> inputs;
    std::function<void(const StageCommand&)> perform;
    std::function<void(std::int64_t)> stepDeck;
    std::function<void(const std::optional<SlideDeck>&, const std::optional<std::filesystem::path>&)> loadDeck;
    std::function<void(const std::string&)> trace;
    std::function<bool(const std::string&)> deskKey;
    std::function<void()> onProgramWindows;
    // The screen of the stage control window while it is shown; none: the primary screen is the
    // presenter's.
    std::function<QScreen*()> controlScreen;
    // Wall clock of the tick and of the controls (tests inject one).
    Clock now = systemClock();
    // Seconds of a monotonic clock, for the measured rate.
    std::function<double()> monotonic;
    // Decks are found under this root.
    std::filesystem::path decksRoot;
  };

  explicit StageController(ShowStore store, QObject* parent = nullptr);
  ~StageController() override;

  Hooks hooks;

  // ---- show ----
  const std::optional<StageShow>& show() const { return show_; }
  const std::optional<std::filesystem::path>& showFolder() const { return showFolder_; }
  // A show's file path: absolute as given, relative inside the show folder; a relative path
  // that climbs out of the folder, or one without a folder, is none.
  std::optional<std::filesystem::path> resolveShowPath(const std::string& path) const;
  const ShowStore& store() const { return store_; }
  // Scripted runs keep their shows in a folder of their own.
  void setStore(ShowStore store) { store_ = std::move(store); }
  void open(const StageShow& show, std::optional<std::filesystem::path> folder = std::nullopt);
  // Changes the open show, saves it and brings the runtime in line; a failed save keeps the
  // change in memory, logs it and reports it through `saveFailed`.
  void update(const std::function<void(StageShow&)>& change);
  // `update` with a change that puts this show in place of the open one; returns the show it
  // replaced (none when no show is open, and then nothing changes). `differs`: the caller has
  // already found the show unequal to the open one, so it is not compared again.
  std::optional<StageShow> replace(StageShow show, bool differs = false);
  // The one undo history of every editor of this stage, kept for the controller's life.
  QUndoStack& undo() const { return *undo_; }

  // ---- clock ----
  // Decodes on a worker what the program's first frame draws (the current slide's picture, the
  // join code), so that starting now decodes nothing on this thread.
  QCoro::Task<> prepareStart();
  // Makes the join code of a new join link off the main thread; until it is made, frames keep
  // the link and code they showed, so a link never shows without its code.
  void prepareJoinCode(const std::optional<std::string>& url);
  void start();
  void stop();
  bool running() const { return running_; }
  int fps() const { return static_cast<int>(StageProgram::fps(show_ ? &*show_ : nullptr)); }
  void tick(Instant now);
  void feed(const StageEvent& event, Instant at);
  const std::optional<StageFrame>& frame() const { return frame_; }
  std::int64_t seq() const { return seq_; }
  double measuredFPS() const { return measuredFPS_; }
  const std::optional<std::string>& lastRule() const { return lastRule_; }
  const std::optional<Instant>& liveStart() const { return liveStart_; }
  void setLiveStart(std::optional<Instant> at);
  const std::optional<StageLowerThird>& lowerThirdWindow() const { return lowerThird_; }
  int slidePixels() const;
  const StageRuntime& runtime() const { return frame_ ? frame_->runtime : engine_.runtime; }
  const RuleEngine& engine() const { return engine_; }

  // ---- pop-ups ----
  const std::optional<PendingBlurb>& pendingBlurb() const { return gate_.pending; }
  void blurb(const std::optional<std::string>& questionID, double seconds);
  std::string stageLanguage(const StageInputs& inputs) const;

  // ---- program ----
  std::optional<StageLayout> layoutFor(const StageOutputConfig& output, const StageFrame& frame) const;
  StagePurpose renderPurpose(const StageOutputConfig& output) const;
  std::vector<StageElement> programElements() const;
  bool isOnProgram(StageElement element) const;
  bool programFullscreen() const;
  // The program shows in a window on the presenter's screen that can go full screen by itself.
  bool programWindowed() const;
  const std::map<StageElement, bool>& programVisibility() const { return programVisibility_; }
  void setProgram(const std::map<StageElement, bool>& visibility);
  void setProgram(StageElement element, bool on);
  void setBlackout(bool on);
  void setScene(StageScene scene);
  void step(std::int64_t delta);
  void switchLayout(const std::optional<Uuid>& id);
  void setVisible(StageElement element, bool visible);
  void setPreset(const std::string& id, bool enabled);
  void setRule(const Uuid& id, bool enabled);
  const std::optional<StageLayout>& editPreview() const { return editPreview_; }
  void setEditPreview(std::optional<StageLayout> layout);
  bool showGuides() const { return showGuides_; }
  void setShowGuides(bool on);

  // ---- outputs ----
  const std::map<Uuid, OutputStatus>& outputStatus() const { return outputStatus_; }
  const StageOutputConfig* output(const Uuid& id) const;
  StageFrameSource* frameSource(const Uuid& id) const;
  std::size_t offscreenCount() const { return offscreen_.size(); }
  // Offscreen frames are drawn on a thread of their own and reach their sinks on a later turn
  // of the event loop; this waits for the frames drawing now and hands them on.
  void waitForOutputs();
  std::size_t projectorCount() const { return projectors_.size(); }
  StageProjectorWindow* projectorWindow(const Uuid& id) const;
  const std::map<Uuid, std::optional<std::uint32_t>>& projectorDisplays() const { return projectorDisplays_; }
  void sendProgram(const std::optional<std::string>& screenName);
  // The presenter's screen: the stage control window's, else the primary screen.
  QScreen* presenterScreen() const;
  void rebuildOutputs();
  // The slide-media service of the program.
  StageMedia& media() { return media_; }
  // The show's live sources (captures, cameras, files) and the pre-show check.
  StageSources& sources() { return *sources_; }
  // The last pre-show check of the open show; none while no show is open.
  const std::optional<PreflightReport>& preflight() const { return preflight_; }
  void runPreflight();
  // The captured slide show on the program's layout, which Next and Previous step first.
  std::optional<SourceRecord> capturedSlideshow() const;

  // ---- recording ----
  // The program audio mix a recording takes its sound from; none: recordings are silent.
  std::shared_ptr<ProgramAudioMixer> programAudio;
  // How recorders queue frames and step their encoder down (tests slow the encoder here).
  StageRecorderOptions recorderOptions;
  bool recording() const { return recorder_ != nullptr; }
  const StageRecorder* recorder() const { return recorder_.get(); }
  const std::optional<std::filesystem::path>& recordingPath() const { return recordingPath_; }
  // Records the recording output (added and enabled when missing) to `path`, else to a new
  // default file; starts the stage when it is stopped. Throws when the file can't be made.
  void startRecording(std::optional<std::filesystem::path> path = std::nullopt);
  struct RecordingResult {
    std::filesystem::path path;
    std::int64_t frames = 0;
    std::int64_t dropped = 0;
    std::optional<std::string> error;
  };
  // Stops feeding the recording at once: the Record state changes now, and the file is
  // finished on the recorder's threads while the stage runs on. The task ends with the result
  // once the file is closed; none without a recording.
  QCoro::Task<std::optional<RecordingResult>> stopRecording();
  // Recordings stopped and still being written.
  std::size_t finishingRecordings() const { return finishing_.size(); }
  // Stops the recording and waits until every file is closed (the process is ending).
  void finishRecordingsNow();
  // The stage's worker thread: first frames decoded, join codes made, stopped recordings freed.
  static ServiceThread& worker();
  // Movies/Quorvella/<show name> <yyyy-MM-dd HH.mm>.mov; an existing file gets " 2", " 3"...
  static std::filesystem::path defaultRecordingPath(const StageShow& show, Instant now,
                                                    const std::filesystem::path& movies);

 signals:
  void showChanged();
  void frameChanged();
  void runningChanged();
  void outputStatusChanged();
  void measuredFPSChanged();
  void lastRuleChanged();
  void programVisibilityChanged();
  void pendingBlurbChanged();
  void liveStartChanged();
  void editPreviewChanged();
  void showGuidesChanged();
  // A show could not be saved; the message names the show and the reason.
  void saveFailed(const QString& message);
  void recordingChanged();
  void preflightChanged();

 private:
  struct Assets {
    StageImage logo;
    std::vector<StageImage> sponsors;
    StageImage end;
  };
  struct LastSlide {
    SlidePosition position;
    StageSlideContent content;
  };
  struct SlideChange {
    StageSlideContent previous;
    Instant since;
  };
  struct PollSpan {
    std::string id;
    double span = 0;
  };

  Instant now() const { return hooks.now(); }
  StageInputs freshInputs() const;
  void trace(const std::string& line) const;
  void refresh();
  void loadAssets();
  std::string assetsKey() const;
  // One picture's path and, when it resolves to a file, the file's size and time.
  std::string assetKey(const std::string& path, int maxPixels) const;
  void motion(StageFrame& frame, Instant now);
  // The join code of the frame's link; while it is being made, the link and code shown last.
  StageImage joinCode(StageInputs& inputs) const;
  void renderOffscreen();
  void runGate(const StageInputs& inputs, Instant at);
  void setOutputStatus(const Uuid& id, OutputStatus status);
  // A projector output's line: full screen on `display`, in the window's own full-screen mode, or
  // a window.
  void setProjectorStatus(const StageOutputConfig& o, QScreen* display);
  void removeFlash(StageElement element);

  ShowStore store_;
  QUndoStack* undo_ = nullptr;
  StageMedia media_;
  std::optional<StageShow> show_;
  std::shared_ptr<StageShow> framedShow_;  // what the frames share of show_; none until a tick
  std::optional<std::filesystem::path> showFolder_;
  std::optional<StageFrame> frame_;
  bool running_ = false;
  std::map<Uuid, OutputStatus> outputStatus_;
  double measuredFPS_ = 0;
  bool showGuides_ = false;
  std::optional<StageLayout> editPreview_;
  std::optional<std::string> lastRule_;
  std::map<StageElement, bool> programVisibility_;
  PopupGate gate_;
  RuleEngine engine_;
  std::map<Uuid, std::unique_ptr<StageOffscreenOutput>> offscreen_;
  std::map<Uuid, std::unique_ptr<StageProjectorWindow>> projectors_;
  std::map<Uuid, std::optional<std::uint32_t>> projectorDisplays_;
  QMetaObject::Connection screensAdded_, screensRemoved_;
  std::unique_ptr<QTimer> clock_;
  std::optional<StageInputs> prev_;
  std::int64_t seq_ = 0;
  std::deque<double> tickTimes_;
  Assets assets_;
  // The files the assets were read from, as they were then; none before the first read.
  std::optional<std::string> assetsKey_;
  // The pictures decoded for those files, by `assetKey`.
  std::map<std::string, StageImage> decoded_;
  std::optional<Instant> liveStart_;
  std::optional<StageLayout> lastLayout_;
  std::optional<StageTransition> transition_;
  std::optional<LastSlide> lastSlide_;
  std::optional<SlideChange> slideChange_;
  std::map<std::string, double> pollShown_;
  std::optional<PollSpan> pollSpan_;
  std::optional<StageLowerThird> lowerThird_;
  // The join link whose code is being made off the main thread.
  std::optional<std::string> joinCodePending_;
  std::unique_ptr<StageRecorder> recorder_;
  std::optional<std::filesystem::path> recordingPath_;
  // Stopped recordings whose files are still being written, each with its result's promise.
  struct Finishing;
  std::vector<std::shared_ptr<Finishing>> finishing_;
  std::uint64_t exitHook_ = 0;
  // Stops feeding the recorder and has it finish its file; none without a recording.
  std::shared_ptr<Finishing> detachRecorder();
  // Has the recorder write what is queued and close the file on its threads.
  void startFinishing(const std::shared_ptr<Finishing>& done);
  void recordingFinished(const std::shared_ptr<Finishing>& done);
  // Logs the file's result; `wait`: waits for the recorder's threads here, else they end on
  // the stage's worker (the file is closed already).
  void closeRecording(Finishing& done, bool wait);
  // The process is ending: nothing more goes to the worker.
  bool closing_ = false;
  // The output of a stopped recording that still takes the frames drawn for it; none when no
  // stopped recording has that output.
  StageOffscreenOutput* retiredOutput(std::uint64_t serial) const;
  // Finishes the files of stopped recordings whose frames are all in (`drawing`: the render
  // thread still has frames).
  void finishRetired(bool drawing);
  std::optional<Uuid> audioTap_;
  // The tap reaches the recorder through this gate, closed before the recorder goes (the mixer
  // may still be calling a tap it copied before the tap was removed).
  struct AudioGate {
    std::mutex lock;
    StageRecorder* recorder = nullptr;
  };
  std::shared_ptr<AudioGate> audioGate_;
  bool keysInstalled_ = false;
  std::unique_ptr<QObject> keyFilter_;
  // Draws the offscreen outputs; made with the first frame that has one.
  std::unique_ptr<StageRenderThread> renderThread_;
  // Hands the frames drawn so far to the outputs' sinks, in order.
  void deliverRendered();
  std::int64_t lastDelivered_ = 0;  // the stage frame of the last batch handed on
  std::int64_t lastSubmitted_ = 0;  // the stage frame of the last batch the render thread took
  // The recording's output while a recording takes its frames.
  std::optional<Uuid> recordingOutput_;
  // Frames the recording's output could not draw, each waiting for the batches submitted before
  // it to be handed on, so that its recorder sees the frames in their order.
  struct MissedFrame {
    StageRecorder* recorder = nullptr;
    Instant time;
    std::int64_t after = 0;  // the last batch submitted before it
  };
  std::deque<MissedFrame> missed_;
  // Hands the recorders the missed frames that come before the batch of stage frame `before`.
  void passMissed(std::int64_t before);
  std::unique_ptr<StageSources> sources_;
  std::optional<PreflightReport> preflight_;
};

}  // namespace qv
