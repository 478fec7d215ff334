/*
 * Streams audio to Deepgram over the base class's WebSocket. All settings travel in the URL built
 * by listenUrl, so start only has to open the socket; append then sends bare samples, and each
 * text frame comes back through handle, which either throws a service error or passes the
 * assembler's events to onEvent.
 */
#include "Enterprise/Providers/DeepgramSpeechProvider.h"

#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "Enterprise/Providers/ProviderError.h"

namespace qv {

DeepgramSpeechProvider::DeepgramSpeechProvider(std::string apiKey, std::string model, std::string endpoint,
                                               WSConnector connector)
    : StreamingProviderBase(std::move(apiKey), std::move(model), std::move(endpoint), std::move(connector)) {}

std::string DeepgramSpeechProvider::listenUrl(const SpeechLocale& locale,
                                              const std::vector<std::string>& hints) const {
  const std::string language = languageOf(locale);
  QUrlQuery query;
  auto add = [&](const char* name, const std::string& value) {
    // Encode every reserved character, so a hint holding "&" or "+" stays one value.
    query.addQueryItem(QString::fromLatin1(name),
                       QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value))));
  };
  add("model", model_);
  add("language", language);
  add("encoding", "linear16");
  add("sample_rate", "16000");
  add("channels", "1");
  add("interim_results", "true");
  add("punctuate", "true");
  add("smart_format", "true");
  add("utterance_end_ms", "1000");
  // Each hint becomes its own keyterm parameter; those past the first 20 are dropped.
  for (std::size_t i = 0; i < hints.size() && i < maxKeyterms; ++i) add("keyterm", hints[i]);
  QUrl url(QString::fromStdString(endpoint_));
  // The query is already percent-encoded, so it is set as encoded text and not escaped a second
  // time.
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

QCoro::Task<audio::AudioFormat> DeepgramSpeechProvider::start(SpeechLocale locale, std::vector<std::string> hints) {
  if (apiKey_.empty()) throw ProviderError::missingKey("Deepgram");
  open(WSRequest{listenUrl(locale, hints), {{"Authorization", "Token " + apiKey_}}, 60});
  // Must agree with the sample_rate and channels in the URL: the binary frames carry no header
  // that could tell the service otherwise.
  co_return audio::AudioFormat{sampleRate, 1};
}

void DeepgramSpeechProvider::handle(const std::string& text) {
  // With exceptions off, unreadable text gives a discarded value, so a bad frame is skipped and
  // does not end the stream.
  nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return;
  auto type = object.find("type");
  bool isError = (type != object.end() && type->is_string() && type->get_ref<const std::string&>() == "Error") ||
                 object.contains("err_code");
  if (isError) {
    // What is thrown here ends the base's receive loop and becomes the onFailure text;
    // "description" wins over "err_msg" when both are strings.
    for (const char* key : {"description", "err_msg"}) {
      auto it = object.find(key);
      if (it != object.end() && it->is_string()) throw ProviderError::server(it->get<std::string>());
    }
    throw ProviderError::server("Deepgram error");
  }
  for (const auto& event : assembler_.handle(object)) {
    if (onEvent) onEvent(event);
  }
}

void DeepgramSpeechProvider::append(audio::PcmBufferPtr buffer) {
  if (!buffer || buffer->frameLength() == 0) return;
  sendFrame(WSMessage::binary(pcm16LittleEndian(*buffer)));
}

QCoro::Task<void> DeepgramSpeechProvider::stop() {
  // Results that the service still sends after this message are handled during the base's closing
  // wait.
  co_await close(WSMessage::text(R"({"type":"CloseStream"})"));
}

}  // namespace qv
