// The text tesseract (tesseract-ocr, from the dependency script) reads in an image.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <string>

namespace qvtest {

// One thread: tesseract's worker threads spin while they wait, and on a loaded machine that
// makes a page take minutes instead of seconds. An empty text when tesseract fails or outlives
// its bound; `ok` says which.
inline std::string ocr(const QString& file, bool* ok = nullptr) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OMP_THREAD_LIMIT", "1");
  p.setProcessEnvironment(env);
  p.start("tesseract", {file, "-"});
  bool finished = p.waitForFinished(600000);
  if (!finished) {
    p.kill();
    p.waitForFinished();
  }
  if (ok) *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return p.readAllStandardOutput().toStdString();
}

}  // namespace qvtest
