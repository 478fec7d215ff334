#include "Shared/Foundation/LocalDates.h"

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
  const int32_t length = udat_format(format, secondsSince1970(t) * 1000.0, buffer, 128, nullptr, &status);
  udat_close(format);
  if (U_FAILURE(status)) return {};
  char utf8[512];
  int32_t utf8Length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8, sizeof utf8, &utf8Length, buffer, length, &status);
  if (U_FAILURE(status)) return {};
  return std::string(utf8, static_cast<std::size_t>(utf8Length));
}

}  // namespace qv
