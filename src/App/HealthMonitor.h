#pragma once

// The live session's 0.5 s ticker and its health checks. Each tick moves the model's clock,
// advances the talk timer and the deck, raises the over-time and Q&A-ending alerts, and runs
// five checks (microphone, caption flow, relay connection, no phone reached this machine, public
// link): a problem is posted once while it lasts and withdrawn at the first tick after it ends.
// Main thread only.
//
// The monitor owns the timing fields of the checks; everything else it reads through the owner's
// snapshot and writes through the owner's setters, so the owner's change notifications stay the
// only ones.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Shared/AlertCenter.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/TalkTimer.h"

class QTimer;

namespace qv {

class HealthMonitor : public QObject {
  Q_OBJECT

 public:
  // What the checks read of the owner at each tick.
  struct Snapshot {
    bool isLive = false;
    bool relayConnected = false;
    bool isTranscribing = false;
    Instant transcribingSince;
    Instant lastCaptionAt;
    bool localLink = false;   // the join link is this machine's address on the local network
    bool publicLink = false;  // the join link is a branded or a quick public link
    bool tunnelFailed = false;
    bool customRelay = false;  // the settings choose a relay elsewhere
    std::int64_t attendees = 0;
    std::optional<Instant> sessionStartedAt;  // of the stored session, when there is one
    bool qaEndingWarning = true;
  };

  struct Collaborators {
    Clock clock = systemClock();
    std::function<Snapshot()> snapshot;
    std::function<AlertCenter()> alerts;
    std::function<void(AlertCenter)> setAlerts;
    std::function<TalkTimer()> timer;
    std::function<void(TalkTimer)> setTimer;
    std::function<void(Instant now, bool running)> deckTick;  // the deck's own advance
    std::function<void(Instant)> setNow;
    std::function<void(float)> setLevel;
    // The repairs: stop then start transcription; make the presenter's connection again (the
    // public link kept); make the connection and the public link again. Without `remakeLink`
    // the public link's repair is `reconnect`'s. The link's two give false when the repair did
    // not run (refused now, which they say): its alert then stays.
    std::function<QCoro::Task<void>()> restartTranscription;
    std::function<QCoro::Task<bool>()> reconnect;
    std::function<QCoro::Task<bool>()> remakeLink;
  };

  static constexpr std::chrono::milliseconds tickInterval{500};

  static constexpr const char* micSilent = "Mic is silent";
  static constexpr const char* captionsStalled = "Captions stalled";
  static constexpr const char* relayDisconnected = "Relay disconnected";
  static constexpr const char* noPhone =
      "No phone has reached this computer yet. The Wi-Fi may block devices from seeing each other: use a hotspot or the "
      "public link.";
  static constexpr const char* linkDown = "Public link is down";
  static constexpr const char* qaEndingMessage = "Q&A ends in 1 minute";

  explicit HealthMonitor(Collaborators collaborators, QObject* parent = nullptr);
  ~HealthMonitor() override;

  // Starts the repeating 0.5 s ticker; there is never more than one.
  void startTicker();
  void stopTicker();
  bool isTicking() const;

  // One tick, as the ticker runs it.
  void tick();
  // The speech engine's microphone level (0 silent).
  void noteLevel(float level);
  // Transcription started: the quiet stretch starts afresh.
  void transcriptionStarted() { quietSince_.reset(); }
  // The talk timer started: the phase is seen afresh and the Q&A-ending alert may come again.
  void timerStarted();
  // Q&A started: its ending alert may come once more.
  void qaStarted() { qaEndingPosted_ = false; }

  // A problem alert raised once by another part (not withdrawn by the checks); nothing when an
  // alert with this message stands already, whatever its kind.
  void problemOnce(const std::string& message);
  // Whether the alert offers a one-click repair.
  bool canFix(const AlertCenter::Alert& alert) const;
  // Runs the repair for the alert, then removes it; a link repair that was refused leaves it.
  // Errors and refusals are reported by the repairs.
  // One repair runs at a time: a press while one runs does nothing (two relay repairs would
  // interleave, one clearing the room the other just brought up).
  QCoro::Task<void> fix(AlertCenter::Alert alert);
  // A repair runs, or repairs are held (a session is ending): the Fix buttons wait.
  bool fixing() const { return fixing_ || held_; }
  void setHeld(bool held);
  Q_SIGNAL void fixingChanged();

  Instant now() const { return now_; }
  Instant lastLevelAt() const { return lastLevelAt_; }
  Instant lastLoudAt() const { return lastLoudAt_; }
  const std::optional<Instant>& quietSince() const { return quietSince_; }
  const std::optional<Instant>& relayDownSince() const { return relayDownSince_; }
  TalkTimer::Phase lastPhase() const { return lastPhase_; }
  bool qaEndingPosted() const { return qaEndingPosted_; }

 private:
  bool fixing_ = false;
  bool held_ = false;
  void checkHealth(const Snapshot& s, AlertCenter& alerts, bool& changed);
  void problem(AlertCenter& alerts, const std::string& message, bool holds, bool& changed);

  Collaborators c_;
  QTimer* ticker_ = nullptr;
  Instant now_;
  TalkTimer::Phase lastPhase_ = TalkTimer::Phase::idle;
  bool qaEndingPosted_ = false;
  Instant lastLevelAt_;
  Instant lastLoudAt_;
  std::optional<Instant> quietSince_;
  std::optional<Instant> relayDownSince_;
};

}  // namespace qv
