#pragma once

// The MCP endpoint's HTTP/1.1: one request per connection, read by hand from the bytes
// received so far, and the one response written back. No Qt here.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::mcp {

inline constexpr std::size_t maxBody = 8'388'608;               // 8 MiB
inline constexpr std::size_t maxBuffer = maxBody + 65'536;       // body plus 64 KiB of head
inline constexpr std::size_t maxChunk = 1'048'576;               // one read

struct HTTPRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  // The request once the head and the declared body are in; none while incomplete or when the
  // request line has no path.
  static std::optional<HTTPRequest> parse(std::string_view bytes, bool headOnly = false);
  // The request line and headers alone, once the head is in (the body left empty).
  static std::optional<HTTPRequest> parseHead(std::string_view bytes);
  // The content length the head declares, once the head is complete and the value a number.
  static std::optional<long long> declaredLength(std::string_view bytes);
  // Whether the head (up to the blank line) has arrived.
  static bool headComplete(std::string_view bytes);

  const std::string* header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

struct HTTPResponse {
  std::string status;
  std::map<std::string, std::string> headers;  // written in ascending name order
  std::string body;
  std::string contentType = "application/json";

  std::string bytes() const;
};

// One JSON-RPC message as the server reads it: a call when it is an object with an "id" (none
// for a notification or anything else); a missing or non-text method reads as empty, params
// that are not an object as an empty one.
struct RPCCall {
  json::Json id;
  std::string method;
  json::Json params = json::Json::object();
};
std::optional<RPCCall> readRPCCall(const json::Json& message);

// tools/call's parameters: the tool's name (empty when missing), its arguments (an object) and
// the talk they name, if any.
struct ToolCall {
  std::string name;
  json::Json arguments = json::Json::object();
  std::optional<std::string> talkId;
};
ToolCall readToolCall(const json::Json& params);

// prompts/get's parameters: the prompt's name and its text arguments (others are left out).
struct PromptCall {
  std::string name;
  std::map<std::string, std::string> arguments;
};
PromptCall readPromptCall(const json::Json& params);

// The text at key of an object; none when absent, not text, or not an object.
std::optional<std::string> textAt(const json::Json& object, const char* key);

// {"jsonrpc":"2.0","id":id or null,"error":{"code","message"}}, compact.
std::string rpcError(const std::optional<json::Json>& id, int code, const std::string& message);

// The browser guards.
bool originAllowed(const std::string* origin, bool remote);
bool hostAllowed(const std::string* host, bool remote);

// "413 Payload Too Large" for a declared body over the limit.
HTTPResponse tooLarge();

// A decimal integer with an optional sign; none for anything else.
std::optional<long long> parseSignedDecimal(std::string_view text);

// Text without spaces and tabs at either end.
std::string_view trimBlanks(std::string_view text);

}  // namespace qv::mcp
