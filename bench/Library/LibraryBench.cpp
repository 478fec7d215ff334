// The Library's Shows & templates page with 200 shows of 4 layouts: the time from selecting the
// page (from the Decks page) to its first paint in the main window, and one redraw of the show
// inspector. The peer, in the same run: what the page cannot avoid, ShowStore::list() plus one
// stage-canvas draw into a QImage for every thumbnail the page holds (200 at the row width; 4 at
// the inspector's width).
//
// Run: QT_QPA_PLATFORM=offscreen library_bench [rounds, default 10]

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "BenchModel.h"
#include "Stage/StageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/LayoutThumb.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "UI/App/AppScenes.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppearanceSettings.h"
#include "UiBench.h"

using namespace qv;
using bench::msSince;
using bench::PaintWatch;
using bench::percentile;
using bench::runUntil;

namespace {

// What the page cannot do without: read the library and draw each thumbnail once.
double peer(const ShowStore& store, double width, std::size_t limit) {
  QElapsedTimer t;
  t.start();
  const std::vector<StageShow> shows = store.list();
  std::size_t drawn = 0;
  for (const StageShow& s : shows) {
    if (drawn == limit) break;
    const StageLayout* l = library::previewLayout(s);
    if (!l) continue;
    const StageFrame frame = library::LayoutThumb::sampleFrame(s, systemNow());
    const QImage image = StageCanvas::render(frame, *l, StageSize{width, library::thumbHeight(width)}, l->purpose,
                                             SafeArea::uniform(0.05));
    if (!image.isNull()) ++drawn;
  }
  return msSince(t);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  bench::BenchHome home;
  bench::markOnboarded();
  bench::useHeadlessStage(home.dir.filePath("shows"));

  AppModel::Options options = home.modelOptions("library_bench");
  AppModel model(std::move(options));

  StageController* stage = library::stageOf(model);
  if (!stage) {
    std::fprintf(stderr, "no stage controller\n");
    return 1;
  }
  std::optional<StageShow> inspected;
  for (int i = 0; i < 200; ++i) {
    StageShow s = StageTemplates::newShow("Show " + std::to_string(i), 16.0 / 9.0, systemNow());
    s.layouts.resize(std::min<std::size_t>(4, s.layouts.size()));
    s.isTemplate = i % 10 == 0;
    s = stage->store().save(s, addSeconds(systemNow(), -i));
    if (i == 0) inspected = s;
  }

  Workspace workspace(true);
  library::registerLibraryPages(workspace);
  AppScenes scenes(model, workspace);
  QWidget* window = bench::openMainWindow(scenes);

  PaintWatch watch;
  app.installEventFilter(&watch);
  std::vector<double> ours, peers;
  std::size_t thumbs = 0;
  for (int r = 0; r < rounds; ++r) {
    workspace.setSelection(Destination::decks);
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    // The page's first frame with its rows: the first thumbnail painted.
    watch.arm([](const QObject* o) { return o->inherits("qv::library::LayoutThumb"); });
    QElapsedTimer t;
    t.start();
    workspace.setSelection(Destination::shows);
    if (!runUntil([&] { return watch.painted(); }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the Shows page painted nothing\n");
      return 1;
    }
    ours.push_back(watch.ms());
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    thumbs = window->findChildren<library::LayoutThumb*>().size();
    peers.push_back(peer(stage->store(), library::rowThumbWidth(false), thumbs));
  }

  // One redraw of the inspector showing the first show (4 layouts at 250 points).
  workspace.setInspector(InspectorItem::show(inspected->id.string()));
  workspace.setInspectorShown(true);
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  std::vector<double> inspector, inspectorPeer;
  for (int r = 0; r < rounds; ++r) {
    auto* view = window->findChild<prepare::PageBody*>("showInspector");
    if (!view) {
      std::fprintf(stderr, "no show inspector\n");
      return 1;
    }
    watch.arm([](const QObject* o) { return o->objectName() == "showInspector"; });
    QElapsedTimer t;
    t.start();
    view->rebuildNow();
    if (!runUntil([&] { return watch.painted(); }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the inspector painted nothing\n");
      return 1;
    }
    inspector.push_back(msSince(t));
    inspectorPeer.push_back(peer(stage->store(), 250, 4));
    runUntil([] { return false; }, std::chrono::milliseconds(30));
  }

  std::printf("%-28s %10s %10s %10s %10s %7s\n", "", "ours p50", "ours p95", "peer p50", "peer p95", "ratio");
  auto line = [](const char* name, const std::vector<double>& o, const std::vector<double>& p) {
    const double o50 = percentile(o, 0.5), p50 = percentile(p, 0.5);
    std::printf("%-28s %7.1f ms %7.1f ms %7.1f ms %7.1f ms %7.2f\n", name, o50, percentile(o, 0.95), p50,
                percentile(p, 0.95), p50 > 0 ? o50 / p50 : 0.0);
  };
  line("Shows page, first paint", ours, peers);
  line("show inspector redraw", inspector, inspectorPeer);
  std::printf("(%zu thumbnails on the page; %d rounds)\n", thumbs, rounds);
  return 0;
}
