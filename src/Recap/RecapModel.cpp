#include "Recap/RecapModel.h"

#include <unistd.h>

#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <ctime>
#include <cmath>
#include <fstream>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "Shared/QuorvellaBundle.h"

namespace qv {

namespace {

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
  static PresenterExportFunction write;
  return write;
}
}  // namespace

void RecapModel::setDefaultPresenterExport(PresenterExportFunction write) { defaultPresenterExport() = std::move(write); }

RecapModel::RecapModel(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(std::move(collaborators)) {
  if (!c_.exportPresenter) c_.exportPresenter = defaultPresenterExport();
  scripted_ = c_.scripted || c_.releaseOverride.has_value();
  settings_ = RecapSettings::load(c_.defaults ? *c_.defaults : UserDefaults::standard(), c_.releaseOverride);
}

RecapModel::~RecapModel() = default;

void RecapModel::setPanels(std::function<std::optional<std::string>(const PanelRequest&)> choosePath,
                           std::function<void(const std::string&)> reveal) {
  c_.choosePath = std::move(choosePath);
  c_.reveal = std::move(reveal);
}

void RecapModel::trace(const std::string& text) { log("recap: " + text); }

void RecapModel::setSelected(std::optional<Uuid> id) {
  assignIfChanged(selected_, std::move(id), this, &RecapModel::selectedChanged);
}

void RecapModel::setMessage(std::optional<std::string> text) {
  assignIfChanged(message_, std::move(text), this, &RecapModel::messageChanged);
}

void RecapModel::setBusy(const Uuid& id, std::optional<std::string> text) {
  std::map<Uuid, std::string> next = busy_;
  if (text) {
    next[id] = *text;
  } else {
    next.erase(id);
  }
  assignIfChanged(busy_, std::move(next), this, &RecapModel::busyChanged);
  if (!text) {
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
    setMessage("End the live session first.");
    return;
  }
  const Uuid id = session->id();
  saveChange([&](EventStore& s) { s.remove(session); }, "deleting a talk");
  if (selected_ == id) setSelected(std::nullopt);
  bumpRevision();
}

void RecapModel::setRetention(const std::shared_ptr<Event>& event, std::optional<std::int64_t> days) {
  if (!event) return;
  event->setRetentionDays(days);
  saveChange([](EventStore&) {}, "a retention change");
  if (EventStore* s = store()) {
    try {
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

void RecapModel::importBundle(const std::string& location) {
  EventStore* s = store();
  if (!s) return;
  try {
    const QFileInfo info(QString::fromStdString(location));
    const std::string file =
        info.isDir() ? QDir(info.filePath()).filePath(QString::fromUtf8(QuorvellaBundle::documentName.data(),
                                                                         QuorvellaBundle::documentName.size()))
                           .toStdString()
                     : location;
    const QuorvellaBundle::Document document = QuorvellaBundle::decode(readFile(file));
    const QuorvellaBundle::ImportResult result = QuorvellaBundle::importDocument(document, *s);
    setMessage(result.summary() + ".");
  } catch (const std::exception& e) {
    setMessage(std::string("Import failed: ") + e.what());
  }
  bumpRevision();
}

void RecapModel::exportBundle(const BundleScope& scope) {
  QuorvellaBundle::Document document;
  std::string baseName;
  const Instant at = now();
  if (const auto* series = std::get_if<std::shared_ptr<Series>>(&scope)) {
    if (!*series) return;
    document = QuorvellaBundle::document(**series, at);
    baseName = (*series)->name();
  } else if (const auto* event = std::get_if<std::shared_ptr<Event>>(&scope)) {
    if (!*event) return;
    document = QuorvellaBundle::document(**event, at);
    std::shared_ptr<Series> parent = (*event)->series();
    baseName = (parent ? parent->name() : std::string()) + " " + (*event)->name();
  } else if (const auto* session = std::get_if<std::shared_ptr<Session>>(&scope)) {
    if (!*session) return;
    document = QuorvellaBundle::document(**session, store(), at);
    baseName = folderName(**session);
  }
  if (!c_.choosePath) return;
  PanelRequest request;
  request.kind = PanelRequest::Kind::save;
  request.title = "Export .quorvella bundle";
  request.proposedName = QuorvellaBundle::safeName(baseName) + ".quorvella";
  std::optional<std::string> chosen = c_.choosePath(request);
  if (!chosen) return;
  std::string location = *chosen;
  if (QFileInfo(QString::fromStdString(location)).suffix() != "quorvella") location += ".quorvella";
  try {
    QuorvellaBundle::write(document, location);
    setMessage("Saved " + QFileInfo(QString::fromStdString(location)).fileName().toStdString());
    if (c_.reveal) c_.reveal(location);
  } catch (const std::exception& e) {
    setMessage(std::string("Bundle export failed: ") + e.what());
  }
}

void RecapModel::duplicateAsTemplate(const Session& session) {
  if (!c_.updateConfig || !c_.config) return;
  if (c_.isLive && c_.isLive()) return;
  const std::string title = session.title();
  const std::string presenter = Lang::fromSpeechLocale(c_.config().presenterLocale);
  std::vector<std::string> targets;
  for (const std::string& code : session.languages()) {
    if (code != presenter) targets.push_back(code);
  }
  const std::optional<TalkTimer> plan = session.plan();
  c_.updateConfig([&](Config& config) {
    config.title = title;
    if (!targets.empty()) config.targetLangs = targets;
    if (plan) config.talkPlan = *plan;
  });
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

QCoro::Task<> RecapModel::exportChosen(std::shared_ptr<Session> session, std::string folder) {
  QPointer<RecapModel> self(this);
  try {
    co_await runExport(session, folder);
    if (!self) co_return;
    setMessage("Exported to " + folder);
    if (c_.reveal) c_.reveal(folder);
  } catch (const std::exception& e) {
    if (!self) co_return;
    setMessage(std::string("Export failed: ") + e.what());
  }
}

// ---- the presenter export folder --------------------------------------------------------------

std::string RecapModel::exportsRoot() const {
  if (c_.exportDirOverride && !c_.exportDirOverride->empty()) return *c_.exportDirOverride;
  if (c_.scripted) {
    return (std::filesystem::temp_directory_path() / ("quorvella-exports-" + std::to_string(::getpid()))).string();
  }
  if (settings_.exportDir) return *settings_.exportDir;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath("Quorvella/Exports")
      .toStdString();
}

std::string RecapModel::folderName(const Session& session) const {
  const Instant at = session.startedAt().value_or(now());
  const std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970(at)));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &tm);
  return QuorvellaBundle::safeName(std::string(stamp) + " " + session.title());
}

}  // namespace qv
