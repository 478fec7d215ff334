#pragma once

// Whether this computer lets the application record from a microphone. Linux has no
// per-application permission: the default input is tried, and the answer is "authorized" when it
// opens, "restricted" when there is no input or it refuses to open. Asking again reads again.

#include <functional>

namespace qv {

class MicAccess {
 public:
  enum class Status { notDetermined, restricted, denied, authorized };

  // Reads the status now (opens and closes the default input once).
  static Status status();
  // Reads the status and hands it over on the calling thread's event loop.
  static void request(std::function<void(Status)> done);
  // Replaces the reading for tests and snapshot runs; an empty function restores the real one.
  static void setReaderForTesting(std::function<Status()> reader);
};

}  // namespace qv
