// The control desk under a 60 fps stage with a 1920 x 1080 projector program and a deck of 12
// photo slides: per published frame, the main-thread time of the 640 x 360 program preview
// (the frame drawn again at the pane's size) and of the next-step pane (the rule and its slide
// zone at 300 x 169), next to the peer in the same run, the projector output's own draw of the
// frame at full size. Everything the stage clock does per frame is timed as well.
//
// desk_preview_bench [frames=1200]

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "Stage/StageMedia.h"
#include "Stage/StageSample.h"
#include "Stage/StageTheme.h"
#include "Stage/StageViews.h"
#include "UI/Main/ControlDesk.h"
#include "UiBench.h"

using namespace qv;
using bench::percentile;

namespace {

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, const std::vector<double>& v) {
  std::printf("%-34s p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what, percentile(v, 0.5), percentile(v, 0.99),
              percentile(v, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  StageCanvas::install();
  const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : 1200;
  QTemporaryDir dir;

  // A deck of 12 photo-sized slides.
  StageSample::SampleDeck sample;
  sample.folder = dir.path().toStdString() + "/deck";
  std::filesystem::create_directories(sample.folder);
  for (int i = 0; i < 12; ++i) {
    QImage img(1920, 1080, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, QColor(20 * i, 60, 120));
    g.setColorAt(1, QColor(90, 160, 220 - 10 * i));
    p.fillRect(img.rect(), g);
    p.end();
    QV_GCC12_STRING_COPY_QUIET_BEGIN
    const std::string name = "s" + std::to_string(i) + ".jpg";
    QV_GCC12_QUIET_END
    img.save(QString::fromStdString((sample.folder / name).string()), "JPG", 85);
    Slide s;
    s.frames.push_back(FrameRef{name, 1920, 1080});
    sample.deck.slides.push_back(s);
  }

  StageController::headless = true;
  StageController stage(ShowStore(dir.path().toStdString() + "/shows"));
  ManualClock clock;
  StageInputs inputs = StageSample::inputs(sample, 3, clock.now());
  stage.hooks.inputs = [&] { return inputs; };
  stage.hooks.now = clock.clock();
  StageShow show = StageTemplates::newShow("Bench", 16.0 / 9.0, clock.now());
  for (auto& o : show.outputs) {
    o.enabled = o.kind == StageOutputConfig::Kind::projector;
    o.fps = 60;
  }
  stage.open(show);
  const StageOutputConfig* projector = nullptr;
  for (const auto& o : stage.show()->outputs)
    if (o.kind == StageOutputConfig::Kind::projector) projector = &o;
  if (!projector) {
    std::fprintf(stderr, "no projector output in the default show\n");
    return 1;
  }

  desk::ProgramPreview preview;
  preview.resize(640, 360);
  preview.show();
  preview.setController(&stage);
  QImage nextBox(300, 169, QImage::Format_ARGB32_Premultiplied);
  QImage peerImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);

  std::vector<double> tick, previewMs, nextMs, peerMs, desk, total;
  for (int i = 0; i < frames; ++i) {
    clock.set(addSeconds(instantFromSecondsSince1970(1'700'000'000), i / 60.0));
    // A step every two seconds, so the preview and the next pane see new content.
    if (i % 120 == 0) inputs.position = SlidePosition{(i / 120) % 11, 0};
    const auto t0 = std::chrono::steady_clock::now();
    stage.tick(clock.now());  // publishes the frame; the preview asks its thread for a draw
    const auto t1 = std::chrono::steady_clock::now();
    // The preview's drawing (on its own thread in the desk), measured here on the same frame.
    const auto p0 = std::chrono::steady_clock::now();
    if (auto layout = stage.layoutFor(*projector, *stage.frame()))
      desk::ProgramPreview::render(*stage.frame(), *layout, projector->safeArea, QSize(640, 360), 1.0);
    const auto p1 = std::chrono::steady_clock::now();
    // The next-step pane: the rule and its slide zone.
    const auto n0 = std::chrono::steady_clock::now();
    if (auto next = StageMedia::nextContent(stage.frame()->inputs)) {
      nextBox.fill(Qt::black);
      QPainter p(&nextBox);
      const StageTheme theme(stage.frame()->show->branding, StageLook::glass);
      const ElementStyle style{};
      StageViews::SlideArgs args;
      args.content = &next->content;
      args.u = std::max(169 / 1080.0, 0.2);
      args.theme = &theme;
      args.style = &style;
      args.show = &*stage.frame()->show;
      StageViews::slideZone(p, QRectF(0, 0, 300, 169), args);
    }
    const auto n1 = std::chrono::steady_clock::now();
    // The peer: the projector output's own draw of the same frame at full size.
    const auto q0 = std::chrono::steady_clock::now();
    if (auto layout = stage.layoutFor(*projector, *stage.frame())) {
      QPainter p(&peerImage);
      StageCanvas::paint(p, *stage.frame(), *layout, StageSize{1920, 1080}, StagePurpose::projector, projector->safeArea,
                         false);
    }
    const auto q1 = std::chrono::steady_clock::now();
    tick.push_back(ms(t1 - t0));
    previewMs.push_back(ms(p1 - p0));
    nextMs.push_back(ms(n1 - n0));
    peerMs.push_back(ms(q1 - q0));
    // Main-thread work per frame: the tick (the preview's frame copy and hand-over included), the
    // next pane and the projector window's paint.
    desk.push_back(ms(t1 - t0) + ms(n1 - n0));
    total.push_back(ms(t1 - t0) + ms(n1 - n0) + ms(q1 - q0));
  }
  std::printf("%d frames at 60 fps, 1920x1080 program, preview 640x360, next pane 300x169\n", frames);
  report("stage tick (preview handed over)", tick);
  report("program preview 640x360 (its thread)", previewMs);
  report("next-step pane", nextMs);
  report("peer: projector draw 1920x1080", peerMs);
  report("tick + next pane (the desk's share)", desk);
  report("all main-thread work per frame", total);
  const double peer = percentile(peerMs, 0.5);
  std::printf("preview / peer %.1f %%, next pane / peer %.1f %%, preview renders %lld\n",
              100 * percentile(previewMs, 0.5) / peer, 100 * percentile(nextMs, 0.5) / peer,
              static_cast<long long>(preview.renders()));
  return 0;
}
