#pragma once

// The outcome of one MCP tool call: content items ({"type": "text", "text"} or
// {"type": "image", "data", "mimeType"}) and an error flag. A failing tool is a normal result
// with the flag set, never a JSON-RPC error.

#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct MCPToolResult {
  json::Json content = json::Json::array();
  bool isError = false;
  bool operator==(const MCPToolResult&) const = default;

  // A string becomes the text unchanged; any other value its pretty-printed JSON, keys sorted,
  // "/" unescaped (the empty text when it cannot be encoded).
  static MCPToolResult json(const json::Json& value, bool error = false) {
    std::string text;
    if (value.is_string()) text = value.get<std::string>();
    else {
      try {
        text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
      } catch (...) {
        text.clear();
      }
    }
    MCPToolResult r;
    r.content.push_back({{"type", "text"}, {"text", std::move(text)}});
    r.isError = error;
    return r;
  }

  json::Json wire() const { return {{"content", content}, {"isError", isError}}; }
};

}  // namespace qv
