// libFuzzer target: the MCP endpoint's HTTP reader and its JSON-RPC dispatch on arbitrary bytes.
// The head and the request read alike (the size check and the body read judge one length), a
// request's body is exactly the bytes its length names, and a body read as JSON-RPC gives each
// call the id, method and parameters the server then dispatches on (tools, prompts, resources),
// with answers that read back as JSON carrying the caller's id.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MCP/AgentGuides.h"
#include "MCP/MCPHttp.h"
#include "Shared/Foundation/JsonCoding.h"

using namespace qv;
using namespace qv::mcp;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void dispatch(const json::Json& message) {
  const std::optional<RPCCall> call = readRPCCall(message);
  check(call.has_value() == (message.is_object() && message.contains("id")));
  if (!call) return;
  check(call->params.is_object());
  if (call->method == "tools/call") {
    const ToolCall tool = readToolCall(call->params);
    check(tool.arguments.is_object());
    check(tool.talkId == textAt(tool.arguments, "talk_id"));
  } else if (call->method == "prompts/get") {
    const PromptCall prompt = readPromptCall(call->params);
    if (const auto text = AgentGuides::prompt(prompt.name, prompt.arguments)) (void)json::dump(json::Json(*text));
  } else if (call->method == "resources/read") {
    if (const auto uri = textAt(call->params, "uri"))
      for (const auto& r : AgentGuides::resources()) (void)(r.uri == *uri);
  }
  // Every answer names the caller's id, whatever JSON it is.
  const json::Json answer = json::parse(rpcError(call->id, -32601, "method not found: " + call->method));
  check(answer["id"] == call->id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool complete = HTTPRequest::headComplete(bytes);
  const std::optional<HTTPRequest> head = HTTPRequest::parseHead(bytes);
  const std::optional<HTTPRequest> request = HTTPRequest::parse(bytes);
  const std::optional<long long> length = HTTPRequest::declaredLength(bytes);
  if (!complete) check(!head && !request && !length);
  if (head) {
    const std::string* value = head->header("content-length");
    check(length == (value ? parseSignedDecimal(*value) : std::nullopt));
  } else {
    check(!request && !length);
  }
  if (!request) return 0;
  check(request->method == head->method && request->path == head->path && request->headers == head->headers);
  const long long expected = length && *length > 0 ? *length : 0;
  check(request->body.size() == static_cast<std::size_t>(expected));
  const std::size_t bodyStart = bytes.find("\r\n\r\n") + 4;
  check(bytes.substr(bodyStart, request->body.size()) == request->body);
  (void)originAllowed(request->header("origin"), false);
  (void)hostAllowed(request->header("host"), true);

  json::Json body;
  try {
    body = json::parse(request->body);
  } catch (const std::exception&) {
    return 0;
  }
  if (body.is_array()) {
    for (const auto& message : body) dispatch(message);
  } else {
    dispatch(body);
  }
  return 0;
}
