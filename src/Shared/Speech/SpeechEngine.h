#pragma once

// The one contract every recognizer meets: the owner sets the two callbacks, awaits start with a
// locale and hint words, receives transcript events and audio levels, and awaits stop.

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>
#include <vector>

#include "Shared/Foundation/Err.h"
#include "Shared/Speech/SpeechLocale.h"
#include "Shared/Speech/TranscriptEvent.h"

namespace qv {

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // Both optional; an empty callback is skipped. Called on the main thread.
  std::function<void(const TranscriptEvent&)> onEvent;
  std::function<void(float)> onLevel;  // 0 (silence) to 1 (loud)

  // Throws an Err (SpeechEngineError or a platform failure) whose what() is shown to the presenter.
  // contextualStrings: words the recognizer should expect (names, terms from the slides).
  virtual QCoro::Task<void> start(SpeechLocale locale, std::vector<std::string> contextualStrings) = 0;
  // Never fails.
  virtual QCoro::Task<void> stop() = 0;
};

// The engine's own failures.
class SpeechEngineError : public Err {
 public:
  enum class Case { unsupportedLocale, noAudioFormat, micDenied };

  static SpeechEngineError unsupportedLocale(const std::string& identifier) {
    return SpeechEngineError(Case::unsupportedLocale, "On-device transcription does not support " + identifier);
  }
  static SpeechEngineError noAudioFormat() { return SpeechEngineError(Case::noAudioFormat, "No compatible audio format"); }
  static SpeechEngineError micDenied() {
    return SpeechEngineError(Case::micDenied, "Microphone access denied (check this computer's sound settings)");
  }

  Case which() const { return case_; }
  // The case as written in the code: what a tool's result line prints.
  const char* caseName() const {
    switch (case_) {
      case Case::unsupportedLocale: return "unsupportedLocale";
      case Case::noAudioFormat: return "noAudioFormat";
      case Case::micDenied: return "micDenied";
    }
    return "";
  }

 private:
  SpeechEngineError(Case c, const std::string& message) : Err(message), case_(c) {}
  Case case_;
};

}  // namespace qv
