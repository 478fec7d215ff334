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

#include "Shared/Foundation/Log.h"
#include "QA/QnaModel.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/RelayClient.h"
#include "Shared/PresenterMessage.h"

namespace qv {

// ---- start-up ---------------------------------------------------------------------------------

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
