#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Speech/SpeechAnalyzer.h"

struct ps_decoder_s;

namespace qv::speech {

// The analyser over pocketsphinx: a continuous n-gram decoder on a thread of its own, fed 16 kHz
// mono audio as it arrives. During an utterance every change of the partial hypothesis is a
// volatile result; the decoder's voice activity detection ending the utterance gives its final
// result, and the next utterance starts at once.
class PocketSphinxAnalyzer final : public SpeechAnalyzer {
 public:
  explicit PocketSphinxAnalyzer(SpeechModel model);
  ~PocketSphinxAnalyzer() override;

  audio::AudioFormat bestAvailableAudioFormat() const override { return {16000, 1}; }
  QCoro::Task<void> prepare(std::vector<std::string> contextualStrings) override;
  void start(std::shared_ptr<AnalyzerInput> input, ResultHandler onResult, EndHandler onEnd) override;
  QCoro::Task<void> finalize() override;
  QCoro::Task<void> finalizeAndFinishThroughEndOfInput() override;

  // How many distinct hint words were added to the language model by the last prepare.
  int boostedWordCount() const { return boosted_; }

 private:
  void run();
  void runDecoder();
  // Posts to the main thread; dropped once this analyser is gone.
  void post(std::function<void()> work);
  bool endUtterance();

  SpeechModel model_;
  std::unique_ptr<QObject> mainContext_;
  std::thread worker_;
  ps_decoder_s* decoder_ = nullptr;  // used only on the worker once prepared
  std::shared_ptr<AnalyzerInput> input_;
  ResultHandler onResult_;
  EndHandler onEnd_;
  bool ended_ = false;  // main thread: the end handler was called
  std::vector<std::function<void()>> endWaiters_;
  int boosted_ = 0;

  // Worker state.
  bool inUtterance_ = false;
  std::string lastPartial_;
};

}  // namespace qv::speech
