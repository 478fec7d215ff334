#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioCapture.h"
#include "Platform/Speech/AnalyzerInput.h"
#include "Platform/Speech/SpeechAnalyzer.h"
#include "Platform/Speech/SpeechModels.h"
#include "Shared/Speech/SpeechEngine.h"

namespace qv {

// The on-device recognizer: pocketsphinx over the installed models, fed from the microphone, from
// the file named by "QUORVELLA_AUDIO_FILE", or by its owner (externalAudio). Used on the main
// thread; decoding runs on a thread of its own and its results come back to the main thread.
class AppleSpeechEngine final : public QObject, public SpeechEngine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Options {
    std::string modelRoot = speech::defaultSpeechModelRoot();
    // Makes the analyser for a chosen model; pocketsphinx when empty.
    speech::SpeechAnalyzerFactory analyzerFactory;
    audio::AudioCapture::Options capture;
    Clock clock;  // steady clock when empty
  };

  // The limits past which a volatile segment is settled: more characters, or older.
  static constexpr std::size_t kForceCharacters = 160;
  static constexpr std::chrono::seconds kForceAge{12};
  static constexpr std::size_t kMaxContextualStrings = 100;

  AppleSpeechEngine();
  explicit AppleSpeechEngine(Options options);
  ~AppleSpeechEngine() override;

  // "Downloading speech model…" (never on this system), "Listening", "Transcriber stopped: …".
  std::function<void(const std::string&)> onStatus;
  // Set before start: the engine captures nothing and the owner feeds it through appendExternal.
  bool externalAudio = false;
  // The format the analyser reads; set once start has started the analyser.
  const std::optional<audio::AudioFormat>& analyzerFormat() const { return analyzerFormat_; }

  QCoro::Task<void> start(SpeechLocale locale, std::vector<std::string> contextualStrings) override;
  QCoro::Task<void> stop() override;

  // One buffer in analyzerFormat, from any thread; ignored before start completes and after stop.
  void appendExternal(audio::PcmBufferPtr buffer);

  // The recording the engine listens to instead of the microphone (QUORVELLA_AUDIO_FILE whenever
  // it is set), as the readiness checks name it.
  static std::optional<std::string> audioFile();

  // The locales of the installed models, in folder order.
  static QCoro::Task<std::vector<SpeechLocale>> supportedLocales(std::string modelRoot = speech::defaultSpeechModelRoot());
  // The exact identifier, else the first with the same language and script; none otherwise.
  static std::optional<SpeechLocale> pick(const SpeechLocale& requested, const std::vector<SpeechLocale>& supported);

 private:
  void handleResult(const speech::SpeechAnalyzer::Result& result);
  void maybeForceFinalize(std::size_t pendingChars);
  static QCoro::Task<void> forceFinalize(std::shared_ptr<speech::SpeechAnalyzer> analyzer,
                                         QPointer<AppleSpeechEngine> engine);
  std::chrono::steady_clock::time_point now() const;
  void status(const std::string& text) const;

  Options options_;
  std::shared_ptr<speech::SpeechAnalyzer> analyzer_;
  std::optional<speech::SpeechModel> module_;
  int results_ = 0;  // the running results' generation; results of an earlier one are dropped
  std::shared_ptr<speech::AnalyzerInput> inputContinuation_;
  audio::AudioCapture audio_;
  std::optional<audio::AudioFormat> analyzerFormat_;
  std::mutex feedMutex_;
  std::shared_ptr<speech::AnalyzerInput> feed_;
  std::optional<std::chrono::steady_clock::time_point> pendingSince_;
  bool forcing_ = false;
};

}  // namespace qv
