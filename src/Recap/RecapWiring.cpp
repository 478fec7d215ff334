// The application model's side of the recap: the recap and recap e-mail models and what they
// reach of the live talk, the draft at "End talk", the room's link kept up after the session, and
// the recap's end-to-end hooks.

#include <QPointer>
#include <set>

#include "Recap/RecapWiring.h"

#include "App/AppModel.h"
#include "Translate/LanguageWiring.h"
#include "Stage/StageControl.h"
#include "Platform/Translation/Translator.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "App/TimerWiring.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayClient.h"
#include "Chat/ChatWiring.h"
#include "MCP/MCPWiring.h"
#include "Recap/E2EHooks.h"
#include "Hosted/HostedModel.h"
#include "Hosted/HostedWiring.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Recap/RecapModel.h"
#include "Captions/CaptionPipeline.h"
#include "Shared/Language/LanIP.h"
#include "Shared/Language/LanguageReach.h"

namespace qv {

RecapWiring::RecapWiring(AppModel& model) : FeatureWiring(model) {}

RecapWiring::~RecapWiring() = default;

RecapModel& AppModel::recap() { return recapWiring_->recap(); }
const RecapModel& AppModel::recap() const { return recapWiring_->recap(); }

namespace {

// A pair coming back, then the captions' finals it missed asked again, within one try's bound: the
// recap reads the transcript after this, and those lines are in it.
QCoro::Task<bool> pairAndCaptionsBack(QPointer<ApertiumTranslation> apertium, QPointer<CaptionPipeline> captions,
                                      std::string from, std::string to) {
  if (!apertium) co_return false;
  const auto bound = apertium->tryBound();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const bool back = co_await apertium->comingBack(from, to, bound);
  if (back && captions) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    co_await captions->caughtUp(to, std::max(left, std::chrono::milliseconds(0)));
  }
  co_return back;
}

// The portal's answer and, when it didn't take every page, its own sentence for why: a portal
// with no linked event is not tried, and says nothing.
QCoro::Task<HostedPublish> publishHostedSaying(HostedWiring& wiring, Summaries pages) {
  HostedPublish out;
  QPointer<HostedModel> hosted(&wiring.hosted());
  if (!hosted->settings().linkedEvent || pages.empty()) co_return out;
  out.url = co_await wiring.publishRecap(std::move(pages));
  if (hosted && hosted->error()) out.failure = *hosted->error();
  else if (!out.url) out.failure = "Couldn't publish the hosted recap.";
  co_return out;
}

// The runner lives in this frame for the whole run.
QCoro::Task<Summaries> runRecapAgent(AgentRunner runner, std::string sessionId, std::string title,
                                     std::vector<std::string> langs, double timeout) {
  co_return co_await runner.runRecap(std::move(sessionId), std::move(title), std::move(langs), timeout);
}

QCoro::Task<RoutedTranslation> routedTranslation(QCoro::Task<Translator::Routed> task) {
  Translator::Routed made = co_await std::move(task);
  co_return RoutedTranslation{std::move(made.text), std::move(made.provider)};
}

}  // namespace

void RecapWiring::wireGeneration(RecapModelCollaborators& c) {
  c.runAgent = [this](std::string sessionId, std::string title, std::vector<std::string> langs, double timeout) {
    return runRecapAgent(m_.agents().agentRunner(), std::move(sessionId), std::move(title), std::move(langs), timeout);
  };
  c.translate = [this](std::string text, std::string from, std::string to) {
    return m_.translator_->translate(std::move(text), std::move(from), std::move(to));
  };
  c.translateRouted = [this](std::string text, std::string from, std::string to) {
    return routedTranslation(m_.translator_->translateRouted(std::move(text), std::move(from), std::move(to)));
  };
  // Between the presenter's language (the summary's, as a rule) and the room language.
  c.translationRoute = [this](std::string, std::string to) -> std::optional<std::string> {
    const LanguageReach reach = m_.languages().reach(to);
    switch (reach.kind) {
      case LanguageReach::Kind::onComputer:
      case LanguageReach::Kind::extended: return std::string();
      case LanguageReach::Kind::provider: return reach.note.empty() ? std::string("the organisation's provider") : reach.note;
      default: return std::nullopt;
    }
  };
  c.holdPairs = [this](std::string from, std::vector<std::string> langs) {
    std::set<ApertiumTranslation::Pair> pairs;
    for (std::string& lang : langs)
      if (lang != from) pairs.emplace(from, std::move(lang));
    return m_.translator_->availability().wantWhile("recap", std::move(pairs));
  };
  // At most a try's bound: a try under way answers within it.
  c.pairBack = [this](std::string from, std::string to) {
    return pairAndCaptionsBack(&m_.translator_->availability(), m_.captions_.get(), std::move(from), std::move(to));
  };
  c.untranslatedWhy = [this](const std::string& code) { return m_.languages().untranslatedCause(code); };
  if (auto it = m_.environment_.find("QUORVELLA_RECAP_ENGINE"); it != m_.environment_.end()) c.recapEngine = it->second;
  c.roomSlug = [this]() -> std::optional<std::string> {
    if (!m_.room_) return std::nullopt;
    return m_.room_->slug;
  };
  c.relayBase = [this]() -> std::optional<std::string> {
    if (!m_.relay()) return std::nullopt;
    return m_.relay()->base().toString(QUrl::FullyEncoded).toStdString();
  };
  c.lanIP = [this] { return m_.options_.lanIP ? m_.options_.lanIP() : Lang::lanIP(); };
  c.endScreen = [this]() -> std::optional<EndScreen> {
    StageControl* s = m_.stage();
    return s ? s->endScreen() : std::nullopt;
  };
  c.publishHosted = [this](Summaries pages) { return publishHostedSaying(m_.hostedWiring(), std::move(pages)); };
}

void RecapWiring::create() {
  RecapModel::Collaborators c;
  c.store = [this] { return m_.store(); };
  // The recap treats a session in its recap window as ended: it may be released and deleted.
  c.liveSession = [this] { return m_.isLive() ? m_.session_ : nullptr; };
  c.isLive = [this] { return m_.isLive(); };
  c.config = [this]() -> const Config& { return m_.config_; };
  c.updateConfig = [this](const std::function<void(Config&)>& change) { m_.updateConfig(change); };
  c.timerRunning = [this] { return m_.timer_.isRunning(); };
  c.planChanged = [this] { m_.timerWiring().planChanged(); };
  c.clock = m_.clock_;
  c.defaults = m_.options_.defaults;
  c.releaseOverride = variable(m_.environment_, "QUORVELLA_RECAP_RELEASE");
  c.exportDirOverride = variable(m_.environment_, "QUORVELLA_EXPORT_DIR");
  c.scripted = !m_.persistConfig_;
  wireGeneration(c);
  recap_ = std::make_unique<RecapModel>(std::move(c), &m_);
  recap_->setEmail(std::make_unique<RecapEmailModel>(m_.options_.defaults));
}

// The recap e-mail model's back-references to the application model.
void RecapWiring::wireBackReferences() {
  auto* email = dynamic_cast<RecapEmailModel*>(recap_->email());
  if (!email) return;
  email->persist = m_.persistConfig_;
  RecapEmailModel::Collaborators c;
  c.store = [this] { return m_.store(); };
  c.liveSession = [this] { return m_.session_; };
  c.sendToRelay = [this](const PresenterMessage& message) {
    if (!m_.relay()) return false;
    m_.relay()->send(message);
    return true;
  };
  c.config = [this] { return &m_.config_; };
  c.clock = m_.clock_;
  email->wire(std::move(c));
}

// Recap e-mail model: talkEnded() at "End talk" opens the attendees' e-mail offer.
void RecapWiring::emailTalkEnded() {
  if (auto* email = dynamic_cast<RecapEmailModel*>(recap_->email())) email->talkEnded();
}

// Recap e-mail handler: requests and the offer after a welcome.
void RecapWiring::emailHandle(const RelayMessage& message) {
  if (auto* email = dynamic_cast<RecapEmailModel*>(recap_->email())) email->handle(message);
}

// ---- the draft at "End talk" and the link window ---------------------------------------------

void RecapWiring::talkEnded() {
  if (m_.session_) recap_->talkEnded(m_.session_);
}

bool RecapWiring::linkWindowOpen() const { return recap_->linkUntil().has_value(); }

void RecapWiring::cancelLinger() { recap_->cancelLinger(); }

std::optional<RecapLinkPlan> RecapWiring::linkPlan() const {
  // A room on a relay this computer doesn't run is never kept.
  if (m_.config_.linkMode == LinkMode::customRelay) return std::nullopt;
  if (!m_.chatWiring_->chat().talkEnded()) return std::nullopt;
  const Instant now = m_.clock_();
  const std::optional<Instant> endsAt = m_.chatWiring_->chat().endsAt();
  if (!endsAt || !(*endsAt > now)) return std::nullopt;
  if (!m_.room_ || !m_.relay()) return std::nullopt;
  Instant until = *endsAt;
  if (auto it = m_.environment_.find("QUORVELLA_RECAP_LINK_MS"); it != m_.environment_.end()) {
    // Tests shorten the window; it never grows.
    if (std::optional<double> ms = E2EHooks::seconds(it->second)) until = std::min(until, addSeconds(now, *ms / 1000.0));
  }
  return RecapLinkPlan{m_.room_->slug, m_.relay()->base().toString(QUrl::FullyEncoded).toStdString(), until};
}

void RecapWiring::keepLink(const RecapLinkPlan& plan) {
  m_.trace("recap: keeping the room's link up until " + RecapModel::shortTime(plan.until) + " (post-talk window)");
  QPointer<AppModel> self(&m_);
  recap_->keepLink(plan.slug, plan.base, plan.until, [self]() -> QCoro::Task<> {
    if (self) co_await self->teardownLink();
  });
}

void RecapWiring::keepClient(RelayClient* client) {
  if (RelayClient* earlier = recapClient_) {  // an earlier window's connection, if one is left
    earlier->disconnect();
    earlier->deleteLater();
  }
  QPointer<AppModel> self(&m_);
  // Not the live relay state: the talk is over.
  client->onState = [](RelayClient::State) {};
  assignIfChanged(m_.relayState_, RelayClient::State::disconnected, &m_, &AppModel::relayStateChanged);
  client->onMessage = [self](const RelayMessage& message) {
    if (self) self->recapWiring().emailHandle(message);
  };
  recapClient_ = client;
}

void RecapWiring::endWindow() {
  if (RelayClient* client = recapClient_) {
    recapClient_ = nullptr;
    client->disconnect();
    client->deleteLater();
  }
  // The window's session; a live talk's own session stays.
  if (!m_.sessionOpen_) m_.session_.reset();
}

void RecapWiring::detachClient() {
  if (RelayClient* client = recapClient_) {
    client->onMessage = nullptr;
    client->onState = nullptr;
    client->onUndelivered = nullptr;
  }
}

// ---- end-to-end hooks -------------------------------------------------------------------------

void RecapWiring::afterGoLiveE2E() { E2EHooks::afterGoLive(m_); }

void RecapWiring::questionArrivedE2E(const QuestionFull& question) { E2EHooks::questionArrived(question, m_); }

}  // namespace qv
