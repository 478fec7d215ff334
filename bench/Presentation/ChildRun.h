#pragma once

// Timing a peer program to its end, and LibreOffice's own route from a deck to its frames, for
// the deck import benchmarks.

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <QProcess>
#include <QStringList>

namespace qv::bench {

inline double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Runs the program (its errors shown, its output dropped) and times it; false unless it exited with 0.
inline bool runChild(const QString& program, const QStringList& args, double& seconds) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  const auto t = std::chrono::steady_clock::now();
  p.start(program, args);
  const bool ok = p.waitForFinished(900000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  seconds = since(t);
  if (!ok) std::fprintf(stderr, "%s failed\n", program.toUtf8().constData());
  return ok;
}

// The benchmarks' 50-slide PowerPoint deck, written by the tests' pptxgenjs script into the folder.
inline bool writeBenchDeck(const std::filesystem::path& deck) {
  double seconds = 0;
  return runChild("node", {QStringLiteral(QV_BENCH_REPO_DIR "/tests/Slides/make-pptx.mjs"),
                           QString::fromStdString(deck.string()), "bench50"},
                  seconds);
}

// LibreOffice's route to a deck's frames: soffice --headless --convert-to pdf with a fresh
// profile into root/lo, then pdftoppm -png -scale-to 3840 into root/ppm; each step timed.
struct LibreOfficeRoute {
  std::filesystem::path pdf;
  double soffice = 0, ppm = 0;
  bool converted = false, drawn = false;
  bool ok() const { return converted && drawn; }
};

inline LibreOfficeRoute runLibreOfficeRoute(const std::filesystem::path& root, const std::filesystem::path& deck) {
  LibreOfficeRoute r;
  r.pdf = (root / "lo" / deck.filename()).replace_extension(".pdf");
  const QString profile = QString::fromStdString("file://" + (root / "lo-profile").string());
  r.converted = runChild("soffice", {"--headless", "-env:UserInstallation=" + profile, "--convert-to", "pdf", "--outdir",
                                     QString::fromStdString((root / "lo").string()), QString::fromStdString(deck.string())},
                         r.soffice);
  std::filesystem::create_directories(root / "ppm");
  r.drawn = r.converted && runChild("pdftoppm", {"-png", "-scale-to", "3840", QString::fromStdString(r.pdf.string()),
                                                 QString::fromStdString((root / "ppm/p").string())},
                                    r.ppm);
  return r;
}

}  // namespace qv::bench
