#pragma once

// The one application model: the presenter's settings, the live room and its link, the
// questions, the caption lines, the timer and the alerts. A QObject on the main thread; its
// observed fields are AppModelState's (AppModelState.h); the live link's state and which of its
// runs may go on are the link's life's (LinkLife.h).
//
// Split by concern: AppModelState.cpp, AppModel.cpp (settings observer), AppModelStartup.cpp,
// AppModelLive.cpp (going live, repair, the join link), AppModelEnd.cpp (ending, quitting),
// AppModelRelay.cpp, AppModelStore.cpp. Each feature's side of the model lives in its own folder:
// the model holds an owner pointer, an accessor and one wiring call; the wiring is a friend.
// Awaiting operations are QCoro tasks that check the world again after every co_await.

#include <QPointer>
#include <QPromise>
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
class LinkLife;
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
  class LiveError;  // the error raised by going live itself (LinkLife.h)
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

  // ---- shared helpers ----------------------------------------------------------------------
  static std::string localSlug();
  // The room slug of a stored one: lower-cased, spaces and tabs trimmed.
  static std::string roomSlugOf(const std::string& stored);
  static void trace(const std::string& text);

  // ---- the model's own parts ---------------------------------------------------------------
  // The settings store, also the account key's readers (`accountKey`, `fetchAccountKey`).
  ConfigStore& configStore() { return *configStore_; }
  Translator& translator() { return *translator_; }
  ExtendedTranslator& extended() { return *extended_; }
  QuickTunnel& tunnel();
  RelayClient* relay() const;
  bool hostedRelayRunning() const;
  std::optional<std::uint16_t> hostedPort() const;
  const std::optional<std::string>& brandedMeetup() const;
  // The live link's life: its state, the table of what may start in it, and its parts.
  LinkLife& life() const { return *life_; }
  bool isEnding() const;  // an end of session is running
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
  // A stage's or the caption pipeline's problem (one alert per text), the recognizer's status.
  void stageProblem(const std::string& text) { problemOnce(text); }
  void pipelineProblem(const std::string& text) { problemOnce(text); }
  void pipelineStatus(std::string text) { setStatus(std::move(text)); }

  // ---- languages, going live, the join link, ending and relay messages ---------------------
  // Starts the local translation helper when a language of the talk needs it.
  void ensureExtended();
  // The languages the machine's own translation and the local helper serve (the loader's).
  void setTranslationLanguages(std::vector<std::string> all, std::set<std::string> apple,
                               std::set<std::string> extended);
  // Each of these asks the link's life first and does nothing when its table refuses.
  QCoro::Task<> goLive();
  // The recap window's end: the kept link closes, phones first hear that the talk has ended.
  QCoro::Task<> teardownLink();
  // The health checks' repair: the connection made again around the running relay, what is sent
  // meanwhile held for it; the public link only with `remakeLink`, else the join link stays.
  // False when the table refused it now, which the presenter is told.
  QCoro::Task<bool> repairLink(bool remakeLink);
  QCoro::Task<> randomizeSlug();
  QCoro::Task<> endSession(bool keepRecapLink);
  // Quit (a termination signal with `signal`): the live session, or a kept link, ends within its
  // own bound, then the quit sequence's deadline starts and the application quits.
  QCoro::Task<> quit(bool signal = false);
  QCoro::Task<> startTranscription();  // the speech engine and captions (the mic command's too)
  QCoro::Task<> stopTranscription();
  void handle(const RelayMessage& message);
  // To the room: on the presenter's connection, or held while a repair makes it again.
  void send(const PresenterMessage& message);
  bool canReachRoom() const;
  void pushRoomConfig();
  void lockThreads();    // the room's reply threads locked
  void announceEnded();  // the room told the talk is over (phones say so in the recap window)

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

  // The link's runs, `run` the id its life gave. Without `talkOver` phones keep reconnecting;
  // `Relay::keep` leaves the relay running with the room and the phones in it. The teardown waits
  // for the phones to hear the end at most `roomsWaitMs`, and for the meetup's removal at most
  // `removalWaitMs` (the removal goes on after it).
  enum class Relay { stop, keep };
  struct LiveRun;  // how a go-live runs (AppModelLive.cpp)
  QCoro::Task<> liveRun(std::uint64_t run, LiveRun how);
  QCoro::Task<> closeLink(std::uint64_t run, bool talkOver, Relay relay, std::optional<std::int64_t> roomsWaitMs = {},
                          std::optional<std::int64_t> removalWaitMs = {});
  QCoro::Task<> closeTalk(std::uint64_t run, bool keepRecapLink);
  // `key`: the account key the meetup was made with; none reads it from the keyring first.
  void removeMeetup(const std::string& meetup, std::optional<std::string> key,
                    std::shared_ptr<QPromise<void>> done = nullptr);
  void lifeChanged();
  QCoro::Task<std::uint16_t> startHostedRelay();
  // The configured target languages a room can offer, with a log line for each it cannot serve.
  std::vector<std::string> offeredTargets(const std::string& presenterLang);
  QCoro::Task<std::optional<QUrl>> openPublicLink(std::string slug, std::uint16_t port, std::uint64_t run);
  QCoro::Task<> finishPublicLink(std::string slug, std::uint16_t port, std::string roomSlug, std::uint64_t run);
  std::optional<std::string> webAppFolder() const;
  static std::optional<std::string> devPWA();
  void setRelay(RelayClient* client);
  void recordSession(const std::string& slug);  // today's event and a new stored session

  // Relay messages.
  void upsertQuestion(const QuestionFull& question);
  void translateIfNeeded(const QuestionFull& question);
  QCoro::Task<> translateQuestion(QuestionFull question, std::vector<std::string> missing);
  void undelivered(const PresenterMessage& message);  // said where it was sent
  void dropRepair();  // the repair under way stops: what it held is undelivered
  void problemOnce(const std::string& text);  // a problem alert unless one is shown

  // The session's log and its end; `keep` leaves the session as `session()` for the recap window.
  // A final as it is said: counted in the live session, and the way to write it into that
  // session's log (nothing without one). The talk it belongs to, for what reaches the room.
  CaptionPipeline::LogUpdate logSegment();
  CaptionPipeline::TalkLive captionTalk();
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
  bool undeliveredSaid_ = false;  // messages lost while the connection is down: said once
  // The relay, the connection and the tunnel; the destructor lets go of a repair's hold first.
  std::unique_ptr<LinkLife> life_;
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
  // Last, so it goes first: it lets go of the stage's renderer and audio.
  std::unique_ptr<StreamWiring> streamWiring_;
};

std::string_view toString(AppModel::LinkKind kind);

}  // namespace qv
