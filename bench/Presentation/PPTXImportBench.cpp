// A 50-slide PowerPoint deck written by pptxgenjs, imported without an office application
// (unpack, HTML, offscreen print, 3840 x 2160 frames), beside LibreOffice's own route to the
// same frames: soffice --headless --convert-to pdf, then pdftoppm -png -scale-to 3840. One run
// each, cold (the browser and LibreOffice both start inside the timing); time and peak memory.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "ChildRun.h"
#include "Slides/HTMLSlideRenderer.h"
#include "Slides/OfficeFreePPTX.h"
#include "Slides/PPTXReader.h"
#include "Slides/PPTXRenderer.h"
#include "Slides/SyncBridge.h"

using namespace qv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using bench::since;

namespace {

// The process's descendants (the offscreen browser's processes), by walking /proc.
std::set<int> descendants(int root) {
  std::map<int, int> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<int> out{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, pp] : parent)
      if (out.count(pp) && out.insert(pid).second) grew = true;
  }
  out.erase(root);
  return out;
}

// Peak resident memory of a live process (VmHWM), in kB.
long highWaterKB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  const fs::path deck = root / "bench50.pptx";
  if (!bench::writeBenchDeck(deck)) return 1;

  // Office-free, cold: the offscreen browser starts inside the timing.
  auto t = Steady::now();
  const SlideDeck imported = officeFreePPTX(deck, PPTXReader(deck), root / "cold", std::nullopt, {});
  const double cold = since(t);
  long browserKB = 0;
  for (int pid : descendants(static_cast<int>(getpid()))) browserKB += highWaterKB(pid);
  t = Steady::now();
  officeFreePPTX(deck, PPTXReader(deck), root / "warm", std::nullopt, {});
  const double warm = since(t);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);

  // Where the warm run's time goes: the document, the offscreen print, the frames.
  t = Steady::now();
  PPTXRenderer renderer(root / "warm/.work/pptx");
  std::vector<std::string> parts;
  for (const auto& s : PPTXReader(deck).slides()) parts.push_back(s.part);
  const std::string html = renderer.document(parts);
  const double documentTime = since(t);
  t = Steady::now();
  const auto pages = SyncBridge::run<std::vector<HTMLSlideRenderer::Page>>(600, [&]() {
    return HTMLSlideRenderer::run(html, static_cast<int>(parts.size()), QSizeF(1920, renderer.pageHeight()), std::nullopt, false);
  });
  const double printTime = since(t);
  std::vector<QByteArray> pdfs;
  for (const auto& p : pages) pdfs.push_back(p.pdf);
  t = Steady::now();
  HTMLSlideRenderer::rasterize(pdfs, root / "phases", "frames", std::nullopt);
  const double rasterTime = since(t);

  // The peer: LibreOffice to PDF (fresh profile), then pdftoppm to 3840-wide PNGs.
  const bench::LibreOfficeRoute route = bench::runLibreOfficeRoute(root, deck);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);

  std::size_t frames = 0;
  for (const Slide& s : imported.slides) frames += s.frames.size();
  std::printf("slides, frames                      %zu, %zu\n", imported.slides.size(), frames);
  std::printf("office-free import, cold            %.2f s\n", cold);
  std::printf("office-free import, warm browser    %.2f s\n", warm);
  std::printf("  of which the HTML document       %.2f s (%zu kB)\n", documentTime, html.size() / 1024);
  std::printf("  offscreen load and print         %.2f s\n", printTime);
  std::printf("  50 PDF pages to 3840 x 2160 PNG  %.2f s\n", rasterTime);
  std::printf("soffice --convert-to pdf            %.2f s\n", route.soffice);
  std::printf("pdftoppm -png -scale-to 3840        %.2f s\n", route.ppm);
  std::printf("LibreOffice route total             %.2f s%s\n", route.soffice + route.ppm, route.ok() ? "" : " (failed)");
  std::printf("peak memory, this process           %ld MB\n", self.ru_maxrss / 1024);
  std::printf("peak memory, browser processes sum  %ld MB\n", browserKB / 1024);
  std::printf("peak memory, largest peer process   %ld MB\n", children.ru_maxrss / 1024);
  return frames == 50 && route.ok() ? 0 : 1;
}
