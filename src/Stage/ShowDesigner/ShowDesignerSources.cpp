// The designer's source commands: files, captures, slide-show applications and cameras added,
// sources removed, file sources fetched into the show's cache, permissions asked for. Each
// change of the sources is followed by a fresh pre-show check.

#include <QPointer>
#include <algorithm>

#include "Stage/LinuxSourceProbe.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/SourceCache.h"
#include "Stage/StageController.h"

namespace qv {

namespace {

constexpr double prefetchTimeout = 120;

// Decides what prefetch copies: files, folders and cloud files. A source of another kind, such as
// a window or camera, is passed over even when its id was asked for.
bool isFileKind(SourceRecord::Kind kind) {
  return kind == SourceRecord::Kind::file || kind == SourceRecord::Kind::folder || kind == SourceRecord::Kind::cloud;
}

// Starts a record with a new random id, so adding the same window or camera twice gives two
// entries that can be removed separately. The caller fills in the reference and the name.
SourceRecord baseRecord(SourceRecord::Kind kind) {
  SourceRecord r;
  r.id = Uuid::random();
  r.kind = kind;
  r.scope = SourceRecord::Scope::show;
  return r;
}

}  // namespace

// Does nothing without a stage, so the commands can call it at their end without a test of their
// own.
void ShowDesigner::preflight() {
  if (stage_) stage_->runPreflight();
}

void ShowDesigner::addFiles() {
  if (!hooks.chooseFiles) return;
  const auto chosen = hooks.chooseFiles(
      "Choose images, videos, PDFs or folders. Cloud files (iCloud Drive, Dropbox, Google Drive) work too.");
  // An empty choice, or no show folder to build the records against, ends here with neither an
  // edit nor a check.
  if (chosen.empty() || !stage_ || !stage_->showFolder()) return;
  std::vector<SourceRecord> records;
  for (const auto& path : chosen) records.push_back(SourceCache::record(path, *stage_->showFolder()));
  // The records go in with one edit, so choosing five files changes the show once and not five
  // times.
  edit("Edit", [&](StageShow& show) { show.sources.insert(show.sources.end(), records.begin(), records.end()); });
  preflight();
}

void ShowDesigner::addCapture(SourceRecord::Kind kind, std::optional<std::string> bundleID,
                              std::optional<std::string> title, const std::string& ref) {
  SourceRecord r = baseRecord(kind);
  r.ref = ref;
  switch (kind) {
    case SourceRecord::Kind::window: {
      // Without a bundle id the reference stands in for it. If the hook has no name either, the
      // reference "w1" and the title "Notes" give "w1 — Notes".
      const std::string id = bundleID.value_or(ref);
      std::optional<std::string> app = hooks.appName ? hooks.appName(id) : std::nullopt;
      r.name = app.value_or(id) + " \u2014 " + title.value_or("");
      r.bundleID = bundleID;
      r.windowTitle = title;
      break;
    }
    case SourceRecord::Kind::keynote:
      r.name = "Keynote slideshow";
      r.bundleID = bundleID;
      break;
    case SourceRecord::Kind::powerpoint:
      r.name = "PowerPoint slideshow";
      r.bundleID = bundleID;
      break;
    default:
      // A screen and anything else: named by what it refers to.
      r.name = ref;
      break;
  }
  edit("Edit", [&](StageShow& show) { show.sources.push_back(r); });
  preflight();
}

void ShowDesigner::addCamera(const std::string& id, const std::string& name) {
  SourceRecord r = baseRecord(SourceRecord::Kind::camera);
  r.ref = id;
  r.name = name;
  edit("Edit", [&](StageShow& show) { show.sources.push_back(r); });
  preflight();
}

void ShowDesigner::removeSource(const Uuid& id) {
  edit("Edit", [&](StageShow& show) {
    // The source and the zones' references to it go in one edit, so no saved state has a zone
    // naming a source that was just removed.
    erase_if(show.sources, [&](const SourceRecord& s) { return s.id == id; });
    for (auto& l : show.layouts) {
      for (auto& z : l.zones) {
        if (z.sourceID == id) z.sourceID.reset();
      }
    }
  });
  preflight();
}

// Without a list, all file sources are considered; with an empty list none is, as no id can match.
void ShowDesigner::prefetch(const std::optional<std::vector<Uuid>>& ids) {
  if (!stage_ || !stage_->show() || !stage_->showFolder()) return;
  const std::filesystem::path folder = *stage_->showFolder();
  // Copied out of the show first, so the loop that starts the fetches doesn't walk the show's own
  // list while a finished fetch edits it.
  std::vector<SourceRecord> chosen;
  for (const auto& s : stage_->show()->sources) {
    if (!isFileKind(s.kind)) continue;
    if (ids && std::find(ids->begin(), ids->end(), s.id) == ids->end()) continue;
    // One copy at a time into a source's cache file.
    if (prefetching_.count(s.id)) continue;
    chosen.push_back(s);
  }
  for (const auto& s : chosen) {
    // Marked before the fetch starts: fetchSource takes the id out again at its end, and a
    // coroutine that finishes without waiting would do so before control returns here.
    std::set<Uuid> running = prefetching_;
    running.insert(s.id);
    setPrefetching(std::move(running));
    fetchSource(s, folder);
  }
}

// Source and folder are taken by value, because the coroutine goes on after the caller's loop
// variables are gone.
QCoro::Task<> ShowDesigner::fetchSource(SourceRecord source, std::filesystem::path folder) {
  QPointer<ShowDesigner> self(this);
  std::optional<SourceRecord> fetched;
  std::optional<std::string> failure;
  try {
    fetched = co_await SourceCache::prefetch(source, folder, prefetchTimeout);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The designer may have been destroyed during the wait, so nothing of it may be touched before
  // this test.
  if (!self) co_return;
  if (fetched) {
    // Only the cache's fields: the record may have been edited while the copy ran.
    self->edit("Edit", [&](StageShow& show) {
      // A source removed while its copy ran isn't found, and the result is dropped instead of
      // bringing it back.
      auto it = std::find_if(show.sources.begin(), show.sources.end(),
                             [&](const SourceRecord& s) { return s.id == fetched->id; });
      if (it == show.sources.end()) return;
      it->cachedPath = fetched->cachedPath;
      it->fetchedAt = fetched->fetchedAt;
      it->checksum = fetched->checksum;
      it->byteCount = fetched->byteCount;
    });
  } else {
    self->setMessage(failure);
  }
  self->preflight();
  // Read afresh, as other fetches may have started or ended during the wait and an older copy
  // would undo their marks. A failed copy also gets here, so the source can be tried again.
  std::set<Uuid> running = self->prefetching_;
  running.erase(source.id);
  self->setPrefetching(std::move(running));
}

void ShowDesigner::grant(const StagePermission& permission) {
  QPointer<ShowDesigner> self(this);
  StagePermissions::request(permission, [self](PermissionState) {
    if (self) self->preflight();
  });
}

}  // namespace qv
