#pragma once

// An on-device language model that answers one prompt with plain text. This platform has no
// system model: `system()` reports itself unavailable, and callers take their documented
// fallback. Tests and future back ends implement the interface.

#include <string>

#include <qcoro/qcorotask.h>

namespace qv {

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  virtual bool available() const = 0;
  // The answer text; throws Err with a readable description when the model fails.
  virtual QCoro::Task<std::string> respond(std::string prompt) = 0;

  // The machine's own model: unavailable on this platform.
  static LanguageModel& system();
};

}  // namespace qv
