#pragma once

#include <string>
#include <string_view>

namespace qv {

// One line per event on standard error: "quorvella: " and the message.
// Line breaks and other control characters in the message are escaped, so text
// from outside can never forge a second line.
void log(std::string_view message);

// A user-visible error, echoed as "quorvella error: " and the message.
void logError(std::string_view message);

// The escaping used by both, exposed for callers that build lines themselves.
std::string escapeLogText(std::string_view message);

}  // namespace qv
