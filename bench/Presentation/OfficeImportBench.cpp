// A 50-slide PowerPoint deck written by pptxgenjs imported through LibreOffice, beside
// LibreOffice's own cold route to the same frames in the same run: soffice --headless
// --convert-to pdf with a fresh profile, then pdftoppm -png -scale-to 3840. The importer's first
// import starts the session's LibreOffice listener inside the timing; the second finds it
// running. Then the frames: their sizes, and each one's PSNR against the frame of the same
// page as the importer wrote it before (the same 3840 x 2160 drawing, PNG stored unpacked).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include <poppler-qt6.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include "ChildRun.h"
#include "Slides/DeckIngest.h"
#include "Slides/OfficeAutomation.h"
#include "Slides/OfficeListener.h"
#include "Slides/PDFRaster.h"

using namespace qv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using bench::since;

namespace {

// Over the RGB channels; infinity for equal images.
double psnr(const QImage& a0, const QImage& b0) {
  const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
  if (a.size() != b.size()) return 0;
  double squared = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d[3] = {qRed(pa[x]) - qRed(pb[x]), qGreen(pa[x]) - qGreen(pb[x]), qBlue(pa[x]) - qBlue(pb[x])};
      for (int k : d) squared += k * k;
    }
  }
  const double mse = squared / (3.0 * a.width() * a.height());
  return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  const fs::path deck = root / "bench50.pptx";
  if (!bench::writeBenchDeck(deck)) return 1;
  if (!OfficeAutomation::installed(OfficeAutomation::powerPointID) || !OfficeListener::available()) {
    std::fprintf(stderr, "LibreOffice or its Python bridge (python3-uno) is missing\n");
    return 1;
  }

  // The peer, cold: LibreOffice to PDF with a fresh profile, then pdftoppm to 3840-wide PNGs.
  const bench::LibreOfficeRoute route = bench::runLibreOfficeRoute(root, deck);

  DeckImportOptions options;
  options.root = root / "Decks";
  options.powerPointAvailable = true;
  double exportStart = 0;
  Steady::time_point t;
  options.progress = [&](const std::string& line) {
    if (line.rfind("Rendering frame 1 ", 0) == 0) exportStart = since(t);
  };
  t = Steady::now();
  const ImportedDeck first = importDeckFile(deck, options);
  const double firstTime = since(t);
  const double firstExport = exportStart;
  t = Steady::now();
  const ImportedDeck second = importDeckFile(deck, options);
  const double secondTime = since(t);
  const double secondExport = exportStart;
  OfficeListener::shared().stop();

  // Frames: sizes, and PSNR against the frame as it was written before, drawn from the same PDF.
  std::uintmax_t largest = 0, total = 0, todayTotal = 0;
  double worst = std::numeric_limits<double>::infinity();
  std::size_t frames = 0;
  std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(QString::fromStdString(route.pdf.string()));
  for (const Slide& s : second.deck.slides) {
    for (const FrameRef& f : s.frames) {
      const fs::path file = second.folder / f.path;
      largest = std::max(largest, fs::file_size(file));
      total += fs::file_size(file);
      if (pdf && s.sourceIndex) {
        const auto today = PDFRaster::render(*pdf, static_cast<int>(*s.sourceIndex - 1), QSize(3840, 2160), false);
        if (today) {
          const QString old = QString::fromStdString((root / "today.png").string());
          QImageWriter writer(old, "png");
          writer.setCompression(1);
          writer.write(*today);
          todayTotal += fs::file_size(old.toStdString());
          worst = std::min(worst, psnr(QImage(QString::fromStdString(file.string())), QImage(old)));
        }
      }
      ++frames;
    }
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);

  const double peer = route.soffice + route.ppm;
  std::printf("slides, frames                          %zu, %zu\n", second.deck.slides.size(), frames);
  std::printf("soffice --convert-to pdf (cold)         %.2f s\n", route.soffice);
  std::printf("pdftoppm -png -scale-to 3840            %.2f s\n", route.ppm);
  std::printf("peer total                              %.2f s%s\n", peer, route.ok() ? "" : " (failed)");
  std::printf("first import (listener starts)          %.2f s (export %.2f s), %.2f x peer\n", firstTime, firstExport,
              firstTime / peer);
  std::printf("second import (listener running)        %.2f s (export %.2f s), %.2f x peer\n", secondTime, secondExport,
              secondTime / peer);
  std::printf("frame size: largest, mean               %.0f kB, %.0f kB (before: %.0f kB mean)\n", largest / 1e3,
              frames ? total / 1e3 / frames : 0.0, frames ? todayTotal / 1e3 / frames : 0.0);
  std::printf("PSNR against the frame before, worst    %s\n",
              std::isinf(worst) ? "infinite (identical pixels)" : (std::to_string(worst) + " dB").c_str());
  std::printf("peak memory, this process               %ld MB\n", self.ru_maxrss / 1024);
  (void)first;
  return frames == 50 && route.ok() ? 0 : 1;
}
