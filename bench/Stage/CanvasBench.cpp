// One 1080p "slide-captions" program frame with every element (slide picture, two caption
// lines and an extra language, rail, join card, poll of four bars, tally, lower third) drawn by
// the stage canvas, per look: warm (caches filled) and cold (every cache emptied before each
// frame), its time advancing as in a 30 fps program; every frame of a layout morph whose zones
// change size (new shadow sizes each frame); a 480 × 270 preview; and, when Cairo and Pango
// are there, the same frame drawn by the Cairo peer from the same images. Each repetition times one frame; run with
// --benchmark_repetitions=600 for median, p99 and max. Times are the process's CPU time (all
// threads: Qt's raster engine splits large fills over a thread pool), with the wall time beside
// them; run under `taskset -c N` so that every thread shares one core.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <utility>

#include "Stage/StageCanvas.h"
#include "Stage/StageShadow.h"
#include "Stage/TalkFrameFixture.h"
#include "BenchMain.h"
#include "UiBench.h"

#ifdef QV_CAIRO_PEER
#include "CanvasCairoPeer.h"
#endif

namespace {

using namespace qv;

constexpr double kStart = test::kTalkStart;

StageImage picture(int w, int h) {
  auto img = std::make_shared<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(img.get());
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(30, 60, 120));
  g.setColorAt(1, QColor(90, 160, 220));
  p.fillRect(0, 0, w, h, g);
  p.setPen(Qt::white);
  QFont font("Noto Sans");
  font.setPixelSize(h / 10);
  p.setFont(font);
  p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, "Engines of thought");
  return img;
}

// A QR-like pattern of 33 modules, 10 pixels each.
StageImage code() {
  auto img = std::make_shared<QImage>(330, 330, QImage::Format_ARGB32_Premultiplied);
  img->fill(Qt::white);
  QPainter p(img.get());
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 33; ++x)
      if ((x * 7 + y * 13 + x * y) % 3 == 0) p.fillRect(x * 10, y * 10, 10, 10, Qt::black);
  return img;
}

StageFrame frame(StageLook look) {
  static const StageImage slide = picture(1920, 1080), qr = code();
  StageFrame f = test::talkFrame(look);
  f.time = instantFromSecondsSince1970(kStart + 3);
  f.inputs.attendees = 42;
  for (int i = 0; i < 4; ++i) {
    QuestionFull q;
    q.id = "q" + std::to_string(i);
    q.author.name = "Guest " + std::to_string(i);
    q.original = "Question number " + std::to_string(i) + " about the engines?";
    q.originalLang = "en";
    q.likes = 4 - i;
    f.inputs.questions.push_back(q);
  }
  test::setTalkPoll(f, {"Option a", "Option b", "Option c", "Option d"});
  f.inputs.pollOpen = false;
  f.slide = StageSlideContent(StageSlideContent::Image{slide});
  f.qr = qr;
  return f;
}

StageLayout layout() { return test::talkLayout(); }

// The morph's target: every zone moves and changes size.
StageLayout morphTarget() {
  StageLayout l = layout();
  l.id = Uuid::random();
  l.zones[0].frame = {0.3, 0.0, 0.7, 0.7};
  l.zones[1].frame = {0.0, 0.74, 1.0, 0.26};
  l.zones[2].frame = {0.0, 0.06, 0.28, 0.4};
  l.zones[3].frame = {0.0, 0.48, 0.28, 0.24};
  l.zones[4].frame = {0.8, 0.5, 0.18, 0.2};
  return l;
}

void clearCaches() {
  ShadowCache::clear();
  StageCanvas::clearCaches();
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times one call: the process's CPU time as the iteration time, the wall time as a counter.
template <class Draw>
void timed(benchmark::State& state, Draw&& draw) {
  for (auto _ : state) {
    const double c0 = cpuSeconds(), w0 = wallSeconds();
    draw();
    const double cpu = cpuSeconds() - c0, wall = wallSeconds() - w0;
    state.SetIterationTime(cpu);
    state.counters["cpu_ms"] = cpu * 1e3;
    state.counters["wall_ms"] = wall * 1e3;
  }
}

void paintCanvas(QImage& target, const StageFrame& f, const StageLayout& l, StageSize size) {
  QPainter p(&target);
  StageCanvas::paint(p, f, l, size, StagePurpose::projector, SafeArea::uniform(0.03), false);
  p.end();
  benchmark::DoNotOptimize(target.constBits());
}

void Frame1080(benchmark::State& state) {
  static QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  const auto look = static_cast<StageLook>(state.range(0));
  const bool cold = state.range(1) != 0;
  static int n = 0;
  StageFrame f = frame(look);
  f.time = instantFromSecondsSince1970(kStart + 3 + n++ / 30.0);  // frames of a 30 fps program
  const StageLayout l = layout();
  static std::set<std::int64_t> warmed;
  if (cold) clearCaches();
  else if (warmed.insert(state.range(0)).second) paintCanvas(target, f, l, {1920, 1080});
  timed(state, [&] { paintCanvas(target, f, l, {1920, 1080}); });
  state.SetLabel(std::string(rawText(look)) + (cold ? " cold" : " warm"));
}

// Every frame of the 0.7 s morph at 60 fps in turn; a pass starts from the old layout's frame
// with its caches warm, so each morph frame pays for its new sizes.
void MorphFrames(benchmark::State& state) {
  static QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  static int i = 0;
  static const StageLayout from = layout(), to = morphTarget();
  StageFrame f = frame(StageLook::glass);
  if (i % 42 == 0) {
    clearCaches();
    f.time = instantFromSecondsSince1970(kStart);
    paintCanvas(target, f, from, {1920, 1080});
  }
  f.time = instantFromSecondsSince1970(kStart + (i % 42 + 1) / 60.0);
  f.transition = StageTransition{from, to.id, instantFromSecondsSince1970(kStart)};
  ++i;
  timed(state, [&] { paintCanvas(target, f, to, {1920, 1080}); });
}

void Preview480(benchmark::State& state) {
  static QImage target(480, 270, QImage::Format_ARGB32_Premultiplied);
  const StageFrame f = frame(StageLook::classic);
  const StageLayout l = layout();
  static bool warmed = false;
  if (!std::exchange(warmed, true)) paintCanvas(target, f, l, {480, 270});
  timed(state, [&] { paintCanvas(target, f, l, {480, 270}); });
}

#ifdef QV_CAIRO_PEER
void CairoFrame1080(benchmark::State& state) {
  static bench::CairoPeer peer;
  static cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
  const auto look = static_cast<StageLook>(state.range(0));
  static int n = 0;
  StageFrame f = frame(look);
  f.time = instantFromSecondsSince1970(kStart + 3 + n++ / 30.0);
  const StageLayout l = layout();
  auto draw = [&] {
    cairo_t* cr = cairo_create(target);
    peer.paint(cr, f, l, {1920, 1080}, SafeArea::uniform(0.03));
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
  };
  static std::set<std::int64_t> warmed;
  if (warmed.insert(state.range(0)).second) draw();
  timed(state, draw);
  state.SetLabel(std::string(rawText(look)) + " warm, Cairo and Pango");
  if (const char* dir = std::getenv("QV_CANVAS_PNG"))
    cairo_surface_write_to_png(target, (std::string(dir) + "/cairo-" + std::string(rawText(look)) + ".png").c_str());
}
#endif

template <class B>
B* framesOf(B* b) {
  return b->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("p99", [](const std::vector<double>& v) { return bench::percentile(v, 0.99); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return bench::percentile(v, 1.0); });
}

}  // namespace

BENCHMARK(Frame1080)->Apply([](benchmark::internal::Benchmark* b) {
  framesOf(b->ArgsProduct({{1, 2, 3, 4, 5, 6}, {0, 1}}));
});
#ifdef QV_CAIRO_PEER
BENCHMARK(CairoFrame1080)->Apply([](benchmark::internal::Benchmark* b) { framesOf(b->DenseRange(1, 6)); });
#endif
BENCHMARK(MorphFrames)->Apply([](benchmark::internal::Benchmark* b) { framesOf(b); });
BENCHMARK(Preview480)->Apply([](benchmark::internal::Benchmark* b) { framesOf(b); });

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  {
    // The process's first frames fill the font and glyph caches; no look should pay for that.
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (int look = 1; look <= 6; ++look)
      for (int i = 0; i < 5; ++i) paintCanvas(target, frame(static_cast<StageLook>(look)), layout(), {1920, 1080});
  }
  return bench::runBenchmarks(argc, argv);
}
