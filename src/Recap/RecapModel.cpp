/*
 * Carries the recap model's general state and its work on the talk library: messages, busy texts,
 * settings, deletions, bundle import and export, and the folder a talk is exported to. Public
 * calls check their input and ask for a path, then hand long work to coroutines that read and
 * write files on worker threads and come back to update the model. Imports and bundle exports
 * share one job slot and its cancel flag, so one runs at a time. Coroutines hold a guarded pointer
 * to the model and test it after an await, because the model may be destroyed meanwhile.
 */
#include "Recap/RecapModel.h"

#include <unistd.h>

#include <filesystem>

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <cmath>
#include <fstream>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/OffMain.h"
#include "Recap/DetachedTalks.h"
#include "Recap/ExportStaging.h"
#include "Recap/PartialExport.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/QuorvellaBundle.h"

namespace qv {

namespace {

// Reads a whole file as bytes and throws if it cannot be opened, so the importer can show the text
// to the presenter. An empty file gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Err("The file “" + QFileInfo(QString::fromStdString(path)).fileName().toStdString() +
                     "” couldn't be opened because there is no such file.");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Err("The file couldn't be read.");
  return text.str();
}

}  // namespace

namespace {
PresenterExportFunction& defaultPresenterExport() {
  // Made on first use, so it can be set before any model exists, whatever the order in which other
  // statics are built.
  static PresenterExportFunction write;
  return write;
}
}  // namespace

// Takes effect for models built afterwards: the constructor copies the function, and only when its
// collaborators bring none.
void RecapModel::setDefaultPresenterExport(PresenterExportFunction write) { defaultPresenterExport() = std::move(write); }

RecapModel::RecapModel(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(std::move(collaborators)) {
  if (!c_.exportPresenter) c_.exportPresenter = defaultPresenterExport();
  // A release override counts as scripted too; setSettings then keeps changes in memory and does
  // not write them to the user defaults.
  scripted_ = c_.scripted || c_.releaseOverride.has_value();
  settings_ = RecapSettings::load(c_.defaults ? *c_.defaults : UserDefaults::standard(), c_.releaseOverride);
  // An export killed midway (the application with it) left its staging folder behind.
  sweepStaging();
  // Once the application has its store.
  QTimer::singleShot(0, this, [this] { finishCutShortReleases(); });
}

// Cleans up after exports that were cut short and tells the presenter about them. The constructor
// starts it without waiting, so it finishes some time later and may find the model gone.
QCoro::Task<> RecapModel::sweepStaging() {
  QPointer<RecapModel> self(this);
  static ServiceThread& sweeper = ServiceThread::forProcess("quorvella.recap.sweep");
  // The paths are worked out here and moved into the function, so the worker does not touch the
  // model.
  auto sweep = [exportRoot = exportsRoot(), root = ExportStaging::root()] {
    return ExportStaging::cleanLeftovers(exportRoot, root);
  };
  const std::vector<ExportStaging::Leftover> cut = co_await offMain(sweeper, std::move(sweep));
  if (!self || cut.empty()) co_return;
  // Each export is told, under the talk it was of when its folder is that talk's.
  std::vector<std::string> said;
  std::optional<Uuid> about;
  bool oneTalk = true;
  for (const ExportStaging::Leftover& left : cut) {
    const std::string folder = std::filesystem::path(left.target).filename().string();
    std::optional<Uuid> talk;
    if (EventStore* s = store()) {
      // The talk is found by its folder name alone, so an export to a folder that the presenter
      // named differently matches no talk.
      for (const std::shared_ptr<Session>& session : s->allSessions())
        if (folderName(*session) == folder) talk = session->id();
    }
    // The message is tied to a talk only if each leftover belongs to that same one. Two leftovers
    // of talk A give a message about A; one of A and one of B, or one that matches no talk, give a
    // message about none.
    if (!talk || (about && *about != *talk)) oneTalk = false;
    if (talk) about = talk;
    // Two cases: nothing reached the target folder, or it was written but for the listed files,
    // some of which may still be there from an earlier export.
    if (!left.written) {
      said.push_back("The export “" + folder + "” was cut short when Quorvella last closed and was not written: " +
                     "export that talk again from Talks.");
      continue;
    }
    std::string sentence = "The export “" + folder + "” was cut short when Quorvella last closed: its other files are in " +
                           left.target + ", but not " + listedNames(left.missing) + ". Export the talk again from Talks to add " +
                           (left.missing.size() == 1 ? "it." : "them.");
    if (!left.earlier.empty())
      sentence += " The " + listedNames(left.earlier) + (left.earlier.size() == 1 ? " there is" : " there are") +
                  " from an earlier export.";
    said.push_back(std::move(sentence));
  }
  setMessage(joined(said, " "), oneTalk ? about : std::nullopt);
}

RecapModel::~RecapModel() = default;

QCoro::Task<bool> RecapModel::shown(std::string path) const {
  // With nothing to show files with, this counts as shown, so no note about a file manager is
  // added to the message.
  if (!c_.reveal) co_return true;
  co_return co_await c_.reveal(std::move(path));
}

// Meant to be added to a message that has no full stop yet, which is why it starts with one.
// "Saved talk.quorvella" becomes "Saved talk.quorvella. No file manager could show it: it is at
// …"; without a path it ends after "show it".
std::string RecapModel::unshownNote(const std::optional<std::string>& path) {
  return std::string(". No file manager could show it") + (path ? ": it is at " + *path : std::string(".")) ;
}

void RecapModel::setPanels(std::function<std::optional<std::string>(const PanelRequest&)> choosePath,
                           std::function<QCoro::Task<bool>(std::string)> reveal) {
  c_.choosePath = std::move(choosePath);
  c_.reveal = std::move(reveal);
}

void RecapModel::trace(const std::string& text) { log("recap: " + text); }

void RecapModel::setSelected(std::optional<Uuid> id) {
  assignIfChanged(selected_, std::move(id), this, &RecapModel::selectedChanged);
}

// A message that is cleared loses its talk as well. The signal is sent only when the text or the
// talk differs from what is held.
void RecapModel::setMessage(std::optional<std::string> text, std::optional<Uuid> about) {
  if (!text) about.reset();
  if (message_ == text && messageAbout_ == about) return;
  message_ = std::move(text);
  messageAbout_ = about;
  emit messageChanged();
}

// Sets or, with no text, clears what a session is busy with. The change is made on a copy and
// compared, so setting the same text again sends no signal.
void RecapModel::setBusy(const Uuid& id, std::optional<std::string> text) {
  std::map<Uuid, std::string> next = busy_;
  if (text) {
    next[id] = *text;
  } else {
    next.erase(id);
  }
  assignIfChanged(busy_, std::move(next), this, &RecapModel::busyChanged);
  if (!text) {
    // Taken out of the map before they are finished, so a waiter that resumes and waits again is
    // put in a new entry and not in the list being walked. The busy text is already gone by then.
    if (auto waiting = idleWaiters_.extract(id)) {
      for (const auto& promise : waiting.mapped()) promise->finish();
    }
  }
}

void RecapModel::setSettings(RecapSettings settings) {
  if (!assignIfChanged(settings_, std::move(settings), this, &RecapModel::settingsChanged)) return;
  if (!scripted_) settings_.save(c_.defaults ? *c_.defaults : UserDefaults::standard());
}

void RecapModel::bumpRevision() {
  ++revision_;
  emit revisionChanged();
}

// ---- library operations -----------------------------------------------------------------------

void RecapModel::saveChange(const std::function<void(EventStore&)>& change, const std::string& what) {
  // Runs a change and saves it under one error handler. Without a store the change is not run at
  // all. An exception is traced and goes no further, so the caller carries on.
  EventStore* s = store();
  if (!s) return;
  try {
    change(*s);
    s->save();
  } catch (const std::exception& e) {
    trace(what + " was not saved: " + e.what());
  }
}

void RecapModel::remove(const std::shared_ptr<Event>& event) {
  if (!event) return;
  if (std::shared_ptr<Session> live = liveSession()) {
    // An event cannot be deleted while the live session belongs to it. A live session without an
    // event holds back no deletion.
    if (std::shared_ptr<Event> liveEvent = live->event(); liveEvent && liveEvent->id() == event->id()) {
      setMessage("End the live session first.");
      return;
    }
  }
  saveChange([&](EventStore& s) { s.remove(event); }, "deleting an event");
  bumpRevision();
}

void RecapModel::remove(const std::shared_ptr<Session>& session) {
  if (!session) return;
  if (std::shared_ptr<Session> live = liveSession(); live && live->id() == session->id()) {
    setMessage("End the live session first.", session->id());
    return;
  }
  // Copied now, because it is still needed to clear the selection once the session has been
  // removed.
  const Uuid id = session->id();
  saveChange([&](EventStore& s) { s.remove(session); }, "deleting a talk");
  if (selected_ == id) setSelected(std::nullopt);
  bumpRevision();
}

void RecapModel::setRetention(const std::shared_ptr<Event>& event, std::optional<std::int64_t> days) {
  if (!event) return;
  event->setRetentionDays(days);
  // The new value is already on the event; the empty change is there for the save and its error
  // handling.
  saveChange([](EventStore&) {}, "a retention change");
  if (EventStore* s = store()) {
    try {
      // The sweep runs at once, so a shorter period takes effect now.
      s->applyRetention(now(), std::nullopt);
    } catch (const std::exception& e) {
      trace(std::string("retention sweep failed: ") + e.what());
    }
  }
  bumpRevision();
}

void RecapModel::importWithPanel() {
  if (!c_.choosePath) return;
  PanelRequest request;
  request.kind = PanelRequest::Kind::open;
  request.title = "Import a .quorvella bundle or session.json";
  request.chooseFolders = true;
  std::optional<std::string> location = c_.choosePath(request);
  if (location) importBundle(*location);
}

namespace {

ServiceThread& bundleThread() {
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.recap.bundle");
  return thread;
}

std::string fileNameOf(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); }

// Passed to the export task as an int, since this type is not visible outside this file.
enum BundleKind { seriesBundle, eventBundle, sessionBundle };

}  // namespace

// Takes the job slot, or tells the presenter that it is taken. A caller must go on only when this
// returns true.
bool RecapModel::beginJob(std::string text) {
  if (job_) {
    setMessage("An export or import is still running; wait for it or cancel it.");
    return false;
  }
  // Each job gets a flag of its own. Clearing a shared one could revive an earlier job whose
  // worker still looks at it.
  jobCancelled_ = std::make_shared<std::atomic<bool>>(false);
  job_ = std::move(text);
  emit jobChanged();
  return true;
}

void RecapModel::endJob() {
  if (!job_) return;
  job_.reset();
  emit jobChanged();
}

// Only raises the flag. The running task notices it at its next check, undoes or drops its work
// and frees the slot itself. Once a job has ended this touches nothing but its old flag.
void RecapModel::cancelJob() {
  if (jobCancelled_) jobCancelled_->store(true);
}

void RecapModel::importBundle(const std::string& location) {
  if (!store()) return;
  // Must come before the task starts, which picks up the cancel flag that beginJob has just made.
  if (!beginJob("Importing “" + fileNameOf(location) + "”…")) return;
  importTask(location);
}

// Runs an import to one of three ends: merged, cancelled or failed. Whichever it is, the slot is
// freed if the model still exists; an import that stops midway is first taken out of the store
// again.
QCoro::Task<> RecapModel::importTask(std::string location) {
  QPointer<RecapModel> self(this);
  const std::shared_ptr<std::atomic<bool>> cancelled = jobCancelled_;
  // Reading, decoding and restoring the stored bytes run on a worker. The merge needs the store's
  // own thread, so it goes in here a slice per turn of the event loop as the store's pending work:
  // each step committed, the whole kept at the end, or taken out again when cancelled or failed.
  auto read = [location, cancelled]() -> std::optional<QuorvellaBundle::ImportPlan> {
    // A bundle may be a folder, in which case the document inside it is read; otherwise the chosen
    // file is itself the document.
    const QFileInfo info(QString::fromStdString(location));
    const std::string file =
        info.isDir() ? QDir(info.filePath()).filePath(QString::fromUtf8(QuorvellaBundle::documentName.data(),
                                                                         QuorvellaBundle::documentName.size()))
                           .toStdString()
                     : location;
    std::string bytes = readFile(file);
    if (cancelled->load()) return std::nullopt;
    QuorvellaBundle::Document document = QuorvellaBundle::decode(bytes);
    // Frees the raw text before the plan is made, so a large bundle is not held in memory twice.
    bytes = std::string();
    if (cancelled->load()) return std::nullopt;
    QuorvellaBundle::ImportPlan plan = QuorvellaBundle::planImport(std::move(document));
    if (cancelled->load()) return std::nullopt;
    return plan;
  };
  std::optional<std::string> failure;
  std::optional<QuorvellaBundle::ImportPlan> plan;
  try {
    plan = co_await offMain(bundleThread(), std::move(read));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return;
  // A failure goes before a cancellation: if the worker threw, the presenter is told why even if
  // they had pressed cancel as well.
  if (!failure && (!plan || cancelled->load())) {
    endJob();
    setMessage("Import cancelled.");
    co_return;
  }
  // Guarded, because the store may go away while the loops below give way to the event loop.
  QPointer<EventStore> s = store();
  if (!s) {
    endJob();
    co_return;
  }
  bool merged = false;
  if (!failure) {
    using Clock = std::chrono::steady_clock;
    // Each turn merges for about this long, well inside a frame of the stage and the window.
    constexpr auto slice = std::chrono::milliseconds(12);
    // The clock is looked at after each batch of this many rows, so a slice can run over its time
    // by up to one batch.
    constexpr std::size_t rowsPerCheck = 200;
    std::optional<QuorvellaBundle::SlicedImport> merge;
    try {
      merge.emplace(std::move(*plan), *s);
      plan.reset();
      bool more = true;
      while (more) {
        const Clock::time_point until = Clock::now() + slice;
        while (more && Clock::now() < until) more = merge->step(rowsPerCheck);
        if (!more) break;
        // A pause of zero length hands control to the event loop, so painting, input and a press
        // on cancel get their turn before the next slice.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || !s || cancelled->load()) break;
      }
      // The import is kept only if the last step is done and nothing stopped it. Leaving the loop
      // early keeps more true, and so leads to the undo below.
      if (!more && self && s && !cancelled->load()) {
        const QuorvellaBundle::ImportResult result = merge->finish();
        merged = true;
        setMessage(result.summary() + ".");
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Not merged: out again with what went in, a slice per turn.
    if (merge && !merged) {
      // Goes on even if the model has been destroyed, since only the store is needed to take the
      // rows out again. That is why self is not tested until after this loop.
      for (bool more = true; more && s;) {
        const Clock::time_point until = Clock::now() + slice;
        try {
          // One session at a time: each takes its whole log with it.
          while (more && Clock::now() < until) more = merge->undoStep(1);
        } catch (const std::exception& e) {
          qv::log(std::string("bundle import: ") + e.what());
          break;  // the rest goes as the merge is dropped
        }
        if (more) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
      }
    }
  }
  if (!self) co_return;
  endJob();
  // A merged import has set its message already, so only the other two ends are told here.
  if (failure) {
    setMessage("Import failed: " + *failure);
  } else if (!merged) {
    setMessage("Import cancelled.");
  }
  bumpRevision();
}

void RecapModel::exportBundle(const BundleScope& scope) {
  // The name is proposed first; what the scope holds is copied only once the presenter has chosen
  // where it goes (its fields, and the store as committed then, from which the worker reads the
  // logs), so no read of the store stays open while the save panel is shown. The document is
  // built from the copy, encoded and written on the worker.
  std::string baseName;
  if (const auto* series = std::get_if<std::shared_ptr<Series>>(&scope)) {
    if (!*series) return;
    baseName = (*series)->name();
  } else if (const auto* event = std::get_if<std::shared_ptr<Event>>(&scope)) {
    if (!*event) return;
    std::shared_ptr<Series> parent = (*event)->series();
    baseName = (parent ? parent->name() : std::string()) + " " + (*event)->name();
  } else if (const auto* session = std::get_if<std::shared_ptr<Session>>(&scope)) {
    if (!*session) return;
    baseName = folderName(**session);
  }
  if (!c_.choosePath) return;
  // Remembered before the panel opens. An object that was never in the store must not be taken
  // below for one deleted meanwhile.
  const bool stored = std::visit([](const auto& object) { return object->isInserted(); }, scope);
  PanelRequest request;
  request.kind = PanelRequest::Kind::save;
  request.title = "Export .quorvella bundle";
  request.proposedName = QuorvellaBundle::safeName(baseName) + ".quorvella";
  std::optional<std::string> chosen = c_.choosePath(request);
  if (!chosen) return;
  std::string location = *chosen;
  // "talk" becomes "talk.quorvella" and "talk.v2" becomes "talk.v2.quorvella"; a name that already
  // ends that way is left alone.
  if (QFileInfo(QString::fromStdString(location)).suffix() != "quorvella") location += ".quorvella";

  // Deleted from the store while the panel was shown: there is nothing left to export.
  const bool gone = std::visit([&](const auto& object) { return stored && !object->isInserted(); }, scope);
  if (gone) {
    setMessage("Bundle export failed: it was deleted while the location was chosen.");
    return;
  }
  if (!beginJob("Exporting “" + fileNameOf(location) + "”…")) return;
  auto talks = std::make_shared<DetachedTalks>();
  int kind = sessionBundle;
  bool withStore = false;
  // Taken together with the copy, so the document bears the moment its content was read and not
  // the moment the worker got to it.
  const Instant at = now();
  if (const auto* series = std::get_if<std::shared_ptr<Series>>(&scope)) {
    *talks = DetachedTalks::of(**series, store());
    kind = seriesBundle;
  } else if (const auto* event = std::get_if<std::shared_ptr<Event>>(&scope)) {
    *talks = DetachedTalks::of(**event, store());
    kind = eventBundle;
  } else if (const auto* session = std::get_if<std::shared_ptr<Session>>(&scope)) {
    *talks = DetachedTalks::of(**session, store());
    withStore = store() != nullptr;
  }
  bundleExportTask(std::move(talks), kind, withStore, at, std::move(location));
}

// Builds and writes the bundle on the worker from the detached copy. The kind must match the
// object the copy was made of, because it decides whether the series, the first event or the first
// session is read.
QCoro::Task<> RecapModel::bundleExportTask(std::shared_ptr<const DetachedTalks> talks, int kind, bool withStore,
                                           Instant at, std::string location) {
  QPointer<RecapModel> self(this);
  const std::shared_ptr<std::atomic<bool>> cancelled = jobCancelled_;
  auto build = [talks = std::move(talks), kind, withStore, at, location, cancelled]() -> bool {
    // A store of the worker's own, filled from the copy, so the document can be built without the
    // application's store and its thread.
    EventStore own(true, std::nullopt, false);
    if (!talks->insertInto(own, [&] { return cancelled->load(); })) return false;
    QuorvellaBundle::Document document;
    if (kind == seriesBundle) {
      document = QuorvellaBundle::document(*talks->series, at);
    } else if (kind == eventBundle) {
      document = QuorvellaBundle::document(*talks->events.front(), at);
    } else {
      document = QuorvellaBundle::document(*talks->sessions.front(), withStore ? &own : nullptr, at);
    }
    // The last check for a cancel. Once writing has begun it runs to its end, and the bundle is
    // reported as saved.
    if (cancelled->load()) return false;
    QuorvellaBundle::write(std::move(document), location);
    return true;
  };
  std::optional<std::string> failure;
  bool written = false;
  try {
    written = co_await offMain(bundleThread(), std::move(build));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return;
  // The slot is freed before the file is shown, so a slow file manager does not hold up the next
  // job.
  endJob();
  if (failure) {
    setMessage("Bundle export failed: " + *failure);
  } else if (!written) {
    setMessage("Bundle export cancelled.");
  } else {
    const bool seen = co_await shown(location);
    if (!self) co_return;
    setMessage("Saved " + fileNameOf(location) + (seen ? std::string() : unshownNote(location)));
  }
}

void RecapModel::duplicateAsTemplate(const Session& session) {
  if (!c_.updateConfig || !c_.config) return;
  // The setup of a talk in progress is not replaced.
  if (c_.isLive && c_.isLive()) return;
  const std::string title = session.title();
  const std::string presenter = Lang::fromSpeechLocale(c_.config().presenterLocale);
  std::vector<std::string> targets;
  for (const std::string& code : session.languages()) {
    // The presenter's language is not a target of its own: with en spoken, a talk in en, es and ca
    // gives es and ca. If none is left, the setup keeps the targets it had.
    if (code != presenter) targets.push_back(code);
  }
  const std::optional<TalkTimer> plan = session.plan();
  c_.updateConfig([&](Config& config) {
    config.title = title;
    if (!targets.empty()) config.targetLangs = targets;
    if (plan) config.talkPlan = *plan;
  });
  // A running timer is not told of the new plan, although the setup already holds it.
  if (plan && c_.planChanged && !(c_.timerRunning && c_.timerRunning())) c_.planChanged();
  setMessage("Setup now uses “" + title + "”. Go live when ready.");
}

void RecapModel::exportWithPanel(const std::shared_ptr<Session>& session) {
  if (!session || !c_.choosePath) return;
  PanelRequest request;
  request.kind = PanelRequest::Kind::save;
  request.title = "Export session";
  request.proposedName = folderName(*session);
  std::optional<std::string> chosen = c_.choosePath(request);
  if (!chosen) return;
  exportChosen(session, *chosen);
}

// Writes one talk to the chosen folder and reports how it went. Its progress is kept per session,
// apart from the job slot of the bundles.
QCoro::Task<> RecapModel::exportChosen(std::shared_ptr<Session> session, std::string folder) {
  QPointer<RecapModel> self(this);
  const Uuid id = session->id();
  std::optional<std::string> partial;  // what was written, and what not
  setExporting(id, "Exporting to " + folder + "…");
  try {
    co_await runExport(session, folder, true);
  } catch (const PartialExport& e) {
    // Not treated as a failure: some files were written, so the folder is still shown and this
    // text takes the place of the success message.
    partial = e.what();
  } catch (const std::exception& e) {
    if (!self) co_return;
    setExporting(id, std::nullopt);
    setMessage(std::string("Export failed: ") + e.what(), id);
    co_return;
  }
  if (!self) co_return;
  setExporting(id, std::nullopt);
  // What was written is there to be seen.
  const bool seen = co_await shown(folder);
  if (!self) co_return;
  if (partial)
    setMessage(*partial + (seen ? std::string() : unshownNote(folder)), id);
  else
    setMessage("Exported to " + folder + (seen ? std::string() : unshownNote(std::nullopt)), id);
}

// ---- the presenter export folder --------------------------------------------------------------

std::string RecapModel::exportsRoot() const {
  // The first that applies wins: the override, a temporary folder for scripted runs, the
  // presenter's setting, then the standard data folder. The process id in the temporary name keeps
  // two scripted runs at the same time apart.
  if (c_.exportDirOverride && !c_.exportDirOverride->empty()) return *c_.exportDirOverride;
  if (c_.scripted) {
    return (std::filesystem::temp_directory_path() / ("quorvella-exports-" + std::to_string(::getpid()))).string();
  }
  if (settings_.exportDir) return *settings_.exportDir;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath("Quorvella/Exports")
      .toStdString();
}

// Makes the name from the local start time and the title; a talk begun at 14:07 has 1407 before
// its title. The sweep and the rewrite find a talk's folder by making this name again, so a change
// of format or title leads to a different folder. For a session that has not started, the current
// time is used and the name changes with each minute.
std::string RecapModel::folderName(const Session& session) const {
  const Instant at = session.startedAt().value_or(now());
  // Rounded down, not toward zero, so a moment before 1970 also falls in the second it belongs to:
  // -0.5 becomes -1.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970(at)));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &tm);
  return QuorvellaBundle::safeName(std::string(stamp) + " " + session.title());
}

}  // namespace qv
