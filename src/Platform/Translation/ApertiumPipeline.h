#pragma once

// One persistent Apertium pipeline for one translation mode ("eng-spa"): the mode's programs
// started once in null-flush mode (what `apertium -z` runs) and reused for every text, each text
// terminated by a null byte and answered, in order, by one null-terminated translation.
// Unknown words come back unmarked (`-u`), so placeholders and names stay clean.
// The `apertium` wrapper script itself is not used: its line-reading filters hold a text back
// until more input arrives, which a live caption stream never sends. Main thread only.

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Platform/Translation/TextReply.h"

namespace qv {

class ApertiumPipeline : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::string generator = "apertium-wblank-mode";  // writes a mode's null-flushing pipeline
    std::string shell = "/bin/bash";                 // runs that pipeline
    std::string dataDir;                             // folder holding modes/; empty = Apertium's own
    std::chrono::milliseconds startTimeout{10000};
    std::chrono::milliseconds requestTimeout{15000};
  };

  ApertiumPipeline(std::string mode, Options options, QObject* parent = nullptr);
  ~ApertiumPipeline() override;

  const std::string& mode() const { return mode_; }

  // The translation of one text, or nothing when the pipeline fails or times out. The child is
  // started on first use and again after it failed.
  QCoro::Task<std::optional<std::string>> translate(std::string text);

  // How many times a child was started; a persistent pipeline starts one for many texts.
  int launches() const { return launches_; }
  bool running() const { return process_ && process_->state() != QProcess::NotRunning; }

  // Stream escaping: the text as Apertium's stream format reads it, and back.
  static std::string escape(std::string_view text);
  static std::string unescape(std::string_view text);

 private:
  bool ensureStarted();
  void onOutput();
  void failAll(const std::string& why);
  void armTimer();

  std::string mode_;
  Options options_;
  QProcess* process_ = nullptr;
  std::string buffer_;
  std::string lastError_;
  std::deque<std::shared_ptr<TextReply>> pending_;
  QTimer* timer_ = nullptr;
  int launches_ = 0;
};

}  // namespace qv
