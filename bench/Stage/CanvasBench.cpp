// One 1080p "slide-captions" program frame with every element (slide picture, two caption
// lines and an extra language, rail, join card, poll of four bars, tally, lower third) drawn by
// the stage canvas on one core, per look: cold (empty shadow cache) and warm; the worst frame
// of a layout morph; and a 480 × 270 preview. Median and p99 come from Google Benchmark's
// repetitions (--benchmark_repetitions=600 --benchmark_enable_random_interleaving=false).
//
// The Cairo and Pango peer of the same frame needs libcairo2-dev and libpango1.0-dev, which
// this machine does not have; it is left to a later run (bench/README.md).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "Stage/StageCanvas.h"
#include "Stage/StageShadow.h"

namespace {

using namespace qv;

const double kStart = 978307200.0 + 1000.0;

StageZone zone(StageElement e, NormalizedRect f) {
  StageZone z;
  z.element = e;
  z.frame = f;
  return z;
}

StageImage picture(int w, int h) {
  auto img = std::make_shared<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(img.get());
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(30, 60, 120));
  g.setColorAt(1, QColor(90, 160, 220));
  p.fillRect(0, 0, w, h, g);
  return img;
}

StageFrame frame(StageLook look) {
  StageFrame f;
  f.time = instantFromSecondsSince1970(kStart + 3);
  f.show.name = "Designing for the Room";
  f.show.branding.seriesName = "Tech Talks";
  f.show.look = look;
  f.show.overlays.liveTally = true;
  f.show.overlays.lowerThird = true;
  f.inputs.presenterName = "Ada Lovelace";
  f.inputs.talkTitle = "Engines of thought";
  f.inputs.attendees = 42;
  f.inputs.joinURL = "https://www.example.org/r/demo";
  f.inputs.captions = {{1, "Good evening everyone and welcome", {{"es", "Buenas noches a todos y bienvenidos"}}, true},
                       {2, "tonight we talk about engines", {{"es", "esta noche hablamos de motores"}}, false}};
  for (int i = 0; i < 4; ++i) {
    QuestionFull q;
    q.id = "q" + std::to_string(i);
    q.author.name = "Guest " + std::to_string(i);
    q.original = "Question number " + std::to_string(i) + " about the engines?";
    q.originalLang = "en";
    q.likes = 4 - i;
    f.inputs.questions.push_back(q);
  }
  PollFull poll;
  poll.id = "p";
  poll.question["en"] = "Which engine do you prefer?";
  PollTally tally;
  int counts[] = {9, 6, 3, 2};
  for (int i = 0; i < 4; ++i) {
    PollFull::Option o;
    o.id = std::string(1, static_cast<char>('a' + i));
    o.texts["en"] = "Option " + o.id;
    poll.options.push_back(o);
    PollResult r;
    r.optionId = o.id;
    r.count = counts[i];
    tally.results.push_back(r);
    tally.total += counts[i];
  }
  f.inputs.poll = poll;
  f.inputs.tally = tally;
  f.inputs.pollOpen = false;
  f.slide = StageSlideContent(StageSlideContent::Image{picture(1920, 1080)});
  f.qr = picture(330, 330);
  f.lowerThird = StageLowerThird{instantFromSecondsSince1970(kStart + 1), instantFromSecondsSince1970(kStart + 10)};
  return f;
}

StageLayout layout() {
  StageLayout l;
  l.zones = {zone(StageElement::slide, {0.0, 0.0, 0.66, 0.74}), zone(StageElement::captions, {0.0, 0.78, 1.0, 0.22}),
             zone(StageElement::qaRail, {0.68, 0.07, 0.32, 0.3}), zone(StageElement::poll, {0.68, 0.39, 0.32, 0.37}),
             zone(StageElement::joinQR, {0.52, 0.5, 0.14, 0.24})};
  l.zones[1].style.alsoLanguages = {"es"};
  return l;
}

void draw(benchmark::State& state, const StageFrame& f, const StageLayout& l, StageSize size, bool cold) {
  QImage target(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      ShadowCache::clear();
      state.ResumeTiming();
    }
    QPainter p(&target);
    StageCanvas::paint(p, f, l, size, StagePurpose::projector, SafeArea::uniform(0.03), false);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

void Frame1080(benchmark::State& state) {
  auto look = static_cast<StageLook>(state.range(0));
  draw(state, frame(look), layout(), {1920, 1080}, state.range(1) != 0);
  state.SetLabel(std::string(rawText(look)) + (state.range(1) ? " cold" : " warm"));
}

void MorphWorstFrame(benchmark::State& state) {
  auto f = frame(StageLook::glass);
  StageLayout from = layout(), to = layout();
  to.id = Uuid::random();
  for (auto& z : to.zones) z.frame.x = std::max(0.0, 1 - z.frame.x - z.frame.width);
  // Every frame of the 0.7 s morph at 60 fps, each a new set of sizes for the shadow cache.
  int i = 0;
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    f.time = instantFromSecondsSince1970(kStart + (i++ % 42) / 60.0);
    f.transition = StageTransition{from, to.id, instantFromSecondsSince1970(kStart)};
    QPainter p(&target);
    StageCanvas::paint(p, f, to, {1920, 1080}, StagePurpose::projector, {}, false);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

void Preview480(benchmark::State& state) { draw(state, frame(StageLook::classic), layout(), {480, 270}, false); }

}  // namespace

BENCHMARK(Frame1080)->ArgsProduct({{1, 2, 3, 4, 5, 6}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(MorphWorstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(Preview480)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
