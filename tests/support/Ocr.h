// The text tesseract (tesseract-ocr, from the dependency script) reads in an image.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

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

// Each image read alone, in one tesseract run (its start and its model's load are most of a small
// image's read): tesseract takes a file that is not an image as a list of images, and ends each
// page's text with a form feed. The texts in the images' order; fewer when tesseract failed.
inline std::vector<std::string> ocrEach(const QStringList& files, const QString& listFile, bool* ok = nullptr) {
  QFile list(listFile);
  if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(files.join('\n').toUtf8() + '\n') < 0) {
    if (ok) *ok = false;
    return {};
  }
  list.close();
  bool read = false;
  const std::string all = ocr(listFile, &read);
  std::vector<std::string> texts;
  for (size_t from = 0; from <= all.size() && read;) {
    const size_t end = std::min(all.find('\f', from), all.size());
    texts.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  texts.resize(std::min(texts.size(), static_cast<size_t>(files.size())));
  if (ok) *ok = read && texts.size() == static_cast<size_t>(files.size());
  return texts;
}

}  // namespace qvtest
