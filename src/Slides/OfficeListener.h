#pragma once

// One LibreOffice kept running for the session once a deck is converted: it listens on a private
// pipe with its own profile, and a small client on its Python bridge (python3-uno) has it load
// a document hidden, macros off, and store it in another format. A cold start costs seconds per
// import; the listener costs them once. Never two at once; ended and started again when it died
// or stopped answering (and the conversion it failed in tried once more); ended
// when the application quits, and whenever a conversion times out or is cancelled (it may be
// stuck on the document). Ended, or found dead, it leaves nothing behind: its profile and
// temporary files are in a folder of ours, and its pipes are removed. Once quit has begun (or a
// termination signal's exit) none starts again.
//
// Every LibreOffice this process starts, the listener and the one-shot conversions alike, runs
// from a run folder ("run-…" in the private "quorvella-office" temporary folder) that holds its
// profile, its temporary files and a record of its process group, and that this process holds
// while it runs. A launch ends what a crashed or killed run left: each run folder no living
// process holds, the LibreOffice of its group (only processes that name the folder's profile, so
// a group id now used by another program is left alone), its pipes, and the folder.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Slides/CancelToken.h"
#include "Slides/Shell.h"

namespace qv {

class HeldFolder;

class OfficeListener {
 public:
  // The session's listener. Ends with the application (and with the process at the latest).
  static OfficeListener& shared();

  // Whether the bridge can run here: Debian's python3 imports uno. Checked once per process.
  static bool available();

  // The filter LibreOffice stores a presentation with for the extension ("pdf", "pptx"); none
  // for a format the listener doesn't convert.
  static std::optional<std::string> filterFor(const std::string& format);

  // The status of a conversion during which LibreOffice died, twice; and of one during which it
  // stopped answering (stopped, stuck, or never listening) the second time.
  static constexpr int officeStopped = 4;
  static constexpr int officeHung = 5;

  // Converts document into the file at target with the filter, starting the listener first
  // when none runs. When LibreOffice dies or stops answering during the call, or the client is
  // killed, it is ended, started again and the conversion tried once more. Status -1: the
  // time-out or the cancel ended the call, and the listener with it. `officeStopped`: LibreOffice
  // died on the second try too; `officeHung`: it stopped answering on the second try. Otherwise the client's status and output: 0 with "Error: …"
  // lines when LibreOffice refused the document. Throws Shell::LaunchError when LibreOffice or the
  // client can't be started.
  Shell::Result convert(const std::string& soffice, const std::filesystem::path& document,
                        const std::filesystem::path& target, const std::string& filter, double timeoutSeconds,
                        const CancelToken& cancel);

  // Ends the listener (its whole process group) if one runs.
  void stop();
  // Ends it and starts none again in this process: quit and the termination signal's exit.
  void shutdown();
  // The listener's process, 0 when none runs.
  pid_t processId();

  ~OfficeListener();

  // A new run folder holding "profile" and "tmp". Throws Shell::LaunchError.
  static std::unique_ptr<HeldFolder> runFolder();
  // The arguments that point LibreOffice at the run folder's profile.
  static std::string profileArgument(const std::filesystem::path& runFolder);
  // Records the run's process group, and the pipes it bound once known, in its run folder. A
  // record that can't be written (a full disk) keeps the earlier one, is said in the log and
  // answers false; the next launch then finds the run's LibreOffice by its profile.
  static bool recordGroup(const std::filesystem::path& runFolder, pid_t group,
                          const std::vector<std::string>& sockets = {});
  // Ends what earlier runs left in `base` (the private "quorvella-office" folder when none is
  // given): the recorded group, and any process of this user naming the run's profile, recorded
  // or not; returns how many run folders went. Any thread; at launch.
  static std::size_t reapOrphans(const std::optional<std::filesystem::path>& base = std::nullopt);

 private:
  // A listener taken out of the fields, to be ended outside the lock.
  struct Detached {
    pid_t group = 0;
    std::vector<std::string> sockets;
    std::unique_ptr<HeldFolder> scratch;
    std::time_t started = 0;
  };

  OfficeListener() = default;
  bool aliveLocked();
  void startLocked(const std::string& soffice);
  Detached detachLocked();
  // SIGTERM, and SIGKILL after the grace (at once without one, or once quit began); then its
  // pipes and files go.
  void end(Detached running, int graceMs);
  class Liveness;
  // Waits until the listener has bound its pipe (then recorded with the others: true), ended,
  // stopped answering, or the time is over.
  bool awaitPipe(pid_t pid, const std::string& pipe, std::chrono::steady_clock::time_point until,
                 const CancelToken& cancel, Liveness& liveness);
  void recordSocketsLocked();
  void removeLeftoversLocked();

  std::timed_mutex busy_;  // one conversion at a time
  std::mutex state_;       // the fields below; held through no wait but a dead group's end (1 s at most)
  std::atomic<bool> closed_{false};  // quit began: none starts again
  pid_t pid_ = 0;
  std::string pipe_;
  std::unique_ptr<HeldFolder> scratch_;     // its profile, its TMPDIR and its record
  std::vector<std::string> sockets_;        // its pipes, as files in the system's folder
  std::vector<pid_t> stopping_;             // groups being ended by another thread
  std::time_t started_ = 0;                 // when it was started, for its single-instance pipe
};

}  // namespace qv
