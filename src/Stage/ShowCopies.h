#pragma once

// The show library's copies ("Duplicate", "Save as template"), one at a time on a thread of
// their own. They belong to the stage, not to the page that asked for them: a copy runs to its
// end whichever page is shown, and the page finds its progress again when it comes back. It
// stops only on Cancel, at quit or on a failure, and what ended it is kept for the page to say
// until the next copy begins.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Shared/Stage/ShowStore.h"

namespace qv {

class ShowCopies : public QObject {
  Q_OBJECT

 public:
  // Makes the copy through the store, telling `progress` how far it got (false stops it).
  using Duplicate = std::function<StageShow(const StageShow& show, const std::string& name, bool asTemplate,
                                            const ShowStore::CopyProgress& progress)>;

  explicit ShowCopies(ShowStore store, QObject* parent = nullptr);
  ~ShowCopies() override;  // a running copy is stopped, and removes what it copied

  // The running copy, as the page shows it.
  struct Running {
    std::string source;  // the show's name
    bool asTemplate = false;
    std::uint64_t done = 0, total = 0;
  };
  std::optional<Running> running() const;
  // Why the last copy ended without a show (failed, cancelled, stopped by quit); none after a
  // copy that finished or once the next begins.
  const std::optional<std::string>& ended() const { return ended_; }
  // A copy asked for while another ran, until the next begins.
  const std::optional<std::string>& refused() const { return refused_; }

  // Starts the copy of `show` under `name`; refused (and said) while another runs.
  void copy(const StageShow& show, const std::string& name, bool asTemplate);
  // Asks the running copy to stop; it removes what it copied.
  void cancel();

  // Tests hold a copy in place at this seam.
  void setDuplicate(Duplicate duplicate) { duplicate_ = std::move(duplicate); }

 signals:
  // A copy began, was refused or ended (its outcome in ended()).
  void changed();
  // A copy ended and the library may hold a new show.
  void finished();

 private:
  struct Job;
  enum class Stop { none, cancel, quit };
  void stop(Stop why);
  void done(const std::shared_ptr<Job>& job, bool made, const std::optional<std::string>& failure);

  ShowStore store_;
  Duplicate duplicate_;
  std::shared_ptr<Job> job_;
  std::optional<std::string> ended_;
  std::optional<std::string> refused_;
};

}  // namespace qv
