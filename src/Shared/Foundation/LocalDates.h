#pragma once

// Instants as the user's locale writes them, in the local time zone.

#include <string>

#include "Shared/Foundation/Clock.h"

namespace qv {

// The locale's length of a date or time part; `none` leaves that part out.
enum class DateTextStyle { none, shortStyle, mediumStyle };

// The date and time parts of an instant in the locale's styles ("Mar 5, 2026, 9:05 AM" in en_US
// for medium date and short time); empty when the locale cannot format it.
std::string localDateText(Instant t, DateTextStyle date, DateTextStyle time);

// The largest unit a relative date is written in.
enum class RelativeDateUnit { day, year };

// How long ago (or ahead) `t` is from `now` in the locale's words, in the largest whole unit
// from seconds up to `largest`, with named days where the locale has them ("yesterday", "3 weeks
// ago" in en_US); empty when the locale cannot format it.
std::string relativeDateText(Instant t, Instant now, RelativeDateUnit largest = RelativeDateUnit::year);

}  // namespace qv
