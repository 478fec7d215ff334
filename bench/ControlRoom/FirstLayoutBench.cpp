// The Control room's first layout while live with the stage program running (the desk layout:
// the control desk, the captions monitor and companions row, the statistics strip and the
// outbox), with the sample deck open. Each round builds a new page in a new 1320 × 880 window and
// times it from the page's construction to the end of its first paint, with the main thread's own
// CPU time beside it; the first round of each style is the first such page of the process, the
// one Go live pays. The peer, in the same run: the same page kept in a stack and raised, timed to
// its first paint.
//
// Run: QT_QPA_PLATFORM=offscreen taskset -c 13,14 control_room_layout_bench [rounds, default 10] [one style]

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "App/AppModel.h"
#include "BenchModel.h"
#include "ControlRoom/LivePage.h"
#include "Slides/DeckWiring.h"
#include "Stage/StageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckServices.h"
#include "Slides/PresentationLoader.h"
#include "Slides/SampleDeck.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "UI/Main/DeskRegistration.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"
#include "UiBench.h"

using namespace qv;
using namespace std::chrono_literals;
using bench::threadCpuMs;
using bench::threadWaits;

namespace {

// Whether `o` is the page or inside it.
bool within(const QObject* o, const QObject* page) {
  for (; o; o = o->parent())
    if (o == page) return true;
  return false;
}

struct Timing {
  double wallMs = 0, cpuMs = 0, waits = 0;
};

// A new window holding a new page, from the page's construction to its first paint.
Timing firstLayout(AppModel& model, style::AppStyleID id, std::unique_ptr<QWidget>& keep) {
  bench::PaintWatch watch;
  qApp->installEventFilter(&watch);
  const double cpu0 = threadCpuMs();
  const long waits0 = threadWaits();
  QElapsedTimer wall;
  wall.start();
  auto window = std::make_unique<QWidget>();
  setViewModel(window.get(), &model);
  style::setAppStyle(window.get(), style::AppStyle::forID(id));
  auto* box = new QVBoxLayout(window.get());
  box->setContentsMargins(0, 0, 0, 0);
  auto* page = new control::LivePage(true);
  watch.arm([page](const QObject* o) { return within(o, page); });
  box->addWidget(page);
  window->resize(1320, 880);
  window->show();
  if (!bench::runUntil([&] { return watch.painted(); }, 10s)) std::fprintf(stderr, "the page never painted\n");
  // The paint event's own work is done once the loop turns again.
  Timing t{double(wall.nsecsElapsed()) / 1e6, threadCpuMs() - cpu0, double(threadWaits() - waits0)};
  qApp->removeEventFilter(&watch);
  if (page->layoutKind() != control::LivePage::Layout::desk) std::fprintf(stderr, "not the desk layout\n");
  keep = std::move(window);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  const std::string only = argc > 2 ? argv[2] : "";
  bench::BenchHome home;

  StageCanvas::install();
  StageController::headless = true;
  bench::installDeckAndStage();

  AppModel::Options options = home.modelOptions("control_room_layout_bench");
  AppModel model(std::move(options));
  model.updateConfig([](Config& c) {
    bench::setBenchTalk(c, {.slug = "layout-bench", .title = "Cities that keep moving", .presenterName = "Pat",
                            .targetLangs = std::vector<std::string>{}});
  });
  if (auto made = SampleDeck::make(home.dir.filePath("deck").toStdString(), &importDeckFile)) {
    model.deck().set(made->deck, made->folder);
  } else {
    std::fprintf(stderr, "the sample deck could not be imported\n");
    return 1;
  }
  bool live = false;
  auto goLive = [&]() -> QCoro::Task<void> {
    co_await model.goLive();
    live = true;
  };
  auto task = goLive();
  bench::runUntil([&] { return live && model.relayState() == RelayClient::State::connected; }, 60s);
  if (!model.isLive() || !model.stageRunning()) {
    std::fprintf(stderr, "not live with the stage running: %s\n", model.lastError().value_or("no error").c_str());
    return 1;
  }
  bench::runUntil([] { return false; }, 500ms);

  std::printf("%-10s %12s %12s %12s %12s %12s %12s %12s %8s\n", "style", "first ms", "first cpu", "new p50",
              "new p95", "new cpu p50", "new waits", "kept p50", "ratio");
  for (auto id : style::allStyleIDs) {
    if (!only.empty() && only != style::rawValue(id)) continue;
    std::vector<double> wall, cpu, waits;
    Timing first;
    std::unique_ptr<QWidget> kept;
    for (int r = 0; r < rounds + 1; ++r) {
      std::unique_ptr<QWidget> window;
      const Timing t = firstLayout(model, id, window);
      if (r == 0) {
        first = t;
      } else {
        wall.push_back(t.wallMs);
        cpu.push_back(t.cpuMs);
        waits.push_back(t.waits);
      }
      window.reset();
      bench::runUntil([] { return false; }, 50ms);
    }

    // The peer: the page built once and kept, raised in a stack.
    QWidget window;
    setViewModel(&window, &model);
    style::setAppStyle(&window, style::AppStyle::forID(id));
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget;
    box->addWidget(stack);
    auto* page = new control::LivePage(true);
    auto* other = new QWidget;
    stack->addWidget(page);
    stack->addWidget(other);
    stack->setCurrentWidget(page);
    window.resize(1320, 880);
    window.show();
    bench::runUntil([] { return false; }, 300ms);
    std::vector<double> peer;
    bench::PaintWatch watch;
    app.installEventFilter(&watch);
    for (int r = 0; r < rounds; ++r) {
      stack->setCurrentWidget(other);
      bench::runUntil([] { return false; }, 30ms);
      watch.arm([page](const QObject* o) { return within(o, page); });
      stack->setCurrentWidget(page);
      bench::runUntil([&] { return watch.painted(); }, 5s);
      peer.push_back(watch.ms());
    }
    app.removeEventFilter(&watch);
    const double newP50 = bench::percentile(wall, 0.5);
    const double keptP50 = bench::percentile(peer, 0.5);
    std::printf("%-10s %12.1f %12.1f %12.1f %12.1f %12.1f %12.0f %12.2f %8.1f\n", std::string(style::rawValue(id)).c_str(),
                first.wallMs, first.cpuMs, newP50, bench::percentile(wall, 0.95), bench::percentile(cpu, 0.5),
                bench::percentile(waits, 0.5), keptP50, keptP50 > 0 ? newP50 / keptP50 : 0.0);
  }
  bool ended = false;
  auto end = [&]() -> QCoro::Task<void> {
    co_await model.endSession(false);
    ended = true;
  };
  auto endTask = end();
  bench::runUntil([&] { return ended; }, 60s);
  return 0;
}
