#pragma once

// One persistent Apertium pipeline for one translation mode ("eng-spa"): the mode's programs
// started once in null-flush mode (what `apertium -z` runs) and reused for every text, each text
// terminated by a null byte and answered, in order, by one null-terminated translation.
// Unknown words come back unmarked (`-u`), so placeholders and names stay clean.
// The `apertium` wrapper script itself is not used: its line-reading filters hold a text back
// until more input arrives, which a live caption stream never sends. The programs run in the
// C.UTF-8 locale whatever the presenter's: they abort at once in a locale the machine has not
// generated. Starting never blocks: the mode's pipeline is written and started while callers
// wait on its start. A pipeline that cannot run here (no usable mode, no program, a child that
// ends before its first answer) is reported once and then answers nothing at once, until
// retry(). One that could not start within the start's bound (a large pair read from a cold
// disk, a machine busy with a recording, its programs stopped) is slow, not broken: it answers
// nothing at once too, and is tried again by itself, backing off (Options::retryWaits), until a
// try answers; it then translates again. availabilityChanged() tells both. A try's child is like
// any other: its group is ended at the try's bound (a hang), at once when one of its programs
// ends (a kill: the next try follows on time), by retry() and with the pipeline (quit), and by
// the keeper when the application is killed; the pipeline writes nothing to disk.
//
// The programs run as one process group under a shell that ends the whole group as soon as any
// one of them ends (the others would otherwise wait on their pipes for ever). A pipeline that
// has translated before and then ends, or stops answering, is replaced at once and the texts it
// held are written to the new one, each once more. Main thread only.

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The start, up to a new child's first answer (which waits for its programs to load).
    std::chrono::milliseconds startTimeout{10000};
    // A text takes a few milliseconds and a new pipeline a third of a second to load, on a busy
    // two-core machine: a loaded pipeline silent this long while a text waits is stuck, and
    // replaced.
    std::chrono::milliseconds requestTimeout{2500};
    // The waits before each try of a pipeline that could not start in time, counted from the
    // failure before it; the last is repeated for as long as the pipeline is wanted: 15 s, 30 s,
    // 60 s, then every 2 minutes.
    std::vector<std::chrono::milliseconds> retryWaits{std::chrono::seconds(15), std::chrono::seconds(30),
                                                      std::chrono::seconds(60), std::chrono::seconds(120)};
    // A try's bound, from its start to its first answer. No text waits on a try (texts get
    // nothing at once meanwhile), so it may wait longer than a first start that texts wait on:
    // a pair that always needs more than the start's bound here still comes back.
    std::chrono::milliseconds retryTimeout{30000};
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
  // False once the pipeline could not start; why() says why.
  bool available() const { return unavailable_.empty(); }
  const std::string& why() const { return unavailable_; }
  // Not available because it did not start in time, and being tried again by itself.
  bool startingAgain() const { return !unavailable_.empty() && again_.has_value(); }
  // The tries that have failed since the pipeline was found slow.
  int failedTries() const { return again_ ? again_->failed : 0; }
  // Lets a pipeline found unavailable try again with the next text (after the presenter
  // installed or mended a pair); a try under way is ended.
  void retry();
  bool starting() const { return starting_ != nullptr; }

  // The environment every translation program runs in: the caller's, with the C.UTF-8 locale.
  static QProcessEnvironment environment();

  // Stream escaping: the text as Apertium's stream format reads it, and back.
  static std::string escape(std::string_view text);
  static std::string unescape(std::string_view text);

 signals:
  // available() or startingAgain() changed.
  void availabilityChanged();

 private:
  // The reply of the running start, beginning one when none runs; it finishes with a value once
  // the child runs, with nothing when it cannot start.
  std::shared_ptr<TextReply> started();
  void launch(const QString& pipeline);
  void finishStart(bool ok);
  void markUnavailable(const std::string& why);
  // The start failed: `slow` when it ran out of its bound. Outside a try a slow start begins the
  // tries and any other failure marks the pipeline unavailable; in a try it only says why the
  // try failed.
  void startFailed(const std::string& why, bool slow);
  void scheduleTry();
  void tryAgain();
  void tryEnded(int id, bool answered);
  // The bound from a start to its first answer.
  std::chrono::milliseconds startBound() const;
  void dropChild(QProcess*& child);
  void onOutput();
  void failAll(const std::string& why);
  // The running child has ended or is stuck: a new one takes the texts it held.
  void replace(const std::string& why);
  void resend();
  void write(const std::string& line);
  void armTimer();
  // How long the next text written may wait for its answer.
  std::chrono::milliseconds answerBound() const;

  struct Pending {
    std::shared_ptr<TextReply> reply;
    std::string line;      // as written to the child
    bool retried = false;  // written to a second child already
  };

  std::string mode_;
  Options options_;
  QProcess* generator_ = nullptr;
  QProcess* process_ = nullptr;
  std::shared_ptr<TextReply> starting_;
  QTimer* startTimer_ = nullptr;
  bool answered_ = false;  // the running child has answered a text
  bool worked_ = false;    // some child of this mode gave one: its programs can run here
  QString pipeline_;       // the mode's pipeline, once its tool wrote it
  std::string unavailable_;
  // While the pipeline is tried again after a slow start.
  struct Again {
    int failed = 0;        // tries that failed
    bool trying = false;   // a try's child is starting or answering its probe
    int id = 0;            // the try under way; a later one or retry() makes its end stale
    std::string lastWhy;   // why the latest try failed
  };
  std::optional<Again> again_;
  QTimer* againTimer_ = nullptr;
  // Gone with the pipeline: a caller resuming after its start looks here before touching it.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::string buffer_;
  std::string lastError_;
  std::deque<Pending> pending_;
  QTimer* timer_ = nullptr;
  int launches_ = 0;
};

}  // namespace qv
