// Ending a session: transcription stops, the room is told, the link is kept for the recap window
// or torn down, and the live state is reset for the next talk.

#include <QPointer>

#include "AppModel.h"
#include "App/HealthMonitor.h"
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

// Clears the flag when the end of session leaves, whichever way it leaves.
struct EndingGuard {
  QPointer<AppModel> model;
  bool& flag;
  ~EndingGuard() {
    if (model) flag = false;
  }
};

}  // namespace

// The caption pipeline starts its engine with the presenter's locale; it sets isTranscribing,
// status and lastError through the model and starts the ticker once the engine runs.
QCoro::Task<> AppModel::startTranscription() { co_await captions_->start(); }

QCoro::Task<> AppModel::stopTranscription() {
  QPointer<AppModel> self(this);
  co_await captions_->stop();
  if (!self) co_return;
  assignIfChanged(level_, 0.0f, this, &AppModel::levelChanged);
  setStatus(isLive() ? "Paused" : "Idle");
}

QCoro::Task<> AppModel::endSession(bool keepRecapLink) {
  // A second "End session" while one runs would end the next talk's start as well.
  if (ending_) co_return;
  ending_ = true;
  QPointer<AppModel> self(this);
  EndingGuard guard{self, ending_};
  // A go-live still under way (awaiting the portal, the companion host, the microphone) stops
  // at its next step, and Go live is available again once this end is through.
  ++liveRun_;
  assignIfChanged(isStarting_, false, this, &AppModel::isStartingChanged);
  // A repair of the link under way does not go live again, and nothing it held reaches a room.
  dropRepair();

  // 1. Decided while the room, the client and the chat state are as they were during the talk.
  std::optional<RecapLinkPlan> plan;
  if (keepRecapLink) plan = recapWiring_->linkPlan();

  // 2-5.
  co_await stopTranscription();
  if (!self) co_return;
  lockThreads();
  announceEnded();
  chatWiring_->endSession();
  if (std::optional<std::map<std::string, std::int64_t>> reactions = qnaWiring_->reactionTotals();
      reactions && !reactions->empty()) {
    aggregates_.reactions = std::move(reactions);
  }

  // A poll still open keeps every vote it had: the room closes it and its final tally goes into
  // the session's log before the session is stored; without a room, with the last tally seen.
  if (relay_ && relayState_ == RelayClient::State::connected) {
    co_await polls().closeOpen(kFinalTallyWait);
    if (!self) co_return;
  }
  polls().finishOpen();

  // 6-7. With a recap window the session stays `session()` until the window ends, so the e-mail
  // sign-ups phones send meanwhile are stored with it and mailed on release like the others.
  if (sessionOpen_) closeStoredSession(plan.has_value());
  sessionOpen_ = false;

  // 8. The connection is the one way those sign-ups reach this computer: in the window it stays
  // open for them alone.
  if (relay_) {
    RelayClient* client = relay_;
    relay_ = nullptr;
    if (plan) {
      recapWiring_->keepClient(client);
    } else {
      client->disconnect();
      client->deleteLater();
    }
  }

  // 9. With a plan the recap model keeps the link up until the plan's end and tears it down then.
  if (!plan) {
    co_await teardownLink();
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
}

}  // namespace qv
