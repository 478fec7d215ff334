#pragma once

// Timing a peer program to its end, for the deck import benchmarks.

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

}  // namespace qv::bench
