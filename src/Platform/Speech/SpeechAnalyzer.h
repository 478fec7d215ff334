#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/PcmBuffer.h"
#include "Platform/Speech/AnalyzerInput.h"
#include "Platform/Speech/SpeechModels.h"

namespace qv::speech {

// The streaming recognizer under the on-device engine: it reads audio from an AnalyzerInput and
// produces results (a text and whether it is settled). Created, awaited and called on the main
// thread; the handlers given to start are called there too, in the order of the results.
class SpeechAnalyzer {
 public:
  struct Result {
    std::string text;
    bool isFinal = false;
  };
  using ResultHandler = std::function<void(Result)>;
  // Called once when the results end: none for a normal end, else the failure's text.
  using EndHandler = std::function<void(std::optional<std::string> error)>;

  virtual ~SpeechAnalyzer() = default;

  // The format the analyser reads; invalid when it has none.
  virtual audio::AudioFormat bestAvailableAudioFormat() const = 0;
  // Loads the model with the hint words (already cut to the ones to use). Throws Err.
  virtual QCoro::Task<void> prepare(std::vector<std::string> contextualStrings) = 0;
  // Begins reading the input.
  virtual void start(std::shared_ptr<AnalyzerInput> input, ResultHandler onResult, EndHandler onEnd) = 0;
  // Settles the pending hypothesis (it comes back as an ordinary final result) and goes on
  // with the next utterance. Never fails.
  virtual QCoro::Task<void> finalize() = 0;
  // Reads the rest of the input, settles everything and ends the results. Never fails.
  virtual QCoro::Task<void> finalizeAndFinishThroughEndOfInput() = 0;
};

using SpeechAnalyzerFactory = std::function<std::unique_ptr<SpeechAnalyzer>(const SpeechModel&)>;

}  // namespace qv::speech
