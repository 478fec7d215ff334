#pragma once

// A speech recognizer back-end for one caption channel. Single use: set the callbacks, await start
// once, append audio from the audio thread, await stop once; a restart makes a new provider.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Enterprise/EnterpriseSettings.h"
#include "Platform/Audio/PcmBuffer.h"
#include "Shared/Speech/SpeechLocale.h"
#include "Shared/Speech/TranscriptEvent.h"

namespace qv {

class SpeechProvider {
 public:
  virtual ~SpeechProvider() = default;

  virtual SpeechProviderKind kind() const = 0;

  // Called on the main thread.
  std::function<void(const TranscriptEvent&)> onEvent;
  // A failure after a successful start, at most once, with the text the presenter sees.
  std::function<void(const std::string&)> onFailure;

  // Throws an Err. Returns the format append expects (mono float at the provider's rate; the
  // cloud providers pack it as 16-bit samples themselves).
  virtual QCoro::Task<audio::AudioFormat> start(SpeechLocale locale, std::vector<std::string> contextualStrings) = 0;
  // Any thread, any time; audio before start or after stop is dropped.
  virtual void append(audio::PcmBufferPtr buffer) = 0;
  virtual QCoro::Task<void> stop() = 0;
};

using SpeechProviderFactory = std::function<std::shared_ptr<SpeechProvider>(SpeechProviderKind)>;

// 16-bit little-endian samples of the first channel, clipped; what the cloud services read.
std::string pcm16LittleEndian(const audio::PcmBuffer& buffer);

}  // namespace qv
