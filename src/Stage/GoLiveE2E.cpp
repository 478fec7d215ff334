/*
 * Drives a scripted go-live through the application's own wiring and reports what the program
 * output shows. The signal hooked in install leads to afterGoLive, which reads the environment
 * switches, prepares the timer and the deck, and then launches the recording and the report loop.
 * Both are coroutines that nobody awaits, so they run beside the application on its event loop.
 * They hold the model through a QPointer and test it before using it again after a wait, because
 * it can be destroyed while they sleep.
 */
#include "Stage/GoLiveE2E.h"

#include <QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QWidget>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "App/TimerWiring.h"
#include "Platform/Defaults/AtomicFile.h"
#include "Slides/DeckModel.h"
#include "Stage/StageWiring.h"
#include "Stage/ScenesE2E.h"
#include "Stage/StageBridge.h"
#include "Stage/StageController.h"
#include "Stage/StageOutputs.h"
#include "Stage/StageWindows.h"

namespace qv {

namespace {

// Whether the check's switch is exactly "1".
bool on(const AppModel& app, const char* name) { return variable(app.environment(), name) == "1"; }

// Passes about once a second until the model is gone or no longer live. The pop-up waits for the
// first pass that finds a question, and the desk keys wait for the pop-up: until a question has
// been popped up no key is pressed.
QCoro::Task<void> reportLoop(QPointer<AppModel> app) {
  bool poppedUp = false;
  std::optional<std::chrono::system_clock::time_point> keyTime;
  while (app && app->isLive()) {
    if (on(*app, "QUORVELLA_E2E_POPUP") && !poppedUp) {
      const std::vector<QuestionFull> questions = app->sortedQuestions();
      if (!questions.empty()) {
        poppedUp = true;
        app->stageWiring().popUpQuestion(questions.front().id, 30);
        // The due time is only looked at once per pass, so the keys go out on the first pass more
        // than two seconds after the pop-up.
        keyTime = std::chrono::system_clock::now() + std::chrono::seconds(2);
      }
    }
    if (keyTime && *keyTime < std::chrono::system_clock::now()) {
      if (const std::optional<std::string> keys = variable(app->environment(), "QUORVELLA_E2E_KEYS")) {
        // Cleared before the keys are sent, so that later passes don't send them again.
        keyTime.reset();
        for (const char c : *keys) {
          const std::string key(1, c);
          const bool handled = app->stageWiring().deskKey(key);
          AppModel::trace("golive: desk key " + key + " \u2192 " + (handled ? "handled" : "ignored"));
        }
      }
    }
    // Comes after the pop-up and the keys, so the report of this pass is taken once they have been
    // applied.
    GoLiveE2E::traceJSON("golive: report ", GoLiveE2E::report(*app));
    co_await QCoro::sleepFor(std::chrono::seconds(1));
  }
}

// Records the program from the go-live and stops mid-talk, counting the program window's frames
// while the file is saved.
QCoro::Task<void> recordAndStop(QPointer<AppModel> app, std::string file, double seconds) {
  // The body runs up to its first wait as soon as it is called, so the recording has started or
  // failed by the time the caller goes on.
  StageController* stage = app ? GoLiveE2E::controller(*app) : nullptr;
  if (!stage) {
    AppModel::trace("golive: recording failed: no stage");
    co_return;
  }
  try {
    stage->startRecording(std::filesystem::path(file));
  } catch (const std::exception& e) {
    AppModel::trace(std::string("golive: recording failed: ") + e.what());
    co_return;
  }
  AppModel::trace("golive: recording to " + file);
  // Rounded to whole milliseconds: 2.5 seconds wait 2500 ms.
  co_await QCoro::sleepFor(std::chrono::milliseconds(std::llround(seconds * 1000)));
  // The stage is looked up again because the model or its stage may have gone during the wait,
  // which would leave the earlier pointer dangling.
  if (!app || !(stage = GoLiveE2E::controller(*app))) co_return;
  // The window may close while the file is saved. The QPointer then turns null and the count is
  // reported as 0.
  QPointer<StageProjectorWindow> window = GoLiveE2E::firstVisibleProgramWindow(*app);
  const std::int64_t before = window ? window->painted() : 0;
  AppModel::trace("golive: recording stopped");
  // The event loop goes on during this wait, so the difference in painted frames shows whether the
  // program kept drawing while the file was saved.
  const auto result = co_await stage->stopRecording();
  const std::int64_t during = window ? window->painted() - before : 0;
  if (!result) {
    AppModel::trace("golive: recording was not running");
    co_return;
  }
  AppModel::trace("golive: recording saved " + result->path.string() + " frames=" + std::to_string(result->frames) +
                  " dropped=" + std::to_string(result->dropped) + " program frames while saving=" +
                  std::to_string(during) + (result->error ? " error=" + *result->error : ""));
}

}  // namespace

void GoLiveE2E::install(AppModel& app) {
  QPointer<AppModel> model(&app);
  QObject::connect(&app, &AppModel::isStartingChanged, &app, [model] {
    // The signal tells of any change of the starting state. A start that has just begun is still
    // starting, and one that failed leaves the model not live, so neither gets past this line.
    if (!model || model->isStarting() || !model->isLive()) return;
    afterGoLive(*model);
    ScenesE2E::afterGoLive(*model);
  });
}

void GoLiveE2E::afterGoLive(AppModel& app) {
  if (!on(app, "QUORVELLA_E2E_GOLIVE")) return;
  if (on(app, "QUORVELLA_E2E_START_TIMER")) app.timerWiring().startTimer();
  if (const std::optional<std::string> deck = variable(app.environment(), "QUORVELLA_E2E_DECK")) {
    // The test deck stays out of the presenter's deck library for the rest of the process, in a
    // folder no other user of this computer can read or change.
    std::optional<std::string> root;
    // If the private folder can't be made only the import is skipped. The recording and the
    // reports still go ahead.
    try {
      root = privateTempFolder("quorvella-e2e-decks");
    } catch (const Err& e) {
      AppModel::trace(std::string("golive: deck import failed: ") + e.what());
    }
    if (root) {
      // The root has to move before the import, or the test deck would land in the presenter's own
      // library.
      app.deck().setRoot(std::filesystem::path(*root));
      // A relative path is taken from the working directory of the process.
      const std::filesystem::path file = std::filesystem::absolute(*deck);
      QPointer<AppModel> model(&app);
      app.deck().importFile(
          file,
          [model](Presentation presentation) {
            // The import reports back through a callback, by which time the model may be gone.
            if (!model) return;
            model->setPresentation(std::move(presentation));
            const auto& current = model->deck().deck();
            AppModel::trace("golive: deck imported (" + std::to_string(current ? current->slides.size() : 0) +
                            " slides)");
          },
          [](std::string message) { AppModel::trace("golive: deck import failed: " + message); });
    }
  }
  if (const std::optional<std::string> movie = variable(app.environment(), "QUORVELLA_E2E_RECORD")) {
    double seconds = 4;
    if (const std::optional<std::string> s = variable(app.environment(), "QUORVELLA_E2E_RECORD_SECONDS")) {
      try {
        // Text that isn't a number leaves the 4 seconds in place, while a number outside the range
        // is pulled to its nearer end: "-5" gives 0 and "9000" gives 3600.
        seconds = std::clamp(std::stod(*s), 0.0, 3600.0);
      } catch (const std::exception&) {
      }
    }
    recordAndStop(QPointer<AppModel>(&app), *movie, seconds);
  }
  reportLoop(QPointer<AppModel>(&app));
}

StageController* GoLiveE2E::controller(AppModel& app) {
  // Gives null both when the model has no stage and when its stage is of another kind than
  // StageBridge, so callers must test the result.
  auto* bridge = dynamic_cast<StageBridge*>(app.stage());
  return bridge ? &bridge->controller() : nullptr;
}

// Without a stage or a show the id list stays empty, so the loop that uses the stage pointer
// doesn't run, the result is null and the count is 0. Hidden windows are neither counted nor
// returned.
StageProjectorWindow* GoLiveE2E::firstVisibleProgramWindow(AppModel& app, int* visibleCount) {
  StageController* stage = controller(app);
  std::vector<Uuid> ids;
  if (stage && stage->show()) {
    for (const StageOutputConfig& output : stage->show()->outputs) ids.push_back(output.id);
  }
  std::sort(ids.begin(), ids.end());  // the controller keeps its windows by output id
  StageProjectorWindow* first = nullptr;
  int count = 0;
  for (const Uuid& id : ids) {
    StageProjectorWindow* window = stage->projectorWindow(id);
    if (!window || !window->isVisible()) continue;
    ++count;
    if (!first) first = window;
  }
  if (visibleCount) *visibleCount = count;
  return first;
}

std::string GoLiveE2E::jsonText(const nlohmann::json& value) {
  std::string json;
  try {
    json = value.dump(-1, ' ', true);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  // A "/" can only stand inside a string of JSON text.
  std::string out;
  // Reserves for the unescaped length; each "/" adds one more character, so "a/b" becomes "a\/b".
  out.reserve(json.size());
  for (const char c : json) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// Every key is written on each call, with false, empty or default values when there is no stage or
// visible window, so a script can read them without testing for their presence.
std::string GoLiveE2E::report(AppModel& app) {
  StageController* stage = controller(app);
  int windows = 0;
  StageProjectorWindow* program = firstVisibleProgramWindow(app, &windows);
  nlohmann::json r = nlohmann::json::object();
  r["programWindows"] = windows;
  r["programFullscreen"] = stage ? stage->programFullscreen() : false;
  if (program) {
    const QRect frame = program->frameGeometry();
    r["programSize"] = {frame.width(), frame.height()};
    const QWidget* main = StageWindows::mainWindow();
    // Both frames include the window borders, and a single shared pixel already counts as overlap.
    r["deskOverlap"] = main ? main->frameGeometry().intersects(frame) : false;
  } else {
    r["programSize"] = nlohmann::json::array();
    r["deskOverlap"] = false;
  }
  std::vector<std::string> panels(app.panelWiring().openPanels().begin(), app.panelWiring().openPanels().end());
  std::sort(panels.begin(), panels.end());
  r["panels"] = panels;
  nlohmann::json elements = nlohmann::json::array();
  if (stage) {
    for (StageElement e : stage->programElements()) elements.push_back(std::string(toString(e)));
  }
  r["elements"] = elements;
  r["join"] = app.joinURL().value_or(std::string());
  // Going live here never falls back to another stage output, so there is no notice to give.
  r["notice"] = "";
  r["linkPending"] = app.linkPending();
  r["blackout"] = stage ? stage->runtime().blackout : false;
  r["scene"] = std::string(rawText(stage ? stage->engine().runtime.scene : StageScene::slides));
  return jsonText(r);
}

void GoLiveE2E::traceJSON(const std::string& prefix, const std::string& json) {
  const std::string line = "quorvella: " + prefix + json + "\n";
  // The whole line goes out in one write and is flushed, so a script following the output gets it
  // at once and in one piece.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv
