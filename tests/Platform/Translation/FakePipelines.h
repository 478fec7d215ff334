#pragma once

// Stand-in translation modes for the pipeline's own behaviour: each mode's pipeline is three
// small programs (first, middle, last) that pass every text on, the last one marking it with
// the mode's name ("eng-spa:Hello"), and that leave their process ids where a test finds them
// to kill or stop one. A mode held waits as it starts, before it reads a text, until let go.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "Platform/Translation/ApertiumTranslation.h"

namespace qv::test {

class FakePipelines {
 public:
  explicit FakePipelines(const std::vector<std::string>& modes) {
    QDir(dir_.path()).mkpath("modes");
    const std::string stage = std::string(QV_TRANSLATION_TEST_DIR) + "/fake-stage";
    for (const std::string& mode : modes) {
      const std::string ids = path() + "/" + mode;
      QDir().mkpath(QString::fromStdString(ids));
      write("modes/" + mode + ".mode", "");
      const std::string run = "'" + stage + "' '" + ids + "' ";
      write("modes/" + mode + ".pipeline", run + "first | " + run + "middle | " + run + "last '" + mode + ":'\n");
    }
  }

  std::string path() const { return dir_.path().toStdString(); }
  std::string modeTool() const { return std::string(QV_TRANSLATION_TEST_DIR) + "/fake-mode-tool"; }

  ApertiumPipeline::Options options() const {
    ApertiumPipeline::Options o;
    o.generator = modeTool();
    o.dataDir = path();
    return o;
  }

  // A translation on these modes: a start waits `start` at most, a failed one is tried again
  // every `retryWait` with the bound `retryBound`.
  ApertiumTranslation::Options translation(std::chrono::milliseconds start, std::chrono::milliseconds retryWait,
                                           std::chrono::milliseconds retryBound) const {
    ApertiumTranslation::Options o;
    o.dataDir = path();
    o.executable = modeTool();
    o.pipeline.startTimeout = start;
    o.pipeline.retryWaits = {retryWait};
    o.pipeline.retryTimeout = retryBound;
    return o;
  }

  // Held, the mode's programs started from now on wait before they read (as a pair read from a
  // cold disk does); let go, they go on.
  void hold(const std::string& mode, bool held) {
    if (held)
      write(mode + "/hold", "");
    else
      QFile::remove(dir_.filePath(QString::fromStdString(mode + "/hold")));
  }

  // The running program's process id (the newest pipeline's).
  pid_t stage(const std::string& mode, const std::string& name) const {
    QFile f(QString::fromStdString(path() + "/" + mode + "/" + name + ".pid"));
    return f.open(QIODevice::ReadOnly) ? static_cast<pid_t>(f.readAll().trimmed().toLong()) : 0;
  }

 private:
  void write(const std::string& name, const std::string& text) {
    QFile f(dir_.filePath(QString::fromStdString(name)));
    if (f.open(QIODevice::WriteOnly)) f.write(text.data(), static_cast<qint64>(text.size()));
  }

  QTemporaryDir dir_;
};

}  // namespace qv::test
