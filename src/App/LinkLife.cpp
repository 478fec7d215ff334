#include "App/LinkLife.h"

#include <chrono>
#include <future>
#include <utility>

#include "Link/QuickTunnel.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Shared/RelayClient.h"

namespace qv {

namespace {

using State = LinkLife::State;
using Action = LinkLife::Action;
using Verdict = LinkLife::Verdict;
using Rule = LinkLife::Rule;

constexpr int kStates = 7;
constexpr int kActions = 7;

constexpr Rule refuse(State s) { return {Verdict::refuse, s}; }
constexpr Rule start(State s) { return {Verdict::start, s}; }
constexpr Rule supersede(State s) { return {Verdict::supersede, s}; }
constexpr Rule follow(State s) { return {Verdict::follow, s}; }
constexpr Rule alongside(State s) { return {Verdict::alongside, s}; }

// One row per state, one column per action:
//               go live                         Fix                      End session
//               recap window's end              Quit                     termination signal
//               the microphone's Fix (a stop and a start of transcription, beside any run)
constexpr Rule kTable[kStates][kActions] = {
    // Not live: Fix has nothing to repair and no window is open; ending runs its steps anyway.
    {start(State::goingLive), refuse(State::notLive), start(State::ending),
     refuse(State::notLive), start(State::quitting), start(State::quitting), alongside(State::notLive)},
    // Going live: one go-live at a time; the room is not there yet, so nothing to repair.
    {refuse(State::goingLive), refuse(State::goingLive), supersede(State::ending),
     refuse(State::goingLive), supersede(State::quitting), supersede(State::quitting), alongside(State::goingLive)},
    // Live: the rest of the go-live may still run (the portal, the microphone); a Fix or an end
    // supersedes it.
    {refuse(State::live), supersede(State::repairing), supersede(State::ending),
     refuse(State::live), supersede(State::quitting), supersede(State::quitting), alongside(State::live)},
    // Repairing: one repair at a time; an end or a quit stops it.
    {refuse(State::repairing), refuse(State::repairing), supersede(State::ending),
     refuse(State::repairing), supersede(State::quitting), supersede(State::quitting), alongside(State::repairing)},
    // Ending: nothing of the talk starts again, the microphone neither; a quit or a signal lets the
    // end finish.
    {refuse(State::ending), refuse(State::ending), refuse(State::ending),
     refuse(State::ending), follow(State::quitting), follow(State::quitting), refuse(State::ending)},
    // Recap window: a go-live or an end closes the kept link first; its own end closes it.
    {supersede(State::goingLive), refuse(State::recapWindow), supersede(State::ending),
     supersede(State::recapWindow), supersede(State::quitting), supersede(State::quitting),
     alongside(State::recapWindow)},
    // Quitting: only a signal, which lets the quit's end finish within its bound and then ends
    // the process.
    {refuse(State::quitting), refuse(State::quitting), refuse(State::quitting),
     refuse(State::quitting), refuse(State::quitting), follow(State::quitting), refuse(State::quitting)},
};

}  // namespace

LinkLife::Rule LinkLife::rule(State state, Action action) {
  return kTable[static_cast<int>(state)][static_cast<int>(action)];
}

std::string_view LinkLife::name(State state) {
  switch (state) {
    case State::notLive: return "not live";
    case State::goingLive: return "going live";
    case State::live: return "live";
    case State::repairing: return "repairing";
    case State::ending: return "ending";
    case State::recapWindow: return "recap window";
    case State::quitting: return "quitting";
  }
  return "not live";
}

std::string_view LinkLife::name(Action action) {
  switch (action) {
    case Action::goLive: return "go live";
    case Action::fix: return "Fix";
    case Action::end: return "End session";
    case Action::recapEnd: return "recap window's end";
    case Action::quit: return "Quit";
    case Action::signal: return "termination signal";
    case Action::micFix: return "the microphone's Fix";
  }
  return "go live";
}

bool LinkLife::talkGoesOn(State state) {
  return state == State::goingLive || state == State::live || state == State::repairing;
}

LinkLife::LinkLife() : tunnel(std::make_unique<QuickTunnel>()) {}

LinkLife::~LinkLife() = default;

std::optional<std::uint64_t> LinkLife::begin(Action action) {
  const Rule r = rule(state_, action);
  if (r.verdict == Verdict::refuse) return std::nullopt;
  // Beside the run under way: its id, to tell later whether another run began meanwhile.
  if (r.verdict == Verdict::alongside) return run_;
  // A followed run keeps going: the new one waits for it, so the id stays the same.
  if (r.verdict != Verdict::follow) ++run_;
  const bool changed = state_ != r.during;
  state_ = r.during;
  if (changed && onChange) onChange(state_);
  return run_;
}

void LinkLife::settle(std::uint64_t run, State next) {
  if (!current(run) || state_ == next) return;
  // A quit under way is never undone by the run it followed.
  if (state_ == State::quitting) return;
  state_ = next;
  if (onChange) onChange(state_);
}

void LinkLife::endRoomsBeforeExit(relay::EmbeddedRelay& relay) {
  auto told = std::make_shared<std::promise<void>>();
  std::future<void> done = told->get_future();
  relay.endRooms(std::chrono::milliseconds(800), [told] { told->set_value(); });
  done.wait_for(std::chrono::seconds(1));
}

std::vector<QFuture<void>> LinkLife::removalsUnderway() const {
  std::vector<QFuture<void>> underway;
  for (const auto& [meetup, done] : removals_)
    if (!done.isFinished()) underway.push_back(done);
  return underway;
}

void LinkLife::takeMaking() {
  const std::shared_ptr<Making> taken = std::exchange(making, nullptr);
  if (!taken || taken->removal) return;
  taken->removal = std::make_shared<QPromise<void>>();
  taken->removal->start();
  removing(taken->meetup, taken->removal->future());
}

std::optional<QFuture<void>> LinkLife::removalOf(const std::string& meetup) const {
  auto it = removals_.find(meetup);
  if (it == removals_.end() || it->second.isFinished()) return std::nullopt;
  return it->second;
}

}  // namespace qv
