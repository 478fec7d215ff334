// The import report of a 200-slide deck of 3840 x 2160 frames, offscreen: time until every tile
// shows its picture and the longest main-thread stall meanwhile, beside vipsthumbnail --size 360
// on the same frames in one run; then steps in the slides panel once its pictures are cached.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "BenchModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckModel.h"
#include "Slides/ImportReportView.h"
#include "Slides/SlideTile.h"
#include "Slides/SlidesPanelView.h"
#include "StallProbe.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

using namespace qv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kSlides = 200;

// Elapsed wall time in fractional milliseconds. The steady clock never steps back, so a change of
// the system time can't distort a result.
double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// One frame: a gradient, a grid of shapes and a title, so the PNG is not trivially small.
void writeFrame(const fs::path& file, int i) {
  QImage image(3840, 2160, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 3840, 2160);
  // The hue turns with the frame number and wraps at 360: frame 10 gives 370 % 360 = 10 here and
  // 460 % 360 = 100 at the far corner.
  g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 180, 120));
  g.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 200, 40));
  p.fillRect(image.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  // Three rows of eight discs. The last one, k = 23, has column 7 and row 2, so its centre is
  // (3420, 1620), and with a radius of 180 it still lies inside the frame.
  for (int k = 0; k < 24; ++k) {
    p.setBrush(QColor::fromHsv((i * 11 + k * 15) % 360, 160, 230, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(200 + (k % 8) * 460, 700 + (k / 8) * 460), 180, 180);
  }
  QFont f("DejaVu Sans");
  f.setPixelSize(200);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(160, 120, 3520, 400), Qt::AlignLeft | Qt::AlignVCenter, QString("Slide %1 of the talk").arg(i + 1));
  // The painter has to let go of the image before the image is encoded.
  p.end();
  image.save(QString::fromStdString(file.string()), "PNG");
}

using qv::bench::StallProbe;

// Polls the condition between short runs of the event loop, because queued work for the main
// thread only proceeds while events are processed. It returns when the condition holds or the
// timeout has passed, and doesn't tell the caller which; the default is ten minutes.
void settle(const std::function<bool()>& done, int timeoutMs = 600000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication picks its platform plugin while it is constructed, so this has to come first. A
  // platform set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  style::setAnimationsEnabled(false);
  QTemporaryDir tmp;
  const fs::path root = tmp.path().toStdString();
  bench::useHome(tmp);
  const fs::path folder = root / "deck";
  fs::create_directories(folder / "frames");

  // Frames, written in parallel (not timed).
  const auto writing = Steady::now();
  {
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0, which would leave no workers and a stride of zero.
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    // Each worker takes every n-th frame from its own start, so no frame is written twice and no
    // lock is needed. With n = 8, worker 3 writes 3, 11, 19 and so on up to 195.
    for (unsigned w = 0; w < n; ++w)
      workers.emplace_back([&, w] {
        QV_GCC12_STRING_COPY_QUIET_BEGIN
        for (int i = static_cast<int>(w); i < kSlides; i += static_cast<int>(n))
          writeFrame(folder / "frames" / ("s" + std::to_string(1000 + i) + ".png"), i);
        QV_GCC12_QUIET_END
      });
    // A joinable std::thread ends the program when destroyed, and the frames must all be on disk
    // before they are read below.
    for (auto& t : workers) t.join();
  }
  std::printf("frames: %d of 3840x2160 written in %.1f s\n", kSlides, msSince(writing) / 1000);

  SlideDeck deck;
  deck.sourceName = "Benchmark.pdf";
  deck.renderer = "pdf";
  for (int i = 0; i < kSlides; ++i) {
    Slide s;
    s.title = "Slide " + std::to_string(i + 1);
    // The path is relative to the deck folder and must match the name given to writeFrame.
    // Starting at 1000 keeps the numbers four digits wide, s1000 to s1199, so sorting by name is
    // sorting by slide.
    s.frames.push_back(FrameRef{"frames/s" + std::to_string(1000 + i) + ".png", 3840, 2160});
    deck.slides.push_back(s);
  }
  DeckFolder::save(deck, folder);

  // The peer: vipsthumbnail on the same frames, one run.
  {
    fs::create_directories(root / "vips");
    // vipsthumbnail replaces %s with the input's base name, so each frame gets its own output
    // file.
    QStringList args = {"--size", "360", "-o", QString::fromStdString((root / "vips").string()) + "/%s.png"};
    for (const Slide& s : deck.slides) args << QString::fromStdString((folder / s.frames[0].path).string());
    // Taken after the argument list is built but before the process starts, so the figure includes
    // process startup.
    const auto started = Steady::now();
    QProcess vips;
    vips.start("vipsthumbnail", args);
    // A timeout or a failed start makes waitForFinished return false, and the exit code is then
    // not looked at. A failure is printed and the run goes on.
    const bool ok = vips.waitForFinished(600000) && vips.exitCode() == 0;
    std::printf("vipsthumbnail --size 360: %s in %.0f ms\n", ok ? "done" : "FAILED", msSince(started));
  }

  UserDefaults defaults = UserDefaults::atPath(QString::fromStdString((root / "defaults.json").string()));
  std::map<std::string, std::string> secrets;
  AppModel::Options options = bench::benchModelOptions("slides_bench", defaults, secrets);
  AppModel model(std::move(options));
  model.deck().set(deck, folder);

  StallProbe probe;
  // The report: built, shown and drawn until every tile has its picture.
  {
    QWidget host;
    setViewModel(&host, &model);
    auto* box = new QVBoxLayout(&host);
    box->setContentsMargins(0, 0, 0, 0);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    ImportReport report;
    report.deck = deck;
    report.folder = folder;
    const auto started = Steady::now();
    // Adding the view to the layout makes it a child of host, which deletes it at the end of the
    // block.
    auto* view = new slides::ImportReportView(report, false, {});
    box->addWidget(view);
    host.resize(780, 1200);
    host.show();
    // One pass over the pending events, so that the work queued by show() counts towards the
    // build.
    QCoreApplication::processEvents();
    const double built = msSince(started);
    // The build is one stretch of main-thread work; the stalls that follow are measured apart.
    probe.start();
    // The tile list is fetched anew on each poll. gridComplete() is needed as well, since none_of
    // is true for an empty list and would end the wait before any tile existed.
    settle([&] {
      const auto shown = view->tiles();
      return view->gridComplete() &&
             std::none_of(shown.begin(), shown.end(), [](slides::SlideTile* t) { return t->waiting(); });
    });
    const auto tiles = view->tiles();
    // Measured from the same start as the build, so it contains it: 300 ms built and 1200 ms here
    // would mean 900 ms spent waiting for pictures.
    const double all = msSince(started);
    probe.stop();
    // A tile that has stopped waiting need not have a picture, so the pictures are counted
    // separately and a count below 200 shows up in the output.
    const auto pictures = std::count_if(tiles.begin(), tiles.end(), [](slides::SlideTile* t) { return t->hasPicture(); });
    std::printf("import report, %d tiles: built, shown and laid out in %.0f ms, every picture in %.0f ms (%ld pictures), "
                "longest main-thread stall after the build %.1f ms\n",
                kSlides, built, all, static_cast<long>(pictures), probe.worst);
  }

  // The slides panel: warm the cache over the first 40 steps, then time 40 steps.
  {
    QWidget host;
    setViewModel(&host, &model);
    auto* box = new QVBoxLayout(&host);
    box->setContentsMargins(0, 0, 0, 0);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* panel = new slides::SlidesPanelView;
    box->addWidget(panel);
    host.resize(560, 600);
    host.show();
    auto pictured = [&] {
      return !panel->currentTile()->waiting() && !panel->nextTile()->waiting();
    };
    // Slides 0 to 40 are each settled before moving on, and pictured also covers the next tile, so
    // pictures up to slide 41 are loaded. The 40 timed steps end on slide 40 with 41 as next, and
    // so meet no new picture.
    for (int i = 0; i < 41; ++i) {
      settle(pictured);
      model.deck().next();
    }
    model.deck().go(0);
    // Keeps what the jump back to the start sets off out of the first timed step.
    settle(pictured);
    std::vector<double> steps, sync;
    for (int i = 0; i < 40; ++i) {
      const auto started = Steady::now();
      model.deck().next();
      // Only the call to next(), before any events run; the full step below also includes the wait
      // for the tiles and the drawing.
      sync.push_back(msSince(started));
      settle(pictured);
      // repaint() draws at once, where update() would only queue the drawing and leave it outside
      // the measured time.
      host.repaint();
      steps.push_back(msSince(started));
    }
    std::printf("slides panel step, cached: median %.2f ms, worst %.2f ms (the step itself: median %.2f ms, worst %.2f ms)\n",
                bench::percentile(steps, 0.5), bench::percentile(steps, 1.0), bench::percentile(sync, 0.5),
                bench::percentile(sync, 1.0));
  }
  return 0;
}
