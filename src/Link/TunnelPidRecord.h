#pragma once

#include <QtGlobal>
#include <optional>

namespace qv {

// The process id of the running tunnel client, kept in the user defaults file under
// "quorvella.tunnel.pid" so that a client left behind by a crash can be stopped at the next start.
class TunnelPidRecord {
 public:
  static constexpr const char* key = "quorvella.tunnel.pid";

  // The stored id; none when absent or not an integer.
  static std::optional<qint64> read();
  static void write(qint64 pid);
  static void remove();
};

}  // namespace qv
