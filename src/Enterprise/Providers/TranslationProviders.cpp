/*
 * Carries texts to DeepL or Google Cloud Translation and turns the JSON answers back into strings,
 * and checks that a key and endpoint work. Both translate methods follow one path: refuse an empty
 * key, map the language codes to the provider's own, build a JSON body, await HTTP::send, then
 * pass the answer's list to translationsAt. HTTP::send throws for a refused URL, a missing HTTP
 * answer or a status outside 2xx, so the code after each await only deals with a 2xx body. The
 * network manager is held by reference and has to outlive every pending call.
 */
#include "Enterprise/Providers/TranslationProviders.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "Enterprise/Providers/DeepgramSpeechProvider.h"
#include "Enterprise/Providers/OpenAIRealtimeSpeechProvider.h"
#include "Enterprise/Providers/ProviderError.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"

namespace qv {

namespace {

constexpr int timeoutMs = 60'000;

// The base with path components appended ("v2/translate").
std::string appendPath(const std::string& base, const std::string& path) {
  QUrl url(QString::fromStdString(base));
  QString p = url.path();
  // The slash is added only when missing, so a bare host gives "/v2/translate" and a base path of
  // "/proxy" or "/proxy/" gives "/proxy/v2/translate".
  if (!p.endsWith('/')) p += '/';
  url.setPath(p + QString::fromStdString(path));
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// The dump is the test itself: nlohmann::json throws on invalid UTF-8 when it serializes a string,
// not when it stores one.
bool utf8Valid(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Results are matched to the texts by position, so a list of another length is rejected whole. An
// entry whose member is missing or not a string becomes an empty string, which keeps the later
// entries at their index.
std::vector<std::string> translationsAt(const nlohmann::json& list, const char* member, std::size_t count) {
  if (!list.is_array() || list.size() != count) throw ProviderError::badResponse();
  std::vector<std::string> out;
  for (const auto& item : list) {
    if (!item.is_object()) throw ProviderError::badResponse();
    auto text = item.find(member);
    out.push_back(text != item.end() && text->is_string() ? text->get<std::string>() : std::string());
  }
  return out;
}

// With exceptions off, malformed input yields a discarded value. Its is_object() is false, so the
// callers' one check covers both broken JSON and JSON of the wrong shape.
nlohmann::json parseOrNull(const std::string& body) { return nlohmann::json::parse(body, nullptr, false); }

}  // namespace

QCoro::Task<HTTP::Answer> HTTP::send(QNetworkAccessManager& network, std::string method, std::string url,
                                     std::vector<std::pair<std::string, std::string>> headers, std::string body) {
  // The scheme is checked before a request exists, so a refused URL sends no header and no body.
  QUrl target(QString::fromStdString(url));
  const std::string scheme = target.scheme().toStdString();
  if (scheme != "https" && !(scheme == "http" && ProviderEndpoints::isLoopbackHost(target.host().toStdString()))) {
    throw Err("Only https reaches a provider (plain http only to this computer): " + url);
  }
  QNetworkRequest request(target);
  request.setTransferTimeout(timeoutMs);
  // A redirect would carry the key elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers) request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  // The reply is released on every way out, including the throws below. It goes through
  // deleteLater because this coroutine may be resumed from the reply's own finished signal, where
  // deleting it directly is not allowed.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      network.sendCustomRequest(request, QByteArray::fromStdString(method), QByteArray::fromStdString(body)),
      [](QNetworkReply* r) { r->deleteLater(); });
  co_await qCoro(reply.get()).waitForFinished();
  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The body is read before the status is judged, because the error thrown for a bad status
  // carries it.
  Answer answer{reply->readAll().toStdString(), statusAttribute.isValid() ? statusAttribute.toInt() : 0};
  // Qt also reports an error for statuses such as 404, so the presence of a status, not the
  // reply's error, separates "no answer" from "the provider said no".
  if (!statusAttribute.isValid()) {
    throw Err(reply->errorString().toStdString());  // no HTTP answer at all: the network's own words
  }
  // Redirects are not followed, so a 302 ends here as an error too. A body that is not valid UTF-8
  // is dropped and the status alone is reported.
  if (answer.status < 200 || answer.status > 299) {
    throw ProviderError::http(answer.status, utf8Valid(answer.body) ? answer.body : std::string());
  }
  co_return answer;
}

// ---- DeepL --------------------------------------------------------------------------------------

DeepLTranslationProvider::DeepLTranslationProvider(std::string apiKey, QNetworkAccessManager& network,
                                                   std::optional<std::string> endpoint)
    : apiKey_(std::move(apiKey)), network_(network), endpoint_(std::move(endpoint)) {}

std::string DeepLTranslationProvider::base() const {
  // A configured endpoint wins over the key type. Without one, a key such as "abc:fx" goes to
  // freeBase and one without that suffix to paidBase.
  if (endpoint_) return *endpoint_;
  return apiKey_.ends_with(":fx") ? freeBase : paidBase;
}

std::string DeepLTranslationProvider::target(const std::string& code) {
  const std::string n = Lang::norm(code);
  // The regional codes must be tested before the base language below, or "en-AU" would come out as
  // "EN-US" instead of "EN-GB". A code with no rule of its own goes out as its base in capitals,
  // "de" as "DE".
  for (const char* gb : {"en-GB", "en-AU", "en-IE", "en-NZ", "en-ZA", "en-IN", "en-SG"}) {
    if (n == gb) return "EN-GB";
  }
  if (n == "pt-PT") return "PT-PT";
  if (n == "zh-TW" || n == "zh-HK" || n == "zh-Hant") return "ZH-HANT";
  const std::string b = Lang::base(n);
  if (b == "en") return "EN-US";
  if (b == "pt") return "PT-BR";
  if (b == "zh") return "ZH-HANS";
  return asciiUppercased(b);
}

std::string DeepLTranslationProvider::body(const std::vector<std::string>& texts, const std::string& from,
                                           const std::string& to) const {
  // The source is sent as a bare language and only the target keeps a regional variant. An empty
  // base counts as English.
  std::string source = Lang::base(from);
  if (source.empty()) source = "en";
  return json::dump(
      nlohmann::json{{"source_lang", asciiUppercased(source)}, {"target_lang", target(to)}, {"text", texts}});
}

QCoro::Task<std::vector<std::string>> DeepLTranslationProvider::translate(std::vector<std::string> texts, std::string from,
                                                                          std::string to) {
  if (apiKey_.empty()) throw ProviderError::missingKey("DeepL");
  // Arguments as named values first: g++ 12 mishandles literals handed straight to a coroutine.
  std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "DeepL-Auth-Key " + apiKey_},
                                                           {"Content-Type", "application/json"}};
  std::string method = "POST";
  HTTP::Answer answer =
      co_await HTTP::send(network_, std::move(method), appendPath(base(), "v2/translate"), std::move(headers), body(texts, from, to));
  nlohmann::json j = parseOrNull(answer.body);
  // The member is checked first because operator[] on a non-const object would insert a null for a
  // missing key.
  if (!j.is_object() || !j.contains("translations")) throw ProviderError::badResponse();
  co_return translationsAt(j["translations"], "text", texts.size());
}

QCoro::Task<std::string> DeepLTranslationProvider::test() {
  if (apiKey_.empty()) throw ProviderError::missingKey("DeepL");
  std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "DeepL-Auth-Key " + apiKey_}};
  std::string method = "GET";
  HTTP::Answer answer = co_await HTTP::send(network_, std::move(method), appendPath(base(), "v2/usage"), std::move(headers));
  nlohmann::json j = parseOrNull(answer.body);
  // The usage numbers are optional: send has already thrown if the request was refused, so a body
  // without them still counts as connected. Counts of 1200 and 500000 read "Connected. 1200 of
  // 500000 characters used this period."
  if (j.is_object() && j.contains("character_count") && j.contains("character_limit") &&
      j["character_count"].is_number_integer() && j["character_limit"].is_number_integer()) {
    co_return "Connected. " + j["character_count"].dump() + " of " + j["character_limit"].dump() +
        " characters used this period.";
  }
  co_return "Connected.";
}

// ---- Google -------------------------------------------------------------------------------------

GoogleTranslationProvider::GoogleTranslationProvider(std::string apiKey, QNetworkAccessManager& network, std::string endpoint)
    : apiKey_(std::move(apiKey)), network_(network), endpoint_(std::move(endpoint)) {}

std::string GoogleTranslationProvider::code(const std::string& c) {
  const std::string n = Lang::norm(c);
  // The Traditional Chinese codes are caught before the base rule, which turns the remaining
  // Chinese codes into "zh-CN". Other regions are dropped, apart from "pt-PT".
  if (n == "zh-TW" || n == "zh-HK" || n == "zh-Hant") return "zh-TW";
  if (n == "pt-PT") return "pt-PT";
  const std::string b = Lang::base(n);
  if (b == "zh") return "zh-CN";
  return b;
}

std::string GoogleTranslationProvider::body(const std::vector<std::string>& texts, const std::string& from,
                                            const std::string& to) const {
  // The "text" format matters: by default the service treats the input as HTML and returns
  // characters such as apostrophes as entities.
  return json::dump(nlohmann::json{{"format", "text"}, {"q", texts}, {"source", code(from)}, {"target", code(to)}});
}

QCoro::Task<std::vector<std::string>> GoogleTranslationProvider::translate(std::vector<std::string> texts, std::string from,
                                                                           std::string to) {
  if (apiKey_.empty()) throw ProviderError::missingKey("Google Cloud Translation");
  // The key travels in a header, never in the URL.
  std::vector<std::pair<std::string, std::string>> headers{{"X-goog-api-key", apiKey_}, {"Content-Type", "application/json"}};
  std::string method = "POST";
  HTTP::Answer answer = co_await HTTP::send(network_, std::move(method), endpoint_, std::move(headers), body(texts, from, to));
  nlohmann::json j = parseOrNull(answer.body);
  // Each level is checked before the next is opened, so an unexpected shape ends as badResponse
  // and not as a JSON type error.
  if (!j.is_object() || !j.contains("data") || !j["data"].is_object() || !j["data"].contains("translations")) {
    throw ProviderError::badResponse();
  }
  co_return translationsAt(j["data"]["translations"], "translatedText", texts.size());
}

QCoro::Task<std::string> GoogleTranslationProvider::test() {
  // The check is a real one-word translation, so it also gets the empty-key test from translate.
  // Reading out.at(0) holds because translationsAt returns exactly one entry per text sent.
  std::vector<std::string> hello{"Hello"};
  std::string from = "en", to = "de";
  std::vector<std::string> out = co_await translate(std::move(hello), std::move(from), std::move(to));
  co_return "Connected. \"Hello\" → \"" + out.at(0) + "\"";
}

// ---- speech check -------------------------------------------------------------------------------

QCoro::Task<std::string> ProviderCheck::speech(SpeechProviderKind kind, std::string key, std::string model,
                                               std::optional<std::string> endpoint, QNetworkAccessManager& network) {
  // The on-device recognizer needs no key, so it is answered before the key is looked at.
  if (kind == SpeechProviderKind::apple) co_return "On-device, nothing to check.";
  if (key.empty()) throw ProviderError::missingKey(displayName(kind));
  std::string url;
  std::string authorization;
  if (kind == SpeechProviderKind::deepgram) {
    url = appendPath(ProviderEndpoints::rest(endpoint.value_or(DeepgramSpeechProvider::defaultEndpoint)), "v1/projects");
    authorization = "Token " + key;
  } else {
    const std::string rest = ProviderEndpoints::rest(endpoint.value_or(OpenAIRealtimeSpeechProvider::defaultEndpoint));
    QUrl u(QString::fromStdString(appendPath(rest, "v1/models/")));
    // The model name is encoded as a single path segment, so "a/b" becomes "a%2Fb". TolerantMode
    // keeps those escapes; the default mode would encode the percent sign again and give
    // "a%252Fb".
    u.setPath(u.path() + QString::fromStdString(model).toUtf8().toPercentEncoding(), QUrl::TolerantMode);
    url = u.toString(QUrl::FullyEncoded).toStdString();
    authorization = "Bearer " + key;
  }
  QElapsedTimer elapsed;
  elapsed.start();
  std::vector<std::pair<std::string, std::string>> headers{{"Authorization", authorization}};
  std::string method = "GET";
  // The answer is ignored: returning without a throw already means a 2xx status. The time shown
  // covers this await, connection setup included.
  co_await HTTP::send(network, std::move(method), url, std::move(headers));
  co_return "Connected (" + std::to_string(elapsed.elapsed()) + " ms round trip).";
}

}  // namespace qv
