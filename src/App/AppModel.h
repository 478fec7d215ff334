#pragma once

// The one application model: the presenter's settings, the live room and its link, the
// questions, the caption lines, the timer and the alerts. A QObject on the main thread; every
// observable field has a NOTIFY signal emitted only on a real change (assignIfChanged).
//
// Split by concern: AppModel.cpp (state, derived values, settings observer), AppModelStartup.cpp
// (creation and wiring), AppModelLive.cpp (going live, the join link), AppModelEnd.cpp (ending a
// session), AppModelRelay.cpp (relay messages and question translation), AppModelAgents.cpp
// (the live state offered to agents).
//
// Awaiting operations are QCoro tasks; after every co_await they check the world again (the model
// still exists, the room is still the live one, the relay client is still there).

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Captions/CaptionPipeline.h"
#include "Chat/ChatModel.h"
#include "Config.h"
#include "ConfigStore.h"
#include "HealthMonitor.h"
#include "MCP/AgentRunner.h"
#include "MCP/MCPContext.h"
#include "PanelManager.h"
#include "Platform/HotKeys/HotKeys.h"
#include "Platform/Translation/Translator.h"
#include "QA/IcebreakerJobs.h"
#include "Recap/RecapLinkPlan.h"
#include "Shared/AlertCenter.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"
#include "Shared/PollRecords.h"
#include "Shared/Presentation.h"
#include "Shared/RelayClient.h"
#include "Shared/RoomRecords.h"
#include "Shared/SlideDeck.h"
#include "Shared/Speech/SpeechEngine.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"
#include "Shared/TalkTimer.h"
#include "Stage/StageControl.h"

class QTimer;
class QUrl;

namespace qv {

namespace relay {
class EmbeddedRelay;
}
class AgentAccess;
class ApertiumTranslation;
class MCPServer;
class EventStore;
class ExtendedTranslator;
class QnaModel;
class RecapModel;
struct RecapModelCollaborators;
class Session;
class PollModel;
struct PollDraft;
struct PollRecord;
class DeckModel;
class PrepService;
class PrepStore;
struct TalkDraft;
struct TalkPlan;
struct PlanValidationError;
class CompanionHost;
class HostedModel;
struct StageInputs;
struct StageCommand;
class QuickTunnel;
class UserDefaults;
struct PresenterMessage;
struct RelayMessage;

class AppModel : public QObject, public MCPContext {
  Q_OBJECT
 public:
  enum class LinkKind { none, branded, quick, local, custom };

  // The error raised by going live itself.
  class LiveError : public Err {
   public:
    enum class Kind { noNetwork };
    static LiveError noNetwork();
    Kind kind() const { return kind_; }

   private:
    LiveError(Kind kind, const char* description) : Err(description), kind_(kind) {}
    Kind kind_;
  };

  // What the model takes from its surroundings. Every default is the real thing.
  struct Options {
    std::vector<std::string> arguments;    // the command line, program name included
    std::optional<Environment> environment;  // none: the process environment at creation
    Clock clock;                            // empty: the system clock
    std::function<std::optional<std::string>()> lanIP;  // empty: Lang::lanIP
    UserDefaults* defaults = nullptr;       // null: the application's standard user defaults
    std::optional<SecretStore> secrets;     // none: the keychain
    // The account key of the maker's hosted services, read anew before each use; empty: the
    // keychain item "account-key".
    std::function<std::optional<std::string>()> accountKey;
    // The in-process relay listens on every interface (phones on the local network reach it);
    // tests keep it on loopback.
    bool relayBindAll = true;
    // The attendee web app the in-process relay serves; none: looked up beside the program.
    std::optional<std::optional<std::string>> webAppDir;
    std::shared_ptr<ApertiumTranslation> translation;  // null: a fresh one
    // A new speech engine for one transcription run; empty: the on-device recognizer (which plays
    // the file named by QUORVELLA_AUDIO_FILE in place of the microphone).
    std::function<std::shared_ptr<SpeechEngine>()> makeEngine;
    // The label and language of the channel whose text the captions carry; none: the presenter.
    std::function<std::pair<std::optional<std::string>, std::optional<std::string>>()> captionSpeaker;
    // SIGTERM and SIGINT stop the tunnel, then end the process with status 0. Once per process.
    bool installSignalHandlers = true;
    bool startMCP = true;                   // false: no MCP server (tests of other features)
    AgentAccess* agentAccess = nullptr;     // null: AgentAccess::shared()
  };

  explicit AppModel(Options options, QObject* parent = nullptr);
  ~AppModel() override;

  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // ---- observed state ----------------------------------------------------------------------
  const Config& config() const { return config_; }
  // A write of the whole record; runs the settings observer (also when the value is equal).
  void setConfig(Config next);
  // One in-place change, counted as one write of the record.
  void updateConfig(const std::function<void(Config&)>& change);

  bool persistConfig() const { return persistConfig_; }
  const std::optional<RoomInfo>& room() const { return room_; }
  const std::optional<std::string>& joinURL() const { return joinURL_; }
  RelayClient::State relayState() const { return relayState_; }
  bool isStarting() const { return isStarting_; }
  bool linkPending() const { return linkPending_; }
  bool isTranscribing() const { return captions_->isTranscribing(); }
  float level() const { return level_; }
  const std::string& status() const { return status_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  // Every present value written is echoed to standard error, also when equal.
  void setLastError(std::optional<std::string> message);
  std::int64_t attendees() const { return attendees_; }
  const std::map<std::string, std::int64_t>& byLang() const { return byLang_; }
  const std::vector<TranscriptLine>& lines() const { return captions_->lines(); }
  const std::vector<QuestionFull>& questions() const { return questions_; }
  const std::map<std::string, IcebreakerJob>& jobs() const { return icebreakers_->jobs(); }
  const std::map<std::string, JobState>& jobStates() const { return icebreakers_->jobStates(); }
  LinkKind linkKind() const { return linkKind_; }
  const std::set<std::string>& openPanels() const { return openPanels_; }
  const std::vector<std::string>& translationLangs() const { return translationLangs_; }
  const std::set<std::string>& appleLangs() const { return appleLangs_; }
  const std::set<std::string>& extendedLangs() const { return extendedLangs_; }
  bool menuBarIconHidden() const { return menuBarIconHidden_; }
  // The menu-bar extra tells whether its icon is hidden (no system tray); a dismissed hint clears it.
  void setMenuBarIconCheck(std::function<bool()> hidden) { menuBarIconCheck_ = std::move(hidden); }
  void setMenuBarIconHidden(bool hidden);
  const TalkTimer& timer() const { return timer_; }
  const AlertCenter& alerts() const { return alerts_; }
  Instant now() const { return now_; }
  const std::optional<Instant>& questionAlertAt() const { return questionAlertAt_; }

  // ---- constant parts ----------------------------------------------------------------------
  Translator& translator() { return *translator_; }
  ExtendedTranslator& extended() { return *extended_; }
  QuickTunnel& tunnel() { return *tunnel_; }
  RelayClient* relay() const { return relay_; }
  std::optional<std::uint16_t> hostedPort() const { return hostedPort_; }
  bool hostedRelayRunning() const { return hostedRelay_ != nullptr; }
  const std::optional<std::string>& brandedMeetup() const { return brandedMeetup_; }
  // The live-session features; the model's readers of their state forward to them.
  CaptionPipeline& captions() { return *captions_; }
  HealthMonitor& health() { return *health_; }
  IcebreakerJobs& icebreakers() { return *icebreakers_; }

  // ---- polls ----
  PollModel& polls() { return *polls_; }
  const PollModel& polls() const { return *polls_; }
  // The one way every control opens a draft: marks it opened, starts opening it and shows the
  // poll panel unless the stage runs.
  void openPoll(const PollDraft& draft);
  // The quick-poll composer, shown and made key so typing reaches it.
  void openPollComposer();
  // The poll stage panel shown or hidden.
  void togglePollStage();

  // ---- floating panels ----
  // The panel layer; none until one is attached (then no panel opens).
  PanelManager* panels() const { return panels_; }
  void setPanels(PanelManager* manager) { panels_ = manager; }

  // ---- global hot keys ----
  // The desktop's hot-key layer, made once when the model registers its keys; the application
  // installs the factory before the model is made (none: no hot keys, as in tests of the model).
  using HotKeysFactory = std::function<std::unique_ptr<HotKeys>()>;
  static void setHotKeysFactory(HotKeysFactory factory);
  HotKeys* hotKeys() const { return hotKeys_.get(); }
  // The seven keys in registration order: (ANSI key code, action holding this model weakly).
  std::vector<HotKeys::Binding> hotKeyBindings();
  // Written by the panel layer when a panel opens or closes.
  void setPanelOpen(const std::string& id, bool open);

  // The phone companion host, made on first use and kept for the life of the model.
  CompanionHost& companions();
  // The hosted event portal's model, made on first use (src/Hosted/AppModelHosted.cpp).
  HostedModel& hosted();

  // ---- derived values ----------------------------------------------------------------------
  bool isLive() const { return room_.has_value(); }
  // When the current session started: the stored session's start, else the running timer's.
  std::optional<Instant> liveSince() const;
  std::vector<std::string> roomLangs() const;
  std::vector<QuestionFull> sortedQuestions() const;
  // The same questions in the same order, read in place (valid until the list next changes).
  std::vector<const QuestionFull*> sortedQuestionsInPlace() const;
  // How many questions of `sortedQuestions` are not answered, without copying the list.
  std::size_t openQuestionCount() const;
  std::optional<QuestionFull> pinnedQuestion() const;
  std::string captionText(const TranscriptLine& line) const;
  std::optional<std::string> joinWifiPayload() const;

  // ---- shared helpers ----------------------------------------------------------------------
  static void trace(const std::string& text);
  static std::string localSlug();
  static std::string joinURL(const std::string& base, const std::string& slug);

  // ---- start-up ----------------------------------------------------------------------------
  // Starts the local translation helper when a language of the talk needs it.
  void ensureExtended();
  // Sets the languages the machine's own translation and the local helper serve (the language
  // capability loader writes them).
  void setTranslationLanguages(std::vector<std::string> all, std::set<std::string> apple,
                               std::set<std::string> extended);

  // ---- going live and the join link --------------------------------------------------------
  QCoro::Task<> goLive();
  QCoro::Task<> teardownLink();
  QCoro::Task<> randomizeSlug();

  // ---- ending --------------------------------------------------------------------------------
  QCoro::Task<> endSession(bool keepRecapLink);
  QCoro::Task<> stopTranscription();
  // The speech engine and caption pipeline for the live talk (the mic command resumes through it).
  QCoro::Task<> startTranscription();
  // Whether the stage program output runs.
  bool stageRunning() const;

  // ---- stage (src/Stage/AppModelStage.cpp) ----
  // The stage controller, made on first use by the factory the application installs; none
  // without one (tests of the model alone).
  static void setStageFactory(StageFactory factory);
  StageControl* stage();
  // ---- stream outputs (src/Stage/Stream/) ----
  // Made at start-up by the factory the application installs; none without one.
  using StreamFactory = std::function<std::unique_ptr<QObject>(AppModel&)>;
  static void setStreamFactory(StreamFactory factory);
  QObject* stream() const { return stream_.get(); }
  // The live deck the stage shows and steps (deck()), or null before start-up has made it.
  DeckModel* deckModel() const { return deck_.get(); }

  // ---- the live deck (AppModelDeck.cpp) ----
  // Makes the one live deck controller at start-up with the model's clock; the application
  // installs one with the deck import services. Without one the deck imports nothing.
  using DeckFactory = std::function<std::unique_ptr<DeckModel>(const Clock&)>;
  static void setDeckFactory(DeckFactory factory);
  // The one live deck controller, kept for the life of the model.
  DeckModel& deck() const { return *deck_; }
  // The look and branding deck slides are drawn in: the open show's, else the application's
  // look with the sample branding. Creates the stage controller on first use.
  std::pair<StageLook, SeriesBranding> deckLook();
  // The stage tells the model when the show or the application look may have changed;
  // deckLookChanged follows only on a real change.
  void deckLookMayHaveChanged();
  // The deck JSON's timed segments as the talk plan's sections (the live timer too unless it
  // runs); nothing without deck JSON or timed segments.
  void useDeckSegments();
  bool timerMatchesDeck() const;
  Q_SIGNAL void deckLookChanged();
  // The stage's view of the live state, built fresh on each call (every stage tick).
  StageInputs stageInputs() const;
  // One command raised by the cue rules.
  void performStage(const StageCommand& command);
  // "Slide 3/12" (" · build 2/3" on slides of several steps); none without slides.
  std::optional<std::string> deckPositionLabel() const;
  // A phone remote's slide step: the new position label, "Sent to the slideshow", or none.
  std::optional<std::string> companionStepSlide(std::int64_t steps);
  // A stage failure the presenter must see (one problem alert).
  void stageProblem(const std::string& text) { problemOnce(text); }
  // The caption pipeline's problems (one alert per text) and the recognizer's status lines.
  void pipelineProblem(const std::string& text) { problemOnce(text); }
  void pipelineStatus(std::string text) { setStatus(std::move(text)); }
  // ---- live program actions and desk keys ----
  void popUpQuestion(const std::optional<std::string>& id, double seconds);
  void toggleQR();
  void toggleCaptions();
  void toggleTimerOutput();
  void togglePoll();
  // One control-desk key (lower case); true when it is one of the desk's keys.
  bool deskKey(const std::string& key);
  void chooseGoLiveMode(GoLiveSettings::Mode mode);
  void setGoLiveElement(StageElement element, bool on);

  // ---- talk timer and Q&A segment ----
  // Each operation takes the current time once and writes `timer` and `alerts` once at most.
  void startTimer();   // (re)starts the talk at its first section on the current plan
  void stopTimer();    // back to the plan, timer alerts cleared; the ticker stops outside a session
  void togglePause();
  void previousSection();
  void nextSection();
  void startQA();      // also opens Q&A on the phones, whether or not the timer runs
  void endQA();        // also closes Q&A on the phones
  // Removes every standing alert with this id, as one change (the presenter dismissed it).
  void dismissAlert(const Uuid& id);
  void setAuto(bool on);  // in the live timer and in the settings' plan
  void planChanged();  // the settings' plan into the timer, unless it runs

 private:
  void stepSection(void (TalkTimer::*step)(Instant));
  void removeAlerts(std::initializer_list<AlertCenter::Kind> kinds);
  void panelsShowTimer();            // floating timer panel
  void panelsShowQAStage();          // floating Q&A stage panel
  void qnaSetSegment(bool open);     // Q&A segment opened or closed in the room

 public:

  // ---- relay messages ------------------------------------------------------------------------
  void handle(const RelayMessage& message);
  void pushRoomConfig();
  // Sends the relay the Q&A settings with reply threads locked; nothing without a relay client.
  void lockThreads();

  // The settings store this model saves through.
  ConfigStore& configStore() { return *configStore_; }

  // ---- live state for agents ----
  // What the built-in MCP server's live tools read and submit. Documents are JSON values with
  // snake_case keys; the read operations never fail (missing parts give empty lists, null or a
  // fallback text).
  //
  // The plain-text presentation and the deck model's current deck; the presentation and deck
  // subsystem sets them.
  const std::optional<Presentation>& presentation() const { return presentation_; }
  const std::optional<SlideDeck>& currentDeck() const { return currentDeck_; }
  void setPresentation(std::optional<Presentation> next);
  void setCurrentDeck(std::optional<SlideDeck> next);
  // How often agents have read the presentation; the agent connection test compares it.
  std::int64_t toolCalls() const { return toolCalls_; }

  // The presentation document: talk title, presenter, file, slides, a note, and with
  // includeNotes the speaker notes (from the deck when one is loaded, else the presentation's).
  static json::Json presentationPayload(const std::string& title, const std::string& presenter,
                                        const std::optional<Presentation>& presentation,
                                        const std::optional<SlideDeck>& deck, bool includeNotes);
  // The presentation document of the current talk; counts one tool call.
  json::Json mcpPresentation(bool includeNotes) override;
  // The presenter's language and the texts of the last lastN final lines (1 to 400), oldest first.
  json::Json mcpTranscript(std::int64_t lastN) const override;
  // The visible questions in their sorted order, with text in the presenter's language.
  json::Json mcpQuestions() const;
  // Every job not yet delivered (running, failed and not started ones).
  json::Json mcpPendingJobs() const;
  // The job with this match id, delivered or not; nothing for an unknown match id.
  std::optional<json::Json> mcpJob(const std::string& matchId) const;
  // "unknown match_id", "already delivered", or the delivery's own line.
  QCoro::Task<std::string> mcpSubmitIcebreakers(std::string matchId, IcebreakersByLang byLang) override;

  // The MCP server (none until started, or after a failed start) and what agents reach it by.
  MCPServer* mcp() const { return mcp_.get(); }
  std::string mcpURL() const;
  AgentAccess& agentAccess() const;
  void applyAgentAccess();           // the remote listener brought in line with the agent settings
  AgentRunner agentRunner() const;   // an agent runner from the current settings
  // MCPContext: the remote flag keeps attendee names from agents on the private network.
  json::Json mcpQuestions(bool remotePeer) const override;
  std::optional<json::Json> mcpPolls() const override;
  std::optional<json::Json> mcpQuestionsFull(bool remotePeer) const override;
  json::Json mcpPendingJobs(bool remotePeer) const override;
  std::optional<json::Json> mcpJob(const std::string& matchId, bool remotePeer) const override;
  std::pair<std::string, bool> mcpSubmitThemes(const json::Json& arguments) override;
  std::pair<std::string, bool> mcpSubmitHint(const std::optional<std::string>& questionId,
                                             const std::optional<std::string>& hint) override;

 signals:
  void presentationChanged();
  void currentDeckChanged();

 private:
  json::Json jobDict(const IcebreakerJob& job, bool remotePeer = false) const;
  std::unique_ptr<MCPServer> mcp_;
  QTimer* tailnetWatch_ = nullptr;   // re-applies remote access every 20 s while it is on
  std::string presenterLangText(const QuestionFull& question) const;

  std::optional<Presentation> presentation_;
  std::optional<SlideDeck> currentDeck_;
  std::int64_t toolCalls_ = 0;
  // ---- end of live state for agents ----

 signals:
  void configChanged();
  void roomChanged();
  void joinURLChanged();
  void relayStateChanged();
  void isStartingChanged();
  void linkPendingChanged();
  void isTranscribingChanged();
  void levelChanged();
  void statusChanged();
  void lastErrorChanged();
  void attendeesChanged();
  void byLangChanged();
  void linesChanged();
  void questionsChanged();
  void jobsChanged();
  void jobStatesChanged();
  void linkKindChanged();
  void openPanelsChanged();
  void translationLangsChanged();
  void appleLangsChanged();
  void extendedLangsChanged();
  void menuBarIconHiddenChanged();
  void timerChanged();
  void alertsChanged();
  void nowChanged();
  void questionAlertAtChanged();
  // The stage program started or stopped, or its outputs moved (emitted by the stage runtime).
  void stageRunningChanged();

 private:
  // Start-up.
  void startUp();
  void configObserver(const Config& before);
  void saveConfig();
  void installTerminationHandlers();
  void createLiveFeatures();
  HealthMonitor::Snapshot healthSnapshot() const;

  // Going live.
  QCoro::Task<std::uint16_t> startHostedRelay();
  // The configured target languages a room can offer, with a log line for each it cannot serve.
  std::vector<std::string> offeredTargets(const std::string& presenterLang);
  QCoro::Task<std::optional<QUrl>> openPublicLink(std::string slug, std::uint16_t port);
  QCoro::Task<> finishPublicLink(std::string slug, std::uint16_t port, std::string roomSlug);
  std::optional<std::string> webAppFolder() const;
  static std::optional<std::string> devPWA();
  std::optional<std::string> accountKey() const;
  void setRelay(RelayClient* client);
  void setLinkKind(LinkKind kind);
  void setStatus(std::string text);

  // Relay messages.
  void upsertQuestion(const QuestionFull& question);
  void translateIfNeeded(const QuestionFull& question);
  QCoro::Task<> translateQuestion(QuestionFull question, std::vector<std::string> missing);
  void send(const PresenterMessage& message);

  // ---- wiring points: subsystems that join at merge ---------------------------------------
  // Each is connected by the lead when its subsystem lands; until then it does nothing.
  void wirePolls();                  // poll model closures
  void wireQna();                    // Q&A model closures (the glossary is copied here already)
  void wireCompanionPolls();         // companion host and its open-poll callback
  void startStreamOutputs();         // the stream outputs' 0.2 s timer
  void wireChat();                   // chat model closures
  void wireRecapBackReferences();    // recap model and recap e-mail model back-references
  void wireDeckJSON();               // deck JSON adoption closure
  void probeLoginPath();             // agent runner's login shell search path, off the main thread
  void startMCP();                   // built-in MCP server on the loopback address
  void registerHotKeys();            // the seven global hot keys
  void checkMenuBarIcon();           // menu-bar icon visibility
  void applyStoreRetention();        // session store retention
  void panelsApplyLevel();           // floating panels' window level
  void startProgram();               // stage program output up
  void stopStage();                  // stage program output down
  void openOverlayPanels();          // floating overlay panels of the go-live settings
  void closeAllPanels();             // every floating panel ordered out
  void startTicker();                // the 0.5 s ticker and its health checks
  void stopTicker();                 // the 0.5 s ticker stops
  QCoro::Task<> companionsStart();   // phone companion host for the live talk
  void companionsStop();             // companion host reset
  QCoro::Task<> hostedWentLive();    // hosted portal told of the join link
  void hostedStopPolling();          // hosted portal's statistics polling
  // Hosted portal: the recap pages posted to the talk's portal event; its public address or none.
  QCoro::Task<std::optional<std::string>> hostedPublishRecap(std::map<std::string, std::string> pages);
  void runE2EHooksAfterRoom();       // Q&A and chat end-to-end hooks
  void runE2EHooksAfterGoLive();     // end-to-end checks after going live
  void recordSession(const std::string& slug);  // today's event and a new stored session
  // The stored session ended with its statistics, to the recap; `keep` leaves it as `session()`
  // for the recap window.
  void closeStoredSession(bool keep = false);
  void logQuestion(const QuestionFull& question);  // one "question" entry in the session log
  bool recapLinkWindowOpen() const;  // the recap model holds a post-talk link window
  void recapCancelLinger();          // cancels that window
  std::optional<std::map<std::string, std::int64_t>> qnaReactionTotals() const;  // reactions of the talk
  void chatEndSession();             // attendee chats ended and the chat model reset
  void resetFeatureModels();         // polls and Q&A reset
  void enqueueJob(const IcebreakerJob& job);  // an icebreaker job to its workflow
  void problemOnce(const std::string& text);  // a problem alert unless one is shown
  void pollsApply(const PollTally& tally);
  void pollsRestore(const PollFull& poll, const std::optional<PollTally>& tally);
  void pollsOpenNextE2E();
  void pollClosed(const PollRecord& record);  // the "poll" entry of the session log
  void resetPolls();
  void questionArrivedE2E(const QuestionFull& question);
  void playQuestionSound();          // the short system sound for a new question
  void qnaHandle(const RelayMessage& message);
  void chatHandle(const RelayMessage& message);
  void recapEmailHandle(const RelayMessage& message);

  Options options_;
  Environment environment_;
  Clock clock_;
  std::unique_ptr<ConfigStore> configStore_;

  Config config_;
  bool persistConfig_ = true;
  // The default relay address rewritten to the LAN address for this run only: never saved.
  std::optional<std::pair<std::string, std::string>> lanRelayRewrite_;  // (stored, in memory)
  std::optional<RoomInfo> room_;
  std::unique_ptr<StageControl> stage_;
  std::uint64_t slugRequest_ = 0;  // the newest random-name request
  std::unique_ptr<DeckModel> deck_;
  std::pair<StageLook, SeriesBranding> deckLook_;
  std::pair<StageLook, SeriesBranding> deckLookNow() const;
  void createDeck();
  std::optional<std::string> joinURL_;
  RelayClient::State relayState_ = RelayClient::State::disconnected;
  bool isStarting_ = false;
  bool linkPending_ = false;
  float level_ = 0;
  std::string status_ = "Idle";
  std::optional<std::string> lastError_;
  std::int64_t attendees_ = 0;
  std::map<std::string, std::int64_t> byLang_;
  std::vector<QuestionFull> questions_;
  std::set<std::string> openPanels_;
  std::vector<std::string> translationLangs_;
  std::set<std::string> appleLangs_;
  std::set<std::string> extendedLangs_;
  std::unique_ptr<ExtendedTranslator> extended_;
  QPointer<RelayClient> relay_;
  QPointer<RelayClient> recapClient_;  // the recap window's connection (keepClientForRecap)
  std::shared_ptr<relay::EmbeddedRelay> hostedRelay_;
  std::unique_ptr<QuickTunnel> tunnel_;
  LinkKind linkKind_ = LinkKind::none;
  std::optional<std::string> brandedMeetup_;
  std::unique_ptr<Translator> translator_;
  bool menuBarIconHidden_ = false;
  std::function<bool()> menuBarIconCheck_;
  TalkTimer timer_;
  AlertCenter alerts_;
  Instant now_;
  std::optional<Instant> questionAlertAt_;
  struct Aggregates {
    std::int64_t peakAttendees = 0;
    std::map<std::string, std::int64_t> byLang;
    std::int64_t questions = 0;
    std::int64_t segments = 0;
    std::optional<std::map<std::string, std::int64_t>> reactions;
    bool operator==(const Aggregates&) const = default;
  };
  Aggregates aggregates_;
  bool sessionOpen_ = false;  // a stored session of the live talk exists
  std::optional<std::uint16_t> hostedPort_;
  bool ending_ = false;  // an end of session is running
  // Last, so they go first: their callbacks reach the fields above.
  std::unique_ptr<CaptionPipeline> captions_;
  std::unique_ptr<HealthMonitor> health_;
  std::unique_ptr<IcebreakerJobs> icebreakers_;
  std::unique_ptr<PollModel> polls_;
  PanelManager* panels_ = nullptr;
  std::unique_ptr<HotKeys> hotKeys_;
  std::unique_ptr<CompanionHost> companions_;  // made on first use
  HostedModel* hosted_ = nullptr;              // a child, made on first use

 public:
  // Read by tests and by the features that count the talk.
  const Aggregates& aggregates() const { return aggregates_; }
  std::int64_t segId() const { return captions_->segId(); }
  bool isEnding() const { return ending_; }

  // ---- questions and answers (QA/QnaWiring.cpp) ----
 public:
  QnaModel& qna() const { return *qna_; }
  // The moderation switch: saved in the settings and, when connected, sent to the room.
  void setModeration(bool on);
  // Pins the first open question (the pinned one is answered first); its presenter text.
  std::optional<std::string> companionPinNextQuestion();
  // QUORVELLA_E2E_QNA as a delay in seconds: the whole text a finite number of at least 0 that
  // the clock can wait for; otherwise none.
  static std::optional<double> e2eQnaDelay(const std::string& text);
  // Assignments of observed state, for scripted renders and tests (each notifies on a change).
  void setQuestions(std::vector<QuestionFull> questions);
  void setRoom(std::optional<RoomInfo> room);
  void setJoinURL(std::optional<std::string> url);
  void setAttendees(std::int64_t count);
  void setLines(std::vector<TranscriptLine> lines);
  void setAlerts(AlertCenter alerts);
  void setTimer(TalkTimer timer);
  void setNow(Instant now);
  void setQuestionAlertAt(std::optional<Instant> at);
  void updateRoom(const std::function<void(RoomInfo&)>& change);
  // The rest of the live state, for scripted renders only (AppModelRender.cpp): no relay, engine
  // or window is touched.
  void setRelayStateForRender(RelayClient::State state);
  void setAudienceForRender(std::int64_t attendees, std::map<std::string, std::int64_t> byLang);
  void setLevelForRender(float level);
  void setSpeechLocalesForRender(std::vector<SpeechLocale> locales);
  void setMissingPairsForRender(std::vector<std::pair<std::string, std::string>> pairs);
  // At most 12 never-translate candidates from the questions, recent captions and slides.
  std::vector<std::string> glossarySuggestions() const;

 private:
  void upsertPending(const QuestionFull& question);
  void translatePending(const QuestionFull& question);
  void runQnaE2EHooks();
  QCoro::Task<> qnaE2E(double delay);
  std::unique_ptr<QnaModel> qna_;

 public:
  // ---- session store and recap ----
  // The one session store, opened on first use (in memory for scripted runs); null when opening
  // failed, which is not retried.
  EventStore* store();
  // The stored session of the talk that is live or in its recap window; null before going live,
  // after the end (or the end of its recap window), and when recording it failed.
  const std::shared_ptr<Session>& session() const { return session_; }
  RecapModel& recap() { return *recap_; }
  const RecapModel& recap() const { return *recap_; }
  // The room kept up after the session for the recap (src/Recap/AppModelRecap.cpp): none in the
  // custom-relay mode, without "End talk" first, after the chat window, or without a room.
  std::optional<RecapLinkPlan> recapLinkPlan() const;
  void keepLinkForRecap(const RecapLinkPlan& plan);
  // The presenter's connection kept for the recap window, for the e-mail sign-ups alone, and
  // its end: that connection closed and the session the window belonged to let go.
  void keepClientForRecap(RelayClient* client);
  void endRecapWindow();
  // The environment the model reads its switches and hooks from.
  const Environment& environment() const { return environment_; }
  // The "poll" entry of a closed poll in the live session's log, saved at once.
  void logPoll(const PollRecord& record);

 private:
  void createRecap();
  // The recap model's generation, release and publishing collaborators (AppModelRecap.cpp).
  void wireRecapGeneration(RecapModelCollaborators& c);
  void logSegment(const CaptionPipeline::FinalSegment& segment);
  std::unique_ptr<EventStore> store_;
  bool storeTried_ = false;
  std::shared_ptr<Session> session_;
  std::unique_ptr<RecapModel> recap_;

  // ---- attendee chat (src/Chat/AppModelChat.cpp) ----
 public:
  ChatModel& chat() const { return *chat_; }
  // Stores the setting and tells the room whether attendees may chat with the presenter.
  void setPresenterChat(bool on);
  // Stops captions, locks Q&A threads, stops the talk timer, opens the chat window (handing the
  // chats off when a hosted chat service is set up) and starts the recap. Refused while one runs
  // and once the talk has ended.
  QCoro::Task<> endTalk();
  bool endingTalk() const { return endingTalk_; }
  // QUORVELLA_CHAT_WINDOW_MS when it is a whole number, else 4 or 3 hours by chatHours.
  std::int64_t chatWindowMs() const;
  // Built anew at each read; none without a base, an account key or a live room.
  std::optional<ChatModel::HostedTarget> hostedChatTarget() const;
  // QUORVELLA_E2E_CHAT_END: that many seconds after going live the talk ends by itself.
  void runChatE2EHooks();
  // The account key of the maker's hosted services, read anew at every call; never logged.
  std::optional<std::string> currentAccountKey() const { return accountKey(); }
  Q_SIGNAL void endingTalkChanged();

 private:
  void recapEmailTalkEnded();  // recap e-mail model: the attendees' offer at the end of the talk
  void recapTalkEnded();       // recap model: the recap of the stored session starts
  std::unique_ptr<ChatModel> chat_;
  bool endingTalk_ = false;

  // ---- language capabilities ----
 public:
  using LanguagePair = std::pair<std::string, std::string>;  // (from, to)
  // What this machine can translate and recognise, found once at start-up (a task started after
  // the initializer returns); the translator gets the same lists and the local helper as fallback.
  QCoro::Task<> loadCapabilities();
  // The pairs between the presenter's language and the targets whose models are known but not
  // installed; run after loading, after a download and on every change of those settings.
  QCoro::Task<> refreshMissingPairs();
  // A screen's download of the missing pairs ended: fresh translator sessions, pairs again.
  void pairsDownloaded();
  const std::vector<SpeechLocale>& speechLocales() const { return speechLocales_; }
  const std::vector<LanguagePair>& missingPairs() const { return missingPairs_; }
  bool downloadingPairs() const { return downloadingPairs_; }
  // Whether the lists above have been found (scripted renders wait for it before setting their own).
  bool capabilitiesLoaded() const { return capabilitiesLoaded_; }
  // Set by the screens that start a download of the missing pairs.
  void setDownloadingPairs(bool downloading);
  Q_SIGNAL void speechLocalesChanged();
  Q_SIGNAL void missingPairsChanged();
  Q_SIGNAL void downloadingPairsChanged();

 private:
  std::vector<SpeechLocale> speechLocales_;
  std::vector<LanguagePair> missingPairs_;
  bool downloadingPairs_ = false;
  bool capabilitiesLoaded_ = false;  // settings changes refresh the pairs only once they are known

  // ---- talk preparation (AppModelPrep.cpp) ----
 public:
  // The preparation service and its draft store, made on first use.
  PrepService& prep();
  // The running configuration as a talk plan.
  TalkPlan currentPlan() const;
  void draftSubmitted(const TalkDraft& draft);

  // ---- approving drafts and plan files (AppModelApprove.cpp) ----
  // Marks an open draft approved, then applies its plan (read again like any plan from outside)
  // and logs it; an unknown or decided draft changes nothing. The plan's problems when it fails.
  // Throws PrepStore::SaveError when the decision can't be written: nothing is applied then, so
  // a draft is never applied without its file saying so, and never applied twice.
  std::optional<PlanValidationError> approveDraft(const Uuid& id);
  // Throws PrepStore::SaveError when the decision can't be written; the draft stays as it was.
  void rejectDraft(const Uuid& id, std::optional<std::string> reason);
  // Only the fields the plan sets change; lists replace whole lists.
  void applyPlan(const TalkPlan& plan, const std::string& preparedBy);
  // Files a plan file as a draft waiting for review; throws PlanFileError with the sentence to show.
  TalkDraft importPlanFile(const std::filesystem::path& file);

 private:
  std::shared_ptr<PrepStore> prepStore_;  // before the service, which holds it
  std::shared_ptr<PrepService> prep_;
  // Last, so it goes first: it lets go of the stage's renderer and audio.
  std::unique_ptr<QObject> stream_;
};

std::string_view toString(AppModel::LinkKind kind);

}  // namespace qv
