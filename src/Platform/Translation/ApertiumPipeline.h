#pragma once

// One persistent Apertium pipeline for one translation mode ("eng-spa"): the mode's programs
// started once in null-flush mode (what `apertium -z` runs) and reused for every text, each text
// terminated by a null byte and answered, in order, by one null-terminated translation.
// Unknown words come back unmarked (`-u`), so placeholders and names stay clean.
// The `apertium` wrapper script itself is not used: its line-reading filters hold a text back
// until more input arrives, which a live caption stream never sends. The programs run in the
// C.UTF-8 locale whatever the presenter's: they abort at once in a locale the machine has not
// generated. Starting never blocks: the mode's pipeline is written and started while callers
// wait on its start.
//
// Its life is one state, `Life`, and every event a row of `rule` (state x event x whether it
// has answered before -> state, action). A first start that misses its bound backs off: its texts
// get nothing at once, and it is tried again by itself (15 s, 30 s, 60 s, then every 2 minutes:
// Options::retryWaits) for as long as it is wanted (setWanted), until a try answers. A pipeline
// that has answered before has shown that its programs run here: a start of it (a warm one's
// replacement) that is killed or stalls is tried again at once, one whose program exits backs
// off, and the waits grow from the failure after that. Only one that has never answered, or whose
// mode cannot run, cannot run here; it is tried once more when it is wanted again, or by retry().
// A pipeline wanted again is tried at once. availabilityChanged() tells each change of what phones
// read. A try's child is like any other: its group is ended at the try's bound (a hang), at once
// when one of its programs ends, when nobody wants it any more, by retry() and with the pipeline
// (quit), and by the keeper when the application is killed; the pipeline writes nothing to disk.
//
// Each program runs wrapped so that its own end (which program, its status or signal) is told,
// and the whole group (the shell too) is then ended at once: the others would otherwise wait on
// their pipes for ever, and each of them would only be seen killed by the group. A warm
// pipeline that ends, or stops answering, is replaced at once and the texts it held are written
// to the new one, each once more. Main thread only.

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
    // The waits before each try of a pipeline that could not start, counted from the failure
    // before it; the last is repeated for as long as the pipeline is wanted: 15 s, 30 s, 60 s,
    // then every 2 minutes. One that has answered before is tried at once after its first failure
    // (a killed or stalled start passes), and takes these waits from its second.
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
  // The pipeline's life.
  enum class Life {
    cold,        // no child: the next text starts one
    starting,    // a child starts for the texts waiting on it (the first, or a replacement)
    warm,        // its child has answered: texts take milliseconds
    backingOff,  // a start failed: texts get nothing at once, a try is due
    trying,      // a try's child is starting or answering its probe; texts get nothing at once
    unable,      // it cannot run here (until it is wanted again, or retry())
  };
  enum class Event {
    text,         // a caller hands over a text
    answered,     // the child gave its first answer
    boundMissed,  // a start (its programs' start, or their first answer) ran out of its bound
    stuck,        // a warm child kept a text past its bound
    stageExited,  // one of its programs exited, or its shell ended
    stageKilled,  // one of its programs (or its shell) was killed by a signal
    endedIdle,    // a warm child ended with no text waiting
    cannotRun,    // no usable mode, no mode tool, a program that cannot be started
    tryDue,       // the wait before the next try is over
    wanted,       // a talk (or another use) wants the pipeline
    unwanted,     // nobody does
    retry,        // the presenter installed or mended a pair
  };
  enum class Action {
    none,
    launch,       // start a child for the texts
    write,        // hand the text to the child
    wait,         // the text waits on the start under way
    nothingNow,   // the text gets nothing at once
    settle,       // keep the child: it translates
    backOff,      // end the child, its texts get nothing; a try after the next wait
    tryAtOnce,    // end the child, its texts get nothing; a try at once (what stopped it passes)
    replace,      // a new child takes the texts the old one held
    forget,       // the child is gone; nothing waited on it: the next text starts one
    markUnable,   // end the child, its texts get nothing; said once
    startTry,     // a try's child, with the try's bound
    failTry,      // the try's child ends; the next try after the next wait
    rest,         // the wait (or the try's child) stops until it is wanted again
    resume,       // wanted again: a try at once
    tryNow,       // a try at once (the pairs may have been mended)
    reset,        // back to cold: the next text starts afresh
    forgetMode,   // the mode's pipeline is written again at the next start
  };
  struct Step {
    Life next;
    Action action;
  };
  // `answeredBefore`: a child of this pipeline has answered since it was made (or last mended).
  static Step rule(Life life, Event event, bool answeredBefore);
  Life life() const { return life_; }

  // False while its texts get nothing (backing off, trying, unable); why() says why.
  bool available() const { return life_ != Life::backingOff && life_ != Life::trying && life_ != Life::unable; }
  const std::string& why() const { return why_; }
  // Not available because a start failed for a cause that may pass; tried again by itself while
  // wanted.
  bool startingAgain() const { return life_ == Life::backingOff || life_ == Life::trying; }
  // Backing off with nobody wanting it: no try is due until somebody does.
  bool resting() const { return life_ == Life::backingOff && !wanted_; }
  // The tries that have failed since a start failed.
  int failedTries() const { return failed_; }
  // Whether a talk (or another use) wants the pipeline: tries run only while one does, and one
  // that rests or cannot run is tried at once when it is wanted again. Wanted from creation.
  void setWanted(bool wanted);
  bool wanted() const { return wanted_; }
  // After the presenter installed or mended a pair: one that cannot run starts afresh with the
  // next text; one backing off is tried at once and keeps its word until a try answers; one
  // starting or warm writes its mode's pipeline again at its next start.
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
  void finishStart();
  // Moves the life on by its rule and acts; `why` is the event's cause.
  void on(Event event, const std::string& why = {});
  void scheduleTry();
  // The wait before the next try.
  std::chrono::milliseconds nextWait() const;
  void startTry();
  void probe();
  // The child ended: which program ended how, and the event it is.
  void childEnded(int code, QProcess::ExitStatus status);
  void readErrors();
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
  bool answered() const { return life_ == Life::warm; }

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
  QString pipeline_;  // the mode's pipeline, once its tool wrote it
  Life life_ = Life::cold;
  std::string why_;   // why its texts get nothing (backing off, trying, unable)
  bool wanted_ = true;
  int failed_ = 0;    // tries failed since a start failed
  std::size_t waited_ = 0;  // waits begun since then: the next is retryWaits[waited_]
  bool answeredBefore_ = false;  // a child answered since it was made or mended
  QTimer* againTimer_ = nullptr;
  std::string errors_;     // the child's standard error, not yet a whole line
  std::string stageEnd_;   // the first program's own end, as its wrapper told it
  // Gone with the pipeline: a caller resuming after its start looks here before touching it.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::string buffer_;
  std::string lastError_;
  std::deque<Pending> pending_;
  QTimer* timer_ = nullptr;
  int launches_ = 0;
};

}  // namespace qv
