#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include "Shared/EventStore.h"
#include "support/ZoneVariable.h"

namespace qv::test {

// Pins the time zone and locale of both the C library and ICU for one test.
class PinnedZone {
 public:
  explicit PinnedZone(const char* zone, const char* locale = "en_US") : variable_(zone) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    UErrorCode status = U_ZERO_ERROR;
    savedLocale_ = uloc_getDefault();
    uloc_setDefault(locale, &status);
  }
  ~PinnedZone() {
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(savedLocale_.c_str(), &status);
  }

 private:
  ZoneVariable variable_;
  std::string savedLocale_;
};

inline Instant at1970(double seconds) { return instantFromSecondsSince1970(seconds); }

inline LogEntry entry(double at, std::string kind, std::string payload, bool personal = false) {
  return LogEntry{0, at1970(at), std::move(kind), std::move(payload), personal};
}

// What the next start would find in a store file that is still open: its committed state, copied
// through SQLite's backup into a file of its own and opened there (which takes out unfinished
// work, as a start does). Series, events, sessions and log entries.
inline std::vector<std::size_t> nextStart(const std::string& path) {
  const std::string copy = path + ".next-start";
  std::filesystem::remove(copy);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  sqlite3_open_v2(path.c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_open(copy.c_str(), &to);
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup) {
    sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
  }
  sqlite3_close(to);
  sqlite3_close(from);
  std::vector<std::size_t> out;
  {
    EventStore reader(false, copy, false);
    std::size_t entries = 0;
    for (const auto& session : reader.allSessions()) entries += reader.log(*session).size();
    out = {reader.allSeries().size(), reader.allEvents().size(), reader.allSessions().size(), entries};
  }
  for (const char* end : {"", "-wal", "-shm", ".lock"}) std::filesystem::remove(copy + end);
  return out;
}

}  // namespace qv::test
