// The show designer's views at 1400 × 880 on a layout of 40 zones:
// - CanvasDragMove: one mouse move of a drag on the canvas (the model's step, the chrome and the
//   preview painted), beside CanvasRender: StageCanvas::render of the same frame at the same
//   size. Goal: within 1.5 × and under 16 ms.
// - NameKeystroke: one keystroke in the inspector's Name field (the edit, the save and the
//   inspector following it on the next turn of the loop), beside UpdateOnly: the same change
//   through StageController::update. Goal: within 2 ×. LoopTurn is one idle turn of the loop.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUndoStack>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/ShowDesigner/ZoneInspector.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "FortyZoneShow.h"
#include "Stage/StageEditorView/StageEditorCanvas.h"
#include "UiBench.h"

namespace {

using namespace qv;

struct Bench {
  QTemporaryDir dir;
  std::unique_ptr<StageController> stage;
  std::unique_ptr<ShowDesigner> designer;
  std::unique_ptr<QWidget> window;
  StageEditorCanvas* canvas = nullptr;
  ZoneInspector* inspector = nullptr;
  Uuid grabbed;
  StageRect start;

  Bench() {
    StageController::headless = true;
    stage = std::make_unique<StageController>(ShowStore(dir.path().toStdString() + "/shows"));
    StageShow show = bench::fortyZoneShow();
    const Uuid layoutID = show.layouts.front().id;
    stage->open(stage->store().save(show, systemNow()));
    designer = std::make_unique<ShowDesigner>(*stage);
    designer->setSelectedLayout(layoutID);
    window = std::make_unique<QWidget>();
    window->resize(1400 + 290, 880);
    canvas = new StageEditorCanvas(designer.get(), true, window.get());
    canvas->setGeometry(0, 0, 1400, 880);
    inspector = new ZoneInspector(*designer, ZoneInspector::windowLanguages(), window.get());
    inspector->setGeometry(1400, 0, 290, 880);
    window->show();
    bench::runUntil([&] { return canvas->isVisible(); }, std::chrono::seconds(10));
    const auto items = designer->makeItems({});
    grabbed = items.back().id;
    start = items.back().rect;
  }

  QPointF view(StageEdit::Point p) const {
    const auto v = designer->viewport({double(canvas->width()), double(canvas->height())});
    return {v.origin.x + v.scale * p.x, v.origin.y + v.scale * p.y};
  }
  void mouse(QEvent::Type type, QPointF at) {
    QMouseEvent e(type, at, canvas->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  }
};

// Made on first use and ended before the application (its window cannot outlive it).
std::unique_ptr<Bench>& benchSlot() {
  static std::unique_ptr<Bench> b;
  return b;
}

Bench& bench() {
  auto& b = benchSlot();
  if (!b) b = std::make_unique<Bench>();
  return *b;
}

void CanvasDragMove(benchmark::State& state) {
  Bench& b = bench();
  const StageEdit::Point at{b.start.midX(), b.start.midY()};
  b.mouse(QEvent::MouseButtonPress, b.view(at));
  double dx = 10;
  // The canvas paints into an image of its size (the offscreen platform may skip a repaint).
  QImage image(b.canvas->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    b.mouse(QEvent::MouseMove, b.view({at.x - dx, at.y - dx * 0.5}));
    b.canvas->render(&image);
    benchmark::DoNotOptimize(image.constBits());
    dx = dx > 400 ? 10 : dx + 7;
  }
  state.counters["dragging"] = b.designer->live().empty() ? 0 : 1;
  b.designer->cancelDrag();
  b.mouse(QEvent::MouseButtonRelease, b.view(at));
}

void CanvasRender(benchmark::State& state) {
  Bench& b = bench();
  const StageFrame frame = b.designer->previewFrame();
  const StageLayout layout = *b.designer->layout();
  for (auto _ : state) {
    QImage image = StageCanvas::render(frame, layout, {1400, 880}, StagePurpose::projector, SafeArea::uniform(0.05));
    benchmark::DoNotOptimize(image.constBits());
  }
}

void NameKeystroke(benchmark::State& state) {
  Bench& b = bench();
  b.designer->setSelectedZone(b.grabbed);
  bench::runUntil([&] { return b.inspector->widget()->findChild<QLineEdit*>("layoutName") != nullptr; },
                  std::chrono::seconds(10));
  int n = 0;
  auto keystroke = [&] {
    auto* name = b.inspector->widget()->findChild<QLineEdit*>("layoutName");
    const QString text = "Layout " + QString::number(++n);
    name->setText(text);
    emit name->textEdited(text);
    // The inspector follows on the next turn of the loop.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  // The first keystroke after the selection builds the inspector's body once; it is not timed.
  keystroke();
  for (auto _ : state) keystroke();
  b.stage->undo().clear();
}

// One turn of the event loop with nothing to do: the floor under anything that follows an edit
// on the next turn.
void LoopTurn(benchmark::State& state) {
  bench();
  for (auto _ : state) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void UpdateOnly(benchmark::State& state) {
  Bench& b = bench();
  const Uuid id = b.designer->layout()->id;
  int n = 0;
  for (auto _ : state) {
    const std::string text = "Plain " + std::to_string(++n);
    b.stage->update([&](StageShow& s) {
      for (auto& l : s.layouts) {
        if (l.id == id) l.name = text;
      }
    });
  }
}

BENCHMARK(CanvasDragMove)->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasRender)->Unit(benchmark::kMillisecond);
BENCHMARK(NameKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(LoopTurn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  benchSlot().reset();
  return 0;
}
