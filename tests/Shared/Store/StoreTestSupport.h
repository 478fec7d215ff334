#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include "Shared/EventStore.h"

namespace qv::test {

// Pins the time zone and locale of both the C library and ICU for one test.
class PinnedZone {
 public:
  explicit PinnedZone(const char* zone, const char* locale = "en_US") {
    const char* old = std::getenv("TZ");
    if (old) saved_ = old;
    hadOld_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    UErrorCode status = U_ZERO_ERROR;
    savedLocale_ = uloc_getDefault();
    uloc_setDefault(locale, &status);
  }
  ~PinnedZone() {
    if (hadOld_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(savedLocale_.c_str(), &status);
  }

 private:
  std::string saved_;
  bool hadOld_ = false;
  std::string savedLocale_;
};

inline Instant at1970(double seconds) { return instantFromSecondsSince1970(seconds); }

inline LogEntry entry(double at, std::string kind, std::string payload, bool personal = false) {
  return LogEntry{0, at1970(at), std::move(kind), std::move(payload), personal};
}

}  // namespace qv::test
