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

}  // namespace qv
