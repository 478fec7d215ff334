// Ending a session: transcription stops, the room is told, the link is kept for the recap window
// or torn down, and the live state is reset for the next talk.

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "AppModel.h"
#include "App/AppModelLink.h"
#include "Platform/QuitSequence.h"
#include "App/HealthMonitor.h"
#include "Platform/SignalWait.h"
#include "QA/QnaModel.h"
#include "Recap/RecapLinkPlan.h"
#include "Shared/PollModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Stage/StageWiring.h"
#include "Polls/PollWiring.h"
#include "Recap/RecapWiring.h"
#include "Companion/CompanionWiring.h"
#include "Hosted/HostedWiring.h"
#include "QA/QnaWiring.h"
#include "Chat/ChatWiring.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/PresenterMessage.h"

namespace qv {

namespace {

// How long End session waits for the room's final tally of a poll still open.
constexpr std::chrono::milliseconds kFinalTallyWait{3000};
// How long the end waits for the room to have handled what was sent to it.
constexpr std::chrono::milliseconds kRoomHandledWait{2000};

// How long a quit lets the live session's end take (its final tally, the rooms' end, the
// meetup's removal) before the quit sequence's own deadline starts.
constexpr std::chrono::milliseconds kQuitEndBound{8000};
// Every step of End (the engine's stop, the last finals, a poll's final tally, the room's answer,
// the rooms' end, the meetup's removal) is inside one bound, well inside a quit's: the relay is
// stopped and the link service told whatever the engine, a room or the link service does.
constexpr std::chrono::milliseconds kEndBound{6000};
// Of it, the waits before the room's end, so that the link always closes with time left.
constexpr std::chrono::milliseconds kEndWaitsBound{4000};
// The meetup's removal is sent and given at least this long, however long the steps before took.
constexpr std::chrono::milliseconds kRemovalLeast{1000};
// The room's answer and the rooms' end each get at least this much, however long the waits
// before them took: the last sentence is handled and the phones hear the end on a room that
// answers at once.
constexpr std::chrono::milliseconds kEndWaitLeast{250};

// Clears the flag when the end of session leaves, whichever way it leaves.
struct EndingGuard {
  QPointer<AppModel> model;
  bool& flag;
  ~EndingGuard() {
    if (model) flag = false;
  }
};

// Resumes when `work` is through or `bound` has passed, whichever comes first; answers whether
// the work was through. The work goes on by itself past the bound.
QCoro::Task<bool> within(std::function<QCoro::Task<>()> work, std::chrono::milliseconds bound) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto through = std::make_shared<bool>(false);
  QFuture<void> done = promise->future();
  QTimer::singleShot(bound, [promise] {
    if (!promise->future().isFinished()) promise->finish();
  });
  [](std::function<QCoro::Task<>()> work, std::shared_ptr<QPromise<void>> promise,
     std::shared_ptr<bool> through) -> QCoro::Task<> {
    co_await work();
    *through = true;
    if (!promise->future().isFinished()) promise->finish();
  }(std::move(work), promise, through);
  co_await done;
  co_return *through;
}

}  // namespace

// The caption pipeline starts its engine with the presenter's locale; it sets isTranscribing,
// status and lastError through the model and starts the ticker once the engine runs.
QCoro::Task<> AppModel::startTranscription() { co_await captions_->start(); }

QCoro::Task<> AppModel::stopTranscription() {
  QPointer<AppModel> self(this);
  co_await captions_->stop();
  if (!self) co_return;
  // A stop that outlived End's bound must not speak for the talk that started since.
  if (captions_->isStarting() || captions_->isTranscribing()) co_return;
  assignIfChanged(level_, 0.0f, this, &AppModel::levelChanged);
  setStatus(isLive() ? "Paused" : "Idle");
}

bool AppModel::isEnding() const { return life_->endRunning; }

QCoro::Task<> AppModel::endSession(bool keepRecapLink) {
  // Refused while an end or a quit runs; a go-live or a repair under way stops at its next step.
  const std::optional<std::uint64_t> run = life_->begin(LinkLife::Action::end);
  if (!run) co_return;
  co_await closeTalk(*run, keepRecapLink);
}

QCoro::Task<> AppModel::quit(bool signal) {
  QPointer<AppModel> self(this);
  const LinkLife::State before = life_->state();
  const std::optional<std::uint64_t> run = life_->begin(signal ? LinkLife::Action::signal : LinkLife::Action::quit);
  if (!run) co_return;
  // The live session ends (or the end under way finishes, or a kept link closes) within its own
  // bound; the quit sequence's deadline, which the keyring's writes share, starts after it.
  const bool through = co_await within(
      [self, before, run = *run]() -> QCoro::Task<> {
        if (!self) co_return;
        switch (before) {
          case LinkLife::State::goingLive:
          case LinkLife::State::live:
          case LinkLife::State::repairing: co_await self->closeTalk(run, false); break;
          case LinkLife::State::ending:
          case LinkLife::State::quitting:
            while (self && self->life_->endRunning)
              (void)co_await firedWithin(self.data(), &AppModel::alertsChanged, std::chrono::milliseconds(100));
            break;
          case LinkLife::State::recapWindow:
            self->recapWiring_->cancelLinger();
            co_await self->closeLink(run, true, Relay::stop);
            break;
          case LinkLife::State::notLive: break;
        }
        // A meetup's removal another run began (a teardown superseded meanwhile, a go-live whose
        // meetup a teardown took while it was being made) is through before the process ends.
        for (std::vector<QFuture<void>> underway; self && !(underway = self->life_->removalsUnderway()).empty();)
          co_await underway.front();
      },
      kQuitEndBound);
  if (!through) trace("quit: the live session's end took longer than " + std::to_string(kQuitEndBound.count()) + " ms");
  // A signal's handler ends the process itself once this is through.
  if (signal || !self) co_return;
  if (options_.leave) {
    options_.leave();
    co_return;
  }
  qv::quit::begin();
  QCoreApplication::quit();
}

QCoro::Task<> AppModel::closeTalk(std::uint64_t run, bool keepRecapLink) {
  QPointer<AppModel> self(this);
  life_->endRunning = true;
  EndingGuard guard{self, life_->endRunning};
  // A repair of the link under way does not go live again, and nothing it held reaches a room.
  dropRepair();

  // 1. Decided while the room, the client and the chat state are as they were during the talk.
  std::optional<RecapLinkPlan> plan;
  if (keepRecapLink) plan = recapWiring_->linkPlan();

  const auto begun = std::chrono::steady_clock::now();
  auto until = [](std::chrono::steady_clock::time_point end, std::chrono::milliseconds own) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return std::clamp(rest, std::chrono::milliseconds(0), own);
  };
  auto left = [until, waitsEnd = begun + kEndWaitsBound](std::chrono::milliseconds own) { return until(waitsEnd, own); };

  // 2-5. What was said up to the end is the talk's: the finals whose translations are still out
  // reach the room and the log before the session closes (each waits on a language only so long).
  // An engine slow to stop (a provider's socket that does not close) goes on stopping by itself.
  if (!co_await within([self]() -> QCoro::Task<> { if (self) co_await self->stopTranscription(); }, left(kEndWaitsBound)))
    trace("endSession: the speech engine had not stopped within the end's bound");
  if (!self) co_return;
  if (captions_->finalsOut() > 0) {
    const std::chrono::milliseconds bound(std::int64_t(captions_->languageWait() * 1000) + 1000);
    (void)co_await firedWithin(captions_.get(), &CaptionPipeline::finalsDelivered, left(bound));
    if (!self) co_return;
  }
  lockThreads();
  announceEnded();
  chatWiring_->endSession();
  if (std::optional<std::map<std::string, std::int64_t>> reactions = qnaWiring_->reactionTotals();
      reactions && !reactions->empty()) {
    aggregates_.reactions = std::move(reactions);
  }

  // A poll still open keeps every vote it had: the room closes it and its final tally goes into
  // the session's log before the session is stored; without a room, with the last tally seen.
  if (life_->relay && relayState_ == RelayClient::State::connected) {
    co_await polls().closeOpen(left(kFinalTallyWait));
    if (!self) co_return;
  }
  polls().finishOpen();
  // A quit that came meanwhile lets this end finish and then ends the process: nothing is kept
  // for a recap window that would never close.
  if (life_->state() == LinkLife::State::quitting) plan.reset();

  // From here on nothing said reaches this talk's room.
  ++life_->talkSerial;

  // 6-7. With a recap window the session stays `session()` until the window ends, so the e-mail
  // sign-ups phones send meanwhile are stored with it and mailed on release like the others.
  if (sessionOpen_) closeStoredSession(plan.has_value());
  sessionOpen_ = false;

  // The room ends next: what was sent to it (the last sentence among it) is handled there first,
  // or the room's end could overtake it on its way.
  if (QPointer<RelayClient> client = life_->relay; client && relayState_ == RelayClient::State::connected) {
    co_await client->handledSoFar(std::max(left(kRoomHandledWait), kEndWaitLeast));
    if (!self) co_return;
  }

  // 8. The connection is the one way those sign-ups reach this computer: in the window it stays
  // open for them alone.
  if (RelayClient* client = life_->relay) {
    life_->relay = nullptr;
    if (plan) {
      recapWiring_->keepClient(client);
    } else {
      client->disconnect();
      client->deleteLater();
    }
  }

  // 9. With a plan the recap model keeps the link up until the plan's end and tears it down then.
  if (!plan) {
    const std::chrono::milliseconds roomsWait = std::max(left(LinkLife::roomsEndWait), kEndWaitLeast);
    // What is left of End's bound once the phones have had theirs, for the link service's answer.
    const std::chrono::milliseconds removalWait =
        std::max(until(begun + kEndBound, kEndBound) - roomsWait - std::chrono::milliseconds(250), kRemovalLeast);
    co_await closeLink(run, true, Relay::stop, roomsWait.count(), removalWait.count());
    if (!self) co_return;
  } else {
    recapWiring_->keepLink(*plan);
  }

  // 10-16.
  assignIfChanged(room_, std::optional<RoomInfo>(), this, &AppModel::roomChanged);
  assignIfChanged(joinURL_, std::optional<std::string>(), this, &AppModel::joinURLChanged);
  assignIfChanged(questions_, std::vector<QuestionFull>(), this, &AppModel::questionsChanged);
  icebreakers_->clearJobs();
  polls().reset();
  qnaWiring_->qna().reset();
  panelWiring_->closeAll();
  if (stageRunning()) stageWiring_->stop();
  assignIfChanged(linkPending_, false, this, &AppModel::linkPendingChanged);
  companionWiring_->stop();
  hostedWiring_->stopPolling();
  setStatus("Idle");
  alerts_ = AlertCenter();
  emit alertsChanged();

  // 17. A running talk timer keeps the ticker going after the session.
  if (!timer_.isRunning()) health_->stopTicker();
  life_->settle(run, plan ? LinkLife::State::recapWindow : LinkLife::State::notLive);
}

}  // namespace qv
