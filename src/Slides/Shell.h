#pragma once

// Child processes for deck import: the executable and its arguments go to the process as they
// are (no command shell, no quoting), standard input is the null device, both output pipes are
// drained while the child runs, and an optional time-out ends the child. Each child runs in a
// process group of its own, which the time-out ends whole, as do quit and the termination
// signal's exit; the child itself dies with this process (its parent-death signal), and once quit
// has begun no child starts.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include "Shared/Foundation/Err.h"
#include "Slides/CancelToken.h"

namespace qv::Shell {

struct DataResult {
  int status = 0;  // the exit status; -1 when the time-out ended the child
  QByteArray stdoutData;
  std::string stderrText;  // UTF-8, invalid sequences repaired
  int signal = 0;          // the signal that ended the child when no time-out or cancel did
};

struct Result {
  int status = 0;
  std::string stdoutText;
  std::string stderrText;
  int signal = 0;
};

// The child couldn't be started (no executable at the path, no permission).
class LaunchError : public Err {
 public:
  using Err::Err;
};

// A child that outlives its time-out gets SIGTERM, then SIGKILL after this many seconds.
inline constexpr int killGraceMs = 3000;

// Variables the child gets in place of this process's own of the same names.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Told the child's process group as soon as it runs, on the calling thread (to record it).
using Started = std::function<void(pid_t group)>;

// Runs the executable to its end; a child killed by a signal reports 128 + the signal. A set
// cancel token ends the child like the time-out (status -1). Throws LaunchError, also once quit
// has begun. Blocks the calling thread until the child has ended.
DataResult runData(const std::string& executable, const std::vector<std::string>& arguments,
                   std::optional<double> timeoutSeconds = std::nullopt, const CancelToken* cancel = nullptr,
                   const Environment& environment = {}, const Started& started = {});
Result run(const std::string& executable, const std::vector<std::string>& arguments,
           std::optional<double> timeoutSeconds = std::nullopt, const CancelToken* cancel = nullptr,
           const Environment& environment = {}, const Started& started = {});

// Ends every child running now, each with its group and the pipes it bound, and starts none from
// then on. Quit calls it (through the application's aboutToQuit); any thread.
void endAll();

// Bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(const QByteArray& bytes);

}  // namespace qv::Shell
