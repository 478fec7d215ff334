// The application model's side of the recap: what the recap model reaches of the live talk, the
// draft at "End talk", the room's link kept up after the session, and the recap's end-to-end
// hooks.

#include <QPointer>

#include "App/AppModel.h"
#include "Recap/E2EHooks.h"
#include "Recap/RecapModel.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Language/LanIP.h"

namespace qv {

namespace {

// The runner lives in this frame for the whole run.
QCoro::Task<Summaries> runRecapAgent(AgentRunner runner, std::string sessionId, std::string title,
                                     std::vector<std::string> langs, double timeout) {
  co_return co_await runner.runRecap(std::move(sessionId), std::move(title), std::move(langs), timeout);
}

}  // namespace

void AppModel::wireRecapGeneration(RecapModelCollaborators& c) {
  c.runAgent = [this](std::string sessionId, std::string title, std::vector<std::string> langs, double timeout) {
    return runRecapAgent(agentRunner(), std::move(sessionId), std::move(title), std::move(langs), timeout);
  };
  c.translate = [this](std::string text, std::string from, std::string to) {
    return translator_->translate(std::move(text), std::move(from), std::move(to));
  };
  if (auto it = environment_.find("QUORVELLA_RECAP_ENGINE"); it != environment_.end()) c.recapEngine = it->second;
  c.roomSlug = [this]() -> std::optional<std::string> {
    if (!room_) return std::nullopt;
    return room_->slug;
  };
  c.relayBase = [this]() -> std::optional<std::string> {
    if (!relay_) return std::nullopt;
    return relay_->base().toString(QUrl::FullyEncoded).toStdString();
  };
  c.lanIP = [this] { return options_.lanIP ? options_.lanIP() : Lang::lanIP(); };
  c.endScreen = [this]() -> std::optional<EndScreen> {
    StageControl* s = stage();
    return s ? s->endScreen() : std::nullopt;
  };
  c.publishHosted = [this](Summaries pages) { return hostedPublishRecap(std::move(pages)); };
}

// ---- the draft at "End talk" and the link window ---------------------------------------------

void AppModel::recapTalkEnded() {
  if (session_) recap_->talkEnded(session_);
}

bool AppModel::recapLinkWindowOpen() const { return recap_->linkUntil().has_value(); }

void AppModel::recapCancelLinger() { recap_->cancelLinger(); }

std::optional<RecapLinkPlan> AppModel::recapLinkPlan() const {
  // A room on a relay this computer doesn't run is never kept.
  if (config_.linkMode == LinkMode::customRelay) return std::nullopt;
  if (!chat_->talkEnded()) return std::nullopt;
  const Instant now = clock_();
  const std::optional<Instant> endsAt = chat_->endsAt();
  if (!endsAt || !(*endsAt > now)) return std::nullopt;
  if (!room_ || !relay_) return std::nullopt;
  Instant until = *endsAt;
  if (auto it = environment_.find("QUORVELLA_RECAP_LINK_MS"); it != environment_.end()) {
    // Tests shorten the window; it never grows.
    if (std::optional<double> ms = E2EHooks::seconds(it->second)) until = std::min(until, addSeconds(now, *ms / 1000.0));
  }
  return RecapLinkPlan{room_->slug, relay_->base().toString(QUrl::FullyEncoded).toStdString(), until};
}

void AppModel::keepLinkForRecap(const RecapLinkPlan& plan) {
  trace("recap: keeping the room's link up until " + RecapModel::shortTime(plan.until) + " (post-talk window)");
  QPointer<AppModel> self(this);
  recap_->keepLink(plan.slug, plan.base, plan.until, [self]() -> QCoro::Task<> {
    if (self) co_await self->teardownLink();
  });
}

void AppModel::keepClientForRecap(RelayClient* client) {
  if (RelayClient* earlier = recapClient_) {  // an earlier window's connection, if one is left
    earlier->disconnect();
    earlier->deleteLater();
  }
  QPointer<AppModel> self(this);
  // Not the live relay state: the talk is over.
  client->onState = [](RelayClient::State) {};
  assignIfChanged(relayState_, RelayClient::State::disconnected, this, &AppModel::relayStateChanged);
  client->onMessage = [self](const RelayMessage& message) {
    if (self) self->recapEmailHandle(message);
  };
  recapClient_ = client;
}

void AppModel::endRecapWindow() {
  if (RelayClient* client = recapClient_) {
    recapClient_ = nullptr;
    client->disconnect();
    client->deleteLater();
  }
  // The window's session; a live talk's own session stays.
  if (!sessionOpen_) session_.reset();
}

// ---- end-to-end hooks -------------------------------------------------------------------------

void AppModel::runE2EHooksAfterGoLive() { E2EHooks::afterGoLive(*this); }

void AppModel::questionArrivedE2E(const QuestionFull& question) { E2EHooks::questionArrived(question, *this); }

}  // namespace qv
