// A 30-slide deck JSON redrawn in a new look: parse, offscreen layout and print (fit script
// included), rasterising to 3840 x 2160 PNG frames, peak memory; pdftoppm on the same PDF for
// comparison; and the cost of syncLook when the look hasn't changed.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckModel.h"
#include "Slides/HTMLSlideRenderer.h"
#include "Slides/JSONDeckRenderer.h"

using namespace qv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// Builds a JSON deck in memory and takes it through parsing, HTML layout and print, and
// rasterising, with the timer restarted before each stage. rasterize is handed the path of a flat
// PDF, which pdftoppm then reads, so that comparison has to come after it. The work is a
// coroutine: main starts body, body awaits run and catches its exceptions, and the status they
// share by reference tells main whether the event loop is still needed.
double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// Six slides share a Part and the five kinds of content take turns, so each kind occurs six times:
// i = 17 gives Part 3, Slide 18 and the code block.
std::string deckJson() {
  std::string slides;
  for (int i = 0; i < 30; ++i) {
    // The object is left open here; each case below adds its content and the closing brace.
    std::string s = "{\"segment\":\"Part " + std::to_string(i / 6 + 1) + "\",\"title\":\"Slide " + std::to_string(i + 1) +
                    " of the benchmark deck\",\"duration\":\"1:30\",";
    switch (i % 5) {
      case 0: s += "\"body\":\"A short line under the title\"}"; break;
      case 1: s += "\"bodyHtml\":\"<ul><li>First point with <b>bold</b></li><li>Second point</li><li>Third</li></ul>\"}"; break;
      // The doubled backslash leaves an escaped line break in the JSON text for the parser to turn
      // into a real one; a raw line break isn't allowed inside a JSON string.
      case 2: s += "\"bodyHtml\":\"<p>Run it:</p><code>qv --serve\\nqv --check</code>\"}"; break;
      case 3:
        s += "\"body\":\"A chart\",\"media\":{\"type\":\"svg\",\"caption\":\"Growth\",\"inlineSvg\":\"<svg viewBox='0 0 400 200'>"
             "<rect width='400' height='200' fill='#45c2f9'/><circle cx='200' cy='100' r='80' fill='#f9606c'/>"
             "<text x='20' y='40' fill='#fff'>Label</text></svg>\"}}";
        break;
      default: s += "\"body\":\"Demo\",\"media\":{\"type\":\"video\",\"src\":\"https://videos.example.com/demo.mp4\"}}";
    }
    slides += (i ? "," : "") + s;
  }
  return "{\"title\":\"Benchmark\",\"slides\":[" + slides + "]}";
}

long peakKB(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

QCoro::Task<> run(int& status) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  const std::string text = deckJson();

  auto t = Steady::now();
  const JSONDeck deck = JSONDeck::parse(text).deck;
  const double parse = since(t);

  const DeckRenderStyle style = DeckRenderStyle::stage(StageLook::paper, SeriesBranding{});
  // Warm the browser once, as a running application has.
  co_await HTMLSlideRenderer::run("<section class=slide style='height:10px'></section>", 1, QSizeF(10, 10), std::nullopt, false);

  // Restarted after the warm-up, so the browser's start isn't in the layout time.
  t = Steady::now();
  const std::string html = JSONDeckRenderer::document(deck, style, folder);
  const auto pages = co_await HTMLSlideRenderer::run(html, static_cast<int>(deck.slides.size()), QSizeF(1920, 1080),
                                                     JSONDeckRenderer::fitScript(), false);
  const double layout = since(t);

  std::vector<QByteArray> pdfs;
  for (const auto& p : pages) pdfs.push_back(p.pdf);
  t = Steady::now();
  const auto frames = HTMLSlideRenderer::rasterize(pdfs, folder, "frames/" + style.key(), folder / "flat.pdf");
  const double raster = since(t);

  QProcess pdftoppm;
  fs::create_directories(folder / "ppm");
  t = Steady::now();
  pdftoppm.start("pdftoppm", {"-png", "-scale-to", "3840", QString::fromStdString((folder / "flat.pdf").string()),
                              QString::fromStdString((folder / "ppm/p").string())});
  // Blocks this thread, event loop included, for at most ten minutes.
  pdftoppm.waitForFinished(600000);
  const double ppm = since(t);
  if (pdftoppm.error() == QProcess::FailedToStart) std::fprintf(stderr, "pdftoppm is not installed (poppler-utils)\n");
  std::error_code ec;
  std::printf("flat PDF                     %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(folder / "flat.pdf", ec)));

  // syncLook with an unchanged look: one short text built and compared.
  DeckModel::Services services;
  DeckModel model(services);
  // Sets the look once before the timer starts, so the timed calls find it unchanged.
  model.syncLook(StageLook::paper, SeriesBranding{});
  const SeriesBranding branding;
  const int n = 2000000;
  t = Steady::now();
  for (int i = 0; i < n; ++i) model.syncLook(StageLook::paper, branding);
  // Seconds per call: 0.1 s for the 2000000 calls would print as 50.0 ns.
  const double sync = since(t) / n;

  std::printf("slides                       %zu\n", frames.size());
  std::printf("parse                        %.3f s\n", parse);
  std::printf("layout, fit and print        %.3f s\n", layout);
  std::printf("rasterise                    %.3f s\n", raster);
  std::printf("redraw total                 %.3f s\n", parse + layout + raster);
  std::printf("pdftoppm -png -scale-to 3840 %.3f s (exit %d)\n", ppm, pdftoppm.exitCode());
  std::printf("syncLook, unchanged look     %.1f ns\n", sync * 1e9);
  std::printf("peak memory, this process    %ld MB (Chromium runs apart)\n", peakKB(RUSAGE_SELF) / 1024);
  status = frames.size() == 30 ? 0 : 1;
}

}  // namespace

QCoro::Task<> body(int& status) {
  try {
    co_await run(status);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deck_bench: %s\n", e.what());
    status = 1;
  }
  // Reached after a caught exception too, with status already 0 or 1, so main's event loop ends
  // either way.
  QCoreApplication::quit();
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int status = 2;
  auto task = body(status);  // runs until its first wait; the event loop carries it on
  // 2 means body hasn't finished. Had it finished without waiting, its quit would have come before
  // exec and couldn't end the loop, so exec is skipped.
  if (status == 2) app.exec();
  return status;
}
