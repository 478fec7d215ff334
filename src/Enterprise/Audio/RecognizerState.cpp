/*
 * Turns a channel's recognizer state into one line of text; failed and remote show detail,
 * listening and fallback the provider's name.
 */
#include "Enterprise/Audio/RecognizerState.h"

namespace qv {

std::string RecognizerState::text() const {
  switch (which) {
    case Case::idle:
      return "Idle";
    case Case::starting:
      return "Starting…";
    case Case::listening:
      return displayName(kind) + " listening";
    case Case::fallback:
      return "On-device (fallback from " + displayName(kind) + ")";
    case Case::failed:
      return "Failed: " + detail;
    case Case::remote:
      return "via " + detail;
  }
  // Reached only with a value outside the enum.
  return "Idle";
}

}  // namespace qv
