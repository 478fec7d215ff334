#pragma once

// The recap model: the one recap pipeline of the application, owned by the application model.
// It writes a finished session's recap (an agent through the recap tools, the machine's own
// language model, or the extractive summary; then translations into every room language), keeps
// it as a draft or releases it (export folder, hosted portal, the room on the relay, e-mail), keeps
// the room's link up for a while after the talk, and runs the talks window's library operations.
// Its observable state: the change counter, the selected past talk, the status line, the busy
// sessions, the draft waiting for review, the link window's end and the settings. Every store
// change goes through here and bumps `revision`. Operations never throw: outcomes go to `message`
// and the trace.
//
// Split by concern: RecapModel.cpp (state, library operations), RecapGeneration.cpp (generating,
// summaries and translation), RecapRelease.cpp (end of session, release, publishing),
// RecapAfterTalk.cpp (the draft at "End talk" and the link window), RecapSubmission.cpp (what
// the recap tools reach).
//
// Collaborators are injected: the store and the live session come from the application model,
// file panels and the file-browser reveal from the desktop layer (none: cancelled, nothing shown).

#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "App/Config.h"
#include "Recap/RecapEmailOutbox.h"
#include "Recap/RecapMCPContext.h"
#include "Recap/RecapSettings.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageScenes.h"

class QNetworkAccessManager;

namespace qv {

struct DetachedTalks;
class EventStore;
class Event;
class LanguageModel;
struct RecapDocument;
class Series;
class Session;
class UserDefaults;

// A summary map: language code to Markdown text.
using Summaries = std::map<std::string, std::string>;
// Writes the presenter export folder of a session into the folder; throws Err. Without
// `attendeePages` the attendee pages of a released recap already in the folder are left as they
// are: a rewrite after a saved edit never puts text that was not released into them.
using PresenterExportFunction = std::function<QCoro::Task<>(std::shared_ptr<Session>, std::string, bool attendeePages)>;

// An open or save panel the model asks the desktop for.
struct RecapPanelRequest {
  enum class Kind { open, save };
  Kind kind = Kind::save;
  std::string title;
  std::string proposedName;  // save panels
  bool chooseFolders = false;  // open panels: a bundle folder is as good as a JSON file
};

// A translation and the organisation's provider that made it; none: this computer did.
struct RoutedTranslation {
  std::optional<std::string> text;
  std::optional<std::string> provider;
};

// What the hosted portal made of a release's pages: its public address, and its sentence when it
// didn't take them all (none when no portal event is linked).
struct HostedPublish {
  std::optional<std::string> url;
  std::optional<std::string> failure;
};

struct RecapModelCollaborators {
  std::function<EventStore*()> store;                   // none: no store
  std::function<std::shared_ptr<Session>()> liveSession;  // the stored session of the live talk
  std::function<bool()> isLive;
  std::function<const Config&()> config;
  std::function<void(const std::function<void(Config&)>&)> updateConfig;
  std::function<bool()> timerRunning;
  std::function<void()> planChanged;  // the settings' plan into the timer, unless it runs
  Clock clock;                        // empty: the system clock
  UserDefaults* defaults = nullptr;   // null: the standard user defaults
  std::optional<std::string> releaseOverride;  // QUORVELLA_RECAP_RELEASE
  std::optional<std::string> exportDirOverride;  // QUORVELLA_EXPORT_DIR
  // A scripted run: the presenter's recap settings are never written and exports go to
  // QUORVELLA_EXPORT_DIR or the run's temporary folder, never to the presenter's Exports.
  bool scripted = false;
  // A chosen path, or none when cancelled.
  std::function<std::optional<std::string>(const RecapPanelRequest&)> choosePath;
  // Shows a file or folder selected in the file browser; false when nothing could show it.
  std::function<QCoro::Task<bool>(std::string)> reveal;

  // ---- generation ----
  // Runs the configured agent's recap job (session id, title, room languages, time-out in
  // seconds); throws Err. Empty: no agent can run.
  std::function<QCoro::Task<Summaries>(std::string, std::string, std::vector<std::string>, double)> runAgent;
  // (text, from, to) -> translation, or none on any failure. Empty: nothing translates.
  std::function<QCoro::Task<std::optional<std::string>>(std::string, std::string, std::string)> translate;
  // As translate, and who made it: the organisation's provider by name, or none for this computer.
  // Empty: translate, on this computer.
  std::function<QCoro::Task<RoutedTranslation>(std::string, std::string, std::string)> translateRouted;
  // Who would translate the pair now: "" for this computer, the organisation's provider by name,
  // none when nothing here translates it. Empty: every pair is taken to be this computer's.
  std::function<std::optional<std::string>(std::string, std::string)> translationRoute;
  // Holds the pairs (from, each language) wanted while the summary is translated into them, until
  // the handle goes: a translation of this computer that failed is tried again meanwhile. Empty:
  // nothing is held.
  std::function<std::shared_ptr<void>(std::string, std::vector<std::string>)> holdPairs;
  // Waits a bounded time while the pair's translation is coming back; true when it translates.
  // Empty: nothing is waited for.
  std::function<QCoro::Task<bool>(std::string, std::string)> pairBack;
  // Why a language got no translation, as the recap's note says it. Empty: its pack is missing.
  std::function<std::string(const std::string&)> untranslatedWhy;
  qv::LanguageModel* languageModel = nullptr;   // null: the machine's own (none here)
  std::optional<std::string> recapEngine;       // QUORVELLA_RECAP_ENGINE
  // ---- release and publishing ----
  std::function<std::optional<std::string>()> roomSlug;   // the live room's slug
  std::function<std::optional<std::string>()> relayBase;  // the presenter client's base address
  std::function<std::optional<std::string>()> lanIP;      // this computer's LAN address
  std::function<std::optional<EndScreen>()> endScreen;    // the open show's end screen
  // The hosted recap for these pages: its public address (empty or none: not published) and why
  // not. Empty: no portal.
  std::function<QCoro::Task<HostedPublish>(Summaries)> publishHosted;
  // Writes a session's presenter export folder; throws Err. Empty: the one the application
  // installed with setDefaultPresenterExport.
  PresenterExportFunction exportPresenter;
  // Waits that many seconds (the talk-end pause, the link window). Empty: the event loop's timer.
  std::function<QCoro::Task<>(double)> sleep;
};

class RecapModel : public QObject, public RecapMCPContext {
  Q_OBJECT
 public:
  using PanelRequest = RecapPanelRequest;
  using Collaborators = RecapModelCollaborators;

  using BundleScope = std::variant<std::shared_ptr<Series>, std::shared_ptr<Event>, std::shared_ptr<Session>>;

  explicit RecapModel(Collaborators collaborators, QObject* parent = nullptr);
  // The export folder writer draws PDFs, so the application installs it once at start-up
  // (before the first model is made).
  static void setDefaultPresenterExport(PresenterExportFunction write);
  ~RecapModel() override;

  // Whether the file browser showed `path` (true with none installed: nothing was asked).
  QCoro::Task<bool> shown(std::string path) const;
  // The end of an outcome line whose place no file manager could show: where it is, unless the
  // line says so already (none).
  static std::string unshownNote(const std::optional<std::string>& path);

  // The desktop layer's panels and reveal; installed once the windows exist.
  void setPanels(std::function<std::optional<std::string>(const PanelRequest&)> choosePath,
                 std::function<QCoro::Task<bool>(std::string)> reveal);

  // ---- observed state ----
  std::int64_t revision() const { return revision_; }
  const std::optional<Uuid>& selected() const { return selected_; }
  void setSelected(std::optional<Uuid> id);
  const std::optional<std::string>& message() const { return message_; }
  // The talk the message is about (an export, a release); none when it is about the library as a
  // whole (an import, a bundle). A talk's message is shown with that talk only.
  const std::optional<Uuid>& messageAbout() const { return messageAbout_; }
  void setMessage(std::optional<std::string> text, std::optional<Uuid> about = std::nullopt);
  const std::map<Uuid, std::string>& busy() const { return busy_; }
  void setBusy(const Uuid& id, std::optional<std::string> text);
  // What an export of the talk writing now is doing ("Writing the export…"), by session: shown
  // as its progress, never holding the recap (it is not `busy`).
  const std::map<Uuid, std::string>& exporting() const { return exporting_; }
  const RecapSettings& settings() const { return settings_; }
  void setSettings(RecapSettings settings);
  bool scripted() const { return scripted_; }
  // Bumps the change counter; for every store change the talks window must show.
  void bumpRevision();

  // The draft waiting for the presenter's review; the recap banner shows it.
  const std::optional<Uuid>& reviewPending() const { return reviewPending_; }
  void setReviewPending(std::optional<Uuid> id);
  // The end of the after-talk link window; none while no window is open.
  const std::optional<Instant>& linkUntil() const { return linkUntil_; }

  // The session's recap as the presenter should read it: a stored "generating" recap that no
  // generation of this run holds (the application quit during one) reads as "failed".
  std::optional<RecapArtifact> recapOf(const Session& session) const;
  bool isGenerating(const Uuid& id) const { return generating_.count(id) > 0; }
  // Whether the release under way has read the talk's transcript for its pages: a caption's late
  // translation no longer goes into it.
  bool transcriptTaken(const Uuid& id) const { return transcriptTaken_.count(id) > 0; }

  // ---- generation ----
  // Writes the summaries of every room language and stores them as a draft.
  QCoro::Task<> generate(std::shared_ptr<Session> session);
  // The presenter's edits; the source becomes "edited" when the texts changed.
  // With rewriteExport (the tab's Save), a change is written into the talk's export folder too,
  // so its record reads as the recap does now.
  void saveDraft(const std::shared_ptr<Session>& session, const Summaries& summaries, bool rewriteExport = false);
  // The machine's own language model's summary; none when it is off, unavailable or says nothing.
  QCoro::Task<std::optional<std::string>> appleSummary(const RecapDocument& doc);
  struct Filled {
    Summaries out;
    std::vector<std::string> missing;
    std::string from;                         // the language translated from
    std::map<std::string, std::string> by;    // each language translated here: who (MadeSummary::by)
  };
  // Every language of langs gets a line-by-line translation of one source summary; one whose
  // first line can't be translated gets none. Both kinds are listed in `missing`.
  QCoro::Task<Filled> fillLanguages(Summaries summaries, std::vector<std::string> langs, std::string preferred);
  // Marks every summary of `filled` but the one translated from as this program's (an agent's
  // own where nothing here translated it), until the presenter rewrites it.
  static void markMade(RecapArtifact& artifact, const Filled& filled);
  // The session's stored recap, its made summaries recorded when it was stored without them.
  static std::optional<RecapArtifact> adopted(const Session& session);
  // What each room language reads after a release (or would read now, for the Recap tab).
  struct ReleaseSummaries {
    std::string from;                     // the language of the presenter's summary
    // A translation of it, made now or earlier, by who made it (MadeSummary::by).
    std::map<std::string, std::vector<std::string>> translated;
    // The tab's forecast: translated at Release, by who would make it.
    std::map<std::string, std::vector<std::string>> toTranslate;
    std::vector<std::string> own;          // keep the summary the presenter wrote in them
    std::vector<std::string> asWritten;    // show it as written, marked not yet translated
  };
  // Every room language that has no summary the presenter wrote in it follows the presenter's:
  // a translation made from an older one is made again, a missing one made, and one that can't
  // be made leaves the language reading the presenter's as written, marked.
  QCoro::Task<ReleaseSummaries> fillForRelease(std::shared_ptr<Session> session);
  // The release message's sentences about them; empty when every language had its own.
  static std::string releaseSummariesText(const ReleaseSummaries& filled);
  // What each language of the document would read if it were released now, with the routes
  // that would translate; for the Recap tab.
  ReleaseSummaries forecast(const RecapDocument& doc) const;
  // The tab's line for it: "At Release: …"; empty when the document has no summary.
  static std::string forecastText(const ReleaseSummaries& forecast);

  // ---- end of session and release ----
  // Called right after the live session was closed in the store; starts the recap's task.
  void sessionEnded(const std::shared_ptr<Session>& session);
  // pressed: the presenter's Release button, whose mailing may show the keyring's unlock prompt
  // again after one was dismissed; a release at the talk's end or an agent's never does.
  QCoro::Task<> release(std::shared_ptr<Session> session, bool pressed = false);
  // Releases the application quit or was killed in (their recap still marked `releasing`) are
  // said and run again; at the first turn after start-up, once the store is there.
  QCoro::Task<> finishCutShortReleases();
  // Where a release went, and where not with the way to reach it; the first sentences of its message.
  struct ReleaseReach {
    bool published = false;      // the room on the relay took every page
    bool roomReachable = false;  // there was a room to send them to
    std::optional<std::string> hosted;
    RecapMailing mailing;
    bool exported = false;       // the export folder was written whole
    std::string folder;          // its name
    bool roomHadIt = false;      // the run a quit cut short had sent the room these pages
    std::optional<std::string> hostedFailure;  // the hosted portal's sentence, when it didn't take them all
    bool resumed = false;        // this finishes a release a quit cut short
  };
  static std::string releaseReachText(const ReleaseReach& reach);
  // Posts the pages to the relay serving the session's room, in batches; true when all took.
  QCoro::Task<bool> publish(std::shared_ptr<Session> session, Summaries pages, std::optional<std::string> url);
  // The end-screen links marked for the recap; none rather than an empty list.
  std::optional<std::vector<RecapLink>> endLinks() const;
  // The pages of each request: sorted by language, at most 700,000 bytes (HTML + 64 a page)
  // each unless one page alone is larger.
  static std::vector<std::vector<std::string>> batches(const Summaries& pages);
  struct Target {
    std::string base;
    std::string token;
    bool operator==(const Target&) const = default;
  };
  std::optional<Target> relayTarget(const Session& session) const;

  // ---- the talk's end and the link window ----
  // "End talk": the session's draft starts at once (once per session).
  void talkEnded(const std::shared_ptr<Session>& session);
  // Keeps the room reachable until `until`, then runs teardown.
  void keepLink(std::string slug, std::string base, Instant until, std::function<QCoro::Task<>()> teardown);
  void cancelLinger();
  struct Linger {
    std::string slug;
    std::string base;
    Instant until;
    bool operator==(const Linger&) const = default;
  };
  const std::optional<Linger>& linger() const { return linger_; }
  // A time of day in the short style of the user's locale and time zone ("21:40", "9:40 PM").
  static std::string shortTime(Instant at);

  // ---- the recap tools ----
  std::shared_ptr<Session> resolve(const std::optional<std::string>& sessionId) override;
  QCoro::Task<std::string> submitRecap(std::optional<std::string> sessionId, Summaries byLang) override;
  EventStore* recapStore() override { return store(); }
  // The session an agent is summarising now.
  const std::optional<Uuid>& jobSession() const { return jobSession_; }

  // ---- the recap e-mail outbox ----
  RecapEmailOutbox* email() const { return email_.get(); }
  void setEmail(std::unique_ptr<RecapEmailOutbox> outbox) { email_ = std::move(outbox); }

  // ---- library operations ----
  // Asks for a folder and writes the session's presenter export into it.
  void exportWithPanel(const std::shared_ptr<Session>& session);
  void remove(const std::shared_ptr<Event>& event);
  void remove(const std::shared_ptr<Session>& session);
  void setRetention(const std::shared_ptr<Event>& event, std::optional<std::int64_t> days);
  void importWithPanel();
  // Reads and decodes on a worker, then merges into the store a slice per turn and saves once;
  // the outcome goes to `message`.
  void importBundle(const std::string& location);
  // Copies what the scope holds at once, asks for a location, then builds and writes the bundle
  // on a worker.
  void exportBundle(const BundleScope& scope);
  // The bundle export or import under way, as the talks views show it; none when idle.
  const std::optional<std::string>& job() const { return job_; }
  // Stops it: an export writes nothing, an import leaves the store as it was. Once the files are
  // being written, an export runs to its end.
  void cancelJob();
  void duplicateAsTemplate(const Session& session);

  // ---- the presenter export folder ----
  std::string exportsRoot() const;
  std::string folderName(const Session& session) const;

  // "quorvella: recap: " and the text.
  static void trace(const std::string& text);

 signals:
  void revisionChanged();
  void selectedChanged();
  void messageChanged();
  void busyChanged();
  void exportingChanged();
  void settingsChanged();
  void reviewPendingChanged();
  void linkUntilChanged();
  void jobChanged();

 private:
  Instant now() const { return c_.clock ? c_.clock() : systemNow(); }
  EventStore* store() const { return c_.store ? c_.store() : nullptr; }
  std::shared_ptr<Session> liveSession() const { return c_.liveSession ? c_.liveSession() : nullptr; }
  // `change` on the store, when there is one, then a save; a failure is traced as `what` not saved.
  void saveChange(const std::function<void(EventStore&)>& change, const std::string& what);
  bool live() const { return c_.isLive && c_.isLive(); }
  QCoro::Task<> pause(double seconds);
  // One export at a time into a folder: a later one waits for its turn, and `started` is called
  // once it has it (what it writes is read from the session then).
  QCoro::Task<> runExport(std::shared_ptr<Session> session, std::string folder, bool attendeePages,
                          std::function<void()> started = {});
  void endTurn(const std::string& folder);
  // Shown as the talk's export progress while `text` is there; each export adds and removes its own.
  void setExporting(const Uuid& id, std::optional<std::string> text);
  // What a killed or quit export left, swept off the main thread; one cut short is said.
  QCoro::Task<> sweepStaging();
  // The export at the session's end; a failure becomes the message.
  QCoro::Task<> writeEndExport(std::shared_ptr<Session> session, std::string folder, std::function<void()> started = {});
  // The folder as one export turn knows it, however it is written.
  static std::string folderKey(const std::string& folder);
  // The export folder written again after a saved change; the recap stays free meanwhile, and
  // saves made while one waits for its turn are all written by it.
  QCoro::Task<> rewriteExport(std::shared_ptr<Session> session);
  QCoro::Task<> exportChosen(std::shared_ptr<Session> session, std::string folder);
  void saveStore();
  QCoro::Task<> endedTask(Uuid id);
  // False, with a message, while another export or import runs.
  bool beginJob(std::string text);
  void endJob();
  QCoro::Task<> bundleExportTask(std::shared_ptr<const DetachedTalks> talks, int kind, bool withStore, Instant at,
                                 std::string location);
  QCoro::Task<> importTask(std::string location);
  QCoro::Task<> talkEndTask(Uuid id);
  QCoro::Task<> lingerTask(std::uint64_t generation, Instant until, std::function<QCoro::Task<>()> teardown);
  QCoro::Task<bool> post(QUrl url, std::string token, Summaries pages, std::optional<std::string> hosted);
  QNetworkAccessManager& network();

  Collaborators c_;
  std::int64_t revision_ = 0;
  std::optional<Uuid> selected_;
  std::optional<std::string> message_;
  std::optional<Uuid> messageAbout_;
  std::map<Uuid, std::string> exportFailed_;  // the failure each talk's last export said, until one is written
  std::map<Uuid, std::string> busy_;
  std::map<Uuid, std::string> exporting_;
  std::map<Uuid, int> exportsUnderWay_;
  // Folders an export writes now, with the exports waiting for their turn there.
  std::map<std::string, std::vector<std::shared_ptr<QPromise<void>>>> folderTurns_;
  std::set<std::string> rewriteWaiting_;  // folders a rewrite waits for
  RecapSettings settings_;
  bool scripted_ = false;
  std::optional<Uuid> reviewPending_;
  std::set<Uuid> madeAtTalkEnd_;
  std::set<Uuid> generating_;  // sessions a generation of this run holds
  std::optional<Instant> linkUntil_;
  std::optional<Linger> linger_;
  std::uint64_t lingerGeneration_ = 0;  // a cancelled window's task finds it changed
  std::optional<Uuid> jobSession_;
  // Woken when their session is no longer busy (the ended session's export waits for its draft).
  std::map<Uuid, std::vector<std::shared_ptr<QPromise<void>>>> idleWaiters_;
  std::map<Uuid, Summaries> submitted_;
  std::set<Uuid> resuming_;  // releases being finished after the application last stopped
  std::set<Uuid> transcriptTaken_;  // releases of this run that have read their transcript
  std::unique_ptr<RecapEmailOutbox> email_;
  QNetworkAccessManager* network_ = nullptr;
  std::optional<std::string> job_;
  std::shared_ptr<std::atomic<bool>> jobCancelled_;
};

}  // namespace qv
