/*
 * Turns instants into text through ICU. One path formats a calendar date and time, the other picks
 * a unit and lets a relative formatter word the distance. Both build a new formatter on each call
 * from the current default locale and return an empty string when ICU reports a failure.
 */
#include "Shared/Foundation/LocalDates.h"

#include <cmath>

#include <unicode/reldatefmt.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace qv {

namespace {

UDateFormatStyle icuStyle(DateTextStyle s) {
  switch (s) {
    case DateTextStyle::none:
      return UDAT_NONE;
    case DateTextStyle::shortStyle:
      return UDAT_SHORT;
    case DateTextStyle::mediumStyle:
      return UDAT_MEDIUM;
  }
  return UDAT_NONE;
}

}  // namespace

std::string localDateText(Instant t, DateTextStyle date, DateTextStyle time) {
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* format =
      udat_open(icuStyle(time), icuStyle(date), uloc_getDefault(), nullptr, -1, nullptr, -1, &status);
  if (U_FAILURE(status)) return {};
  UChar buffer[128];
  status = U_ZERO_ERROR;
  // ICU counts milliseconds since 1970, hence the factor. Text longer than the buffer sets a
  // failure status, so the result is empty rather than cut short.
  const int32_t length = udat_format(format, secondsSince1970(t) * 1000.0, buffer, 128, nullptr, &status);
  udat_close(format);
  if (U_FAILURE(status)) return {};
  char utf8[512];
  int32_t utf8Length = 0;
  status = U_ZERO_ERROR;
  // A UTF-16 unit takes at most three bytes in UTF-8, so 128 units need no more than 384 of the
  // 512.
  u_strToUTF8(utf8, sizeof utf8, &utf8Length, buffer, length, &status);
  if (U_FAILURE(status)) return {};
  return std::string(utf8, static_cast<std::size_t>(utf8Length));
}

std::string relativeDateText(Instant t, Instant now, RelativeDateUnit largest) {
  const double seconds = secondsBetween(now, t);  // negative in the past
  struct Step {
    double size;
    URelativeDateTimeUnit unit;
  };
  static constexpr Step steps[] = {{365 * 86'400.0, UDAT_REL_UNIT_YEAR}, {30 * 86'400.0, UDAT_REL_UNIT_MONTH},
                                   {7 * 86'400.0, UDAT_REL_UNIT_WEEK},   {86'400.0, UDAT_REL_UNIT_DAY},
                                   {3'600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
  double value = std::isfinite(seconds) ? seconds : 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  // Sizes run from largest to smallest, so the first fit wins: 10 days ago is -864,000 s, which
  // gives -1.43 weeks, cut to -1. With `day` as the largest unit it is -10 days.
  for (const Step& s : steps) {
    if (largest == RelativeDateUnit::day && s.size > 86'400.0) continue;
    if (std::abs(value) >= s.size) {
      value /= s.size;
      unit = s.unit;
      break;
    }
  }
  value = std::trunc(value);
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  icu::UnicodeString out;
  // Truncating -0.5 leaves negative zero, which still carries the sign of the past; it compares
  // equal to 0 and is replaced by plain zero.
  if (U_SUCCESS(status)) formatter.format(value == 0 ? 0.0 : value, unit, out, status);
  std::string utf8;
  if (U_SUCCESS(status)) out.toUTF8String(utf8);
  return utf8;
}

}  // namespace qv
