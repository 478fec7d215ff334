#include "Link/TunnelPidRecord.h"

#include <cmath>

#include "Platform/Defaults/UserDefaults.h"

namespace qv {

// Through the application's one user-defaults store: it keeps the whole file in memory and
// rewrites it on every change, so a record written beside it would be lost at the next save.

std::optional<qint64> TunnelPidRecord::read() {
  const std::optional<nlohmann::json> value = UserDefaults::standard().value(key);
  if (!value || !value->is_number()) return std::nullopt;
  if (value->is_number_integer()) return value->get<qint64>();
  const double number = value->get<double>();
  if (number != std::floor(number) || std::abs(number) > 9.0e15) return std::nullopt;
  return static_cast<qint64>(number);
}

void TunnelPidRecord::write(qint64 pid) { UserDefaults::standard().set(key, pid); }

void TunnelPidRecord::remove() {
  UserDefaults& defaults = UserDefaults::standard();
  if (defaults.contains(key)) defaults.remove(key);
}

}  // namespace qv
