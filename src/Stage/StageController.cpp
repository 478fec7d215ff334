// The stage controller's show, clock and program state: opening and saving the show, the
// tick that composes each frame, the cue rules and pop-ups, and the presenter's program
// controls. Outputs and recording are in StageControllerOutputs.cpp and
// StageControllerRecording.cpp.

#include "Stage/StageController.h"
#include "Shared/Foundation/Clock.h"
#include "Stage/StageRenderThread.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QUndoStack>
#include <cmath>
#include <system_error>

#include "Platform/OffMain.h"
#include "Platform/ThreadPriority.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Foundation/Log.h"
#include "Shared/PollMath.h"
#include "Shared/Slides/DeckFolder.h"
#include "Stage/SlideshowRemote.h"
#include "Stage/StageImages.h"
#include "Stage/StageRecorder.h"
#include "Stage/StageSources.h"

namespace qv {

// When true, start() leaves the capture sources, the desk key filter and the screen signals alone;
// the clock, the rules and the outputs still run.
bool StageController::headless = false;
// A claimed key is left to its own widget and never steps the program. The desk key filter asks
// this before focusKeeps; both defaults claim nothing.
std::function<bool(const QKeyEvent&)> StageController::editorClaims = [](const QKeyEvent&) { return false; };
std::function<bool(const QObject*, const QKeyEvent&)> StageController::focusKeeps = [](const QObject*, const QKeyEvent&) {
  return false;
};


namespace {

// Seconds, like slideFadeLength. motion() drops the layout transition or the previous slide once
// its age passes these limits.
constexpr double layoutTransitionLength = 0.7;
constexpr double slideFadeLength = 0.5;
// Share of the remaining gap a poll bar closes on each tick. It counts ticks, not time, so bars
// settle faster at a higher frame rate.
constexpr double pollSmoothing = 0.2;
constexpr double pollSnap = 0.002;
constexpr int qrWidth = 1024;
// Below the main thread, above the recording's encoder (5).
constexpr int workerNice = 2;

}  // namespace

// The engine starts without rules; open() builds the real one from the show. The undo stack is a
// child of the controller and is deleted with it.
StageController::StageController(ShowStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)), undo_(new QUndoStack(this)), engine_({}, StageCalendar::current()) {
  hooks.monotonic = &monotonicSeconds;
  hooks.decksRoot = DeckFolder::libraryRoot();
  sources_ = std::make_unique<StageSources>(media_);
  // A termination signal ends the process without destructors: the recordings are closed first.
  exitHook_ = addExitHook([this] { finishRecordingsNow(); });
  sources_->capture.onMissing = [this](const SourceRecord& s) {
    const std::string line = "stage: \u201C" + s.name + "\u201D can't be captured";
    log(line);
    trace(line);
    sources_->onMissing(s);
  };
}

// The exit hook goes first, because its callback captures this and must not run on a
// half-destroyed controller.
StageController::~StageController() {
  removeExitHook(exitHook_);
  if (clock_) clock_->stop();
  // Its drawing threads end with the controller, before the application's per-thread font caches.
  renderThread_.reset();
  finishRecordingsNow();
  // No write may report to a controller that is gone.
  ShowStore::flushWrites();
}

// Without an inputs hook the controller still composes frames, from empty inputs that carry only
// the application's look.
StageInputs StageController::freshInputs() const {
  if (hooks.inputs) return hooks.inputs();
  StageInputs empty;
  empty.appLook = StageInputs::currentAppLook;
  return empty;
}

void StageController::trace(const std::string& line) const {
  if (hooks.trace) hooks.trace(line);
}

// An absolute path is taken as it stands and needs no open show. A relative one needs the show
// folder: "logo.png" in /shows/a gives /shows/a/logo.png.
std::optional<std::filesystem::path> StageController::resolveShowPath(const std::string& path) const {
  if (!path.empty() && path.front() == '/') return std::filesystem::path(path);
  if (!showFolder_) return std::nullopt;
  // A relative path that climbs out of the show folder counts as absent.
  const auto inside = showRelativePath(path);
  if (!inside) return std::nullopt;
  return *showFolder_ / *inside;
}

// ---- show ------------------------------------------------------------------------------------

void StageController::open(const StageShow& show, std::optional<std::filesystem::path> folder) {
  // Without an explicit folder the show lives in the store's root under its id.
  const std::filesystem::path dir = folder ? *folder : store_.root() / show.id.string();
  show_ = show;
  // tick() shares one copy of the show among frames. Dropping it here makes the next frame copy
  // the new show.
  framedShow_.reset();
  showFolder_ = dir;
  emit showChanged();

  // The new engine brings a fresh runtime. The scene is saved across the swap so that opening a
  // show while running does not throw the audience back to the slides.
  const StageScene scene = engine_.runtime.scene;
  engine_ = RuleEngine(show.effectiveRules(), StageCalendar::current());
  engine_.runtime.visibility = programVisibility_;
  if (running_) engine_.runtime.scene = scene;
  // Events come from comparing two sets of inputs. Forgetting the old set keeps the new show's
  // rules from being fed differences measured against what the former show last saw.
  prev_.reset();
  // A pop-up still waiting at the gate was asked for under the former show, so it is dropped with
  // it.
  if (gate_.pending) {
    gate_.pending.reset();
    emit pendingBlurbChanged();
  }
  loadAssets();

  std::optional<SlideDeck> deck;
  const auto deckFolder = store_.deckFolder(*show_, hooks.decksRoot);
  if (deckFolder) {
    try {
      deck = DeckFolder::load(*deckFolder);
    } catch (const std::exception&) {
      // A deck that can't be read counts as no deck. The hook below is still called, with the
      // folder and an empty deck, so its receiver can replace the previous one.
      deck.reset();
    }
  }
  if (hooks.loadDeck) hooks.loadDeck(deck, deckFolder);
  runPreflight();
  // The sources are stopped and started again because they belong to the show that was open
  // before; the outputs follow the new show's configuration.
  if (running_) {
    sources_->stop();
    if (!headless) sources_->start(*show_);
    rebuildOutputs();
  }
}

// Without a show an earlier result is cleared, and the signal is sent only if there was one. With
// a show the signal follows every check, even when the result is the same.
void StageController::runPreflight() {
  if (!show_ || !showFolder_) {
    if (!preflight_) return;
    preflight_.reset();
  } else {
    preflight_ = sources_->check(*show_, *showFolder_, store_.deckFolder(*show_, hooks.decksRoot), now());
  }
  emit preflightChanged();
}

std::optional<SourceRecord> StageController::capturedSlideshow() const {
  if (!show_) return std::nullopt;
  return sources_->capturedSlideshow(*show_, show_->layout(engine_.runtime.currentLayout));
}

// The change works on a copy, so replace() can still compare the edited show with the current one
// and decide whether to signal.
void StageController::update(const std::function<void(StageShow&)>& change) {
  if (!show_) return;
  StageShow copy = *show_;
  change(copy);
  replace(std::move(copy));
}

// Swaps in an edited show without touching the runtime, so scene, visibility and pop-ups survive
// an edit, unlike open(). Returns the show it replaced, or nothing when none was open. Passing
// differs as true forces showChanged even if the two compare equal.
std::optional<StageShow> StageController::replace(StageShow show, bool differs) {
  if (!show_) return std::nullopt;
  // The file is written off the main thread; a failure comes back here as `saveFailed`.
  const std::string name = show.name;
  // The name is copied beforehand because the show is moved into the call. The failure callback
  // may run on another thread, so it only builds the line there and queues the trace and the
  // signal to the controller's own thread.
  show = store_.saveLater(std::move(show), now(), [this, name](const std::string& why) {
    const std::string line = "stage: couldn't save show \u201C" + name + "\u201D: " + why;
    QMetaObject::invokeMethod(this, [this, line] {
      trace(line);
      emit saveFailed(QString::fromStdString(line));
    }, Qt::QueuedConnection);
  });
  // Compared with the show that saveLater returned, not the one passed in, and before show_ is
  // moved from.
  const bool changed = differs || !(show == *show_);
  std::optional<StageShow> previous = std::move(show_);
  show_ = std::move(show);
  framedShow_.reset();
  // The rules the show adds for its polls are made again only when the rules or polls changed.
  if (!previous || previous->rules != show_->rules || previous->polls != show_->polls)
    engine_.rules = show_->effectiveRules();
  if (changed) emit showChanged();
  loadAssets();
  if (running_) rebuildOutputs();
  return previous;
}

// Identifies one decoded picture by pixel limit, path, resolved file, size and write time, as in
// "512|logo.png|/shows/a/logo.png|2048|" plus the time. A missing file has no size or time part,
// so the key changes once the file appears.
std::string StageController::assetKey(const std::string& path, int maxPixels) const {
  std::string key = std::to_string(maxPixels) + "|" + path;
  if (auto file = resolveShowPath(path)) {
    key += "|" + file->string();
    std::error_code ec;
    const auto size = std::filesystem::file_size(*file, ec);
    if (!ec) key += "|" + std::to_string(size);
    const auto written = std::filesystem::last_write_time(*file, ec);
    if (!ec) key += "|" + std::to_string(written.time_since_epoch().count());
  }
  return key;
}

std::string StageController::assetsKey() const {
  if (!show_ || !showFolder_) return {};
  std::string key = showFolder_->string();
  auto add = [&](const std::optional<std::string>& path, int maxPixels) {
    // The line break is added even for an absent path, so each picture keeps its place: a logo
    // without sponsors and a sponsor without a logo give different keys.
    key += '\n';
    if (path) key += assetKey(*path, maxPixels);
  };
  const SeriesBranding& b = show_->branding;
  add(b.logoPath, 512);
  for (const auto& path : b.sponsorLogos) add(path, 512);
  add(show_->scenes.end.imagePath, 3840);
  return key;
}

void StageController::loadAssets() {
  // Decoding the pictures is the costly part of an edit; they are read again only when a
  // path or a file changed, and then only the pictures whose path or file did.
  std::string key = assetsKey();
  if (assetsKey_ == key) return;
  assetsKey_ = std::move(key);
  // The old pictures move aside and decoded_ is filled only with those still in use, so pictures
  // the show no longer names are released when this function returns.
  std::map<std::string, StageImage> kept = std::move(decoded_);
  decoded_.clear();
  assets_ = {};
  if (!show_ || !showFolder_) return;
  auto load = [&](const std::string& path, int maxPixels) {
    std::string at = assetKey(path, maxPixels);
    const auto it = kept.find(at);
    StageImage image = it != kept.end() ? it->second : StageImages::load(resolveShowPath(path), maxPixels);
    decoded_.emplace(std::move(at), image);
    return image;
  };
  const SeriesBranding& b = show_->branding;
  if (b.logoPath) assets_.logo = load(*b.logoPath, 512);
  for (const auto& path : b.sponsorLogos) {
    // A sponsor logo that doesn't load is skipped, so the list can be shorter than the show's and
    // its indexes need not match.
    if (StageImage image = load(path, 512)) assets_.sponsors.push_back(image);
  }
  if (show_->scenes.end.imagePath) assets_.end = load(*show_->scenes.end.imagePath, 3840);
}

// ---- clock -----------------------------------------------------------------------------------

namespace {

// Desk keys while the program is up, in every window of the application: a focused text field
// keeps every key, and the focused control keeps the keys it uses itself.
class DeskKeyFilter final : public QObject {
 public:
  explicit DeskKeyFilter(StageController* stage) : stage_(stage) {}

  std::function<void(std::int64_t)> step;
  // Returns whether the key was used; the filter swallows the key only then.
  std::function<bool(const std::string&)> deskKey;

  // Gives 1 for the next step, -1 for the previous one and 0 for a key that doesn't step.
  static int direction(int key) {
    switch (key) {
      case Qt::Key_PageDown:
      case Qt::Key_Right:
      case Qt::Key_Down:
      case Qt::Key_Space: return 1;
      case Qt::Key_PageUp:
      case Qt::Key_Left:
      case Qt::Key_Up: return -1;
      default: return 0;
    }
  }

 protected:
  // Installed on the application, so it sees the events of every object in it. Returning false
  // lets the event go on as usual; returning true ends its journey here.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !stage_->running()) return false;
    QObject* focus = QGuiApplication::focusObject();
    // A key press travels from the window to the focused widget and up its parents; it is the
    // desk's once, where it reaches the focused object.
    if (focus && watched != focus) return false;
    // The focused object is asked whether it accepts input method text. That recognises text
    // fields of any class without a list of types.
    if (focus) {
      QInputMethodQueryEvent query(Qt::ImEnabled);
      QCoreApplication::sendEvent(focus, &query);
      if (query.value(Qt::ImEnabled).toBool()) return false;
    }
    // The type check above admits only KeyPress and ShortcutOverride, and Qt delivers both as
    // QKeyEvent.
    auto* key = static_cast<QKeyEvent*>(event);
    if (StageController::editorClaims && StageController::editorClaims(*key)) return false;
    if (StageController::focusKeeps && StageController::focusKeeps(focus, *key)) return false;
    const int by = direction(key->key());
    if (type == QEvent::ShortcutOverride) {
      // A window's own shortcut on a stepping key (the slide navigator's arrows) gives way, so
      // the key arrives as a press and steps the program. A chord's shortcut stays the window's.
      if (!by || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
      event->accept();
      return true;
    }
    if (by) {
      if (step) step(by);
      return true;
    }
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Lower case makes a desk key work the same with Shift or Caps Lock. Keys that produce no
    // text, such as the function keys, pass on.
    const std::string text = key->text().toLower().toStdString();
    if (text.empty() || !deskKey) return false;
    return deskKey(text);
  }

 private:
  StageController* stage_;
};

}  // namespace

// One worker serves all controllers in the process. The static reference is set up once, on the
// first call, and that first job lowers the priority from within the thread itself.
ServiceThread& StageController::worker() {
  static ServiceThread& thread = [] () -> ServiceThread& {
    // Decoding ahead, join codes and freeing stopped recordings are bulk work: the presenter's
    // window and the stage clock take a core first when they wake.
    keepQtPoolAtNormalPriority();
    ServiceThread& made = ServiceThread::forProcess("quorvella.stage.worker");
    made.post([] { runAsBackgroundWork(workerNice); });
    return made;
  }();
  return thread;
}

// Warms the image cache for the first step and the join code before start(). The job holds copies
// of the pictures, size and address and never reads the controller from the worker thread.
QCoro::Task<> StageController::prepareStart() {
  if (!show_) co_return;
  const StageInputs inputs = freshInputs();
  const int pixels = slidePixels();
  std::optional<std::string> join;
  if (inputs.joinURL && !inputs.joinURL->empty()) join = inputs.joinURL;
  // The process-wide image cache keeps what this decodes for the first tick to find.
  // Only the current step is awaited; the first tick has the next ones decoded behind it.
  auto decode = [pictures = StageMedia::stepPictures(inputs, 0, 0), pixels, join] {
    for (const auto& picture : pictures) StageImages::load(picture, pixels);
    if (join) StageImages::qr(*join, qrWidth);
  };
  co_await offMain(worker(), std::move(decode));
}

void StageController::prepareJoinCode(const std::optional<std::string>& url) {
  // Nothing to do for an empty address, one already being made, or one whose code is in the cache.
  if (!url || url->empty() || joinCodePending_ == url || StageImages::cachedQR(*url, qrWidth)) return;
  // While this is set, joinCode() goes on showing the previous code instead of making the new one
  // on the tick.
  joinCodePending_ = url;
  QPointer<StageController> self(this);
  worker().post([self, text = *url] {
    StageImages::qr(text, qrWidth);
    // Queued to the application rather than the controller, which may be destroyed while the code
    // is drawn. The guarded pointer is tested only back on the application's thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, text] {
      // If another address was asked for meanwhile, this result doesn't end the wait for it; the
      // finished code simply stays in the cache.
      if (!self || self->joinCodePending_ != text) return;
      self->joinCodePending_.reset();
      self->refresh();
    }, Qt::QueuedConnection);
  });
}

StageImage StageController::joinCode(StageInputs& inputs) const {
  if (!inputs.joinURL || inputs.joinURL->empty()) return nullptr;
  if (joinCodePending_ == inputs.joinURL) {
    // The address goes back to the previous frame's along with its code, so the printed address
    // and the code beside it always belong together. Before the first frame both are absent.
    inputs.joinURL = frame_ ? frame_->inputs.joinURL : std::nullopt;
    return frame_ ? frame_->qr : nullptr;
  }
  return StageImages::qr(*inputs.joinURL, qrWidth);
}

void StageController::start() {
  if (!show_ || running_) return;
  // Fresh rule memory for each start, so a second talk's live-time rules fire again.
  engine_ = RuleEngine(engine_.rules, StageCalendar::current());
  // The engine was just made anew, so the presenter's choices of what is on the program have to be
  // copied into its runtime.
  engine_.runtime.visibility = programVisibility_;
  running_ = true;
  emit runningChanged();
  // Set before the first tick, which passes the live start on to the events and the rules.
  setLiveStart(now());
  if (!headless) sources_->start(*show_);
  rebuildOutputs();

  if (!headless && !keysInstalled_ && QCoreApplication::instance()) {
    auto filter = std::make_unique<DeskKeyFilter>(this);
    filter->step = [this](std::int64_t d) { step(d); };
    filter->deskKey = [this](const std::string& k) { return hooks.deskKey ? hooks.deskKey(k) : false; };
    QCoreApplication::instance()->installEventFilter(filter.get());
    keyFilter_ = std::move(filter);
    keysInstalled_ = true;
  }
  if (!headless && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    auto* app = static_cast<QGuiApplication*>(QCoreApplication::instance());
    // Plugging or unplugging a screen changes where projector windows can go. stop() disconnects
    // both signals, so a restart doesn't connect them twice.
    const auto again = [this] {
      if (running_) rebuildOutputs();
    };
    screensAdded_ = connect(app, &QGuiApplication::screenAdded, this, again);
    screensRemoved_ = connect(app, &QGuiApplication::screenRemoved, this, again);
  }

  const int rate = fps();
  clock_ = std::make_unique<QTimer>();
  clock_->setTimerType(Qt::PreciseTimer);
  // Whole milliseconds, at least one: 30 fps gives 33 ms and 60 fps gives 17 ms, so the real rate
  // differs slightly from the nominal one.
  clock_->setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
  connect(clock_.get(), &QTimer::timeout, this, [this] { tick(now()); });
  clock_->start();
  // The first frame comes as soon as the event loop runs again, not a full interval later. The
  // check covers a stop() called in between.
  QTimer::singleShot(0, this, [this] {
    if (running_) tick(now());
  });

  if (show_->overlays.lowerThird && liveStart_) {
    // The name strip shows from one second after going live until ten seconds after.
    lowerThird_ = StageLowerThird{addSeconds(*liveStart_, 1), addSeconds(*liveStart_, 10)};
  }
  std::size_t windows = projectors_.size();
  trace("stage: started at " + std::to_string(rate) + " fps, " + std::to_string(offscreen_.size()) +
        " offscreen + " + std::to_string(windows) + " projector outputs");
}

// Also works when nothing is running. The recorder is detached while the outputs still exist; then
// the clock stops, so no tick can reach the sources and windows being taken down.
void StageController::stop() {
  // A running recording is stopped first; its file is finished on the recorder's threads.
  detachRecorder();
  if (clock_) {
    clock_->stop();
    clock_.reset();
  }
  if (running_) {
    running_ = false;
    emit runningChanged();
  }
  sources_->stop();
  for (auto& [id, window] : projectors_) window->hide();
  projectors_.clear();
  projectorDisplays_.clear();
  disconnect(screensAdded_);
  disconnect(screensRemoved_);
  offscreen_.clear();
  if (!outputStatus_.empty()) {
    outputStatus_.clear();
    emit outputStatusChanged();
  }
  StageRuntime& rt = engine_.runtime;
  // Blackout and scene are reset so the next frame composed while stopped shows the slides, not
  // the state in which the talk ended.
  rt.blackout = false;
  if (rt.scene != StageScene::slides) {
    rt.scene = StageScene::slides;
    rt.sceneSince = now();
  }
  rt.sceneFrom.reset();
  setLiveStart(std::nullopt);
  if (keyFilter_) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(keyFilter_.get());
    keyFilter_.reset();
  }
  keysInstalled_ = false;
}

void StageController::setLiveStart(std::optional<Instant> at) {
  if (liveStart_ == at) return;
  liveStart_ = at;
  emit liveStartChanged();
}

void StageController::feed(const StageEvent& event, Instant at) {
  // A firing is seen as a longer log or a different last entry. The second test catches a firing
  // that leaves the log's length unchanged.
  const std::size_t before = engine_.log.size();
  const auto lastBefore = engine_.log.empty() ? std::nullopt : std::optional<RuleFiring>(engine_.log.back());
  const std::vector<StageCommand> commands = engine_.handle(event, at);
  const bool fired = engine_.log.size() != before ||
                     (!engine_.log.empty() && (!lastBefore || !(engine_.log.back() == *lastBefore)));
  if (fired) {
    // If one event fires several rules, only the last in the log is named in the signal and the
    // trace.
    const Uuid id = engine_.log.back().ruleID;
    std::optional<std::string> name;
    for (const auto& rule : engine_.rules) {
      if (rule.id == id) {
        name = rule.name;
        break;
      }
    }
    if (lastRule_ != name) {
      lastRule_ = name;
      emit lastRuleChanged();
    }
    trace("stage rule: " + name.value_or("?") + " \u2190 " + event.description());
  }
  if (hooks.perform) {
    for (const auto& c : commands) hooks.perform(c);
  }
}

// The show's own language wins; an unset or empty one falls back to the presenter's.
std::string StageController::stageLanguage(const StageInputs& inputs) const {
  if (show_ && show_->language && !show_->language->empty()) return *show_->language;
  return inputs.presenterLang;
}

void StageController::runGate(const StageInputs& inputs, Instant at) {
  const auto before = gate_.pending;
  gate_.run(engine_, inputs, stageLanguage(inputs), at, [this](const std::string& l) { trace(l); });
  if (before != gate_.pending) emit pendingBlurbChanged();
}

// Composes one frame. Events, expiry and the pop-up gate come first, so whatever the rules change
// is already in this frame and not in the next.
void StageController::tick(Instant now) {
  if (!show_) return;
  StageInputs inputs = freshInputs();
  inputs.liveStart = liveStart_;
  for (const auto& event : StageEvents::between(prev_, inputs, now)) feed(event, now);
  // Stored before the frame is built, because joinCode() may put an older address into the frame's
  // own copy of the inputs.
  prev_ = inputs;
  engine_.expire(now);
  runGate(inputs, now);
  ++seq_;

  StageFrame frame;
  frame.seq = seq_;
  frame.time = now;
  // The frames of one show share one copy of it, made when the show changes.
  if (!framedShow_) framedShow_ = std::make_shared<StageShow>(*show_);
  frame.show = SharedShow(framedShow_);
  frame.inputs = inputs;
  frame.runtime = engine_.runtime;
  // Set before the slide is fetched, so slides and sources are decoded for the current output
  // size.
  media_.maxPixel = slidePixels();
  frame.slide = media_.slideContent(inputs);
  frame.sources = sources_->frames(*show_, showFolder_, now, media_.maxPixel, media_.passive);
  frame.qr = joinCode(frame.inputs);
  frame.logo = assets_.logo;
  frame.sponsors = assets_.sponsors;
  frame.endImage = assets_.end;

  // The layout chosen for the main projector is noted in the runtime, where capturedSlideshow()
  // reads it to find the slide show on the program.
  if (const StageOutputConfig* projector = StageProgram::mainProjector(*show_)) {
    const auto layout = layoutFor(*projector, frame);
    engine_.runtime.currentLayout = layout ? std::optional<Uuid>(layout->id) : std::nullopt;
  }
  motion(frame, now);
  // The frame is stored before the signal, so receivers and the offscreen drawing below already
  // read the new one.
  frame_ = std::move(frame);
  emit frameChanged();

  renderOffscreen();

  // Tick ends of the last two seconds are kept, and every fifteenth frame gives a rate: 61 ends
  // spanning 2 s are 60 intervals, so 30 fps. The monotonic clock keeps changes of the system time
  // out of it.
  const double end = hooks.monotonic();
  tickTimes_.push_back(end);
  while (!tickTimes_.empty() && end - tickTimes_.front() > 2.0) tickTimes_.pop_front();
  if (seq_ % 15 == 0 && tickTimes_.size() >= 2) {
    const double span = tickTimes_.back() - tickTimes_.front();
    if (span > 0) {
      const double rate = static_cast<double>(tickTimes_.size() - 1) / span;
      if (rate != measuredFPS_) {
        measuredFPS_ = rate;
        emit measuredFPSChanged();
      }
    }
    bool touched = false;
    for (auto& [id, renderer] : offscreen_) {
      auto it = outputStatus_.find(id);
      if (it == outputStatus_.end()) continue;
      it->second.fps = measuredFPS_;
      it->second.renderMS = renderer->renderMS();
      touched = true;
    }
    if (touched) emit outputStatusChanged();
  }
}

// Adds what depends on earlier frames: the layout transition, the slide fade, the moving poll bars
// and the name strip. It keeps that history in members, so it must run once per frame.
void StageController::motion(StageFrame& frame, Instant now) {
  if (!show_) return;
  if (const StageOutputConfig* projector = StageProgram::mainProjector(*show_)) {
    if (auto layout = layoutFor(*projector, frame)) {
      // Only a different layout id starts a transition. Edits to the same layout appear at once,
      // and the stored copy is refreshed each frame so a later transition starts from its latest
      // form.
      if (lastLayout_ && lastLayout_->id != layout->id) transition_ = StageTransition{*lastLayout_, layout->id, now};
      lastLayout_ = std::move(layout);
    }
  }
  if (transition_ && secondsBetween(transition_->since, now) > layoutTransitionLength) transition_.reset();
  frame.transition = transition_;

  const SlidePosition position = frame.inputs.position;
  // The content shown before the change is kept as the picture to fade from. Without a deck a
  // change of position starts no fade.
  if (lastSlide_ && !(lastSlide_->position == position) && frame.inputs.deck) {
    slideChange_ = SlideChange{lastSlide_->content, now};
  }
  lastSlide_ = LastSlide{position, frame.slide};
  if (slideChange_ && secondsBetween(slideChange_->since, now) > slideFadeLength) slideChange_.reset();
  if (slideChange_) {
    frame.previousSlide = slideChange_->previous;
    frame.slideSince = slideChange_->since;
  }

  if (frame.inputs.poll) {
    const std::string lang = show_->language.value_or(frame.inputs.presenterLang);
    const auto rows = PollMath::rows(*frame.inputs.poll, frame.inputs.tally, lang, frame.inputs.presenterWords,
                                     frame.inputs.pollHidden);
    std::map<std::string, double> shown;
    for (const auto& row : rows) {
      // A row seen for the first time grows from zero. Toward a target of 0.5 the bar shows 0.1,
      // then 0.18, then 0.244, and jumps to the target once the gap is below pollSnap. Rows that
      // left the poll are dropped with the old map.
      const auto it = pollShown_.find(row.id);
      const double old = it == pollShown_.end() ? 0 : it->second;
      const double target = row.fraction;
      shown[row.id] = std::abs(target - old) < pollSnap ? target : old + (target - old) * pollSmoothing;
    }
    pollShown_ = std::move(shown);
    if (pollSpan_ && pollSpan_->id != frame.inputs.poll->id) pollSpan_.reset();
    if (frame.inputs.pollOpen && frame.inputs.pollRemaining) {
      // The span is the longest remaining time seen for this poll, which is the full length of a
      // countdown: 30, 29, 28 keeps 30, and an extension to 45 raises it to 45.
      pollSpan_ = PollSpan{frame.inputs.poll->id,
                           std::max(*frame.inputs.pollRemaining, pollSpan_ ? pollSpan_->span : 0.0)};
    }
  } else {
    pollShown_.clear();
    pollSpan_.reset();
  }
  frame.pollShown = pollShown_;
  if (pollSpan_) frame.pollSpan = pollSpan_->span;

  if (lowerThird_ && lowerThird_->until < now) lowerThird_.reset();
  frame.lowerThird = lowerThird_;
}

// ---- pop-ups ---------------------------------------------------------------------------------

void StageController::blurb(const std::optional<std::string>& questionID, double seconds) {
  // The pop-up takes the same way as one shown by a rule, and the gate runs at once instead of at
  // the next tick. It uses the last tick's inputs if there are any.
  const Instant at = now();
  engine_.apply({RuleAction::ShowBlurb{seconds}}, questionID, at);
  runGate(prev_ ? *prev_ : freshInputs(), at);
}

// ---- program ---------------------------------------------------------------------------------

std::optional<StageLayout> StageController::layoutFor(const StageOutputConfig& output, const StageFrame& frame) const {
  return StageProgram::layoutFor(show_ ? &*show_ : nullptr, output, frame, engine_.runtime, editPreview_);
}

StagePurpose StageController::renderPurpose(const StageOutputConfig& output) const {
  return StageProgram::renderPurpose(show_ ? &*show_ : nullptr, output);
}

std::vector<StageElement> StageController::programElements() const {
  return StageProgram::programElements(show_ ? &*show_ : nullptr, frame_ ? &*frame_ : nullptr, engine_.runtime,
                                       editPreview_);
}

bool StageController::isOnProgram(StageElement element) const {
  return StageProgram::isOnProgram(element, show_ ? &*show_ : nullptr, frame_ ? &*frame_ : nullptr, runtime(),
                                   engine_.runtime, editPreview_);
}

bool StageController::programFullscreen() const {
  // An entry without a display stands for a projector that doesn't fill a screen.
  for (const auto& [id, display] : projectorDisplays_) {
    if (display) return true;
  }
  // Or a window on the presenter's screen in its own full-screen mode.
  return std::any_of(projectors_.begin(), projectors_.end(),
                     [](const auto& p) { return p.second->isVisible() && p.second->isFullScreen(); });
}

// Never true together with programFullscreen(): it needs a visible window that may go full screen
// but hasn't.
bool StageController::programWindowed() const {
  if (programFullscreen()) return false;
  return std::any_of(projectors_.begin(), projectors_.end(),
                     [](const auto& p) { return p.second->isVisible() && p.second->ownFullScreenAllowed(); });
}

// While running, the next tick shows the change anyway, so nothing happens here. When stopped
// there is no clock, and this composes the one frame that brings the picture up to date.
void StageController::refresh() {
  if (!running_) tick(now());
}

void StageController::removeFlash(StageElement element) { engine_.runtime.flashes.erase(element); }

void StageController::setProgram(const std::map<StageElement, bool>& visibility) {
  if (programVisibility_ != visibility) {
    programVisibility_ = visibility;
    emit programVisibilityChanged();
  }
  for (const auto& [element, on] : visibility) {
    // The choice is kept twice: programVisibility_ outlasts the engine and is copied into each new
    // one, while the runtime is what the frames and rules use. A manual choice also ends a flash
    // of that element.
    engine_.runtime.visibility[element] = on;
    removeFlash(element);
  }
  // Switching the pop-up element off also discards the current question, so it doesn't return when
  // the element is switched on again.
  if (auto it = visibility.find(StageElement::qaBlurb); it != visibility.end() && !it->second) {
    engine_.runtime.blurb.reset();
  }
  refresh();
}

void StageController::setProgram(StageElement element, bool on) {
  auto it = programVisibility_.find(element);
  if (it == programVisibility_.end() || it->second != on) {
    programVisibility_[element] = on;
    emit programVisibilityChanged();
  }
  engine_.runtime.visibility[element] = on;
  removeFlash(element);
  if (element == StageElement::qaBlurb && !on) engine_.runtime.blurb.reset();
  refresh();
}

void StageController::setBlackout(bool on) {
  engine_.runtime.blackout = on;
  trace(std::string("stage: blackout ") + (on ? "on" : "off"));
  // Ticks directly instead of through refresh(), so the screen goes dark without waiting for the
  // clock.
  tick(now());
}

void StageController::setScene(StageScene scene) {
  StageRuntime& rt = engine_.runtime;
  // Choosing the scene already shown must not reset sceneSince or sceneFrom, or its entrance would
  // play again.
  if (rt.scene == scene) return;
  const Instant at = now();
  rt.sceneFrom = rt.scene;
  rt.sceneSince = at;
  rt.scene = scene;
  trace("stage: scene \u2192 " + std::string(rawText(scene)));
  tick(at);
}

void StageController::step(std::int64_t delta) {
  const StageScene scene = engine_.runtime.scene;
  if (scene != StageScene::slides) {
    // Stepping back from any other scene returns to the slides without moving the deck or feeding
    // an event to the rules.
    if (delta < 0) {
      setScene(StageScene::slides);
      return;
    }
    feed(StageEvent::Next{scene}, now());
    // The rules see Next first and may choose another scene. If none did, the join scene gives way
    // to the slides; other scenes stay as they are.
    if (scene == StageScene::join && engine_.runtime.scene == StageScene::join) {
      setScene(StageScene::slides);
    } else {
      refresh();
    }
    return;
  }
  // A captured slide show on the program takes the step first.
  if (auto slideshow = capturedSlideshow(); slideshow && SlideshowRemote::step(*slideshow, delta)) return;
  if (delta > 0) {
    const StageInputs inputs = freshInputs();
    // A step that returns the same position means the last slide is showing. Next then becomes an
    // event for the rules, which can bring up a closing scene.
    if (inputs.deck && inputs.deck->step(inputs.position, 1) == inputs.position) {
      trace("stage: Next after the last slide");
      feed(StageEvent::Next{StageScene::slides}, now());
      refresh();
      return;
    }
  }
  // The controller doesn't move the deck itself. The new position comes back through the inputs,
  // and the next tick sees it.
  if (hooks.stepDeck) hooks.stepDeck(delta);
}

// Goes through the engine as a rule's action would; no id means going back from a switched layout.
void StageController::switchLayout(const std::optional<Uuid>& id) {
  if (id) {
    engine_.apply({RuleAction::SwitchLayout{*id}}, std::nullopt, now());
  } else {
    engine_.apply({RuleAction::RestoreLayout{}}, std::nullopt, now());
  }
  refresh();
}

// Unlike setProgram(), this changes only the engine's runtime and not programVisibility_, so the
// choice is gone after the next start() or open().
void StageController::setVisible(StageElement element, bool visible) {
  if (visible) {
    engine_.apply({RuleAction::Show{element}}, std::nullopt, now());
  } else {
    engine_.apply({RuleAction::Hide{element}}, std::nullopt, now());
  }
  refresh();
}

// One preset can cover several rules, and all of them are switched. As an edit of the show it is
// saved, and the engine gets the new rules at once.
void StageController::setPreset(const std::string& id, bool enabled) {
  update([&](StageShow& show) {
    for (auto& rule : show.rules) {
      if (rule.preset == id) rule.enabled = enabled;
    }
  });
}

void StageController::setRule(const Uuid& id, bool enabled) {
  update([&](StageShow& show) {
    for (auto& rule : show.rules) {
      if (rule.id == id) {
        rule.enabled = enabled;
        break;
      }
    }
  });
}

// The preview stands in for the layout when frames are composed and is not saved. Setting it
// composes no frame; a running clock picks it up on its next tick.
void StageController::setEditPreview(std::optional<StageLayout> layout) {
  if (editPreview_ == layout) return;
  editPreview_ = std::move(layout);
  emit editPreviewChanged();
}

void StageController::setShowGuides(bool on) {
  if (showGuides_ == on) return;
  showGuides_ = on;
  emit showGuidesChanged();
}
}  // namespace qv
