#pragma once

// Child processes for deck import: the executable and its arguments go to the process as they
// are (no command shell, no quoting), standard input is the null device, both output pipes are
// drained while the child runs, and an optional time-out ends the child. Each child runs in a
// process group of its own, which the time-out ends whole, as does the termination signal's exit.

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
};

struct Result {
  int status = 0;
  std::string stdoutText;
  std::string stderrText;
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

// Runs the executable to its end; a child killed by a signal reports 128 + the signal. A set
// cancel token ends the child like the time-out (status -1). Throws LaunchError. Any thread.
DataResult runData(const std::string& executable, const std::vector<std::string>& arguments,
                   std::optional<double> timeoutSeconds = std::nullopt, const CancelToken* cancel = nullptr,
                   const Environment& environment = {});
Result run(const std::string& executable, const std::vector<std::string>& arguments,
           std::optional<double> timeoutSeconds = std::nullopt, const CancelToken* cancel = nullptr,
           const Environment& environment = {});

// Bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(const QByteArray& bytes);

}  // namespace qv::Shell
