#pragma once

// An HTTP request as the e-mail and newsletter providers build it: plain data, so that signing
// and the exact bytes can be checked without a network. HttpClient sends it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order set
  std::optional<std::string> body;
  double timeoutSeconds = 20;

  // Case-insensitive header lookup; none when absent.
  std::optional<std::string> header(std::string_view name) const;
  // Replaces every header of that name (any case) with one value.
  void setHeader(std::string_view name, std::string value);
  void removeHeader(std::string_view name);
  bool operator==(const HttpRequest&) const = default;
};

// The parts of an absolute URL text that signing needs.
struct UrlParts {
  std::string scheme;
  std::string host;  // as written (percent-encoded form); IPv6 keeps its brackets
  std::optional<int> port;
  std::string path;   // encoded, as written
  std::optional<std::string> query;  // encoded, without "?"
};
// None when the text has no "scheme://" or no host.
std::optional<UrlParts> splitUrl(std::string_view url);

// Percent-decoding; none when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace qv
