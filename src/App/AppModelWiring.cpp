// Where the model meets its subsystems. Each point is called at its place in start-up, going live,
// ending and relay handling. The live-session features (captions, the ticker and its health
// checks, icebreaker jobs) are connected; a point whose subsystem is not part of this build yet
// does nothing and reports nothing: nothing here pretends to work.

#include "AppModel.h"
#include "Shared/PollModel.h"
#include "Stage/StageWiring.h"
#include "Polls/PollWiring.h"
#include "QA/QnaWiring.h"
#include "Chat/ChatWiring.h"

#include <QPointer>
#include "Companion/CompanionHost.h"
#include "Hosted/HostedModel.h"
#include "Companion/CompanionParity.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/Log.h"
#include "Polls/PollDraft.h"
#include "QA/QnaModel.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/RelayClient.h"
#include "Shared/PresenterMessage.h"

namespace qv {

// ---- start-up ---------------------------------------------------------------------------------

namespace {
QCoro::Task<std::optional<companion::DoorGrant>> portalDoorGrant(QPointer<AppModel> model) {
  if (!model) co_return std::nullopt;
  co_return co_await model->hosted().doorGrant(false);
}
}  // namespace

// Companion host (created here on first use) and its open-poll callback, and the scripted runs'
// prepared polls.
CompanionHost& AppModel::companions() {
  if (!companions_) {
    CompanionHost::Options o;
    // A scripted run never writes the presenter's defaults: its codes live for the run only.
    o.defaults = options_.defaults ? options_.defaults : &UserDefaults::standard();
    o.storeCode = persistConfig_;
    o.clock = clock_;
    o.lanIP = options_.lanIP;
    companions_ = std::make_unique<CompanionHost>(*this, std::move(o));
    // The hosted portal's door pass for door phones, and its ticket scanning of camera pictures.
    QPointer<AppModel> self(this);
    companions_->doorGrant = [self] { return portalDoorGrant(self); };
    companions_->cameraPicture = [self](const std::string& jpeg) {
      if (self) self->hosted().cameraFrame(QByteArray::fromStdString(jpeg));
    };
  }
  return *companions_;
}

void AppModel::wireCompanionPolls() {
  QPointer<AppModel> self(this);
  companions().openPoll = [self](const std::optional<std::string>& id) {
    return self && CompanionParity::openPoll(*self, id);
  };
  if (auto it = environment_.find("QUORVELLA_E2E_PREPARED_POLLS"); it != environment_.end()) {
    try {
      auto polls = json::decodeText<std::vector<PollDraft>>(it->second);
      updateConfig([&](Config& c) { c.polls = std::move(polls); });
    } catch (const std::exception&) {
    }
  }
}
// Stream outputs: created with the model and the environment, then their 0.2 s timer started.
namespace {
AppModel::StreamFactory& streamFactory() {
  static AppModel::StreamFactory factory;
  return factory;
}
}  // namespace
void AppModel::setStreamFactory(StreamFactory factory) { streamFactory() = std::move(factory); }
void AppModel::startStreamOutputs() {
  if (!stream_ && streamFactory()) stream_ = streamFactory()(*this);
}
// The seven global hot keys (M, Q, A, C, T, N, P with Control, Alt and Super).
namespace {
AppModel::HotKeysFactory& hotKeysFactory() {
  static AppModel::HotKeysFactory factory;
  return factory;
}

QCoro::Task<> toggleMicTask(QPointer<AppModel> model) {
  if (!model) co_return;
  if (model->isTranscribing()) {
    co_await model->stopTranscription();
  } else {
    co_await model->startTranscription();
  }
}
}  // namespace

void AppModel::setHotKeysFactory(HotKeysFactory factory) { hotKeysFactory() = std::move(factory); }

std::vector<HotKeys::Binding> AppModel::hotKeyBindings() {
  QPointer<AppModel> self(this);
  auto weak = [self](void (*run)(AppModel&)) {
    return [self, run] {
      if (self) run(*self);
    };
  };
  return {
      {46, [self] { toggleMicTask(self); }},
      {12, weak([](AppModel& m) { m.stageWiring().toggleQR(); })},
      {0, weak([](AppModel& m) { m.stageWiring().popUpQuestion(std::nullopt, 12); })},
      {8, weak([](AppModel& m) { m.stageWiring().toggleCaptions(); })},
      {17, weak([](AppModel& m) { m.stageWiring().toggleTimerOutput(); })},
      {45, weak([](AppModel& m) { m.nextSection(); })},
      {35, weak([](AppModel& m) {
         // The composer toggles, and takes the keyboard when it opens.
         if (m.openPanels().count("pollComposer")) {
           if (m.panels()) m.panels()->close("pollComposer");
         } else {
           m.pollWiring().openPollComposer();
         }
       })},
  };
}

void AppModel::registerHotKeys() {
  if (!hotKeysFactory() || hotKeys_) return;
  hotKeys_ = hotKeysFactory()();
  if (hotKeys_) hotKeys_->registerKeys(hotKeyBindings());
}
// Menu-bar icon check; sets menuBarIconHidden from the menu-bar extra's answer (none: no extra,
// as in tests of the model and headless runs, and nothing to hint at).
void AppModel::checkMenuBarIcon() {
  if (!menuBarIconCheck_) return;
  const bool hidden = menuBarIconCheck_();
  log(std::string("menu bar icon hidden=") + (hidden ? "true" : "false"));
  setMenuBarIconHidden(hidden);
}

void AppModel::setMenuBarIconHidden(bool hidden) {
  if (menuBarIconHidden_ == hidden) return;
  menuBarIconHidden_ = hidden;
  emit menuBarIconHiddenChanged();
}
// Floating panels re-apply their window level after panelsAboveFullscreen changed.
void AppModel::panelsApplyLevel() {
  if (panels_) panels_->applyLevel();
}

// ---- going live ---------------------------------------------------------------------------------

// Every floating panel ordered out.
void AppModel::closeAllPanels() {
  if (panels_) panels_->closeAll();
}
// The one 0.5 s ticker (started by going live, the timer or transcription).
void AppModel::startTicker() { health_->startTicker(); }
void AppModel::stopTicker() { health_->stopTicker(); }
// Companion host started for the live talk.
QCoro::Task<> AppModel::companionsStart() { co_await companions().start(); }
// Companion host stopped and reset.
void AppModel::companionsStop() {
  if (companions_) companions_->stop();
}
// The caption pipeline starts its engine with the presenter's locale; it sets isTranscribing,
// status and lastError through the model and starts the ticker once the engine runs.
QCoro::Task<> AppModel::startTranscription() { co_await captions_->start(); }
// Q&A and chat end-to-end hooks (QUORVELLA_E2E_QNA, QUORVELLA_E2E_CHAT_END).
void AppModel::runE2EHooksAfterRoom() {
  qnaWiring_->runE2EHooks();
  chatWiring_->runE2EHooks();
}

// ---- ending -----------------------------------------------------------------------------------

// Poll model and Q&A model reset.
void AppModel::resetFeatureModels() {
  polls().reset();
  qnaWiring_->qna().reset();
}

// ---- relay messages ---------------------------------------------------------------------------

// An "icebreakers.needed" job (or a welcome's pending job) handed to its workflow.
void AppModel::enqueueJob(const IcebreakerJob& job) { icebreakers_->enqueueJob(job); }
// A problem alert with the text unless one is shown.
void AppModel::problemOnce(const std::string& text) { health_->problemOnce(text); }

// ---- talk timer and Q&A segment -------------------------------------------------------------

// Floating timer panel shown or brought to the front.
void AppModel::panelsShowTimer() {
  if (panels_) panels_->show(PanelSpec{"timer", QSizeF(340, 300), QSizeF(240, 200), PanelCorner::topLeft});
}

}  // namespace qv
