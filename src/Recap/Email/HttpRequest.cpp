/*
 * Looks up and replaces request headers without regard to case, and cuts URL text into the pieces
 * that signing needs. splitUrl only slices and leaves escapes as they are, so a caller that wants
 * plain text passes a piece through percentDecoded. Malformed input comes back as an empty
 * optional, and nothing is kept between calls.
 */
#include "Recap/Email/HttpRequest.h"
#include "Shared/Foundation/HexDigit.h"
#include "Shared/Foundation/Text.h"

#include <algorithm>

namespace qv {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && asciiLowercased(a) == asciiLowercased(b);
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (sameName(k, name)) return v;
  }
  return std::nullopt;
}

// The new entry goes to the end of the list, so replacing a header also moves it behind the
// others.
void HttpRequest::setHeader(std::string_view name, std::string value) {
  removeHeader(name);
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpRequest::removeHeader(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
}

std::optional<UrlParts> splitUrl(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = std::string(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // Cuts through the last "@", so a colon inside the user info is not taken for the start of a
  // port.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 address has colons of its own, so only what follows "]" can be a port: "[::1]:80"
  // gives "[::1]" and 80.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  parts.host = std::string(host);
  // A bare trailing colon, as in "host:", counts as no port.
  if (!port.empty()) {
    int value = 0;
    for (char c : port) {
      // Checking value before each step keeps it at 655359 or less, so a long run of digits cannot
      // overflow the int.
      if (c < '0' || c > '9' || value > 65535) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    parts.port = value;
  }
  const std::size_t q = rest.find('?');
  parts.path = std::string(rest.substr(0, q));
  // "/a?" gives an empty query and "/a" gives none, so the two stay distinct.
  if (q != std::string_view::npos) parts.query = std::string(rest.substr(q + 1));
  return parts;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "%4" at the end of the text fails here.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexDigitValue(text[i + 1]);
    const int lo = hexDigitValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace qv
