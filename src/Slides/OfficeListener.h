#pragma once

// One LibreOffice kept running for the session once a deck is converted: it listens on a private
// pipe with its own profile, and a small client on its Python bridge (python3-uno) has it load
// a document hidden, macros off, and store it in another format. A cold start costs seconds per
// import; the listener costs them once. Never two at once; started again when it died; ended
// when the application quits, and whenever a conversion times out or is cancelled (it may be
// stuck on the document). Ended, or found dead, it leaves nothing behind: its profile and
// temporary files are in a folder of ours, and its pipes are removed.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Slides/CancelToken.h"
#include "Slides/Shell.h"

class QTemporaryDir;

namespace qv {

class OfficeListener {
 public:
  // The session's listener. Ends with the application (and with the process at the latest).
  static OfficeListener& shared();

  // Whether the bridge can run here: Debian's python3 imports uno. Checked once per process.
  static bool available();

  // The filter LibreOffice stores a presentation with for the extension ("pdf", "pptx"); none
  // for a format the listener doesn't convert.
  static std::optional<std::string> filterFor(const std::string& format);

  // Converts document into the file at target with the filter, starting the listener first
  // when none runs (and once more when it died during the call). Status -1: the time-out or
  // the cancel ended the call, and the listener with it. Otherwise the client's status and
  // output: 0 with "Error: …" lines when LibreOffice refused the document. Throws
  // Shell::LaunchError when LibreOffice or the client can't be started.
  Shell::Result convert(const std::string& soffice, const std::filesystem::path& document,
                        const std::filesystem::path& target, const std::string& filter, double timeoutSeconds,
                        const CancelToken& cancel);

  // Ends the listener (its whole process group) if one runs.
  void stop();
  // The listener's process, 0 when none runs.
  pid_t processId();

  ~OfficeListener();

 private:
  OfficeListener() = default;
  bool aliveLocked();
  void startLocked(const std::string& soffice);
  void stopLocked();
  void recordSocketsLocked();
  void removeLeftoversLocked();

  std::timed_mutex busy_;  // one conversion at a time
  std::mutex state_;       // the fields below
  pid_t pid_ = 0;
  std::string pipe_;
  std::unique_ptr<QTemporaryDir> scratch_;  // its profile and its TMPDIR
  std::vector<std::string> sockets_;        // its pipes, as files in the system's folder
};

}  // namespace qv
