// The full-screen scenes at 1080p30 with 60 questions: a frame of the join scene, the Q&A wall
// and the end screen with four QR link cards, each against the slides frame of the default
// layout with the same inputs, in the same run; then the stage control window's work per
// published frame (its refresh and the program picture's repaint) against the stage tick.
//
// scene_bench [frames=600]

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageControlView.h"
#include "Stage/StageController.h"
#include "Stage/StageImages.h"
#include "Stage/StageSample.h"
#include "UiBench.h"

using namespace qv;
using bench::percentile;

namespace {

using Steady = std::chrono::steady_clock;

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The process's CPU time in milliseconds (the raster engine hands large fills to its pool
// threads): on a shared machine wall time also counts the neighbours.
double processCPU() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures {
  double median, p99, mean;
};

// The mean beside the median: a picture painted on one frame in five leaves the median alone.
Figures report(const char* what, const std::vector<double>& t) {
  double sum = 0;
  for (double v : t) sum += v;
  const Figures f{percentile(t, 0.5), percentile(t, 0.99), t.empty() ? 0 : sum / double(t.size())};
  std::printf("%-34s median %7.2f ms   p99 %7.2f ms   mean %7.2f ms\n", what, f.median, f.p99, f.mean);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
  QTemporaryDir dir;
  StageController::headless = true;
  StageCanvas::install();
  StageController stage(ShowStore(dir.path().toStdString() + "/shows"));
  ManualClock clock;
  StageInputs inputs = StageSample::inputs(std::nullopt, 0, clock.now());
  inputs.joinURL = "https://join.example.org/r/bench-room";
  inputs.roomLanguages = {"en", "es", "de", "fr", "ja"};
  inputs.questions.clear();
  for (int i = 0; i < 60; ++i) {
    QuestionFull q = StageSample::questions()[static_cast<std::size_t>(i % 4)];
    q.id = "q" + std::to_string(i);
    q.likes = i % 17;
    q.pinned = i == 5;
    inputs.questions.push_back(q);
  }
  stage.hooks.now = clock.clock();
  stage.hooks.inputs = [&] { return inputs; };
  StageShow show = StageTemplates::newShow("Bench", 16.0 / 9.0, clock.now());
  for (int i = 0; i < 4; ++i) {
    EndLink l;
    l.kind = static_cast<EndLink::Kind>(i);
    l.url = "https://example.org/link/" + std::to_string(i);
    show.scenes.end.links.push_back(l);
  }
  stage.open(show);
  stage.tick(clock.now());
  const StageOutputConfig projector = stage.show()->outputs.front();
  const StageLayout layout = *stage.layoutFor(projector, *stage.frame());

  QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::printf("1080p30, 60 questions, %d frames each (after 30 to warm the caches)\n", frames);
  auto run = [&](StageScene scene) {
    std::vector<double> t;
    StageFrame f = *stage.frame();
    f.runtime.scene = scene;
    f.runtime.sceneSince.reset();
    if (!f.qr) f.qr = StageImages::qr(*inputs.joinURL, 1024);
    for (int i = 0; i < frames + 30; ++i) {
      f.time = addSeconds(f.time, 1.0 / 30);
      const auto a = Steady::now();
      QPainter p(&canvas);
      StageCanvas::paint(p, f, layout, {1920, 1080}, StagePurpose::projector, projector.safeArea, false);
      p.end();
      if (i >= 30) t.push_back(ms(Steady::now() - a));
    }
    return t;
  };
  const Figures slides = report("slides (default layout)", run(StageScene::slides));
  for (auto [scene, name] : {std::pair{StageScene::join, "join scene"}, std::pair{StageScene::qa, "Q&A wall"},
                             std::pair{StageScene::end, "end screen, 4 QR cards"}}) {
    const Figures f = report(name, run(scene));
    std::printf("%-34s %.2f x the slides frame (goal <= 1.5), p99 %s 33 ms\n", "", f.median / slides.median,
                f.p99 < 33 ? "under" : "OVER");
  }

  // The control window per published frame, against the tick that publishes it: the tick alone
  // (headless, composing the frame; no output renders in it) and the tick with the program drawn
  // once at the projector's design size, as the projector window does for every frame. The
  // window's work is its refresh and the repaint of what changed in the shown window (the
  // picture and the labels whose text moved), and, for comparison, a full render of the window.
  // Three passes: a still moment (the room's inputs stay; the timer and the clock run), the
  // presenter speaking (the live caption grows by a word every fifth frame, six words a second,
  // faster than speech), and the caption growing every frame, so every frame shows something
  // new. Wall time and the process's CPU time per frame.
  StageControlView view(stage);
  view.resize(1240, 780);
  view.show();
  QCoreApplication::processEvents();
  QImage window(1240, 780, QImage::Format_ARGB32_Premultiplied);
  stage.start();
  QObject::disconnect(&stage, nullptr, &view, nullptr);  // refreshed by hand below, once per tick
  QImage program(projector.width, projector.height, QImage::Format_ARGB32_Premultiplied);
  const std::vector<StageCaption> still = inputs.captions;
  const char* words[] = {"and", "the", "model", "runs", "right", "here", "on", "stage", "tonight"};
  for (const int every : {0, 5, 1}) {
    inputs.captions = still;
    std::vector<double> ticks, published, control, controlCPU, publishedCPU, full;
    for (int i = 0; i < frames + 30; ++i) {
      if (every && i % every == 0) {
        StageCaption& live = inputs.captions.back();
        const int word = i / every;
        if (word % 12 == 0) live = StageCaption{live.id + 1, {}, {}, false};
        live.text += (live.text.empty() ? "" : " ") + std::string(words[word % 9]);
      }
      clock.advance(1.0 / 30);
      const auto a = Steady::now();
      const double ac = processCPU();
      stage.tick(clock.now());
      const auto b = Steady::now();
      {
        QPainter p(&program);
        const StageLayout shown = *stage.layoutFor(projector, *stage.frame());
        StageCanvas::paint(p, *stage.frame(), shown, {double(projector.width), double(projector.height)},
                           StagePurpose::projector, projector.safeArea, false);
      }
      const auto c = Steady::now();
      const double cc = processCPU();
      view.refresh();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      const auto d = Steady::now();
      const double dc = processCPU();
      view.render(&window);
      const auto e = Steady::now();
      if (i >= 30) {
        ticks.push_back(ms(b - a));
        published.push_back(ms(c - a));
        publishedCPU.push_back(cc - ac);
        control.push_back(ms(d - c));
        controlCPU.push_back(dc - cc);
        full.push_back(ms(e - d));
      }
    }
    std::printf("%s\n", every == 0   ? "still moment (inputs unchanged, timer and clock running):"
                       : every == 1 ? "a new caption word every frame:"
                                    : "presenter speaking (a new caption word every 5th frame):");
    const Figures tick = report("stage tick (headless)", ticks);
    const Figures pub = report("tick + projector drawing", published);
    const Figures pubCPU = report("  (process CPU)", publishedCPU);
    const Figures ctl = report("control window per frame", control);
    const Figures ctlCPU = report("  (process CPU)", controlCPU);
    report("control window, full render", full);
    std::printf("%-34s %.2f x the headless tick; against the tick with the projector: median %.2f x, mean %.2f x, "
                "CPU median %.2f x, CPU mean %.2f x (goal < 0.25)\n",
                "", ctl.median / tick.median, ctl.median / pub.median, ctl.mean / pub.mean,
                ctlCPU.median / pubCPU.median, ctlCPU.mean / pubCPU.mean);
  }
  stage.stop();
  return 0;
}
