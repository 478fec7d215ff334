#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::relay {

class ERJ;

using ERBytes = std::vector<std::uint8_t>;

// One parsed HTTP request as the connection hands it to the room engine.
struct ERRequest {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // lower-case names; repeated headers joined with ", "
  ERBytes body;
  std::string pathname;  // normalised path of the target
  std::string query;     // raw query, without "?"
  // The client's address as the socket shows it ("127.0.0.1", "2001:db8::1"); empty when unknown.
  // Set by the server, never read from the request.
  std::string peer;

  // HTTP/1.0 keeps alive only with a "keep-alive" token, later versions unless "close" is given.
  bool wantsKeepAlive() const;
  // The value of a header; the name is looked up unchanged (pass it in lower case).
  std::optional<std::string> header(const std::string& name) const;

  bool operator==(const ERRequest&) const = default;
};

// One HTTP response. Headers are written in list order with their names unchanged.
struct ERResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  ERBytes body;

  // The bytes to write: status line, the headers, Content-Length, Date, "Connection: close" when
  // closing, then the body unless this answers a HEAD request.
  ERBytes serialized(bool head, bool close) const;

  static std::string reason(int status);
  static const std::vector<std::pair<std::string, std::string>>& cors();

  // A JSON answer: "Content-Type: application/json", the CORS headers, the value's JSON text.
  static ERResponse json(const ERJ& value, int status);
  // A plain-text answer ("text/plain;charset=utf-8").
  static ERResponse text(int status, std::string_view body);

  bool operator==(const ERResponse&) const = default;
};

// The text with its ASCII letters in lower case and every other byte unchanged: header names and
// tokens, URL schemes and hosts, room names.
std::string asciiLower(std::string_view s);

// HTTP dates ("Tue, 03 Jun 2025 14:07:09 GMT"), formatted at most once per second.
namespace ERHTTPDate {
std::string now();
// "Tue, 03 Jun 2025 14:07:09 GMT"; mail writes the same date with the zone "+0000".
std::string format(std::int64_t secondsSince1970, std::string_view zone = "GMT");
}  // namespace ERHTTPDate

}  // namespace qv::relay
