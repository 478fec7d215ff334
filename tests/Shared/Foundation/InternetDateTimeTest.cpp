/*
 * Tests reading internet date-times into seconds since 1970 with a separate fraction, and writing
 * such seconds as UTC text by a pattern. Reading must reject anything malformed, and writing must
 * not depend on the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "Shared/Foundation/InternetDateTime.h"
#include "Shared/Foundation/UtcDateText.h"

namespace qv {
namespace {

// An empty seconds field means the text must be rejected. The offset is subtracted to reach UTC:
// 19:00 at +07:00 is 12:00 UTC, hence 7 * 3600 seconds less, while -01:30 adds 5400.
TEST(InternetDateTime, ReadsTheZoneTheFractionAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
    // Stays empty when the text has no fraction.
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
    // Has to be an assertion that ends the test, since the lines below dereference both optionals.
    ASSERT_EQ(t.has_value(), c.seconds.has_value());
    if (!t) continue;
    EXPECT_EQ(t->seconds, *c.seconds);
    EXPECT_EQ(t->fraction, c.fraction);
  }
}

TEST(UtcDateText, WritesEachPatternInEnglishWhateverTheLocale) {
  // Whichever of these locales the machine has, the names stay English.
  for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) std::setlocale(LC_TIME, locale);
  // For a locale the machine lacks, setlocale() changes nothing, so the cases run under the last
  // one it found.
  struct Case {
    std::int64_t seconds;
    const char* pattern;
    std::string text;
  };
  const Case cases[] = {
      {1748959629, "%a, %d %b %Y %H:%M:%S GMT", "Tue, 03 Jun 2025 14:07:09 GMT"},
      {1748959629, "%Y%m%dT%H%M%SZ", "20250603T140709Z"},
      {0, "%Y-%m-%dT%H:%M:%SZ", "1970-01-01T00:00:00Z"},
      {951782400, "%a %d %b", "Tue 29 Feb"},  // a leap day
      {0, "100% %q%", "100% %q%"},           // no field: as written
  };
  for (const auto& c : cases) EXPECT_EQ(utcDateText(c.seconds, c.pattern), c.text) << c.pattern;
  // The fraction is cut, not rounded, which would give "01:00".
  EXPECT_EQ(utcDateText(instantFromSecondsSince1970(59.999), "%M:%S"), "00:59");  // the whole second
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_TIME, "C");
}

}  // namespace
}  // namespace qv
