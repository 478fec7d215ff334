// The show designer on a layout of 40 zones on a 1920 × 1080 canvas:
// - DragStep: one pointer drag step of a move with snapping (items, snap targets, snap, gap
//   markers, the preview layout handed to the stage), beside CanvasRender: one
//   StageCanvas::render of the same layout and frame. Goal: a drag step at most 0.25 × a render.
// - CommittedEdit: one committed edit (compare the shows, save show.json, publish, one undo
//   step), beside PlainWrite: the same show.json bytes written with a plain file write. Goal:
//   within 3 ×. The file is written by the store's writer thread; CommittedEditOnDisk waits
//   for it too (encoding, the atomic write and its flush to disk).
// Each repetition times one step; run with --benchmark_repetitions=200 for the median.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUndoStack>
#include <fstream>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "FortyZoneShow.h"
#include "BenchMain.h"

namespace {

using namespace qv;

struct Bench : bench::FortyZoneDesigner {
  Bench() : FortyZoneDesigner(false) { grabTopmost(); }
};

Bench& bench() {
  static Bench b;
  return b;
}

void DragStep(benchmark::State& state) {
  Bench& b = bench();
  const StageEdit::Point at{b.start.midX(), b.start.midY()};
  b.designer->setSelectedZone(b.grabbed);
  b.designer->pointerDown(at, false, 1, 5);
  double dx = 10;
  for (auto _ : state) {
    b.designer->pointerDragged({at.x - dx, at.y - dx * 0.5}, false, false, false, 4, 6, 10);
    dx = dx > 400 ? 10 : dx + 7;
  }
  b.designer->cancelDrag();
  b.designer->pointerUp();
}

void CanvasRender(benchmark::State& state) { bench().renderCanvas(state, {1920, 1080}); }

// One committed move of the grabbed zone per iteration; `onDisk`: each one written out too.
void committedEdits(benchmark::State& state, bool onDisk) {
  Bench& b = bench();
  b.designer->setSelectedZone(b.grabbed);
  double x = 0;
  for (auto _ : state) {
    x = x > 500 ? 0 : x + 1;
    b.designer->setRect(b.grabbed, {100 + x, 100, 200, 100});
    if (onDisk) ShowStore::flushWrites();
  }
  b.stage->undo().clear();
}

void CommittedEdit(benchmark::State& state) { committedEdits(state, false); }
void CommittedEditOnDisk(benchmark::State& state) { committedEdits(state, true); }

void PlainWrite(benchmark::State& state) {
  Bench& b = bench();
  const std::string bytes = encodeShowDocument(*b.stage->show());
  const std::string path = b.dir.path().toStdString() + "/plain.json";
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
  }
}

BENCHMARK(DragStep);
BENCHMARK(CanvasRender);
BENCHMARK(CommittedEdit);
BENCHMARK(CommittedEditOnDisk);
BENCHMARK(PlainWrite);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return qv::bench::runBenchmarks(argc, argv);
}
