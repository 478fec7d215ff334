#pragma once

// The one application model: the presenter's settings, the live room and its link, the
// questions, the caption lines, the timer and the alerts. A QObject on the main thread; its
// observed fields, their readers and NOTIFY signals are AppModelState's (AppModelState.h).
//
// Split by concern: AppModelState.cpp (observed writes, derived values), AppModel.cpp (settings
// observer), AppModelStartup.cpp (creation and wiring), AppModelLive.cpp (going live, the join
// link), AppModelEnd.cpp (ending a session), AppModelRelay.cpp (relay messages and question
// translation), AppModelStore.cpp (the session store). Each feature's side of the model lives in
// its own folder (MCP/MCPWiring.h, UI/Panels/PanelWiring.h, App/TimerWiring.h, ...): the model
// holds an owner pointer and an accessor to it and makes one wiring call at start-up; the wiring
// is a friend, as the model's own members were.
//
// Awaiting operations are QCoro tasks; after every co_await they check the world again (the model
// still exists, the room is still the live one, the relay client is still there).

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "AppModelOptions.h"
#include "AppModelState.h"
#include "Captions/CaptionPipeline.h"
#include "QA/IcebreakerJobs.h"
#include "Shared/Foundation/Err.h"

class QUrl;

namespace qv {

namespace relay {
class EmbeddedRelay;
}
class ChatModel;
class ChatWiring;
class CompanionHost;
class CompanionWiring;
class DeckModel;
class DeckWiring;
class EventStore;
class ExtendedTranslator;
class HealthMonitor;
class HostedModel;
class HostedWiring;
class HotKeyWiring;
class LanguageWiring;
class MCPWiring;
class PanelWiring;
class PollModel;
class PollWiring;
class PrepService;
class PrepWiring;
class QnaModel;
class QnaWiring;
class QuickTunnel;
class RecapModel;
class RecapWiring;
class Session;
class StageControl;
class StageWiring;
class StreamWiring;
class TimerWiring;
class Translator;
struct PollRecord;
struct PresenterMessage;
struct RelayMessage;

class AppModel : public AppModelState {
  Q_OBJECT
 public:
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
  using Options = AppModelOptions;

  explicit AppModel(Options options, QObject* parent = nullptr);
  ~AppModel() override;
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // ---- observed state beyond AppModelState -------------------------------------------------
  // A write of the whole record; runs the settings observer (also when the value is equal).
  void setConfig(Config next);
  // One in-place change, counted as one write of the record.
  void updateConfig(const std::function<void(Config&)>& change);
  bool isTranscribing() const { return captions_->isTranscribing(); }
  const std::vector<TranscriptLine>& lines() const { return captions_->lines(); }
  void setLines(std::vector<TranscriptLine> lines);  // scripted renders and tests
  std::int64_t segId() const { return captions_->segId(); }
  const std::map<std::string, IcebreakerJob>& jobs() const { return icebreakers_->jobs(); }
  const std::map<std::string, JobState>& jobStates() const { return icebreakers_->jobStates(); }
  // When the current session started: the stored session's start, else the running timer's.
  std::optional<Instant> liveSince() const;
  // The menu-bar extra tells whether its icon is hidden (no system tray); a dismissed hint clears it.
  void setMenuBarIconCheck(std::function<bool()> hidden) { menuBarIconCheck_ = std::move(hidden); }
  // The environment the model reads its switches and hooks from.
  const Environment& environment() const { return environment_; }
  // The account key of the maker's hosted services as far as known now; never logged.
  std::optional<std::string> currentAccountKey() const { return accountKey(); }

  // ---- shared helpers ----------------------------------------------------------------------
  static std::string localSlug();
  // The room slug of a stored one: lower-cased, spaces and tabs trimmed.
  static std::string roomSlugOf(const std::string& stored);
  static void trace(const std::string& text);

  // ---- the model's own parts ---------------------------------------------------------------
  ConfigStore& configStore() { return *configStore_; }
  Translator& translator() { return *translator_; }
  ExtendedTranslator& extended() { return *extended_; }
  QuickTunnel& tunnel() { return *tunnel_; }
  RelayClient* relay() const { return relay_; }
  bool hostedRelayRunning() const { return hostedRelay_ != nullptr; }
  CaptionPipeline& captions() { return *captions_; }
  HealthMonitor& health() { return *health_; }
  IcebreakerJobs& icebreakers() { return *icebreakers_; }
  // The one session store, opened on first use (in memory for scripted runs); null when opening
  // failed, which is not retried.
  EventStore* store();
  // The stored session of the talk that is live or in its recap window; null before going live,
  // after the end (or the end of its recap window), and when recording it failed.
  const std::shared_ptr<Session>& session() const { return session_; }
  // The "poll" entry of a closed poll in the live session's log, saved at once.
  void logPoll(const PollRecord& record);
  // The one live deck controller, kept for the life of the model; null before start-up made it.
  DeckModel& deck() const { return *deck_; }
  DeckModel* deckModel() const { return deck_.get(); }

  // ---- the features' wiring, one accessor each, and the models the views read --------------
  MCPWiring& agents() const { return *agents_; }
  ChatWiring& chatWiring() const { return *chatWiring_; }
  CompanionWiring& companionWiring() const { return *companionWiring_; }
  DeckWiring& deckWiring() const { return *deckWiring_; }
  HostedWiring& hostedWiring() const { return *hostedWiring_; }
  HotKeyWiring& hotKeyWiring() const { return *hotKeyWiring_; }
  LanguageWiring& languages() const { return *languages_; }
  PanelWiring& panelWiring() const { return *panelWiring_; }
  PollWiring& pollWiring() const { return *pollWiring_; }
  PrepWiring& prepWiring() const { return *prepWiring_; }
  QnaWiring& qnaWiring() const { return *qnaWiring_; }
  RecapWiring& recapWiring() const { return *recapWiring_; }
  StageWiring& stageWiring() const { return *stageWiring_; }
  StreamWiring& streamWiring() const { return *streamWiring_; }
  TimerWiring& timerWiring() const { return *timerWiring_; }
  ChatModel& chat() const;
  CompanionHost& companions();  // made on first use, kept for the life of the model
  HostedModel& hosted();        // made on first use
  PollModel& polls();
  const PollModel& polls() const;
  PrepService& prep();
  QnaModel& qna() const;
  RecapModel& recap();
  const RecapModel& recap() const;
  // The stage controller (made on first use; none without the application's factory).
  StageControl* stage();
  bool stageRunning() const;  // the stage program output runs
  // A stage failure the presenter must see (one problem alert).
  void stageProblem(const std::string& text) { problemOnce(text); }
  // The caption pipeline's problems (one alert per text) and the recognizer's status lines.
  void pipelineProblem(const std::string& text) { problemOnce(text); }
  void pipelineStatus(std::string text) { setStatus(std::move(text)); }

  // ---- languages, going live, the join link, ending and relay messages ---------------------
  // Starts the local translation helper when a language of the talk needs it.
  void ensureExtended();
  // The languages the machine's own translation and the local helper serve (the language
  // capability loader writes them).
  void setTranslationLanguages(std::vector<std::string> all, std::set<std::string> apple,
                               std::set<std::string> extended);
  QCoro::Task<> goLive();
  // Closes the public link and stops the in-process relay. With `talkOver` phones first hear that
  // the talk has ended; without it (a repair, a go-live that failed) they keep reconnecting, and
  // find the room when it is made again. `Relay::keep` (a repair) leaves the relay running, with
  // the room and the phones in it.
  enum class Relay { stop, keep };
  QCoro::Task<> teardownLink(bool talkOver = true, Relay relay = Relay::stop);
  // The health checks' repair of the relay and the public link: the link torn down without ending
  // the talk and the room made again on the same port, with what is sent meanwhile held for it.
  QCoro::Task<> repairLink();
  QCoro::Task<> randomizeSlug();
  QCoro::Task<> endSession(bool keepRecapLink);
  // The speech engine and caption pipeline for the live talk (the mic command resumes through it).
  QCoro::Task<> startTranscription();
  QCoro::Task<> stopTranscription();
  void handle(const RelayMessage& message);
  void pushRoomConfig();
  // Sends the relay the Q&A settings with reply threads locked; nothing without a relay client.
  void lockThreads();
  // Tells the room the talk is over, so phones say so while the recap window keeps the link.
  void announceEnded();
  // Closes the in-process relay's rooms for good when the application quits.
  static void endRoomsBeforeExit(relay::EmbeddedRelay& relay);

 private:
  friend class ChatWiring;
  friend class CompanionWiring;
  friend class DeckWiring;
  friend class HostedWiring;
  friend class LanguageWiring;
  friend class MCPWiring;
  friend class PanelWiring;
  friend class PollWiring;
  friend class PrepWiring;
  friend class QnaWiring;
  friend class RecapWiring;
  friend class StageWiring;
  friend class TimerWiring;

  // Start-up.
  void startUp();
  void createLiveFeatures();
  void configObserver(const Config& before);
  void saveConfig();
  void installTerminationHandlers();
  void checkMenuBarIcon();  // from the menu-bar extra's answer; none without the extra
  void applyStoreRetention();

  // Going live.
  QCoro::Task<std::uint16_t> startHostedRelay();
  // The configured target languages a room can offer, with a log line for each it cannot serve.
  std::vector<std::string> offeredTargets(const std::string& presenterLang);
  QCoro::Task<std::optional<QUrl>> openPublicLink(std::string slug, std::uint16_t port, std::uint64_t run);
  QCoro::Task<> finishPublicLink(std::string slug, std::uint16_t port, std::string roomSlug, std::uint64_t run);
  std::optional<std::string> webAppFolder() const;
  static std::optional<std::string> devPWA();
  // The account key as far as known now (none while the keyring's read has not answered), or
  // read off the main thread.
  std::optional<std::string> accountKey() const;
  QCoro::Task<std::optional<std::string>> fetchAccountKey() const;
  std::optional<std::string> accountKeyOutsideKeychain(bool& decided) const;
  void setRelay(RelayClient* client);
  void recordSession(const std::string& slug);  // today's event and a new stored session

  // Relay messages.
  void upsertQuestion(const QuestionFull& question);
  void translateIfNeeded(const QuestionFull& question);
  QCoro::Task<> translateQuestion(QuestionFull question, std::vector<std::string> missing);
  void send(const PresenterMessage& message);
  // A presenter message that could not reach the room, reported where it was sent.
  void undelivered(const PresenterMessage& message);
  // The repair under way stops: what it held is undelivered.
  void dropRepair();
  void problemOnce(const std::string& text);  // a problem alert unless one is shown

  // The session's log and its end; `keep` leaves the session as `session()` for the recap window.
  void logSegment(const CaptionPipeline::FinalSegment& segment);
  void logQuestion(const QuestionFull& question);
  void closeStoredSession(bool keep = false);

  // The observed fields are AppModelState's; these go in the reverse order, several reaching
  // the ones above them while going.
  std::unique_ptr<MCPWiring> agents_;
  Options options_;
  Environment environment_;
  Clock clock_;
  std::unique_ptr<ConfigStore> configStore_;
  std::unique_ptr<StageWiring> stageWiring_;
  std::unique_ptr<DeckModel> deck_;
  std::unique_ptr<DeckWiring> deckWiring_;
  std::unique_ptr<ExtendedTranslator> extended_;
  QPointer<RelayClient> relay_;
  // The messages lost while the connection is down are said once on the log, not one line each.
  bool undeliveredSaid_ = false;
  std::shared_ptr<relay::EmbeddedRelay> hostedRelay_;
  std::unique_ptr<QuickTunnel> tunnel_;
  std::unique_ptr<Translator> translator_;
  std::function<bool()> menuBarIconCheck_;
  // After the fields above, so they go first: their callbacks reach them.
  std::unique_ptr<CaptionPipeline> captions_;
  std::unique_ptr<HealthMonitor> health_;
  std::unique_ptr<IcebreakerJobs> icebreakers_;
  std::unique_ptr<TimerWiring> timerWiring_;
  std::unique_ptr<PollWiring> pollWiring_;
  std::unique_ptr<PanelWiring> panelWiring_;
  std::unique_ptr<HotKeyWiring> hotKeyWiring_;
  std::unique_ptr<CompanionWiring> companionWiring_;
  std::unique_ptr<HostedWiring> hostedWiring_;
  std::unique_ptr<QnaWiring> qnaWiring_;
  std::unique_ptr<EventStore> store_;
  bool storeTried_ = false;
  std::shared_ptr<Session> session_;
  std::unique_ptr<RecapWiring> recapWiring_;
  std::unique_ptr<ChatWiring> chatWiring_;
  std::unique_ptr<LanguageWiring> languages_;
  std::unique_ptr<PrepWiring> prepWiring_;
  // While a repair of the link runs: what is sent before the room is made again, and the port the
  // relay had, so phones reconnecting to the join link find it there. Its hold reports to the
  // polls and the chat, so it goes before them.
  struct Repair;
  std::unique_ptr<Repair> repair_;
  // Last, so it goes first: it lets go of the stage's renderer and audio.
  std::unique_ptr<StreamWiring> streamWiring_;
};

std::string_view toString(AppModel::LinkKind kind);

}  // namespace qv
