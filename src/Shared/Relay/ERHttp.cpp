#include "Shared/Relay/ERHttp.h"

#include <chrono>
#include <mutex>

#include "Shared/Foundation/UtcDateText.h"

namespace qv::relay {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// Length of a horizontal white space character (tab or a Unicode space separator) at the front.
std::size_t horizontalSpaceAt(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i >= s.size()) return 0;
  if (s[i] == ' ' || s[i] == '\t') return 1;
  if (i + 1 < s.size() && at(i) == 0xC2 && at(i + 1) == 0xA0) return 2;  // U+00A0
  if (i + 2 < s.size()) {
    const unsigned c0 = at(i), c1 = at(i + 1), c2 = at(i + 2);
    if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                 // U+1680
    if (c0 == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xAF)) {         // U+2000-200A, U+202F
      if (c2 >= 0x80) return 3;
    }
    if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                 // U+205F
    if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                 // U+3000
  }
  return 0;
}

std::string_view trimHorizontal(std::string_view s) {
  for (;;) {
    const std::size_t n = horizontalSpaceAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  // From the back: try each possible character length.
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (horizontalSpaceAt(s, s.size() - n) == n) {
        s.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

}  // namespace

bool ERRequest::wantsKeepAlive() const {
  const auto it = headers.find("connection");
  const std::string value = asciiLower(it == headers.end() ? std::string() : it->second);
  bool keepAliveToken = false, closeToken = false;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string_view raw(value.data() + start, comma - start);
    if (!raw.empty()) {
      const std::string_view piece = trimHorizontal(raw);
      if (piece == "keep-alive") keepAliveToken = true;
      if (piece == "close") closeToken = true;
    }
    start = comma + 1;
  }
  if (version == "HTTP/1.0") return keepAliveToken;
  return !closeToken;
}

std::optional<std::string> ERRequest::header(const std::string& name) const {
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string ERResponse::reason(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Status";
  }
}

const std::vector<std::pair<std::string, std::string>>& ERResponse::cors() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
      {"Access-Control-Allow-Headers", "content-type"},
  };
  return list;
}

ERResponse ERResponse::text(int status, std::string_view body) {
  ERResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain;charset=utf-8"}};
  r.body.assign(body.begin(), body.end());
  return r;
}

ERBytes ERResponse::serialized(bool head, bool close) const {
  std::string h;
  h.reserve(160 + headers.size() * 48);
  h += "HTTP/1.1 ";
  h += std::to_string(status);
  h += ' ';
  h += reason(status);
  h += "\r\n";
  for (const auto& [name, value] : headers) {
    h += name;
    h += ": ";
    h += value;
    h += "\r\n";
  }
  h += "Content-Length: ";
  h += std::to_string(body.size());
  h += "\r\nDate: ";
  h += ERHTTPDate::now();
  h += "\r\n";
  if (close) h += "Connection: close\r\n";
  h += "\r\n";
  ERBytes out;
  const bool withBody = !head && !body.empty();
  out.reserve(h.size() + (withBody ? body.size() : 0));
  out.assign(h.begin(), h.end());
  if (withBody) out.insert(out.end(), body.begin(), body.end());
  return out;
}

namespace ERHTTPDate {

std::string format(std::int64_t seconds, std::string_view zone) {
  return utcDateText(seconds, "%a, %d %b %Y %H:%M:%S ") + std::string(zone);
}

std::string now() {
  static std::mutex lock;
  static std::int64_t cachedSecond = 0;
  static std::string cachedText;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  std::lock_guard guard(lock);
  if (seconds != cachedSecond || cachedText.empty()) {
    cachedSecond = seconds;
    cachedText = format(seconds);
  }
  return cachedText;
}

}  // namespace ERHTTPDate

}  // namespace qv::relay
