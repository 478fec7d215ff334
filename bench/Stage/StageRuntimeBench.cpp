// The stage runtime under a 1080p30 program with a stream and a recording output, 60 questions,
// captions and a poll: tick times, dropped recording slots and encode time per frame, next to
// Debian's ffmpeg encoding the same raw frames the same way; then thumbnails of 40 structured
// slides at 320 px, cold and warm, beside the deck JSON renderer drawing the same slides.
//
// stage_runtime_bench [seconds=120]

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Shared/Stage/StageTemplates.h"
#include "Slides/HTMLSlideRenderer.h"
#include "Slides/JSONDeck.h"
#include "Slides/JSONDeckRenderer.h"
#include "Slides/StructuredMapping.h"
#include "Stage/SlideThumbnails.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "Stage/StageRecorder.h"
#include "Stage/StageSample.h"
#include "UiBench.h"

using namespace qv;
using bench::percentile;

namespace {

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A deck JSON document of n slides: titles with short bodies, lists and code blocks.
std::string deckJson(int n) {
  std::string slides;
  for (int i = 0; i < n; ++i) {
    std::string s = "{\"segment\":\"Part " + std::to_string(i / 10 + 1) + "\",\"title\":\"Structured slide number " +
                    std::to_string(i + 1) + "\",";
    switch (i % 3) {
      case 0: s += "\"body\":\"One short line under the title, as most slides have\"}"; break;
      case 1:
        s += "\"bodyHtml\":\"<ul><li>First point with <b>bold</b></li><li>Second point</li><li>Third point</li></ul>\"}";
        break;
      default: s += "\"bodyHtml\":\"<p>Run it:</p><code>qv --serve\\nqv --check</code>\"}";
    }
    slides += (i ? "," : "") + s;
  }
  return "{\"title\":\"Benchmark\",\"slides\":[" + slides + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
  QTemporaryDir dir;
  StageController::headless = true;
  StageCanvas::install();  // frames drawn as the program draws them
  StageController stage(ShowStore(dir.path().toStdString() + "/shows"));
  ManualClock clock;
  StageInputs inputs = StageSample::inputs(std::nullopt, 0, clock.now());
  for (int i = 0; i < 60; ++i) {
    QuestionFull q = StageSample::questions()[i % 4];
    q.id = "q";
    q.id += std::to_string(i);
    inputs.questions.push_back(q);
  }
  auto [poll, tally] = StageSample::choicePoll();
  inputs.poll = poll;
  inputs.tally = tally;
  inputs.pollOpen = true;
  inputs.pollRemaining = 60;
  stage.hooks.inputs = [&] { return inputs; };
  stage.hooks.now = clock.clock();

  StageShow show = StageTemplates::newShow("Bench", 16.0 / 9.0, clock.now());
  // The show's own stream feed and recording outputs; the projector is a window, not drawn here.
  StageOutputConfig stream;
  for (auto& o : show.outputs) {
    o.enabled = o.kind != StageOutputConfig::Kind::projector;
    if (o.kind == StageOutputConfig::Kind::stream) stream = o;
  }
  stage.open(show);
  const std::string movie = dir.path().toStdString() + "/bench.mov";
  stage.startRecording(movie);

  // Raw copies of the recorded frames for the ffmpeg peer (the first 10 s).
  const std::string raw = dir.path().toStdString() + "/frames.bgra";
  std::ofstream rawOut(raw, std::ios::binary);
  int rawFrames = 0;
  if (StageFrameSource* source = stage.frameSource(stream.id)) {
    source->addSink([&](const StageVideoFrame& f) {
      if (rawFrames >= 300) return;
      rawOut.write(reinterpret_cast<const char*>(f.picture->constBits()), f.picture->sizeInBytes());
      ++rawFrames;
    });
  }

  // The clock's ticks for `seconds` of wall time: each at the next 1/30 s slot that has not yet
  // begun (a tick that overruns its slot makes the clock skip slots, as the timer does), carrying
  // the wall time, so the recorder places frames as it does live.
  std::vector<double> ticks;
  const int slotCount = seconds * 30;
  const Instant base = instantFromSecondsSince1970(1'700'000'000);
  const auto began = std::chrono::steady_clock::now();
  auto slotStart = [&](long long n) { return began + std::chrono::microseconds(n * 1'000'000 / 30); };
  long long slot = 0;
  while (slot < slotCount) {
    std::this_thread::sleep_until(slotStart(slot));
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    clock.set(addSeconds(base, at));
    inputs.pollRemaining = std::max(0.0, 60.0 - at);
    const auto t0 = std::chrono::steady_clock::now();
    stage.tick(clock.now());
    const auto t1 = std::chrono::steady_clock::now();
    ticks.push_back(ms(t1 - t0));
    slot = std::max(slot + 1, static_cast<long long>(std::chrono::duration<double>(t1 - began).count() * 30) + 1);
  }
  const int total = static_cast<int>(ticks.size());
  for (const auto& [id, status] : stage.outputStatus()) {
    const StageOutputConfig* o = stage.output(id);
    std::printf("output %-10s render %.2f ms (smoothed)\n", o ? o->name.c_str() : "?", status.renderMS);
  }
  const auto encodeStart = std::chrono::steady_clock::now();
  const std::int64_t dropped = stage.recorder() ? stage.recorder()->dropped() : -1;
  const auto result = QCoro::waitFor(stage.stopRecording());
  stage.stop();  // its clock would tick on inside the event loop of the renderer peer below
  rawOut.close();
  std::printf("ticks %d of %d slots  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", total, slotCount, percentile(ticks, 0.5),
              percentile(ticks, 0.99), percentile(ticks, 1.0));
  const long long written = result ? result->frames : 0;
  std::printf("recording: %lld frames written for %d slots (%lld slots dropped), %lld refused (queue full), "
              "finish took %.0f ms\n",
              written, slotCount, slotCount - written, static_cast<long long>(dropped),
              ms(std::chrono::steady_clock::now() - encodeStart));

  // Our encoder alone on the raw frames, then ffmpeg on the same frames the same way.
  {
    std::ifstream in(raw, std::ios::binary);
    StageRecorderOptions hold;
    hold.behindSeconds = 1e9;  // the first preset throughout, as ffmpeg's
    StageRecorder recorder(dir.path().toStdString() + "/ours.mov", QSize(1920, 1080), 30, "h264", std::nullopt, hold);
    // A small pool, as the outputs have: the next frame is read while earlier ones encode.
    std::vector<std::shared_ptr<QImage>> pool;
    for (std::size_t i = 0; i < StageRecorder::intakeLimit + 2; ++i) {
      pool.push_back(std::make_shared<QImage>(1920, 1080, QImage::Format_ARGB32_Premultiplied));
    }
    auto freePicture = [&] {
      while (true) {
        for (auto& p : pool) {
          if (p.use_count() == 1) return p;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    };
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rawFrames; ++i) {
      std::shared_ptr<QImage> picture = freePicture();
      in.read(reinterpret_cast<char*>(picture->bits()), picture->sizeInBytes());
      StageVideoFrame f;
      f.seq = i;
      f.hostTime = addSeconds(instantFromSecondsSince1970(0), i / 30.0);
      f.picture = std::move(picture);
      while (recorder.pending() >= StageRecorder::intakeLimit) std::this_thread::sleep_for(std::chrono::microseconds(200));
      recorder.append(f);
    }
    recorder.finish();
    const double ours = ms(std::chrono::steady_clock::now() - t0);
    QProcess ffmpeg;
    const auto f0 = std::chrono::steady_clock::now();
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-r", "30",
                            "-i", QString::fromStdString(raw), "-c:v", "libx264", "-profile:v", "high", "-preset",
                            "veryfast", "-b:v", "6220k", "-g", "60", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                            "-color_primaries", "bt709", "-color_trc", "bt709",
                            QString::fromStdString(dir.path().toStdString() + "/ffmpeg.mov")});
    ffmpeg.waitForFinished(600000);
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
      std::printf("ffmpeg failed (exit %d): %s\n", ffmpeg.exitCode(), ffmpeg.readAllStandardError().constData());
    }
    const double theirs = ms(std::chrono::steady_clock::now() - f0);
    std::printf("encode %d raw frames: ours %.2f ms/frame, ffmpeg %.2f ms/frame, ratio %.2f\n", rawFrames,
                ours / std::max(1, rawFrames), theirs / std::max(1, rawFrames), ours / std::max(1.0, theirs));
  }

  // Thumbnails of 40 structured slides at 320 px, then the deck JSON renderer (Chromium, fit
  // script, print, rasterise) drawing the same 40 slides.
  const JSONDeck deck = JSONDeck::parse(deckJson(40)).deck;
  std::vector<Slide> slides;
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    Slide s;
    s.structured = StructuredMapping::slide(deck.slides[i], i, std::nullopt);
    slides.push_back(s);
  }
  const SlideThumbnails::Look look(StageLook::glass, SeriesBranding{});
  const std::filesystem::path folder = dir.path().toStdString();
  auto t0 = std::chrono::steady_clock::now();
  int made = 0;
  for (const auto& s : slides) made += SlideThumbnails::image(s, 0, folder, look, 320) ? 1 : 0;
  const double cold = ms(std::chrono::steady_clock::now() - t0) / double(slides.size());
  t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < 100; ++r) {
    for (const auto& s : slides) SlideThumbnails::image(s, 0, folder, look, 320);
  }
  const double warm = ms(std::chrono::steady_clock::now() - t0) / double(100 * slides.size()) * 1000;
  std::printf("thumbnails 320 px: %d of %zu made, cold %.3f ms/slide, warm %.2f us/slide\n", made, slides.size(), cold,
              warm);

  const DeckRenderStyle style = DeckRenderStyle::stage(StageLook::glass, SeriesBranding{});
  // The browser is warmed once, as in a running application.
  QCoro::waitFor(HTMLSlideRenderer::run("<section class=slide style='height:10px'></section>", 1, QSizeF(10, 10),
                                        std::nullopt, false));
  t0 = std::chrono::steady_clock::now();
  const auto rendered = QCoro::waitFor(JSONDeckRenderer::render(deck, style, folder / "chromium", std::nullopt));
  const double chromium = ms(std::chrono::steady_clock::now() - t0) / double(slides.size());
  std::printf("deck JSON renderer (Chromium): %zu frames, %.2f ms/slide; thumbnails cold %.1f x faster\n",
              rendered.frames.size(), chromium, chromium / std::max(1e-6, cold));
  return 0;
}
