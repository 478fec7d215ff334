#pragma once

// The live link's life: the relay that holds the room, the presenter's connection to it, the
// public link and its meetup, and the one run (a go-live, a repair, an end, the recap window's
// end, a quit) that may act on them now. Which action may start in which state, which run it
// supersedes and which it refuses is said in one table, `rule`; every run asks `begin` first and
// checks `current` after each of its waits, so a superseded run stops at its next step.
//
// Only the model's own files include it; it runs on the main thread.

#include <QFuture>
#include <QPromise>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Outbox.h"
#include "Shared/PresenterMessage.h"

namespace qv {

namespace relay {
class EmbeddedRelay;
}
class QuickTunnel;
class RelayClient;

class LinkLife {
 public:
  enum class State { notLive, goingLive, live, repairing, ending, recapWindow, quitting };
  // Go live; Fix of the relay or the public link; End session; the recap window's end; Quit (the
  // application menu's and the menu-bar extra's); a termination signal; the microphone's Fix.
  enum class Action { goLive, fix, end, recapEnd, quit, signal, micFix };
  enum class Verdict {
    start,      // nothing else runs: it starts
    supersede,  // the run under way stops at its next step, this one starts
    follow,     // starts, and lets the run under way finish first (a quit after an end)
    refuse,     // nothing happens
    alongside,  // starts beside the run under way, which goes on; it stops once the talk is over
  };
  struct Rule {
    Verdict verdict;
    State during;  // the state while the new run goes
  };
  static Rule rule(State state, Action action);
  static std::string_view name(State state);
  static std::string_view name(Action action);

  // What a repair holds: what the presenter sends before the new connection exists, in order.
  struct Repair {
    Outbox<PresenterMessage> hold;
  };

  LinkLife();
  ~LinkLife();
  LinkLife(const LinkLife&) = delete;
  LinkLife& operator=(const LinkLife&) = delete;

  // The run's id when the table lets `action` start now, none when it refuses it. The run it
  // supersedes is no longer current from here on.
  std::optional<std::uint64_t> begin(Action action);
  bool current(std::uint64_t run) const { return run == run_; }
  // A current run moves the state on (the room exists, the end is through); a stale one does not.
  void settle(std::uint64_t run, State next);
  State state() const { return state_; }
  // Called on every change of state.
  std::function<void(State)> onChange;
  // The talk is on in this state: the room, its relay and the presenter's connection are meant
  // to be up, or are being made again.
  static bool talkGoesOn(State state);

  // The link's parts.
  std::shared_ptr<relay::EmbeddedRelay> hostedRelay;
  std::optional<std::uint16_t> hostedPort;
  // The port phones hold in their join link: a repair, and the one after a failed repair, listen
  // there again. Set while live, cleared when the talk is over.
  std::optional<std::uint16_t> talkPort;
  std::unique_ptr<QuickTunnel> tunnel;
  QPointer<RelayClient> relay;
  std::optional<std::string> brandedMeetup;
  // The account key that meetup was made with: its removal never waits on the keyring (locked,
  // its prompt standing) at the end of the talk. A secret, kept in memory only.
  std::optional<std::string> brandedKey;
  std::unique_ptr<Repair> repair;
  std::uint64_t teardowns = 0;  // raised by every teardown of the link
  bool endRunning = false;      // an end of session is under way (a quit may follow it)
  std::uint64_t talkSerial = 0;  // changes when a talk begins and when it ends

  // Closes the relay's rooms for good when the process ends: a short wait for the phones to hear it.
  static void endRoomsBeforeExit(relay::EmbeddedRelay& relay);
  // How long the phones get to hear that the talk is over when a talk's link closes.
  static constexpr std::chrono::milliseconds roomsEndWait{1500};
  // How long a link's teardown waits for the link service to answer its meetup's removal before
  // the relay stops; the removal runs on to its own time-out.
  static constexpr std::chrono::milliseconds removalWait{3000};

  // A meetup's removal from the link service, once begun, always runs to its end; a go-live that
  // makes a meetup of that name waits for it first, so the removal never takes the new one.
  void removing(const std::string& meetup, QFuture<void> done) { removals_[meetup] = std::move(done); }
  std::optional<QFuture<void>> removalOf(const std::string& meetup) const;
  // Every removal not through yet, whichever run began it.
  std::vector<QFuture<void>> removalsUnderway() const;

  // A meetup asked of the link service, whose tunnel is not up yet: the go-live that asked for it
  // holds it here. The teardown that stops the tunnel takes it, and its name counts as being
  // removed from then on; the go-live removes it (or finds it was never made) and says so
  // through `removal`.
  struct Making {
    std::string meetup;
    std::shared_ptr<QPromise<void>> removal;  // set once a teardown took it
  };
  std::shared_ptr<Making> making;
  void takeMaking();

 private:
  State state_ = State::notLive;
  std::uint64_t run_ = 0;
  std::map<std::string, QFuture<void>> removals_;
};

}  // namespace qv
