// The show designer's views at 1400 × 880 on a layout of 40 zones:
// - CanvasDragMove: one mouse move of a drag on the canvas (the model's step, then the canvas
//   painted where it asks to be: the moved zone's old and new places with what reaches into
//   them, and their chrome), beside CanvasRender: StageCanvas::render of the same frame at the
//   same size. Goal: within 1.5 × and under 16 ms. CanvasDragMoveWhole paints the whole canvas
//   after each move instead (what a move costs when the whole picture changes).
// - NameKeystroke: one key pressed and released in the focused Name field of the inspector,
//   alternately a letter and Backspace, and the turn of the loop after it: the field's own
//   typing, text layout and repaint; the "Edit Layout" edit (the layout compared, the save
//   handed to the writer, publish; the keystrokes fold into the one undo step of their run); the
//   inspector following it. FieldKeystroke is the same key in a
//   lone field of the same size in a scroll area beside it, with nothing listening: what the
//   field costs by itself. NameEdit is what the goal names of a keystroke, the edit, the save
//   and the inspector, with the field's own part done while the clock is stopped. UpdateOnly is
//   the same change through StageController::update. Goal: NameEdit within 2 × UpdateOnly.
//   LoopTurn is one idle turn of the loop.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegion>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QUndoStack>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/ShowDesigner/ZoneInspector.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "FortyZoneShow.h"
#include "Stage/StageEditorView/StageEditorCanvas.h"
#include "BenchMain.h"
#include "UiBench.h"

namespace {

using namespace qv;

struct Bench : bench::FortyZoneDesigner {
  std::unique_ptr<QWidget> window;
  StageEditorCanvas* canvas = nullptr;
  ZoneInspector* inspector = nullptr;

  Bench() : FortyZoneDesigner(true) {
    window = std::make_unique<QWidget>();
    // The inspector, then room for the lone field of FieldKeystroke.
    window->resize(1400 + 290 + 290, 880);
    canvas = new StageEditorCanvas(designer.get(), true, window.get());
    canvas->setGeometry(0, 0, 1400, 880);
    inspector = new ZoneInspector(*designer, ZoneInspector::windowLanguages(), window.get());
    inspector->setGeometry(1400, 0, 290, 880);
    window->show();
    bench::runUntil([&] { return canvas->isVisible(); }, std::chrono::seconds(10));
    grabTopmost();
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

// One drag move after another; `whole`: the whole canvas painted after each, else what the
// canvas asks to repaint.
void dragMoves(benchmark::State& state, bool whole) {
  Bench& b = bench();
  const StageEdit::Point at{b.start.midX(), b.start.midY()};
  // The canvas paints into an image of its size (the offscreen platform may skip a repaint).
  QImage image(b.canvas->size(), QImage::Format_ARGB32_Premultiplied);
  b.canvas->render(&image);
  b.mouse(QEvent::MouseButtonPress, b.view(at));
  double dx = 10;
  double share = 0;
  const double area = double(b.canvas->width()) * b.canvas->height();
  for (auto _ : state) {
    b.mouse(QEvent::MouseMove, b.view({at.x - dx, at.y - dx * 0.5}));
    const QRegion region = whole ? QRegion(b.canvas->rect()) : b.canvas->pendingRepaint();
    b.canvas->render(&image, region.boundingRect().topLeft(), region);
    benchmark::DoNotOptimize(image.constBits());
    for (const QRect& r : region) share += double(r.width()) * r.height() / area;
    dx = dx > 400 ? 10 : dx + 7;
  }
  state.counters["dragging"] = b.designer->live().empty() ? 0 : 1;
  // The mean share of the canvas repainted.
  state.counters["repainted"] = share / double(state.iterations());
  b.designer->cancelDrag();
  b.mouse(QEvent::MouseButtonRelease, b.view(at));
  QCoreApplication::processEvents();
}

void CanvasDragMove(benchmark::State& state) { dragMoves(state, false); }
void CanvasDragMoveWhole(benchmark::State& state) { dragMoves(state, true); }

void CanvasRender(benchmark::State& state) { bench().renderCanvas(state, {1400, 880}); }

long minorFaults() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

// One keystroke into `field`: a letter, then Backspace the next time, so the text keeps its
// length; then the turn of the loop that follows it.
struct Typist {
  bool letter = true;
  void key(QWidget* field) {
    const int key = letter ? Qt::Key_X : Qt::Key_Backspace;
    const QString text = letter ? QStringLiteral("x") : QStringLiteral("\b");
    letter = !letter;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

QLineEdit* nameField(Bench& b) {
  return b.inspector->widget() ? b.inspector->widget()->findChild<QLineEdit*>("layoutName") : nullptr;
}

// The Name field, focused, once a zone is selected and the inspector shows its sections.
QLineEdit* focusedNameField(Bench& b) {
  b.designer->setSelectedZone(b.grabbed);
  bench::runUntil([&] { return nameField(b) && !b.inspector->widget()->findChild<QWidget*>("inspectorHint"); },
                  std::chrono::seconds(10));
  QLineEdit* name = nameField(b);
  name->setFocus();
  name->end(false);
  return name;
}

void NameKeystroke(benchmark::State& state) {
  Bench& b = bench();
  QLineEdit* name = focusedNameField(b);
  const std::size_t steps = b.stage->undo().count();
  Typist typist;
  // The first keystroke after the selection may build the inspector's body once; not timed.
  typist.key(name);
  const long faults = minorFaults();
  for (auto _ : state) typist.key(name);
  state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
  // The run of keystrokes is one undo step, and the body (with the field) was kept throughout.
  state.counters["steps"] = double(b.stage->undo().count() - steps);
  state.counters["kept"] = nameField(b) == name ? 1 : 0;
  state.counters["focused"] = name->hasFocus() ? 1 : 0;
  b.stage->undo().clear();
}

// What the goal names of a keystroke: the field's own part (its text changed, laid out and
// painted) happens with the clock stopped; timed are the edit that the field's textEdited
// starts (the layout compared, the save handed to the writer, publish, the run's undo step) and
// the turn of the loop in which the inspector follows it.
void NameEdit(benchmark::State& state) {
  Bench& b = bench();
  QLineEdit* name = focusedNameField(b);
  const QString base = name->text();
  const std::size_t steps = b.stage->undo().count();
  bool letter = true;
  for (auto _ : state) {
    state.PauseTiming();
    const QString text = letter ? base + QStringLiteral("x") : base;
    letter = !letter;
    name->setText(text);
    name->end(false);
    name->repaint();
    // The field's own repaint request, posted by its text change, is its part too.
    QCoreApplication::processEvents();
    state.ResumeTiming();
    emit name->textEdited(text);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["steps"] = double(b.stage->undo().count() - steps);
  state.counters["kept"] = nameField(b) == name ? 1 : 0;
  b.stage->undo().clear();
}

void FieldKeystroke(benchmark::State& state) {
  Bench& b = bench();
  QLineEdit* name = nameField(b);
  // Beside the inspector in the same window, so it is focused the same way.
  auto* area = new QScrollArea(b.window.get());
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setGeometry(QRect(b.inspector->geometry().topRight() + QPoint(1, 0), b.inspector->size()));
  auto* body = new QWidget;
  auto* field = new QLineEdit(name ? name->text() : QStringLiteral("Layout"), body);
  field->setGeometry(name ? QRect(name->mapTo(b.inspector->widget(), QPoint()), name->size()) : QRect(60, 40, 200, 24));
  area->setWidget(body);
  area->show();
  bench::runUntil([&] { return field->isVisible(); }, std::chrono::seconds(10));
  field->setFocus();
  field->end(false);
  Typist typist;
  typist.key(field);
  const long faults = minorFaults();
  for (auto _ : state) typist.key(field);
  state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
  state.counters["focused"] = field->hasFocus() ? 1 : 0;
  delete area;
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
  const long faults = minorFaults();
  for (auto _ : state) {
    const std::string text = "Plain " + std::to_string(++n);
    b.stage->update([&](StageShow& s) {
      for (auto& l : s.layouts) {
        if (l.id == id) l.name = text;
      }
    });
  }
  state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
}

// UpdateOnly under NameEdit's conditions: before each update, with the clock stopped, the Name
// field's text is set and painted, as NameEdit does before each edit.
void UpdateAfterPaint(benchmark::State& state) {
  Bench& b = bench();
  QLineEdit* name = nameField(b);
  const QString base = name->text();
  const Uuid id = b.designer->layout()->id;
  bool letter = true;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    name->setText(letter ? base + QStringLiteral("x") : base);
    letter = !letter;
    name->repaint();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    const std::string text = "Plain " + std::to_string(++n);
    b.stage->update([&](StageShow& s) {
      for (auto& l : s.layouts) {
        if (l.id == id) l.name = text;
      }
    });
  }
}

BENCHMARK(CanvasDragMove)->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasDragMoveWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasRender)->Unit(benchmark::kMillisecond);
BENCHMARK(NameKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(FieldKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(NameEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateAfterPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(LoopTurn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int status = qv::bench::runBenchmarks(argc, argv);
  benchSlot().reset();
  return status;
}
