/*
 * Drives the running program through a fixed sequence of scenes and logs what the program window
 * shows at each stop. afterGoLive starts the walk when the environment asks for it, and a
 * coroutine then steps the stage controller, presses desk keys and waits for conditions. Each stop
 * ends in capture, which goes through stats, grabProgram and measure to a line of JSON. The model
 * and the controller are held weakly and may disappear during any wait, so they are tested again
 * after a co_await before they are used.
 */
#include "Stage/ScenesE2E.h"

#include <QCoroTimer>
#include <QDir>
#include <QPainter>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "App/AppModel.h"
#include "Slides/DeckModel.h"
#include "Stage/StageWiring.h"
#include "Stage/GoLiveE2E.h"
#include "Stage/StageController.h"
#include "Stage/StageDrawing.h"
#include "Stage/StageOutputs.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// An unset variable gives none, while one set to an empty text gives that text.
std::optional<std::string> envVariable(const AppModel& app, const char* name) {
  auto it = app.environment().find(name);
  if (it == app.environment().end()) return std::nullopt;
  return it->second;
}

double rounded3(double value) { return std::round(value * 1000.0) / 1000.0; }

// A whole rounded statistic is written as an integer, as the report's readers expect ("1", "0").
nlohmann::json number(double value) {
  // Works as intended only on values already rounded: 0.9996 becomes 1.0 in rounded3 and is
  // written as 1, while 0.5 stays 0.5.
  if (value == std::trunc(value)) return static_cast<long long>(value);
  return value;
}

// The first visible program window drawn as it shows, at its backing resolution.
std::optional<QImage> grabProgram(AppModel& app) {
  StageController* stage = GoLiveE2E::controller(app);
  StageProjectorWindow* window = GoLiveE2E::firstVisibleProgramWindow(app);
  if (!stage || !window) return std::nullopt;
  const double ratio = window->devicePixelRatio();
  // The window's size is in logical units, so a window of 1280 by 720 at a ratio of 2 gives an
  // image of 2560 by 1440 pixels.
  const QSize pixels(static_cast<int>(std::lround(window->width() * ratio)),
                     static_cast<int>(std::lround(window->height() * ratio)));
  if (pixels.isEmpty()) return std::nullopt;
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  // With the ratio set, the painter works in the window's logical units and still fills every
  // pixel. It goes back to 1 at the end, so that the result is handled as plain pixels.
  image.setDevicePixelRatio(ratio);
  // Black is also the result when there is no frame, no output configuration or no layout. The
  // capture then still has a size and statistics instead of being absent.
  image.fill(Qt::black);
  const auto& frame = stage->frame();
  const StageOutputConfig* config = stage->output(window->outputID());
  if (frame && config) {
    if (const auto layout = stage->layoutFor(*config, *frame)) {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      StageDrawing::draw(painter, QSizeF(window->size()),
                         StageDrawRequest{*frame, *layout, stage->renderPurpose(*config), config->safeArea,
                                          stage->showGuides()});
    }
  }
  image.setDevicePixelRatio(1);
  return image;
}

// Holds the state of one walk. The object must live until go() has finished, because the coroutine
// returns to its members after each wait.
class Run {
 public:
  Run(AppModel& app, std::optional<std::filesystem::path> dir) : app_(&app), dir_(std::move(dir)) {}

  // The order of the stops is part of the check, as each one starts from the scene the previous
  // one left. Any failed wait ends the walk early, and the final "done" line is then not written.
  QCoro::Task<void> go() {
    StageController* stage = GoLiveE2E::controller(*app_);
    if (!stage) co_return;
    QPointer<StageController> controller(stage);
    // `app_` can be used here without a test because waitFor checks it just before calling the
    // condition. The controller has no such check and is tested here.
    const auto ready = [this, controller] {
      return controller && controller->running() && app_->deck().deck() && app_->joinURL();
    };
    if (!co_await waitFor(30, ready, "the program output, a deck and the join link")) co_return;
    co_await QCoro::sleepFor(1s);
    if (!app_) co_return;
    co_await capture("slides");

    if (const auto text = envVariable(*app_, "QUORVELLA_E2E_QR_SECONDS")) {
      if (const std::optional<long long> n = ScenesE2E::integer(*text)) {
        // The cue is tried only when the variable holds a valid integer, and a cue that fails ends
        // the whole walk.
        if (!co_await qrCue(controller, *n)) co_return;
      }
    }

    if (!app_) co_return;
    key("2");
    co_await capture("join");
    if (!app_) co_return;
    key("1");
    co_await capture("slides-again");
    // Two questions have to exist before the walk goes on to the Q&A scene.
    if (!co_await waitFor(40, [this] { return app_->sortedQuestions().size() >= 2; }, "two questions")) co_return;

    int steps = 0;
    while (app_ && controller) {
      // The inputs are read afresh on every round. The loop ends when one more step would leave
      // the position where it is, meaning that the deck has nothing further. The limit of 200
      // keeps it from running forever, for instance when the inputs hold no deck.
      const StageInputs inputs = app_->stageWiring().stageInputs();
      if (inputs.deck && inputs.deck->step(inputs.position, 1) == inputs.position) break;
      if (steps >= 200) break;
      controller->step(1);
      co_await QCoro::sleepFor(50ms);
      ++steps;
    }
    if (!app_ || !controller) co_return;
    AppModel::trace("scenes: at the last slide after " + std::to_string(steps) + " steps");

    // The deck is used up, so this step and the next leave the slides, and the results are
    // captured as "qa" and "end".
    controller->step(1);
    co_await capture("qa");
    if (!app_ || !controller) co_return;
    controller->step(1);
    co_await capture("end");
    if (!app_ || !controller) co_return;
    key("b");
    co_await capture("blackout");
    if (!app_ || !controller) co_return;
    // The same key lifts the blackout again before the step back, so that "back" captures a
    // picture and not black.
    key("b");
    controller->step(-1);
    co_await capture("back");
    if (!app_) co_return;
    AppModel::trace("scenes: done");
  }

 private:
  void key(const std::string& k) {
    const bool handled = app_->stageWiring().deskKey(k);
    AppModel::trace("scenes: desk key " + k + " \u2192 " + (handled ? "handled" : "ignored"));
  }

  QCoro::Task<void> capture(std::string name) {
    // The pause gives the program a little over a second to settle, so the picture does not show
    // the change halfway.
    co_await QCoro::sleepFor(1050ms);
    if (!app_) co_return;
    GoLiveE2E::traceJSON("scenes: captured " + name + " ", ScenesE2E::stats(*app_, name, dir_));
  }

  // Tests at once, then every 0.2 s; false (after the FAIL line) once more than `limit` seconds
  // have passed, or when the model is gone.
  template <class Condition>
  QCoro::Task<bool> waitFor(double limit, Condition condition, std::string what) {
    // The condition is tested before the time, so one that comes true during the last pause still
    // counts. With a limit of 30, the wait fails at the first test that finds more than 30 seconds
    // gone.
    const auto started = std::chrono::system_clock::now();
    for (;;) {
      if (!app_) co_return false;
      if (condition()) co_return true;
      const std::chrono::duration<double> passed = std::chrono::system_clock::now() - started;
      if (passed.count() > limit) {
        AppModel::trace("scenes: FAIL timeout waiting for " + what);
        co_return false;
      }
      co_await QCoro::sleepFor(200ms);
    }
  }

  // Checks that the QR cue hides the join QR by itself and that the Q key then brings it back for
  // good. Without a controller or a show there is nothing to check, and true lets the walk go on.
  QCoro::Task<bool> qrCue(QPointer<StageController> controller, long long seconds) {
    if (!controller || !controller->show()) co_return true;
    // The shortened cue goes into the running show only: the stored show keeps its own time.
    StageShow running = *controller->show();
    bool changed = false;
    for (StageRule& rule : running.rules) {
      if (rule.preset != "qr-10min") continue;
      rule.trigger = RuleTrigger::LiveElapsedAtLeast{static_cast<std::int64_t>(seconds)};
      changed = true;
    }
    // Reopened only if a rule was really changed. A show without this preset keeps running as it
    // is.
    if (changed) controller->open(running, controller->showFolder());
    // Live time starts again from now, so the shortened trigger counts from this moment and not
    // from the real start.
    controller->setLiveStart(std::chrono::system_clock::now());
    // The QR has to be on the program first, otherwise the wait below would find it hidden at once
    // and prove nothing.
    if (!controller->isOnProgram(StageElement::joinQR)) key("q");
    const auto started = std::chrono::system_clock::now();
    const auto qrOn = [controller] { return controller && controller->isOnProgram(StageElement::joinQR); };
    // The cue has 15 seconds of grace: with 30 seconds asked for, the wait ends after 45.
    // Capturing by reference works because this coroutine's frame stays alive while it awaits. A
    // controller that is gone does not count as a hidden QR.
    if (!co_await waitFor(static_cast<double>(seconds) + 15, [&] { return controller && !qrOn(); }, "the QR cue"))
      co_return false;
    const std::chrono::duration<double> hidden = std::chrono::system_clock::now() - started;
    char text[64];
    std::snprintf(text, sizeof text, "scenes: qr hidden by the cue after %.1f s", hidden.count());
    AppModel::trace(text);
    co_await QCoro::sleepFor(1s);
    if (!app_) co_return false;
    key("q");
    if (!co_await waitFor(30, qrOn, "Q brings the QR back")) co_return false;
    // This pause gives the cue a chance to fire a second time. The line below reports whether the
    // QR survived it, and either answer lets the walk continue.
    co_await QCoro::sleepFor(1500ms);
    if (!app_) co_return false;
    AppModel::trace(std::string("scenes: qr back on Q, still on after the cue time: ") + (qrOn() ? "true" : "false"));
    co_return true;
  }

  QPointer<AppModel> app_;
  std::optional<std::filesystem::path> dir_;
};

// Owning the Run in this coroutine's parameter keeps it alive until go() has ended, although the
// caller drops the returned task.
QCoro::Task<void> runScenes(std::unique_ptr<Run> run) { co_await run->go(); }

}  // namespace

std::optional<long long> ScenesE2E::integer(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Nine digits at most also means that the sum below cannot overflow. A lone sign has no digits
  // left and gives none.
  if (digits.empty() || digits.size() > 9) return std::nullopt;  // a cue time, not a date
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "-12" the value goes 0, 1, 12 and the sign is applied at the end, which gives -12.
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

void ScenesE2E::afterGoLive(AppModel& app) {
  if (envVariable(app, "QUORVELLA_E2E_SCENES") != "1") return;
  std::optional<std::filesystem::path> dir;
  if (const auto folder = envVariable(app, "QUORVELLA_E2E_SCENES_DIR")) {
    // Made absolute now, so a later change of the working directory does not move the output.
    // Failing to create the folder does not stop the walk.
    dir = std::filesystem::absolute(*folder);
    std::error_code ignored;
    std::filesystem::create_directories(*dir, ignored);
  }
  runScenes(std::make_unique<Run>(app, std::move(dir)));
}

ScenesE2E::ImageStats ScenesE2E::measure(const QImage& image) {
  ImageStats s;
  s.width = image.width();
  s.height = image.height();
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  // At 1920 by 1080 both steps are 12, which gives 160 by 90 samples. An image narrower than 320
  // has every column read, and the step is never 0, which would make the loop endless.
  const int columnStep = s.width < 320 ? 1 : s.width / 160;
  const int rowStep = s.height < 180 ? 1 : s.height / 90;
  // The left two fifths, so 768 of 1920 pixels.
  const int leftEdge = 2 * s.width / 5;
  double lumaSum = 0;
  long samples = 0, left = 0, leftWhite = 0;
  for (int y = 0; y < s.height; y += rowStep) {
    for (int x = 0; x < s.width; x += columnStep) {
      const QColor c = rgb.pixelColor(x, y);
      const double r = c.redF(), g = c.greenF(), b = c.blueF();
      ++samples;
      // Weights for red, green and blue that add up to 1, so white gives 1, black 0 and pure green
      // 0.715 after rounding.
      lumaSum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
      if (x < leftEdge) {
        ++left;
        // All three channels must be bright: 235 of 255 is about 0.922 and counts, 234 is about
        // 0.918 and does not.
        if (r > 0.92 && g > 0.92 && b > 0.92) ++leftWhite;
      }
    }
  }
  // An empty image has no samples, and the test avoids a division by zero.
  s.luma = samples ? rounded3(lumaSum / static_cast<double>(samples)) : 0;
  s.leftWhite = left ? rounded3(static_cast<double>(leftWhite) / static_cast<double>(left)) : 0;
  return s;
}

// Without a controller the text still has a scene, no elements and no blackout. The size and the
// two statistics are left out when no program window could be drawn, so readers must not count on
// them.
std::string ScenesE2E::stats(AppModel& app, const std::string& name, const std::optional<std::filesystem::path>& dir) {
  StageController* stage = GoLiveE2E::controller(app);
  nlohmann::json r = nlohmann::json::object();
  r["scene"] = std::string(rawText(stage ? stage->engine().runtime.scene : StageScene::slides));
  nlohmann::json elements = nlohmann::json::array();
  if (stage) {
    for (StageElement e : stage->programElements()) elements.push_back(std::string(toString(e)));
  }
  r["elements"] = elements;
  r["blackout"] = stage ? stage->runtime().blackout : false;
  if (const std::optional<QImage> image = grabProgram(app)) {
    const ImageStats s = measure(*image);
    r["size"] = {s.width, s.height};
    r["luma"] = number(s.luma);
    r["leftWhite"] = number(s.leftWhite);
    if (dir) image->save(QString::fromStdString((*dir / ("program-" + name + ".png")).string()), "PNG");
  }
  return GoLiveE2E::jsonText(r);
}

}  // namespace qv
