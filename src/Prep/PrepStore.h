#pragma once

// The one store of talk drafts: every draft in memory, each written to its own file in the
// drafts folder whenever it changes, the folder read once at creation. Enforces the review rules:
// open drafts can be edited and submitted, decided ones can't; an agent's edit sends a submitted
// draft back to preparation. Main thread only.

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Prep/TalkDraft.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"

namespace qv {

class PrepStore : public QObject {
  Q_OBJECT
 public:
  class DraftError : public Err {
   public:
    enum class Kind { unknown, closed };
    static DraftError unknown(std::string id);
    static DraftError closed(std::string id, TalkDraft::Status status);
    Kind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    std::optional<TalkDraft::Status> status() const { return status_; }
    bool operator==(const DraftError& o) const { return kind_ == o.kind_ && id_ == o.id_ && status_ == o.status_; }

   private:
    DraftError(Kind kind, std::string id, std::optional<TalkDraft::Status> status, const std::string& text);
    Kind kind_;
    std::string id_;
    std::optional<TalkDraft::Status> status_;
  };

  // A change that couldn't be written to the drafts folder; the store keeps the state before it.
  class SaveError : public Err {
   public:
    explicit SaveError(const std::string& message) : Err(message) {}
  };

  // Without a folder the store keeps drafts in memory only.
  explicit PrepStore(std::optional<std::filesystem::path> folder, Clock clock = {}, QObject* parent = nullptr);

  // "Quorvella/Drafts" in the per-user application data folder.
  static std::filesystem::path defaultFolder();

  const std::vector<TalkDraft>& drafts() const { return drafts_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  std::optional<TalkDraft> draft(const Uuid& id) const;
  // Preparing and submitted drafts, newest change first (stable).
  std::vector<TalkDraft> open() const;
  // Submitted drafts, newest change first (stable).
  std::vector<TalkDraft> pending() const;

  // The changes below return once the draft's file is written. Where a write fails they throw
  // SaveError and leave the draft as it was (create adds nothing).
  TalkDraft create(TalkPlan plan, std::string preparedBy, TalkDraft::Status status);
  // Throws DraftError, the change's own error, or SaveError.
  TalkDraft update(const Uuid& id, bool byPresenter, const std::function<void(TalkPlan&)>& change);
  // Throws DraftError or SaveError.
  TalkDraft submit(const Uuid& id, std::optional<std::string> note);
  // The presenter's decisions: an unknown id is ignored; a failed write throws SaveError and
  // leaves the draft undecided, as its file still says.
  void markApproved(const Uuid& id);
  void reject(const Uuid& id, std::optional<std::string> reason);
  void remove(const Uuid& id);

  // Called after a draft has become submitted, once its file is written.
  std::function<void(const TalkDraft&)> onSubmitted;

 signals:
  void draftsChanged();

 private:
  void load();
  // None once written (or without a folder), else the reason.
  std::optional<std::string> save(const TalkDraft& draft) const;
  TalkDraft* find(const Uuid& id);
  TalkDraft& openDraft(const Uuid& id);
  Instant now() const { return clock_(); }

  std::optional<std::filesystem::path> folder_;
  Clock clock_;
  std::vector<TalkDraft> drafts_;
};

}  // namespace qv
