/*
 * Keeps talk drafts in a vector and mirrors them to one file each. An edit, submission or decision
 * follows one path: find the draft, change a copy, write the copy with save, and only then put it
 * in drafts_ and emit draftsChanged. A failed write therefore leaves memory and file agreeing on
 * the old state. create saves before it adds, while remove drops the draft from memory first and
 * then deletes the file. onSubmitted runs last, after the signal. The constructor loads the folder
 * and sweeps out old decided drafts.
 */
#include "Prep/PrepStore.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Platform/Defaults/AtomicFile.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/DeckFolder.h"

namespace qv {

namespace fs = std::filesystem;

namespace {
constexpr double sweepSeconds = 2'592'000;  // 30 days

// Ties keep the order they have in drafts_, so drafts changed at the same instant don't swap
// places between calls.
std::vector<TalkDraft> newestFirst(std::vector<TalkDraft> list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const TalkDraft& a, const TalkDraft& b) { return a.updatedAt > b.updatedAt; });
  return list;
}
}  // namespace

PrepStore::DraftError::DraftError(Kind kind, std::string id, std::optional<TalkDraft::Status> status,
                                  const std::string& text)
    : Err(text), kind_(kind), id_(std::move(id)), status_(status) {}

PrepStore::DraftError PrepStore::DraftError::unknown(std::string id) {
  // The text is built before id is moved into the error; the other way round it would name an
  // empty id.
  const std::string text = "No draft talk " + id + ". Call list_talks for the ids, or create_talk to start one.";
  return DraftError(Kind::unknown, std::move(id), std::nullopt, text);
}

PrepStore::DraftError PrepStore::DraftError::closed(std::string id, TalkDraft::Status status) {
  const std::string text = "Draft " + id + " is " + toString(status) +
                           " and can't be changed. Create a new draft with create_talk (it can start from this "
                           "one's plan via get_talk).";
  return DraftError(Kind::closed, std::move(id), status, text);
}

PrepStore::PrepStore(std::optional<fs::path> folder, Clock clock, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), clock_(clock ? std::move(clock) : Clock(systemNow)) {
  load();
}

fs::path PrepStore::defaultFolder() { return DeckFolder::libraryRoot().parent_path() / "Drafts"; }

void PrepStore::load() {
  if (!folder_) return;
  std::error_code ec;
  fs::directory_iterator it(*folder_, ec);
  if (ec) return;
  std::vector<TalkDraft> loaded;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(TalkDraft::fileSuffix)) continue;
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) continue;
    std::stringstream bytes;
    bytes << in.rdbuf();
    try {
      loaded.push_back(TalkDraft::decode(bytes.str()));
    } catch (const std::exception&) {
      // An unreadable file is left as it is.
    }
  }
  drafts_ = std::move(loaded);
  const Instant cutoff = addSeconds(now(), -sweepSeconds);
  // The ids are collected first because remove erases from drafts_, which would break a loop
  // running over it. Drafts still preparing or submitted are kept at any age. A draft rejected 31
  // days ago goes, one rejected 29 days ago stays.
  std::vector<Uuid> stale;
  for (const auto& d : drafts_)
    if (!d.isOpen() && d.decidedAt.value_or(d.updatedAt) < cutoff) stale.push_back(d.id);
  for (const auto& id : stale) remove(id);
}

std::optional<std::string> PrepStore::save(const TalkDraft& draft) const {
  if (!folder_) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*folder_, ec);
  // Encoding finishes before the file is touched, so a draft that can't be encoded leaves its
  // previous file alone.
  std::string bytes;
  try {
    bytes = draft.encode();
  } catch (const std::exception& e) {
    log(std::string("drafts: couldn't encode ") + draft.fileName() + ": " + e.what());
    return std::string(e.what());
  }
  const fs::path file = *folder_ / draft.fileName();
  if (auto error = writeFileAtomically(QString::fromStdString(file.string()), bytes)) {
    log("drafts: couldn't write " + file.string() + ": " + *error);
    return error;
  }
  return std::nullopt;
}

// The pointer leads into drafts_ and holds only until a draft is added or removed.
TalkDraft* PrepStore::find(const Uuid& id) {
  for (auto& d : drafts_)
    if (d.id == id) return &d;
  return nullptr;
}

std::optional<TalkDraft> PrepStore::draft(const Uuid& id) const {
  for (const auto& d : drafts_)
    if (d.id == id) return d;
  return std::nullopt;
}

std::vector<TalkDraft> PrepStore::open() const {
  std::vector<TalkDraft> out;
  for (const auto& d : drafts_)
    if (d.isOpen()) out.push_back(d);
  return newestFirst(std::move(out));
}

std::vector<TalkDraft> PrepStore::pending() const {
  std::vector<TalkDraft> out;
  for (const auto& d : drafts_)
    if (d.status == TalkDraft::Status::submitted) out.push_back(d);
  return newestFirst(std::move(out));
}

// Guards update and submit: a submitted draft still counts as open and passes, an approved or
// rejected one throws.
TalkDraft& PrepStore::openDraft(const Uuid& id) {
  TalkDraft* d = find(id);
  if (!d) throw DraftError::unknown(id.string());
  if (!d->isOpen()) throw DraftError::closed(id.string(), d->status);
  return *d;
}

namespace {
[[noreturn]] void saveFailed(const std::string& reason) {
  throw PrepStore::SaveError("Couldn't save the draft on this computer: " + reason);
}
}  // namespace

// The signal, the callback and the caller get the local d, not the element in drafts_, so a
// listener that adds or removes drafts can't pull it away.
TalkDraft PrepStore::create(TalkPlan plan, std::string preparedBy, TalkDraft::Status status) {
  TalkDraft d;
  d.plan = std::move(plan);
  d.preparedBy = std::move(preparedBy);
  d.createdAt = now();
  d.updatedAt = now();
  d.status = status;
  if (status == TalkDraft::Status::submitted) d.submittedAt = now();
  if (auto error = save(d)) saveFailed(*error);
  drafts_.push_back(d);
  emit draftsChanged();
  if (status == TalkDraft::Status::submitted && onSubmitted) onSubmitted(d);
  return d;
}

TalkDraft PrepStore::update(const Uuid& id, bool byPresenter, const std::function<void(TalkPlan&)>& change) {
  TalkDraft& stored = openDraft(id);
  // If change throws, only this copy is affected and the stored draft stays as it was.
  TalkDraft next = stored;
  change(next.plan);
  next.updatedAt = now();
  // A presenter's edit to a submitted draft keeps it submitted and marks it as edited; an agent's
  // edit to the same draft moves it to preparing, so it leaves pending() until submitted again.
  if (byPresenter) next.editedByPresenter = true;
  else if (next.status == TalkDraft::Status::submitted) next.status = TalkDraft::Status::preparing;
  if (auto error = save(next)) saveFailed(*error);
  // The change function may not touch the store, so the reference still holds.
  stored = next;
  emit draftsChanged();
  return next;
}

// Submitting an already submitted draft is allowed: it renews both times, replaces the note (no
// note clears the old one) and calls onSubmitted again.
TalkDraft PrepStore::submit(const Uuid& id, std::optional<std::string> note) {
  TalkDraft& stored = openDraft(id);
  TalkDraft next = stored;
  next.status = TalkDraft::Status::submitted;
  next.submittedAt = now();
  next.updatedAt = now();
  next.submitNote = std::move(note);
  if (auto error = save(next)) saveFailed(*error);
  stored = next;
  emit draftsChanged();
  if (onSubmitted) onSubmitted(next);
  return next;
}

// A decision that is not on disk would come back undecided at the next start (and an approval
// be applied again): it is kept only once its file is written.
void PrepStore::markApproved(const Uuid& id) {
  TalkDraft* d = find(id);
  if (!d) return;
  TalkDraft next = *d;
  next.status = TalkDraft::Status::approved;
  next.decidedAt = now();
  if (auto error = save(next)) saveFailed(*error);
  *d = std::move(next);
  emit draftsChanged();
}

void PrepStore::reject(const Uuid& id, std::optional<std::string> reason) {
  TalkDraft* d = find(id);
  if (!d) return;
  TalkDraft next = *d;
  next.status = TalkDraft::Status::rejected;
  next.decidedAt = now();
  // Any earlier reason is cleared first, so a reason of only spaces or newlines ends up as none.
  next.rejectReason.reset();
  if (reason) {
    std::string trimmed = trimmedWhitespaceAndNewlines(*reason);
    if (!trimmed.empty()) next.rejectReason = std::move(trimmed);
  }
  if (auto error = save(next)) saveFailed(*error);
  *d = std::move(next);
  emit draftsChanged();
}

void PrepStore::remove(const Uuid& id) {
  // The signal goes out even when no draft had this id.
  std::erase_if(drafts_, [&](const TalkDraft& d) { return d.id == id; });
  emit draftsChanged();
  if (!folder_) return;
  std::error_code ec;
  fs::remove(*folder_ / (id.string() + std::string(TalkDraft::fileSuffix)), ec);
}

}  // namespace qv
