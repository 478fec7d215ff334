// One style and appearance of the design snapshot: the wall time of each image split into the
// renderer's settle (0.5 s of event loop) and everything else (hosting, measuring, drawing at
// scale 2, PNG encoding), and the resident memory after each image. The peer, in the same run,
// renders the same catalogue with a 50 ms settle, so what the drawing costs shows apart from the
// wait. The catalogue runs twice per settle time: memory should not grow from one pass to the next.
//
// Run: QT_QPA_PLATFORM=offscreen design_snapshot_bench [style, default native] [appearance, default light]

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Stage/StageWiring.h"
#include "BenchModel.h"
#include "Platform/Audio/MicAccess.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "UI/Main/FeatureViews.h"
#include "UI/Style/AppearanceSettings.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "UI/Style/StyleEnv.h"
#include "UiBench.h"

using namespace qv;

namespace {

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Pass {
  std::vector<double> settle, draw, rss;
};

// `wallMs`: the whole pass, state changes between the images and the last write included.
void report(const char* label, const Pass& p, double wallMs) {
  const double settle = std::accumulate(p.settle.begin(), p.settle.end(), 0.0);
  const double draw = std::accumulate(p.draw.begin(), p.draw.end(), 0.0);
  std::vector<double> d = p.draw;
  const double n = double(p.settle.size());
  std::printf("%-22s images %3zu  wall per image %7.1f ms  in the renderer %7.1f ms: settle %6.1f ms, drawing %6.1f ms"
              " (p50 %6.1f, p95 %6.1f, max %6.1f)  settle share %5.1f %% of the renderer, %5.1f %% of the wall"
              "  RSS %6.1f -> %6.1f MB\n",
              label, p.settle.size(), wallMs / n, (settle + draw) / n, settle / n, draw / n, bench::percentile(d, 0.5),
              bench::percentile(d, 0.95), *std::max_element(d.begin(), d.end()), 100.0 * settle / (settle + draw),
              100.0 * settle / wallMs, p.rss.front(), p.rss.back());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string styleRaw = argc > 1 ? argv[1] : "native";
  const std::string appearance = argc > 2 ? argv[2] : "light";
  QTemporaryDir dir;
  bench::useHome(dir);
  qputenv("QUORVELLA_SNAPSHOT_ONLY", "design");
  UserDefaults defaults = UserDefaults::atPath(dir.filePath("defaults.json"));
  style::setAnimationsEnabled(false);
  StageCanvas::install();
  StageWiring::setStageFactory(&StageBridge::make);
  MicAccess::setReaderForTesting([] { return MicAccess::Status::authorized; });

  std::map<std::string, std::string> secrets;
  AppModel::Options options = bench::benchModelOptions("design_snapshot_bench", defaults, secrets);
  options.environment->emplace("QUORVELLA_SNAPSHOT_ONLY", "design");
  AppModel model(std::move(options));
  // The pages the features register at start-up.
  registerFeatureViewsForSnapshots();

  const std::optional<style::AppStyleID> id = style::styleIDFromRaw(styleRaw);
  const style::AppStyle& st = style::AppStyle::forID(id.value_or(style::AppStyleID::native));
  const QString out = dir.filePath("design");
  QDir().mkpath(out);
  style::AppearanceSettings::shared().setPersist(false);
  style::AppearanceSettings::Stored stored = style::AppearanceSettings::shared().stored();
  stored.style = st.id;
  style::AppearanceSettings::shared().setStored(stored);
  DesignSnapshot::setUp(model, out);

  // As in the driver's runs: each file is encoded beside the next image's settle.
  DesignSnapshot::rendererTuning().overlapWrites = true;
  std::map<std::string, Pass> passes;
  Pass* current = nullptr;
  DesignSnapshot::rendererTuning().measured = [&](const std::string&, double settle, double draw) {
    current->settle.push_back(settle);
    current->draw.push_back(draw);
    current->rss.push_back(residentMB());
  };
  for (int settleMs : {500, 50}) {
    for (int round = 1; round <= 2; ++round) {
      const std::string label = std::to_string(settleMs) + " ms settle, pass " + std::to_string(round);
      current = &passes[label];
      DesignSnapshot::rendererTuning().settleMs = settleMs;
      QElapsedTimer wall;
      wall.start();
      DesignSnapshot::renderStyle(st, model, out, appearance);
      DesignSnapshot::flushWrites();
      report(label.c_str(), *current, double(wall.nsecsElapsed()) / 1e6);
    }
  }
  DesignSnapshot::finishSetUp(model);
  return 0;
}
