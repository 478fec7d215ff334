#pragma once

// The one application model: the presenter's settings, the live room and its link, the
// questions, the caption lines, the timer and the alerts. A QObject on the main thread; every
// observable field has a NOTIFY signal emitted only on a real change (assignIfChanged).
//
// Split by concern: AppModel.cpp (state, derived values, settings observer), AppModelStartup.cpp
// (creation and wiring), AppModelLive.cpp (going live, the join link), AppModelEnd.cpp (ending a
// session), AppModelRelay.cpp (relay messages and question translation). Each feature's side of
// the model lives in its own folder (MCP/MCPWiring.h, Chat/ChatWiring.h, ...): the model holds
// an owner pointer to it and makes one wiring call at start-up; the wiring is a friend, as the
// model's own members were.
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
#include "Config.h"
#include "ConfigStore.h"
#include "HealthMonitor.h"
#include "PanelManager.h"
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

class QUrl;

namespace qv {

namespace relay {
class EmbeddedRelay;
}
class AgentAccess;
class ApertiumTranslation;
class MCPWiring;
class EventStore;
class ExtendedTranslator;
class HotKeyWiring;
class LanguageWiring;
class QnaModel;
class QnaWiring;
class RecapModel;
class RecapWiring;
class Session;
class PollModel;
class PollWiring;
struct PollRecord;
class DeckModel;
class DeckWiring;
class PrepService;
class PrepWiring;
class ChatModel;
class ChatWiring;
class CompanionHost;
class CompanionWiring;
class HostedModel;
class HostedWiring;
class StageWiring;
class QuickTunnel;
class UserDefaults;
struct PresenterMessage;
struct RelayMessage;

class AppModel : public QObject {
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
  PollWiring& pollWiring() const { return *pollWiring_; }
  PollModel& polls();
  const PollModel& polls() const;

  // ---- floating panels ----
  // The panel layer; none until one is attached (then no panel opens).
  PanelManager* panels() const { return panels_; }
  void setPanels(PanelManager* manager) { panels_ = manager; }

  // ---- global hot keys ----
  HotKeyWiring& hotKeyWiring() const { return *hotKeyWiring_; }
  // Written by the panel layer when a panel opens or closes.
  void setPanelOpen(const std::string& id, bool open);

  // The phone companion host, made on first use and kept for the life of the model.
  CompanionHost& companions();
  // The hosted event portal's model, made on first use.
  HostedModel& hosted();
  HostedWiring& hostedWiring() const { return *hostedWiring_; }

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

  // ---- stage ----
  // The stage controller (made on first use; none without the application's factory), the
  // inputs it reads, the commands it raises and the live program actions.
  StageWiring& stageWiring() const { return *stageWiring_; }
  StageControl* stage();
  // ---- stream outputs (src/Stage/Stream/) ----
  // Made at start-up by the factory the application installs; none without one.
  using StreamFactory = std::function<std::unique_ptr<QObject>(AppModel&)>;
  static void setStreamFactory(StreamFactory factory);
  QObject* stream() const { return stream_.get(); }
  // The live deck the stage shows and steps (deck()), or null before start-up has made it.
  DeckModel* deckModel() const { return deck_.get(); }

  // ---- the live deck ----
  // The one live deck controller, kept for the life of the model; its look and segments.
  DeckModel& deck() const { return *deck_; }
  DeckWiring& deckWiring() const { return *deckWiring_; }
  // The deck's look may have changed (emitted by the deck wiring on a real change).
  Q_SIGNAL void deckLookChanged();
  // A stage failure the presenter must see (one problem alert).
  void stageProblem(const std::string& text) { problemOnce(text); }
  // The caption pipeline's problems (one alert per text) and the recognizer's status lines.
  void pipelineProblem(const std::string& text) { problemOnce(text); }
  void pipelineStatus(std::string text) { setStatus(std::move(text)); }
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

 public:

  // ---- relay messages ------------------------------------------------------------------------
  void handle(const RelayMessage& message);
  void pushRoomConfig();
  // Sends the relay the Q&A settings with reply threads locked; nothing without a relay client.
  void lockThreads();

  // The settings store this model saves through.
  ConfigStore& configStore() { return *configStore_; }

  // ---- the presentation and deck the live tools read ----
  // The plain-text presentation and the deck model's current deck; the presentation and deck
  // subsystem sets them.
  const std::optional<Presentation>& presentation() const { return presentation_; }
  const std::optional<SlideDeck>& currentDeck() const { return currentDeck_; }
  void setPresentation(std::optional<Presentation> next);
  void setCurrentDeck(std::optional<SlideDeck> next);
  // The question's text in the presenter's language.
  std::string presenterLangText(const QuestionFull& question) const;
  // The built-in MCP server and the live tools it answers with.
  MCPWiring& agents() const { return *agents_; }

 signals:
  void presentationChanged();
  void currentDeckChanged();

 private:
  friend class MCPWiring;
  std::unique_ptr<MCPWiring> agents_;
  std::optional<Presentation> presentation_;
  std::optional<SlideDeck> currentDeck_;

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
  void startStreamOutputs();         // the stream outputs' 0.2 s timer
  void checkMenuBarIcon();           // menu-bar icon visibility
  void applyStoreRetention();        // session store retention
  void panelsApplyLevel();           // floating panels' window level
  void closeAllPanels();             // every floating panel ordered out
  void startTicker();                // the 0.5 s ticker and its health checks
  void stopTicker();                 // the 0.5 s ticker stops
  void runE2EHooksAfterRoom();       // Q&A and chat end-to-end hooks
  void recordSession(const std::string& slug);  // today's event and a new stored session
  // The stored session ended with its statistics, to the recap; `keep` leaves it as `session()`
  // for the recap window.
  void closeStoredSession(bool keep = false);
  void logQuestion(const QuestionFull& question);  // one "question" entry in the session log
  void resetFeatureModels();         // polls and Q&A reset
  void enqueueJob(const IcebreakerJob& job);  // an icebreaker job to its workflow
  void problemOnce(const std::string& text);  // a problem alert unless one is shown
  void playQuestionSound();          // the short system sound for a new question

  Options options_;
  Environment environment_;
  Clock clock_;
  std::unique_ptr<ConfigStore> configStore_;

  Config config_;
  bool persistConfig_ = true;
  // The default relay address rewritten to the LAN address for this run only: never saved.
  std::optional<std::pair<std::string, std::string>> lanRelayRewrite_;  // (stored, in memory)
  std::optional<RoomInfo> room_;
  friend class StageWiring;
  std::unique_ptr<StageWiring> stageWiring_;
  std::uint64_t slugRequest_ = 0;  // the newest random-name request
  std::unique_ptr<DeckModel> deck_;
  friend class DeckWiring;
  std::unique_ptr<DeckWiring> deckWiring_;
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
  friend class PollWiring;
  std::unique_ptr<PollWiring> pollWiring_;
  PanelManager* panels_ = nullptr;
  std::unique_ptr<HotKeyWiring> hotKeyWiring_;
  friend class CompanionWiring;
  std::unique_ptr<CompanionWiring> companionWiring_;
  friend class HostedWiring;
  std::unique_ptr<HostedWiring> hostedWiring_;

 public:
  // Read by tests and by the features that count the talk.
  const Aggregates& aggregates() const { return aggregates_; }
  std::int64_t segId() const { return captions_->segId(); }
  bool isEnding() const { return ending_; }

  // ---- questions and answers ----
 public:
  QnaWiring& qnaWiring() const { return *qnaWiring_; }
  QnaModel& qna() const;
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
 private:
  friend class QnaWiring;
  std::unique_ptr<QnaWiring> qnaWiring_;

 public:
  // ---- session store and recap ----
  // The one session store, opened on first use (in memory for scripted runs); null when opening
  // failed, which is not retried.
  EventStore* store();
  // The stored session of the talk that is live or in its recap window; null before going live,
  // after the end (or the end of its recap window), and when recording it failed.
  const std::shared_ptr<Session>& session() const { return session_; }
  // The recap and its e-mail offer, and the room kept up after the session for them.
  RecapWiring& recapWiring() const { return *recapWiring_; }
  RecapModel& recap();
  const RecapModel& recap() const;
  // The environment the model reads its switches and hooks from.
  const Environment& environment() const { return environment_; }
  // The "poll" entry of a closed poll in the live session's log, saved at once.
  void logPoll(const PollRecord& record);

 private:
  void logSegment(const CaptionPipeline::FinalSegment& segment);
  std::unique_ptr<EventStore> store_;
  bool storeTried_ = false;
  std::shared_ptr<Session> session_;
  friend class RecapWiring;
  std::unique_ptr<RecapWiring> recapWiring_;

  // ---- attendee chat ----
 public:
  ChatWiring& chatWiring() const { return *chatWiring_; }
  ChatModel& chat() const;
  // The account key of the maker's hosted services, read anew at every call; never logged.
  std::optional<std::string> currentAccountKey() const { return accountKey(); }

 private:
  friend class ChatWiring;
  std::unique_ptr<ChatWiring> chatWiring_;

  // ---- language capabilities ----
 public:
  LanguageWiring& languages() const { return *languages_; }
  Q_SIGNAL void speechLocalesChanged();
  Q_SIGNAL void missingPairsChanged();
  Q_SIGNAL void downloadingPairsChanged();

 private:
  friend class LanguageWiring;
  std::unique_ptr<LanguageWiring> languages_;

  // ---- talk preparation ----
 public:
  // The preparation service, its drafts and the running plan.
  PrepWiring& prepWiring() const { return *prepWiring_; }
  PrepService& prep();

 private:
  friend class PrepWiring;
  std::unique_ptr<PrepWiring> prepWiring_;
  // Last, so it goes first: it lets go of the stage's renderer and audio.
  std::unique_ptr<QObject> stream_;
};

std::string_view toString(AppModel::LinkKind kind);

}  // namespace qv
