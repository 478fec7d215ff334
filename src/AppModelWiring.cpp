// Where the model meets its subsystems. Each point is called at its place in start-up, going live,
// ending and relay handling. The live-session features (captions, the ticker and its health
// checks, icebreaker jobs) are connected; a point whose subsystem is not part of this build yet
// does nothing and reports nothing: nothing here pretends to work.

#include "AppModel.h"
#include "Shared/PresenterMessage.h"

namespace qv {

// ---- start-up ---------------------------------------------------------------------------------

// Poll model: send, translate, room languages, attendee count, poll closed, milestone, readiness, trace.
void AppModel::wirePolls() {}
// Q&A model closures; the translator already holds the settings' glossary (start-up sets it).
void AppModel::wireQna() {}
// Companion host (created here on first use) and its open-poll callback.
void AppModel::wireCompanionPolls() {}
// Stream outputs: created with the model and the environment, then their 0.2 s timer started.
void AppModel::startStreamOutputs() {}
// Chat model closures: send a chat command, translate, the presenter's language, trace.
void AppModel::wireChat() {}
// Recap model's and recap e-mail model's weak back-references to this model.
void AppModel::wireRecapBackReferences() {}
// Deck import hook: the deck JSON adoption closure, holding the model weakly.
void AppModel::installDeckImportHook() {}
// probeLoginPath, startMCP and the remote agent listener: AppModelMCP.cpp.
// The seven global hot keys (M, Q, A, C, T, N, P with Control, Option and Command).
void AppModel::registerHotKeys() {}
// Menu-bar icon check; sets menuBarIconHidden.
void AppModel::checkMenuBarIcon() {}
// Session store retention, once at start.
void AppModel::applyStoreRetention() {}
// Floating panels re-apply their window level after panelsAboveFullscreen changed.
void AppModel::panelsApplyLevel() {}

// ---- going live ---------------------------------------------------------------------------------

// Stage program output up (default show, live deck, go-live elements).
void AppModel::startProgram() {}
// Stage clock, outputs and sources stopped.
void AppModel::stopStage() {}
// Whether the stage clock runs; no stage exists yet.
bool AppModel::stageRunning() const { return false; }
// Floating overlay panels chosen in the go-live settings.
void AppModel::openOverlayPanels() {}
// Every floating panel ordered out.
void AppModel::closeAllPanels() {}
// The one 0.5 s ticker (started by going live, the timer or transcription).
void AppModel::startTicker() { health_->startTicker(); }
void AppModel::stopTicker() { health_->stopTicker(); }
// Companion host started for the live talk.
QCoro::Task<> AppModel::companionsStart() { co_return; }
// Companion host stopped and reset.
void AppModel::companionsStop() {}
// Hosted portal told the join link (reads joinURL when it runs).
QCoro::Task<> AppModel::hostedWentLive() { co_return; }
// Hosted portal's statistics polling cancelled.
void AppModel::hostedStopPolling() {}
// The caption pipeline starts its engine with the presenter's locale; it sets isTranscribing,
// status and lastError through the model and starts the ticker once the engine runs.
QCoro::Task<> AppModel::startTranscription() { co_await captions_->start(); }
// Q&A and chat end-to-end hooks (QUORVELLA_E2E_QNA, QUORVELLA_E2E_CHAT_END).
void AppModel::runE2EHooksAfterRoom() {}
// End-to-end checks after going live (QUORVELLA_E2E_END_AFTER, _GOLIVE, _SCENES).
void AppModel::runE2EHooksAfterGoLive() {}
// Session store: today's event and a new session (sets sessionOpen_; a store failure is logged).
void AppModel::recordSession(const std::string&) {}

// ---- ending -----------------------------------------------------------------------------------

// Session store: the session ended with aggregates_, then handed to the recap model.
void AppModel::closeStoredSession() {}
// Recap model: a post-talk link window is held (recap.linkUntil).
bool AppModel::recapLinkWindowOpen() const { return false; }
// Recap model: cancelLinger().
void AppModel::recapCancelLinger() {}
// Recap model: recapLinkPlan() and keepLinkForRecap(); true when the link stays up for the recap.
bool AppModel::recapLinkPlanned() { return false; }
// Q&A model's reaction totals of the talk.
std::optional<std::map<std::string, std::int64_t>> AppModel::qnaReactionTotals() const { return std::nullopt; }
// Chat: the relay told to end the attendee chats, the chat model reset.
void AppModel::chatEndSession() {}
// Poll model and Q&A model reset.
void AppModel::resetFeatureModels() {}

// ---- relay messages ---------------------------------------------------------------------------

// Session store: one personal "question" entry with the question's JSON.
void AppModel::logQuestion(const QuestionFull&) {}
// An "icebreakers.needed" job (or a welcome's pending job) handed to its workflow.
void AppModel::enqueueJob(const IcebreakerJob& job) { icebreakers_->enqueueJob(job); }
// A problem alert with the text unless one is shown.
void AppModel::problemOnce(const std::string& text) { health_->problemOnce(text); }
// Poll model: a tally of the active poll.
void AppModel::pollsApply(const PollTally&) {}
// Poll model: the poll restored after a reconnect.
void AppModel::pollsRestore(const PollFull&, const std::optional<PollTally>&) {}
// Poll model: next scripted poll (scripted runs only).
void AppModel::pollsOpenNextE2E() {}
// Recap end-to-end hook for a new question (QUORVELLA_E2E_ANSWER_ALL).
void AppModel::questionArrivedE2E(const QuestionFull&) {}
// The short system sound for a new question (played by the desktop layer).
void AppModel::playQuestionSound() {}
// Q&A handler: segment state, pending questions, reaction bursts, settings after a welcome.
void AppModel::qnaHandle(const RelayMessage&) {}
// Chat handler: chat events and the room's chat state.
void AppModel::chatHandle(const RelayMessage&) {}
// Recap e-mail handler: requests and the offer after a welcome.
void AppModel::recapEmailHandle(const RelayMessage&) {}

// ---- talk timer and Q&A segment -------------------------------------------------------------

// Floating timer panel shown or brought to the front; the floating panels join here.
void AppModel::panelsShowTimer() {}
// Floating Q&A stage panel shown or brought to the front; the floating panels join here.
void AppModel::panelsShowQAStage() {}
// Tells the room the Q&A segment opened or closed; the Q&A model takes this over (and clears the reaction floats).
void AppModel::qnaSetSegment(bool open) { send(PresenterMessage{PresenterMessage::QaSegment{open}}); }

}  // namespace qv
