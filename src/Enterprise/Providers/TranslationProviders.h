#pragma once

// Cloud machine translation behind one interface (DeepL v2, Google Cloud Translation v2), the
// HTTP routine they share, and the connection check of the cloud speech providers.

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Enterprise/EnterpriseSettings.h"

class QNetworkAccessManager;
class QNetworkRequest;
class QUrl;

namespace qv {

class TranslationProvider {
 public:
  virtual ~TranslationProvider() = default;
  virtual TranslationProviderKind kind() const = 0;
  // One translation per text, in order. Throws ProviderError or the network's Err.
  virtual QCoro::Task<std::vector<std::string>> translate(std::vector<std::string> texts, std::string from,
                                                         std::string to) = 0;
  // The text a passing connection test shows.
  virtual QCoro::Task<std::string> test() = 0;
};

namespace HTTP {

struct Answer {
  std::string body;
  int status = 0;
};
// One request with a 60 s time-out; a status outside 2xx throws ProviderError::http. Plain http
// and ws only reach loopback; TLS is always verified.
QCoro::Task<Answer> send(QNetworkAccessManager& network, std::string method, std::string url,
                         std::vector<std::pair<std::string, std::string>> headers, std::string body = {});

}  // namespace HTTP

class DeepLTranslationProvider final : public TranslationProvider {
 public:
  static constexpr const char* paidBase = "https://api.deepl.com";
  static constexpr const char* freeBase = "https://api-free.deepl.com";

  DeepLTranslationProvider(std::string apiKey, QNetworkAccessManager& network, std::optional<std::string> endpoint = {});
  TranslationProviderKind kind() const override { return TranslationProviderKind::deepl; }
  std::string base() const;
  // The request body: sorted keys, compact.
  std::string body(const std::vector<std::string>& texts, const std::string& from, const std::string& to) const;
  QCoro::Task<std::vector<std::string>> translate(std::vector<std::string> texts, std::string from, std::string to) override;
  QCoro::Task<std::string> test() override;
  static std::string target(const std::string& code);

 private:
  std::string apiKey_;
  QNetworkAccessManager& network_;
  std::optional<std::string> endpoint_;
};

class GoogleTranslationProvider final : public TranslationProvider {
 public:
  static constexpr const char* defaultEndpoint = "https://translation.googleapis.com/language/translate/v2";

  GoogleTranslationProvider(std::string apiKey, QNetworkAccessManager& network, std::string endpoint = defaultEndpoint);
  TranslationProviderKind kind() const override { return TranslationProviderKind::google; }
  std::string body(const std::vector<std::string>& texts, const std::string& from, const std::string& to) const;
  QCoro::Task<std::vector<std::string>> translate(std::vector<std::string> texts, std::string from, std::string to) override;
  QCoro::Task<std::string> test() override;
  static std::string code(const std::string& code);

 private:
  std::string apiKey_;
  QNetworkAccessManager& network_;
  std::string endpoint_;
};

namespace ProviderCheck {

// "On-device, nothing to check." for apple; otherwise one GET to the provider's REST host with
// the key: "Connected (<ms> ms round trip).". Throws ProviderError or the network's Err.
QCoro::Task<std::string> speech(SpeechProviderKind kind, std::string key, std::string model,
                                std::optional<std::string> endpoint, QNetworkAccessManager& network);

}  // namespace ProviderCheck

}  // namespace qv
