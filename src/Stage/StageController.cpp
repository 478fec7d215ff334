#include "Stage/StageController.h"
#include "Stage/StageRenderThread.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QUndoStack>
#include <chrono>
#include <cmath>
#include <system_error>

#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Foundation/Log.h"
#include "Shared/PollMath.h"
#include "Shared/Slides/DeckFolder.h"
#include "Stage/SlideshowRemote.h"
#include "Stage/StageImages.h"
#include "Stage/StageRecorder.h"
#include "Stage/StageSources.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <QStandardPaths>

namespace qv {

struct StageController::Finishing {
  std::unique_ptr<StageRecorder> recorder;
  std::filesystem::path path;
  QPromise<RecordingResult> promise;
  RecordingResult result;
  // The recording's output while frames drawn before the stop (up to `lastSeq`) are still on
  // the render thread; the file is finished once they are in.
  std::unique_ptr<StageOffscreenOutput> retired;
  std::int64_t lastSeq = 0;
};

bool StageController::headless = false;
std::function<bool(const QKeyEvent&)> StageController::editorClaims = [](const QKeyEvent&) { return false; };


namespace {

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr double layoutTransitionLength = 0.7;
constexpr double slideFadeLength = 0.5;
constexpr double pollSmoothing = 0.2;
constexpr double pollSnap = 0.002;
constexpr int qrWidth = 1024;

}  // namespace

StageController::StageController(ShowStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)), undo_(new QUndoStack(this)), engine_({}, StageCalendar::current()) {
  hooks.monotonic = &steadySeconds;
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

StageController::~StageController() {
  removeExitHook(exitHook_);
  if (clock_) clock_->stop();
  // Its drawing threads end with the controller, before the application's per-thread font caches.
  renderThread_.reset();
  finishRecordingsNow();
  // No write may report to a controller that is gone.
  ShowStore::flushWrites();
}

StageInputs StageController::freshInputs() const {
  if (hooks.inputs) return hooks.inputs();
  StageInputs empty;
  empty.appLook = StageInputs::currentAppLook;
  return empty;
}

void StageController::trace(const std::string& line) const {
  if (hooks.trace) hooks.trace(line);
}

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
  const std::filesystem::path dir = folder ? *folder : store_.root() / show.id.string();
  show_ = show;
  showFolder_ = dir;
  emit showChanged();

  const StageScene scene = engine_.runtime.scene;
  engine_ = RuleEngine(show.effectiveRules(), StageCalendar::current());
  engine_.runtime.visibility = programVisibility_;
  if (running_) engine_.runtime.scene = scene;
  prev_.reset();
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
      deck.reset();
    }
  }
  if (hooks.loadDeck) hooks.loadDeck(deck, deckFolder);
  runPreflight();
  if (running_) {
    sources_->stop();
    if (!headless) sources_->start(*show_);
    rebuildOutputs();
  }
}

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

void StageController::update(const std::function<void(StageShow&)>& change) {
  if (!show_) return;
  StageShow copy = *show_;
  change(copy);
  replace(std::move(copy));
}

std::optional<StageShow> StageController::replace(StageShow show, bool differs) {
  if (!show_) return std::nullopt;
  // The file is written off the main thread; a failure comes back here as `saveFailed`.
  const std::string name = show.name;
  show = store_.saveLater(std::move(show), now(), [this, name](const std::string& why) {
    const std::string line = "stage: couldn't save show \u201C" + name + "\u201D: " + why;
    QMetaObject::invokeMethod(this, [this, line] {
      trace(line);
      emit saveFailed(QString::fromStdString(line));
    }, Qt::QueuedConnection);
  });
  const bool changed = differs || !(show == *show_);
  std::optional<StageShow> previous = std::move(show_);
  show_ = std::move(show);
  // The rules the show adds for its polls are made again only when the rules or polls changed.
  if (!previous || previous->rules != show_->rules || previous->polls != show_->polls)
    engine_.rules = show_->effectiveRules();
  if (changed) emit showChanged();
  loadAssets();
  if (running_) rebuildOutputs();
  return previous;
}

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
    if (StageImage image = load(path, 512)) assets_.sponsors.push_back(image);
  }
  if (show_->scenes.end.imagePath) assets_.end = load(*show_->scenes.end.imagePath, 3840);
}

// ---- clock -----------------------------------------------------------------------------------

namespace {

// Desk keys while the program is up; a focused object taking text keeps its keys.
class DeskKeyFilter final : public QObject {
 public:
  explicit DeskKeyFilter(StageController* stage) : stage_(stage) {}

  std::function<void(std::int64_t)> step;
  std::function<bool(const std::string&)> deskKey;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !stage_->running()) return QObject::eventFilter(watched, event);
    QObject* focus = QGuiApplication::focusObject();
    // A key press travels from the window to the focused widget and up its parents; it is the
    // desk's once, where it reaches the focused object.
    if (focus && watched != focus) return false;
    if (focus && focus->property("qvTakesText").toBool()) return false;
    if (focus) {
      QInputMethodQueryEvent query(Qt::ImEnabled);
      QCoreApplication::sendEvent(focus, &query);
      if (query.value(Qt::ImEnabled).toBool()) return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (StageController::editorClaims && StageController::editorClaims(*key)) return false;
    switch (key->key()) {
      case Qt::Key_PageDown:
      case Qt::Key_Right:
      case Qt::Key_Down:
      case Qt::Key_Space:
        if (step) step(1);
        return true;
      case Qt::Key_PageUp:
      case Qt::Key_Left:
      case Qt::Key_Up:
        if (step) step(-1);
        return true;
      default: break;
    }
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const std::string text = key->text().toLower().toStdString();
    if (text.empty() || !deskKey) return false;
    return deskKey(text);
  }

 private:
  StageController* stage_;
};

}  // namespace

void StageController::start() {
  if (!show_ || running_) return;
  // Fresh rule memory for each start, so a second talk's live-time rules fire again.
  engine_ = RuleEngine(engine_.rules, StageCalendar::current());
  engine_.runtime.visibility = programVisibility_;
  running_ = true;
  emit runningChanged();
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
    const auto again = [this] {
      if (running_) rebuildOutputs();
    };
    screensAdded_ = connect(app, &QGuiApplication::screenAdded, this, again);
    screensRemoved_ = connect(app, &QGuiApplication::screenRemoved, this, again);
  }

  const int rate = fps();
  clock_ = std::make_unique<QTimer>();
  clock_->setTimerType(Qt::PreciseTimer);
  clock_->setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
  connect(clock_.get(), &QTimer::timeout, this, [this] { tick(now()); });
  clock_->start();
  QTimer::singleShot(0, this, [this] {
    if (running_) tick(now());
  });

  if (show_->overlays.lowerThird && liveStart_) {
    lowerThird_ = StageLowerThird{addSeconds(*liveStart_, 1), addSeconds(*liveStart_, 10)};
  }
  std::size_t windows = projectors_.size();
  trace("stage: started at " + std::to_string(rate) + " fps, " + std::to_string(offscreen_.size()) +
        " offscreen + " + std::to_string(windows) + " projector outputs");
}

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
  const std::size_t before = engine_.log.size();
  const auto lastBefore = engine_.log.empty() ? std::nullopt : std::optional<RuleFiring>(engine_.log.back());
  const std::vector<StageCommand> commands = engine_.handle(event, at);
  const bool fired = engine_.log.size() != before ||
                     (!engine_.log.empty() && (!lastBefore || !(engine_.log.back() == *lastBefore)));
  if (fired) {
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

std::string StageController::stageLanguage(const StageInputs& inputs) const {
  if (show_ && show_->language && !show_->language->empty()) return *show_->language;
  return inputs.presenterLang;
}

void StageController::runGate(const StageInputs& inputs, Instant at) {
  const auto before = gate_.pending;
  gate_.run(engine_, inputs, stageLanguage(inputs), at, [this](const std::string& l) { trace(l); });
  if (before != gate_.pending) emit pendingBlurbChanged();
}

int StageController::slidePixels() const {
  if (!show_) return 1920;
  std::optional<int> best;
  const auto screens = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::screens()
                                                                                   : QList<QScreen*>{};
  for (const auto& o : show_->outputs) {
    if (!o.enabled) continue;
    int value = static_cast<int>(std::max(o.width, o.height));
    if (o.kind == StageOutputConfig::Kind::projector && o.screenName) {
      for (QScreen* s : screens) {
        if (screenMatches(s, *o.screenName)) {
          const QSize size = s->size();
          value = static_cast<int>(std::max(size.width(), size.height()) * s->devicePixelRatio());
          break;
        }
      }
    }
    best = std::max(best.value_or(value), value);
  }
  if (!best) return 1920;
  return std::clamp(*best, 1280, 3840);
}

void StageController::tick(Instant now) {
  if (!show_) return;
  StageInputs inputs = freshInputs();
  inputs.liveStart = liveStart_;
  for (const auto& event : StageEvents::between(prev_, inputs, now)) feed(event, now);
  prev_ = inputs;
  engine_.expire(now);
  runGate(inputs, now);
  ++seq_;

  StageFrame frame;
  frame.seq = seq_;
  frame.time = now;
  frame.show = *show_;
  frame.inputs = inputs;
  frame.runtime = engine_.runtime;
  media_.maxPixel = slidePixels();
  frame.slide = media_.slideContent(inputs);
  frame.sources = sources_->frames(*show_, showFolder_, now, media_.maxPixel, media_.passive);
  if (inputs.joinURL && !inputs.joinURL->empty()) frame.qr = StageImages::qr(*inputs.joinURL, qrWidth);
  frame.logo = assets_.logo;
  frame.sponsors = assets_.sponsors;
  frame.endImage = assets_.end;

  if (const StageOutputConfig* projector = StageProgram::mainProjector(*show_)) {
    const auto layout = layoutFor(*projector, frame);
    engine_.runtime.currentLayout = layout ? std::optional<Uuid>(layout->id) : std::nullopt;
  }
  motion(frame, now);
  frame_ = std::move(frame);
  emit frameChanged();

  renderOffscreen();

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

void StageController::renderOffscreen() {
  // What was drawn since the last tick goes out first, so the sinks see the frames in order.
  deliverRendered();
  if (!frame_ || offscreen_.empty()) return;
  // The drawing reads only the batch: its own copy of the frame and of each layout.
  auto batch = std::make_unique<StageRenderBatch>();
  std::vector<std::pair<StageOffscreenOutput*, StagePurpose>> outputs;
  for (auto& [id, renderer] : offscreen_) {
    const StageOutputConfig* config = output(id);
    if (!config) continue;
    auto layout = layoutFor(*config, *frame_);
    if (!layout) continue;
    batch->layouts.push_back(std::move(*layout));
    outputs.emplace_back(renderer.get(), renderPurpose(*config));
  }
  if (outputs.empty()) return;
  batch->frame = std::make_shared<const StageFrame>(*frame_);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    auto [renderer, purpose] = outputs[i];
    if (auto job = renderer->prepare(*batch->frame, batch->layouts[i], purpose)) {
      batch->items.push_back({renderer->outputID(), renderer->serial(), std::move(*job)});
    }
  }
  if (batch->items.empty()) return;
  if (!renderThread_) {
    renderThread_ = std::make_unique<StageRenderThread>([this] {
      QMetaObject::invokeMethod(this, [this] { deliverRendered(); }, Qt::QueuedConnection);
    });
  }
  // A drawing that has fallen behind skips this frame; its pictures go back to the pools.
  renderThread_->submit(batch);
}

void StageController::deliverRendered() {
  if (!renderThread_) return;
  for (auto& batch : renderThread_->takeDone()) {
    for (auto& item : batch->items) {
      StageOffscreenOutput* to = nullptr;
      if (auto it = offscreen_.find(item.outputID); it != offscreen_.end() && it->second->serial() == item.serial) {
        to = it->second.get();
      }
      for (const auto& done : finishing_) {
        if (!to && done->retired && done->retired->serial() == item.serial) to = done->retired.get();
      }
      // An output replaced or dropped meanwhile takes nothing drawn for the old one.
      if (to) to->deliver(item.job);
    }
    lastDelivered_ = batch->frame->seq;
  }
  // A stopped recording's file is finished once the frames drawn before the stop are in.
  const bool drawing = renderThread_->busy();
  for (const auto& done : std::vector<std::shared_ptr<Finishing>>(finishing_)) {
    if (done->retired && (!drawing || lastDelivered_ >= done->lastSeq)) startFinishing(done);
  }
}

void StageController::waitForOutputs() {
  if (!renderThread_) return;
  renderThread_->waitIdle();
  deliverRendered();
}

void StageController::motion(StageFrame& frame, Instant now) {
  if (!show_) return;
  if (const StageOutputConfig* projector = StageProgram::mainProjector(*show_)) {
    if (auto layout = layoutFor(*projector, frame)) {
      if (lastLayout_ && lastLayout_->id != layout->id) transition_ = StageTransition{*lastLayout_, layout->id, now};
      lastLayout_ = std::move(layout);
    }
  }
  if (transition_ && secondsBetween(transition_->since, now) > layoutTransitionLength) transition_.reset();
  frame.transition = transition_;

  const SlidePosition position = frame.inputs.position;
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
      const auto it = pollShown_.find(row.id);
      const double old = it == pollShown_.end() ? 0 : it->second;
      const double target = row.fraction;
      shown[row.id] = std::abs(target - old) < pollSnap ? target : old + (target - old) * pollSmoothing;
    }
    pollShown_ = std::move(shown);
    if (pollSpan_ && pollSpan_->id != frame.inputs.poll->id) pollSpan_.reset();
    if (frame.inputs.pollOpen && frame.inputs.pollRemaining) {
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
  for (const auto& [id, display] : projectorDisplays_) {
    if (display) return true;
  }
  return false;
}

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
    engine_.runtime.visibility[element] = on;
    removeFlash(element);
  }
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
  tick(now());
}

void StageController::setScene(StageScene scene) {
  StageRuntime& rt = engine_.runtime;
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
    if (delta < 0) {
      setScene(StageScene::slides);
      return;
    }
    feed(StageEvent::Next{scene}, now());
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
    if (inputs.deck && inputs.deck->step(inputs.position, 1) == inputs.position) {
      trace("stage: Next after the last slide");
      feed(StageEvent::Next{StageScene::slides}, now());
      refresh();
      return;
    }
  }
  if (hooks.stepDeck) hooks.stepDeck(delta);
}

void StageController::switchLayout(const std::optional<Uuid>& id) {
  if (id) {
    engine_.apply({RuleAction::SwitchLayout{*id}}, std::nullopt, now());
  } else {
    engine_.apply({RuleAction::RestoreLayout{}}, std::nullopt, now());
  }
  refresh();
}

void StageController::setVisible(StageElement element, bool visible) {
  if (visible) {
    engine_.apply({RuleAction::Show{element}}, std::nullopt, now());
  } else {
    engine_.apply({RuleAction::Hide{element}}, std::nullopt, now());
  }
  refresh();
}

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

// ---- outputs ---------------------------------------------------------------------------------

const StageOutputConfig* StageController::output(const Uuid& id) const {
  if (!show_) return nullptr;
  for (const auto& o : show_->outputs) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

StageFrameSource* StageController::frameSource(const Uuid& id) const {
  auto it = offscreen_.find(id);
  return it == offscreen_.end() ? nullptr : it->second.get();
}

StageProjectorWindow* StageController::projectorWindow(const Uuid& id) const {
  auto it = projectors_.find(id);
  return it == projectors_.end() ? nullptr : it->second.get();
}

void StageController::setOutputStatus(const Uuid& id, OutputStatus status) {
  auto it = outputStatus_.find(id);
  if (it != outputStatus_.end() && it->second == status) return;
  outputStatus_[id] = std::move(status);
  emit outputStatusChanged();
}

void StageController::sendProgram(const std::optional<std::string>& screenName) {
  if (!show_ || !StageProgram::mainProjector(*show_)) return;
  update([&](StageShow& show) {
    for (auto& o : show.outputs) {
      if (o.kind != StageOutputConfig::Kind::projector) continue;
      o.screenName = screenName;
      o.enabled = true;
      break;
    }
  });
  trace("stage: program \u2192 " + (!screenName                ? std::string("automatic")
                                    : *screenName == "@window" ? std::string("a window on the presenter's screen")
                                                               : *screenName));
}

namespace {

std::uint32_t displayNumber(const QScreen* screen) {
  // A stable number per display: a hash of its name and serial.
  const std::string key = screen->name().toStdString() + "\n" + screen->serialNumber().toStdString();
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

QScreen* StageController::presenterScreen() const {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  if (hooks.controlScreen) {
    if (QScreen* screen = hooks.controlScreen()) return screen;
  }
  return QGuiApplication::primaryScreen();
}

void StageController::rebuildOutputs() {
  if (!show_) return;
  using Kind = StageOutputConfig::Kind;
  std::vector<const StageOutputConfig*> offscreenOutputs, projectorOutputs;
  for (const auto& o : show_->outputs) {
    if (!o.enabled) continue;
    (o.kind == Kind::projector ? projectorOutputs : offscreenOutputs).push_back(&o);
  }

  for (const StageOutputConfig* o : offscreenOutputs) {
    auto it = offscreen_.find(o->id);
    if (it == offscreen_.end() || !(it->second->config() == *o)) {
      // While recording, the recording output keeps its instance and sink until it stops.
      if (!(recorder_ && o->kind == Kind::recording && it != offscreen_.end())) {
        offscreen_[o->id] = std::make_unique<StageOffscreenOutput>(*o);
      }
    }
    const std::string state = o->kind == Kind::recording
                                  ? (recorder_ ? "Recording" : "Ready to record")
                                  : std::to_string(o->width) + "\u00D7" + std::to_string(o->height) + " @ " +
                                        std::to_string(o->fps);
    setOutputStatus(o->id, OutputStatus{state, true, 0, 0});
  }
  for (auto it = offscreen_.begin(); it != offscreen_.end();) {
    const bool keep = std::any_of(offscreenOutputs.begin(), offscreenOutputs.end(),
                                  [&](const StageOutputConfig* o) { return o->id == it->first; });
    it = keep ? std::next(it) : offscreen_.erase(it);
  }

  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  const QList<QScreen*> screens = gui ? QGuiApplication::screens() : QList<QScreen*>{};
  QScreen* presenter = gui ? presenterScreen() : nullptr;
  std::vector<ProjectorPlacement::Output> wanted;
  std::vector<ProjectorPlacement::Screen> known;
  std::map<std::uint32_t, QScreen*> byNumber;
  for (QScreen* s : screens) {
    const std::uint32_t n = displayNumber(s);
    if (byNumber.emplace(n, s).second) known.push_back({n, screenDisplayName(s)});
  }
  for (const StageOutputConfig* o : projectorOutputs) {
    std::optional<std::string> name = o->screenName;
    // A name stored by connector alone finds its display under the full name.
    if (name && *name != "@window") {
      for (QScreen* s : screens) {
        if (screenMatches(s, *name)) name = screenDisplayName(s);
      }
    }
    wanted.push_back({o->id, name});
  }
  const auto assigned = ProjectorPlacement::assign(
      wanted, known, presenter ? std::optional<std::uint32_t>(displayNumber(presenter)) : std::nullopt);

  bool opened = false;
  for (const StageOutputConfig* o : projectorOutputs) {
    QScreen* target = nullptr;
    if (auto a = assigned.find(o->id); a != assigned.end()) target = byNumber[a->second];
    const bool fullscreen = target && target != presenter && !headless;
    const std::optional<std::uint32_t> number =
        fullscreen ? std::optional<std::uint32_t>(displayNumber(target)) : std::nullopt;
    auto existing = projectors_.find(o->id);
    if (existing != projectors_.end()) {
      auto d = projectorDisplays_.find(o->id);
      if (d == projectorDisplays_.end() || d->second != number) {
        existing->second->hide();
        projectors_.erase(existing);
        existing = projectors_.end();
      }
    }
    if (existing == projectors_.end() && !headless && gui) {
      auto window = std::make_unique<StageProjectorWindow>(this, o->id);
      window->setTitle(QString::fromStdString("Program \u00B7 " + o->name));
      const double aspect = o->height < 1 ? 16.0 / 9.0 : double(o->width) / double(o->height);
      if (fullscreen) {
        window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->setScreen(target);
        window->setGeometry(target->geometry());
        window->show();
      } else {
        const int height = static_cast<int>(std::lround(960.0 / std::max(aspect, 0.2)));
        if (presenter) window->setScreen(presenter);
        window->resize(960, height);
        if (presenter) {
          const QRect visible = presenter->availableGeometry();
          window->setPosition(visible.right() + 1 - 960 - 30, visible.top() + 30);
        }
        window->setProperty("qvFrameAutosaveName",
                            QString::fromStdString("quorvella.stage.rehearsal.Program \u00B7 " + o->name));
        window->show();
      }
      projectors_[o->id] = std::move(window);
      projectorDisplays_[o->id] = number;
      opened = true;
    } else if (existing != projectors_.end() && fullscreen) {
      existing->second->setGeometry(target->geometry());
    }
    std::string state;
    if (fullscreen) {
      state = "Fullscreen on " + screenDisplayName(target);
    } else {
      state = o->screenName && *o->screenName == "@window" ? "Window on this screen" : "Window (no second display)";
    }
    setOutputStatus(o->id, OutputStatus{state, true, 0, 0});
  }
  for (auto it = projectors_.begin(); it != projectors_.end();) {
    const bool keep = std::any_of(projectorOutputs.begin(), projectorOutputs.end(),
                                  [&](const StageOutputConfig* o) { return o->id == it->first; });
    if (keep) {
      ++it;
      continue;
    }
    it->second->hide();
    projectorDisplays_.erase(it->first);
    it = projectors_.erase(it);
  }
  if (opened && hooks.onProgramWindows) hooks.onProgramWindows();
}

}  // namespace qv

namespace qv {

std::filesystem::path StageController::defaultRecordingPath(const StageShow& show, Instant now,
                                                            const std::filesystem::path& movies) {
  // The show name becomes one plain file name: no separators or control characters, no
  // leading dots.
  std::string name;
  for (unsigned char c : show.name) name += (c == '/' || c < 0x20 || c == 0x7F) ? '-' : static_cast<char>(c);
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  if (name.empty()) name = "Show";
  const QDateTime local =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(secondsSince1970(now) * 1000)));
  const std::string stamp = local.toString(QStringLiteral("yyyy-MM-dd HH.mm")).toStdString();
  const std::filesystem::path folder = movies / "Quorvella";
  std::filesystem::path file = folder / (name + " " + stamp + ".mov");
  for (int n = 2; std::filesystem::exists(file); ++n) {
    file = folder / (name + " " + stamp + " " + std::to_string(n) + ".mov");
  }
  return file;
}

void StageController::startRecording(std::optional<std::filesystem::path> path) {
  if (recorder_ || !show_) return;
  using Kind = StageOutputConfig::Kind;
  StageOutputConfig chosen;
  bool found = false;
  for (const auto& o : show_->outputs) {
    if (o.kind == Kind::recording) {
      chosen = o;
      found = true;
      break;
    }
  }
  if (!found) {
    chosen.kind = Kind::recording;
    chosen.name = "Recording";
    chosen.follow = true;
    chosen.width = 1920;
    chosen.height = 1080;
    chosen.fps = 30;
    chosen.safeArea = SafeArea::uniform(0.05);
    chosen.codec = "h264";
    chosen.enabled = true;
  }
  if (!found || !chosen.enabled) {
    chosen.enabled = true;
    update([&](StageShow& show) {
      for (auto& o : show.outputs) {
        if (o.id == chosen.id) {
          o.enabled = true;
          return;
        }
      }
      show.outputs.push_back(chosen);
    });
  }
  if (running_) {
    rebuildOutputs();
  } else {
    start();
  }
  std::filesystem::path file;
  if (path) {
    file = *path;  // a chosen file is replaced
  } else {
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    file = defaultRecordingPath(*show_, now(), movies.toStdString());
  }
  for (const auto& done : finishing_) {
    std::error_code same;
    if (done->path == file || std::filesystem::equivalent(done->path, file, same)) {
      // Replacing it now would lose the recording being saved.
      throw StageRecorderError(2, "The recording " + file.filename().string() +
                                      " is still being saved; record to another file or try again when it is saved.");
    }
  }
  if (const std::filesystem::path folder = file.parent_path(); !folder.empty()) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
      throw StageRecorderError(2, "Can't make the folder " + folder.string() + " for the recording: " + made.message());
    }
  }
  std::optional<ProgramAudioFormat> sound;
  if (programAudio) sound = programAudio->format();
  recorder_ = std::make_unique<StageRecorder>(file, QSize(int(chosen.width), int(chosen.height)),
                                              int(chosen.fps), chosen.codec, sound, recorderOptions);
  if (programAudio) {
    audioGate_ = std::make_shared<AudioGate>();
    audioGate_->recorder = recorder_.get();
    audioTap_ = programAudio->addTap([gate = audioGate_](const ProgramAudioBuffer& buffer, Instant at) {
      std::lock_guard guard(gate->lock);
      if (gate->recorder) gate->recorder->appendAudio(buffer, at);
    });
  }
  recordingPath_ = file;
  emit recordingChanged();
  if (auto it = offscreen_.find(chosen.id); it != offscreen_.end()) {
    StageRecorder* recorder = recorder_.get();
    // Frames of earlier ticks may still be on the render thread: the file starts with the next.
    it->second->addSink([recorder, from = seq_ + 1](const StageVideoFrame& frame) {
      if (frame.seq >= from) recorder->append(frame);
    });
  }
  setOutputStatus(chosen.id, OutputStatus{"Recording to " + file.filename().string(), true, 0, 0});
  trace("stage: recording to " + file.string());
}


QCoro::Task<std::optional<StageController::RecordingResult>> StageController::stopRecording() {
  const std::shared_ptr<Finishing> done = detachRecorder();
  if (!done) co_return std::nullopt;
  // The promise lives as long as the future does.
  QFuture<RecordingResult> future = done->promise.future();
  co_await future;
  co_return future.result();
}

std::shared_ptr<StageController::Finishing> StageController::detachRecorder() {
  if (!recorder_ || !recordingPath_) return nullptr;
  auto done = std::make_shared<Finishing>();
  done->recorder = std::move(recorder_);
  done->path = *recordingPath_;
  if (audioTap_) {
    if (programAudio) programAudio->removeTap(*audioTap_);
    audioTap_.reset();
  }
  if (audioGate_) {
    std::lock_guard guard(audioGate_->lock);
    audioGate_->recorder = nullptr;
  }
  audioGate_.reset();
  deliverRendered();
  std::unique_ptr<StageOffscreenOutput> retired;
  if (show_) {
    for (const auto& o : show_->outputs) {
      if (o.kind != StageOutputConfig::Kind::recording) continue;
      if (auto it = offscreen_.find(o.id); it != offscreen_.end()) {
        retired = std::move(it->second);  // the live output drops the recorder's sink with it
        offscreen_.erase(it);
      }
      break;
    }
  }
  if (running_) rebuildOutputs();
  emit recordingChanged();
  finishing_.push_back(done);
  done->promise.start();
  if (retired && renderThread_ && renderThread_->busy()) {
    done->retired = std::move(retired);
    done->lastSeq = seq_;
  } else {
    startFinishing(done);
  }
  return done;
}

void StageController::startFinishing(const std::shared_ptr<Finishing>& done) {
  done->retired.reset();
  // The controller outlives this call: its destruction waits for every file it stopped.
  StageRecorder* recorder = done->recorder.get();
  recorder->finishAsync([this, done, recorder](const std::optional<std::string>& error) {
    done->result = RecordingResult{done->path, recorder->appended(), recorder->dropped(), error};
    QMetaObject::invokeMethod(this, [this, done] { recordingFinished(done); }, Qt::QueuedConnection);
    done->promise.addResult(done->result);
    done->promise.finish();
  });
}

void StageController::recordingFinished(const std::shared_ptr<Finishing>& done) {
  auto it = std::find(finishing_.begin(), finishing_.end(), done);
  if (it == finishing_.end()) return;
  finishing_.erase(it);
  closeRecording(*done);
  if (!recorder_ && recordingPath_ == done->result.path) recordingPath_.reset();
  emit recordingChanged();
}

void StageController::closeRecording(Finishing& done) {
  const std::vector<std::string> presets = done.recorder->presetsUsed();
  done.recorder.reset();  // waits until the file is closed and its result set
  const RecordingResult& r = done.result;
  std::string used;
  for (const auto& p : presets) used += (used.empty() ? "" : " then ") + p;
  const std::string line = "stage: recording finished, " + std::to_string(r.frames) + " frames in " +
                           r.path.string() + ", " + std::to_string(r.dropped) + " dropped, preset " + used +
                           (r.error ? " (" + *r.error + ")" : "");
  log(line);
  trace(line);
}

void StageController::finishRecordingsNow() {
  waitForOutputs();
  detachRecorder();
  for (const auto& done : std::vector<std::shared_ptr<Finishing>>(finishing_)) {
    if (done->retired) startFinishing(done);
  }
  // Each recorder's destruction waits for its file; their results still reach their promises.
  std::vector<std::shared_ptr<Finishing>> all;
  all.swap(finishing_);
  for (auto& done : all) closeRecording(*done);
}

}  // namespace qv
