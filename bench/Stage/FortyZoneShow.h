#pragma once

// The designer benchmarks' show: one layout of forty zones in a grid, captions, timers and join
// codes in turn, each above the last; and a show designer on it.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"

namespace qv::bench {

inline StageShow fortyZoneShow() {
  StageShow show = StageTemplates::newShow("Bench", 16.0 / 9.0, systemNow());
  StageLayout& l = show.layouts.front();
  l.zones.clear();
  for (int i = 0; i < 40; ++i) {
    StageZone z;
    z.element = i % 3 == 0 ? StageElement::captions : (i % 3 == 1 ? StageElement::timer : StageElement::joinQR);
    z.frame = {0.02 + 0.12 * (i % 8), 0.03 + 0.19 * (i / 8), 0.1, 0.15};
    z.z = i;
    l.zones.push_back(z);
  }
  show.defaultLayoutID = l.id;
  return show;
}

// The show open on a headless stage with its shows in a temporary folder (as stored first when
// `stored`), and a designer on its layout; the grabbed zone is the topmost, where it starts.
struct FortyZoneDesigner {
  QTemporaryDir dir;
  std::unique_ptr<StageController> stage;
  std::unique_ptr<ShowDesigner> designer;
  Uuid grabbed;
  StageRect start;

  explicit FortyZoneDesigner(bool stored) {
    StageController::headless = true;
    stage = std::make_unique<StageController>(ShowStore(dir.path().toStdString() + "/shows"));
    StageShow show = fortyZoneShow();
    const Uuid layoutID = show.layouts.front().id;
    stage->open(stored ? stage->store().save(show, systemNow()) : show);
    designer = std::make_unique<ShowDesigner>(*stage);
    designer->setSelectedLayout(layoutID);
  }
  // Takes the topmost zone as the one to drag, once the designer's items stand.
  void grabTopmost() {
    const auto items = designer->makeItems({});
    grabbed = items.back().id;
    start = items.back().rect;
  }
  // One StageCanvas::render of the designer's preview frame an iteration, at the size.
  void renderCanvas(benchmark::State& state, StageSize size) const {
    const StageFrame frame = designer->previewFrame();
    const StageLayout layout = *designer->layout();
    for (auto _ : state) {
      QImage image = StageCanvas::render(frame, layout, size, StagePurpose::projector, SafeArea::uniform(0.05));
      benchmark::DoNotOptimize(image.constBits());
    }
  }
};

}  // namespace qv::bench
