#include <gtest/gtest.h>

#include "Shared/Foundation/InternetDateTime.h"

namespace qv {
namespace {

TEST(InternetDateTime, ReadsTheZoneTheFractionAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
    std::optional<double> fraction;
  } cases[] = {
      {"2026-10-14T19:00:00Z", 1792004400, std::nullopt},
      {"2026-10-14t19:00:00z", 1792004400, std::nullopt},
      {"2026-10-14T19:00:00+07:00", 1792004400 - 7 * 3600, std::nullopt},
      {"2026-10-14T19:00:00-01:30", 1792004400 + 5400, std::nullopt},
      {"2026-10-14T19:00:00.25Z", 1792004400, 0.25},
      {"2016-12-31T23:59:60Z", 1483228800, std::nullopt},  // a leap second counts as the next one
      {"1969-12-31T23:59:59Z", -1, std::nullopt},
      {"2026-10-14T19:00:00.Z", std::nullopt, std::nullopt},
      {"2026-10-14T19:00:00", std::nullopt, std::nullopt},
      {"2026-10-14T19:00Z", std::nullopt, std::nullopt},
      {"2026-13-14T19:00:00Z", std::nullopt, std::nullopt},
      {"2026-10-14T24:00:00Z", std::nullopt, std::nullopt},
      {"2026-10-14T19:00:00+24:00", std::nullopt, std::nullopt},
      {"2026-10-14T19:00:00Z ", std::nullopt, std::nullopt},
      {"2026-10-14 19:00:00Z", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = readInternetDateTime(c.text);
    ASSERT_EQ(t.has_value(), c.seconds.has_value());
    if (!t) continue;
    EXPECT_EQ(t->seconds, *c.seconds);
    EXPECT_EQ(t->fraction, c.fraction);
  }
}

}  // namespace
}  // namespace qv
