// A 100-page PDF imported into 3840 x 2160 frames (pages drawn in parallel, text and structure
// read, PNGs written) beside pdftoppm -png -scale-to 3840 on the same file. Each side runs as
// its own child process, one run each, so its wall time and peak memory are its own. Run the
// whole program under `taskset -c 0,1` for the two-core figures.
//
//   deck_import_bench [pages]            the comparison
//   deck_import_bench --import pdf root  (the child that imports)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QLinearGradient>
#include <QTemporaryDir>

#include "Slides/DeckIngest.h"
#include "Slides/PagedPDF.h"

// Draws a sample deck into a temporary PDF, then has it turned into frames twice, one child after
// the other: pdftoppm first, then this same executable started again with --import. main plays
// both roles: with that flag it goes to importChild and returns, otherwise it writes the deck,
// calls measure for each side and prints the table. The exit code is 0 only when both children
// exited with 0.
extern char** environ;

using namespace qv;
namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = 0;
  long peakMB = 0;
  // Stays -1 when the spawn fails; a child ended by a signal gets -1 too, so 0 means a normal exit
  // with 0.
  int status = -1;
};

Run measure(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers lead into argv's strings, which outlive the spawn; the null pointer after them
  // ends the list, as exec requires.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run r;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  // wait4 reaps this one child and gives its own usage, so the peak of one run doesn't carry into
  // the next.
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux counts ru_maxrss in kB; 1500000 becomes 1464 MB, rounded down.
  r.peakMB = usage.ru_maxrss / 1024;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void writeDeck(const fs::path& file, int pages) {
  test::writePagedPDF(file, pages, [](QPainter& p, int i) {
    QLinearGradient g(0, 0, 960, 540);
    g.setColorAt(0, QColor(7, 18, 43));
    g.setColorAt(1, QColor(0, 32, 96));
    p.fillRect(QRectF(0, 0, 960, 540), g);
    p.setBrush(QColor(69, 194, 249));
    p.setPen(Qt::NoPen);
    // The radius runs from 90 to 119 and repeats after 30 pages, so neighbouring pages differ.
    p.drawEllipse(QPointF(780, 380), 90 + i % 30, 90 + i % 30);
    p.setPen(Qt::white);
    QFont f("DejaVu Sans");
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QPointF(60, 90), QString("Slide %1: what the import keeps").arg(i + 1));
    f.setPixelSize(24);
    f.setBold(false);
    p.setFont(f);
    for (int b = 0; b < 5; ++b)
      p.drawText(QPointF(80, 170 + 48 * b), QString("\u2022 Point %1 of slide %2, with a line of text").arg(b + 1).arg(i + 1));
  });
}

int importChild(const fs::path& pdf, const fs::path& root) {
  DeckImportOptions options;
  options.root = root;
  const ImportedDeck d = importDeckFile(pdf, options);
  std::size_t structured = 0;
  for (const Slide& s : d.deck.slides) structured += s.structured ? 1 : 0;
  // Goes to stderr so that stdout holds just the parent's table.
  std::fprintf(stderr, "imported %zu slides, %zu structured\n", d.deck.slides.size(), structured);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--import") return importChild(argv[2], argv[3]);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  QTemporaryDir dir;
  const fs::path base = dir.path().toStdString();
  const fs::path pdf = base / "deck.pdf";
  writeDeck(pdf, pages);
  fs::create_directories(base / "pdftoppm");
  const Run peer = measure({"pdftoppm", "-png", "-scale-to", "3840", pdf.string(), (base / "pdftoppm" / "p").string()});
  // /proc/self/exe is resolved in the new process before its image is replaced, so it still names
  // this benchmark.
  const Run ours = measure({"/proc/self/exe", "--import", pdf.string(), (base / "decks").string()});
  std::printf("%d pages of 960 x 540 pt into 3840 x 2160 PNG frames\n", pages);
  std::printf("%-22s %8s %10s %7s\n", "", "seconds", "peak MB", "status");
  std::printf("%-22s %8.1f %10ld %7d\n", "pdftoppm", peer.seconds, peer.peakMB, peer.status);
  std::printf("%-22s %8.1f %10ld %7d\n", "deck import", ours.seconds, ours.peakMB, ours.status);
  if (peer.seconds > 0) std::printf("ratio (import / pdftoppm): %.2f\n", ours.seconds / peer.seconds);
  return ours.status == 0 && peer.status == 0 ? 0 : 1;
}
