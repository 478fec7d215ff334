#pragma once

// Speech becomes caption lines: the engine's volatile results update the open line and reach
// the relay as partial captions (at most one every 0.45 s, one translation at a time, the newest
// text winning); final results close the line and are translated, logged and sent as segments
// in whatever order their translations finish. Main thread only.
//
// Each language is translated on its own, so one slow language never holds the others: a caption
// waits for its translations at most `languageWait`, then goes out with those that came. A language
// known not to answer now (the translator says so, or it missed a final's wait and has not
// answered since) is still asked but not waited for. A final's late language follows as the same
// segment again (same id, final, with every translation it has by then), and is written into the
// log of the talk it was said in. A final a language gave nothing for is asked again once that
// language answers again (retryMissed, or its next translation that comes), and follows the same
// way. A caption reaches the room only while the talk it was said in is still the live one. A
// partial's late language is dropped: the next partial or the final carries it, and a language
// still working on an earlier partial is not handed the next one.
//
// The pipeline reaches nothing itself: the engine, the translator, the relay, the session log,
// the settings it reads and the clock are handed over by the owner.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/SessionRecords.h"
#include "Shared/Speech/SpeechEngine.h"
#include "Shared/Speech/TranscriptEvent.h"

namespace qv {

struct PresenterMessage;

// One caption line; volatile and final results of one segment share its id.
struct TranscriptLine {
  std::int64_t id = 0;
  std::string text;
  bool final = false;
  std::map<std::string, std::string> translations;  // empty until the first translation returns
  bool operator==(const TranscriptLine&) const = default;
};

class CaptionPipeline : public QObject {
  Q_OBJECT

 public:
  using Translations = std::map<std::string, std::string>;
  // (text, source code, target codes) -> the translations that could be made.
  using TranslateAll = std::function<QCoro::Task<Translations>(std::string, std::string, std::vector<std::string>)>;

  // What the owner knows at the moment a caption goes out.
  struct Context {
    std::string sourceLang;              // the speaking channel's language, else the presenter's
    std::optional<std::string> speaker;  // the caption speaker label, none when empty
    std::string presenterLang;           // the presenter's language from the speech locale
    std::vector<std::string> roomLangs;
  };

  // A final segment as it goes into the session log ("segment" entry); its lang is absent when
  // it is the presenter's language.
  using FinalSegment = SegmentRecord;
  // Writes one entry of a final segment into the log of the talk it was said in: its first, once
  // its translations are in (or their wait is over), then one for each language that came later.
  // What became of the entry: kept; refused for good (the talk's recap has gone out with its
  // transcript, or the talk is gone), so the line stays in the words it was said in there; or not
  // written now (a failed write), so a late language is asked for it again.
  enum class Logged { kept, refused, failed };
  using LogUpdate = std::function<Logged(const FinalSegment&)>;
  // Whether the talk a caption was said in is still the live one (once it has ended, the room is
  // no longer its own, or is another talk's).
  using TalkLive = std::function<bool()>;

  struct Collaborators {
    // A new engine for one transcription run.
    std::function<std::shared_ptr<SpeechEngine>()> makeEngine;
    // Asked once per room language (a list of one), the languages side by side.
    TranslateAll translate;
    // Sends one presenter message; does nothing without a relay connection.
    std::function<void(const PresenterMessage&)> send;
    // Takes a final segment into the live talk as it is said (and counts it there); gives the way
    // to write it into that talk's log, or nothing (no talk live, or none recorded).
    std::function<LogUpdate()> logFinal;
    // Asked as a caption is said: the talk it belongs to. None: every caption reaches the room.
    std::function<TalkLive()> talk;
    std::function<Context()> context;
    std::function<std::string()> locale;                 // the presenter's speech locale identifier
    std::function<std::vector<std::string>()> keywords;  // recognizer hints from the slides
    std::function<void(float)> onLevel;                  // the microphone level, for the health checks
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> setError;
    std::function<void()> onStarted;  // transcription runs: start the ticker, clear the quiet stretch
    Clock clock = systemClock();
    // Runs the function once after the delay in seconds; a single-shot timer when empty.
    std::function<void(double, std::function<void()>)> after;
    // Seconds a caption waits on one language before it goes out without it; none: the bound
    // past which a warm translation pipeline counts as stuck.
    std::optional<double> languageWait;
    // (source, target): whether the translator knows the pair does not answer now, so that no
    // caption waits on it. Empty: every language is waited for until it misses a wait.
    std::function<bool(const std::string&, const std::string&)> languageDown;
  };

  static constexpr std::size_t maxLines = 400;
  static constexpr double partialInterval = 0.45;
  static constexpr std::size_t maxKeywords = 60;
  // The most finals kept to be asked again in a language that gave them nothing.
  static constexpr std::size_t maxMissed = maxLines;

  explicit CaptionPipeline(Collaborators collaborators, QObject* parent = nullptr);
  ~CaptionPipeline() override;

  // Starts the engine for the presenter's locale with the slide keywords. A call while
  // transcription runs, or while an earlier start still awaits its engine, changes nothing: only
  // one engine ever holds the microphone. A failure ends in setError and "Mic stopped".
  QCoro::Task<void> start();
  // Stops the engine and clears the transcribing state; never fails.
  QCoro::Task<void> stop();

  // One recognition result, from the engine or from a paired phone.
  void onTranscript(const TranscriptEvent& event);
  // A whole line from outside the recogniser (the stream test hook), kept as it is given.
  void appendLine(TranscriptLine line);
  // Scripted renders: the lines and the transcribing state as given, no engine started.
  void setLines(std::vector<TranscriptLine> lines);
  void setTranscribing(bool on);
  // A language may answer again (a translation pipeline came back): each final it gave nothing
  // for is asked again in it, unless the translator says it still does not answer. A final is
  // struck off only once its translation is kept in its talk's log (or that log refuses it for
  // good).
  void retryMissed();
  // Waits, at most `bound`, while the finals `lang` missed are being asked again; true when none
  // is left being asked. What a recap reads of the transcript then has them.
  QCoro::Task<bool> caughtUp(std::string lang, std::chrono::milliseconds bound);

  bool isTranscribing() const { return isTranscribing_; }
  bool isStarting() const { return starting_; }
  // Finals said whose first send and log entry have not gone out yet (their translations are out).
  std::size_t finalsOut() const { return finalsOut_; }
  // How long a caption waits on one language at most.
  double languageWait() const { return *c_.languageWait; }
  const std::vector<TranscriptLine>& lines() const { return lines_; }
  std::int64_t segId() const { return segId_; }
  bool isFinalized(std::int64_t id) const { return finalized_.count(id) > 0; }
  const std::optional<std::string>& pendingPartial() const { return pendingPartial_; }
  // Finals kept to be asked again in a language that gave them nothing.
  std::size_t finalsMissed() const { return missed_.size(); }
  bool partialInFlight() const { return partialInFlight_; }
  Instant lastCaptionAt() const { return lastCaptionAt_; }
  Instant transcribingSince() const { return transcribingSince_; }

 signals:
  void linesChanged();
  void isTranscribingChanged();
  // finalsOut() came down to 0.
  void finalsDelivered();
  // A language's missed finals have been asked again, as far as it answers now.
  void missedAskedAgain();

 private:
  // One caption's translations, language by language.
  struct Round {
    std::int64_t id = 0;
    std::string text;
    Context context;
    bool final = false;
    Translations ready;       // the languages that came
    std::set<std::string> awaiting;  // languages still out that it waits on (not those known down)
    bool handing = false;            // its languages are still being handed their text
    bool sent = false;               // gone out: everything came, or the wait ended
    std::set<std::string> missed;    // a final's languages that gave nothing
    LogUpdate log;            // a final's way into its talk's log
    TalkLive talk;            // whether its talk is still live
  };

  void upsertLine(std::int64_t id, const std::string& text, bool final);
  void pumpPartial();
  void translate(std::shared_ptr<Round> round);
  QCoro::Task<void> translateLanguage(std::shared_ptr<Round> round, std::string lang);
  void deliver(const std::shared_ptr<Round>& round);
  Logged deliverLate(const std::shared_ptr<Round>& round, const std::string& lang, bool retried = false);
  bool knownDown(const Context& context, const std::string& lang) const;
  void noteMissed(const std::shared_ptr<Round>& round, const std::string& lang);
  void retryMissed(const std::string& lang);
  // Asks the finals `lang` gave nothing for again, oldest first, one at a time.
  QCoro::Task<void> askAgain(std::string lang);
  void setFinalTranslations(std::int64_t id, const Translations& translations);
  bool reachesRoom(const Round& round) const { return !round.talk || round.talk(); }
  static FinalSegment logged(const Round& round);
  Instant now() const { return c_.clock(); }

  Collaborators c_;
  std::shared_ptr<SpeechEngine> engine_;
  bool starting_ = false;
  bool isTranscribing_ = false;
  std::vector<TranscriptLine> lines_;
  std::int64_t segId_;
  std::set<std::int64_t> finalized_;
  bool partialInFlight_ = false;
  Instant lastPartialAt_;
  std::optional<std::string> pendingPartial_;
  std::set<std::string> partialLangsOut_;  // languages still translating an earlier partial
  std::set<std::string> silent_;           // languages that missed a final's wait and gave nothing since
  std::vector<std::shared_ptr<Round>> missed_;  // finals some language gave nothing for, oldest first
  std::set<std::string> askingAgain_;           // languages whose missed finals are being asked again
  std::size_t finalsOut_ = 0;
  Instant lastCaptionAt_;
  Instant transcribingSince_;
  // Callbacks that outlive the pipeline (engine events, delayed retries) check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
