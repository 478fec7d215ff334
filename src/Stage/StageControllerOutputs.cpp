// The stage's outputs: which exist for the open show (offscreen renderers, projector windows
// placed on the displays), their status, and the hand-off of each tick's frame to the render
// thread and of the drawn frames to the outputs' sinks.

#include "Stage/StageController.h"
#include "Stage/StageRenderThread.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace qv {

// Finds the longest edge in pixels that a slide needs for the largest enabled output. Without a
// show or an enabled output it is 1920; otherwise the result is held between 1280 and 3840. A 1920
// × 1080 recording beside a projector on a 2560 × 1440 screen at ratio 2 gives max(1920, 5120),
// which the clamp brings down to 3840.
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
          // QScreen reports device-independent pixels, so the ratio turns them into real ones:
          // 1512 × 982 at ratio 2 counts as 3024.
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

// Runs on each tick: delivers what is finished, builds one batch of everything that can be drawn
// and submits it. The pictures come back through deliverRendered(), by the queued call below or at
// the start of a later tick.
void StageController::renderOffscreen() {
  // What was drawn since the last tick goes out first, so the sinks see the frames in order.
  deliverRendered();
  if (!frame_ || (offscreen_.empty() && projectors_.empty())) return;
  // The drawing reads only the batch: its own copy of the frame and of each layout. The
  // projector windows are drawn there too and only show the pictures.
  auto batch = std::make_unique<StageRenderBatch>();
  struct Target {
    StageOffscreenOutput* output = nullptr;
    StageProjectorWindow* window = nullptr;
    const StageOutputConfig* config = nullptr;
  };
  std::vector<Target> targets;
  // Layout and target are pushed together, so batch->layouts[i] belongs to targets[i] in the loop
  // below. An output without a configuration in the show, or without a layout for this frame,
  // enters neither list.
  auto add = [&](const Uuid& id, Target target) {
    target.config = output(id);
    if (!target.config) return;
    auto layout = layoutFor(*target.config, *frame_);
    if (!layout) return;
    batch->layouts.push_back(std::move(*layout));
    targets.push_back(target);
  };
  for (auto& [id, renderer] : offscreen_) add(id, {renderer.get(), nullptr, nullptr});
  for (auto& [id, window] : projectors_) add(id, {nullptr, window.get(), nullptr});
  if (targets.empty()) return;
  batch->frame = std::make_shared<const StageFrame>(*frame_);
  // Whether the recording's output takes part, and whether it got a picture to draw into.
  bool forRecording = false, recordingJob = false;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& t = targets[i];
    const StagePurpose purpose = renderPurpose(*t.config);
    if (t.output) {
      const bool recording = recorder_ && recordingOutput_ == t.output->outputID();
      forRecording = forRecording || recording;
      // prepare() may give no job; that output then misses this frame while the others go on. The
      // serial travels with the item so that delivery can tell the instance it was prepared for
      // from a later one under the same id.
      if (auto job = t.output->prepare(*batch->frame, batch->layouts[i], purpose)) {
        batch->items.push_back({t.output->outputID(), t.output->serial(), std::move(*job)});
        recordingJob = recordingJob || recording;
      }
    } else if (auto job = t.window->prepare(*batch->frame, batch->layouts[i], purpose, t.config->safeArea,
                                            showGuides_)) {
      batch->items.push_back({t.window->outputID(), t.window->serial(), std::move(*job)});
    }
  }
  bool submitted = false;
  if (!batch->items.empty()) {
    if (!renderThread_) {
      // Made with the first batch that has something to draw. The callback only queues a call, so
      // deliverRendered() and the maps it reads stay on the controller's thread.
      renderThread_ = std::make_unique<StageRenderThread>([this] {
        QMetaObject::invokeMethod(this, [this] { deliverRendered(); }, Qt::QueuedConnection);
      });
    }
    // A drawing that has fallen behind skips this frame; its pictures go back to the pools.
    submitted = renderThread_->submit(batch);
    if (submitted) lastSubmitted_ = frame_->seq;
  }
  if (forRecording && !(recordingJob && submitted)) {
    // The recording still learns of the frame, after the frames drawn before it, so that it
    // counts as dropped where it leaves its slot empty.
    missed_.push_back({recorder_.get(), frame_->time, lastSubmitted_});
    // Say frame 12 was refused while 10 and 11 are still being drawn: its entry is marked as
    // coming after 11. With 9 delivered, passMissed(10) holds it back; once 11 is delivered,
    // passMissed(12) lets it through. With nothing in flight it goes out right here.
    passMissed(lastDelivered_ + 1);
  }
}

// Hands over the misses that follow a frame numbered below `before`. It stops at the first entry
// that has to wait, so entries must be queued in frame order.
void StageController::passMissed(std::int64_t before) {
  while (!missed_.empty() && missed_.front().after < before) {
    // The entry holds a bare recorder pointer; startFinishing() takes out a recorder's entries
    // before that recorder is freed.
    missed_.front().recorder->appendMissed(missed_.front().time);
    missed_.pop_front();
  }
}

// Misses noted between two batches go in before the later batch, so a recorder sees drawn and
// missed frames in order. Stopped recordings are looked at last, when the frames they waited for
// may have come in.
void StageController::deliverRendered() {
  if (!renderThread_) return;
  for (auto& batch : renderThread_->takeDone()) {
    passMissed(batch->frame->seq);
    for (auto& item : batch->items) {
      if (item.job.window) {
        // A window closed or reopened meanwhile takes nothing drawn for the old one.
        if (auto it = projectors_.find(item.outputID); it != projectors_.end() && it->second->serial() == item.serial) {
          it->second->present(item.job.buffer);
        }
        continue;
      }
      StageOffscreenOutput* to = nullptr;
      if (auto it = offscreen_.find(item.outputID); it != offscreen_.end() && it->second->serial() == item.serial) {
        to = it->second.get();
      }
      // After a stop, a new output can stand under the same id while the old one still waits for
      // its frames. The old one is held in finishing_ and is found by serial alone.
      if (!to) to = retiredOutput(item.serial);
      // An output replaced or dropped meanwhile takes nothing drawn for the old one.
      if (to) to->deliver(item.job);
    }
    lastDelivered_ = batch->frame->seq;
  }
  passMissed(lastDelivered_ + 1);
  finishRetired(renderThread_->busy());
}

// Blocks the caller until the render thread is idle, then delivers at once. finishRecordingsNow()
// needs this, as it can't return to the event loop for the queued call.
void StageController::waitForOutputs() {
  if (!renderThread_) return;
  renderThread_->waitIdle();
  deliverRendered();
}

// ---- outputs ---------------------------------------------------------------------------------

const StageOutputConfig* StageController::output(const Uuid& id) const {
  if (!show_) return nullptr;
  for (const auto& o : show_->outputs) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

// The output stays owned by offscreen_. rebuildOutputs() replaces the instance when its
// configuration changes, and a sink added to the old one does not move over.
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

// A non-null `display` means the controller put the output full screen there. With null the
// window's own state decides, and without a window the text takes the windowed wording.
void StageController::setProjectorStatus(const StageOutputConfig& o, QScreen* display) {
  const auto window = projectors_.find(o.id);
  const StageProjectorWindow* w = window != projectors_.end() ? window->second.get() : nullptr;
  std::string state;
  bool ownFullScreen = false;
  if (display) {
    state = "Fullscreen on " + screenDisplayName(display);
  } else if (w && w->isFullScreen() && w->screen()) {
    // The rehearsal window switched to its own full-screen mode on the screen it is on.
    state = "Fullscreen on " + screenDisplayName(w->screen());
  } else {
    state = o.screenName && *o.screenName == "@window" ? "Window on this screen" : "Window (no second display)";
    ownFullScreen = w && w->ownFullScreenAllowed();
  }
  setOutputStatus(o.id, OutputStatus{state, true, 0, 0, ownFullScreen});
}

// An empty `screenName` means automatic placement, "@window" a window, anything else a display's
// name. Only the first projector in the list is changed, and it is switched on too.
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
  // 32-bit FNV-1a; the unsigned product wraps, as the hash expects. The line break in the key
  // keeps name "A" with serial "BC" apart from "AB" with "C".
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

// Brings the live outputs in line with the show: makes what is new or changed, and drops what was
// disabled or removed. It can be called repeatedly, as an unchanged output keeps its instance and
// its sinks.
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
    // Displays with the same name and serial share one number. emplace keeps the first, and only
    // that one is offered for placement, so both lists agree.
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
    // A projector assigned to the presenter's own screen gets a window there, so the program
    // doesn't open on top of the presenter's controls.
    const bool fullscreen = target && target != presenter && !headless;
    const std::optional<std::uint32_t> number =
        fullscreen ? std::optional<std::uint32_t>(displayNumber(target)) : std::nullopt;
    auto existing = projectors_.find(o->id);
    if (existing != projectors_.end()) {
      auto d = projectorDisplays_.find(o->id);
      // `number` is empty for a rehearsal window, so a change of display and a switch between
      // window and full screen both differ here. The window is then made anew, because its flags
      // and its full-screen mode are set only at creation.
      if (d == projectorDisplays_.end() || d->second != number) {
        existing->second->hide();
        projectors_.erase(existing);
        existing = projectors_.end();
      }
    }
    if (existing == projectors_.end() && !headless && gui) {
      auto window = std::make_unique<StageProjectorWindow>(o->id);
      window->setTitle(QString::fromStdString("Program \u00B7 " + o->name));
      const double aspect = o->height < 1 ? 16.0 / 9.0 : double(o->width) / double(o->height);
      if (fullscreen) {
        window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->setScreen(target);
        window->setGeometry(target->geometry());
        window->show();
      } else {
        // The rehearsal window's own full-screen mode; its line follows the window's state.
        window->setOwnFullScreen(true);
        // The id is captured rather than `o`, which points into the show and may be gone when the
        // signal comes.
        connect(window.get(), &QWindow::windowStateChanged, this, [this, id = o->id] {
          if (const StageOutputConfig* config = output(id)) setProjectorStatus(*config, nullptr);
        });
        // At 960 wide, 16:9 gives a height of 540 and 32:9 gives 270. The floor of 0.2 limits a
        // very tall output to 4800.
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
    // Comes after the window is stored, since the status is read from its entry in projectors_.
    setProjectorStatus(*o, fullscreen ? target : nullptr);
  }
  for (auto it = projectors_.begin(); it != projectors_.end();) {
    const bool keep = std::any_of(projectorOutputs.begin(), projectorOutputs.end(),
                                  [&](const StageOutputConfig* o) { return o->id == it->first; });
    if (keep) {
      ++it;
      continue;
    }
    it->second->hide();
    // The id is read through `it` before the next erase makes that iterator invalid.
    projectorDisplays_.erase(it->first);
    it = projectors_.erase(it);
  }
  if (opened && hooks.onProgramWindows) hooks.onProgramWindows();
}

}  // namespace qv
