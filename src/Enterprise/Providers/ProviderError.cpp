/*
 * Builds the provider errors through named factories, each pairing a case with its finished
 * sentence. Only http sets a status; the others leave it 0.
 */
#include "Enterprise/Providers/ProviderError.h"

#include <unicode/utf8.h>

namespace qv {

namespace {

// The first n characters (code points) of UTF-8 text, never cutting one in half.
std::string firstCharacters(const std::string& text, int n) {
  // U8_NEXT moves the index past one whole code point, and past at least one byte of malformed
  // input, so the loop always ends.
  int32_t at = 0;
  const auto length = static_cast<int32_t>(text.size());
  for (int i = 0; i < n && at < length; ++i) {
    UChar32 c;
    U8_NEXT(text.data(), at, length, c);
  }
  return text.substr(0, static_cast<std::size_t>(at));
}

}  // namespace

ProviderError ProviderError::missingKey(const std::string& name) {
  return ProviderError(Case::missingKey, "No API key for " + name + ". Add it in Settings › Speech & Translation.");
}

ProviderError ProviderError::http(int status, const std::string& body) {
  std::string text = "HTTP " + std::to_string(status);
  // An empty body leaves just "HTTP 401", without the colon.
  if (!body.empty()) text += ": " + firstCharacters(body, 160);
  return ProviderError(Case::http, text, status);
}

ProviderError ProviderError::server(const std::string& message) { return ProviderError(Case::server, message); }

ProviderError ProviderError::badResponse() {
  return ProviderError(Case::badResponse, "Unexpected response from the provider");
}

}  // namespace qv
