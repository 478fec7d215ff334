/*
 * Turns raw connection bytes into a request, judges its origin and host, and picks the parts of a
 * JSON-RPC message out of parsed JSON. The request side is stateless: the caller keeps the growing
 * buffer and parses it again from the start, and an empty result can simply mean that more bytes
 * are needed. Lengths are counted on the raw bytes, while the head is decoded separately. The JSON
 * readers are lenient and turn missing or wrongly typed members into empty values.
 */
#include "MCP/MCPHttp.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "Shared/Foundation/Text.h"

namespace qv::mcp {

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

// UTF-8 with invalid sequences replaced by U+FFFD, as the head is decoded.
std::string decodeUtf8Lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const auto bad = [&] {
    out += "\xEF\xBF\xBD";
    // Only one byte is skipped, so a valid character after a broken lead survives: C3 41 gives
    // U+FFFD and then "A".
    ++i;
  };
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    int len = 0;
    // The smallest code point that needs this length. It catches overlong forms: C0 80 decodes to
    // 0, which is below 0x80, and is refused.
    unsigned min = 0;
    if ((c & 0xE0) == 0xC0) len = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000;
    else {
      bad();
      continue;
    }
    if (i + std::size_t(len) > in.size()) {
      bad();
      continue;
    }
    // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    unsigned cp = c & (0xFF >> (len + 1));
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(in[i + std::size_t(k)]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      bad();
      continue;
    }
    out.append(in.substr(i, std::size_t(len)));
    i += std::size_t(len);
  }
  return out;
}

// The pieces are views into text, which must outlive them. There is at least one piece even for
// empty text, so parse may take lines.front() unchecked.
std::vector<std::string_view> splitCRLF(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find("\r\n", start);
    if (at == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  return lines;
}

}  // namespace

std::optional<long long> parseSignedDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Saturate rather than overflow: any such length is far over the limit anyway.
    if (value > (std::numeric_limits<long long>::max() - d) / 10) value = std::numeric_limits<long long>::max();
    else value = value * 10 + d;
  }
  // The saturated value is the positive maximum, whose negation still fits, so a long negative
  // number cannot overflow here.
  return negative ? -value : value;
}

bool HTTPRequest::headComplete(std::string_view bytes) { return bytes.find(headEnd) != std::string_view::npos; }

std::optional<HTTPRequest> HTTPRequest::parseHead(std::string_view bytes) {
  const auto end = bytes.find(headEnd);
  if (end == std::string_view::npos) return std::nullopt;
  return parse(bytes.substr(0, end + headEnd.size()), true);
}

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view bytes, bool headOnly) {
  const auto end = bytes.find(headEnd);
  if (end == std::string_view::npos) return std::nullopt;
  // Decoding can change the head's length, since one bad byte becomes three. The body offset below
  // is therefore taken from end in the raw bytes, not from this string.
  const std::string head = decodeUtf8Lossy(bytes.substr(0, end));
  const auto lines = splitCRLF(head);
  std::vector<std::string_view> pieces;
  {
    std::string_view line = lines.front();
    std::size_t start = 0;
    while (start <= line.size()) {
      auto sp = line.find(' ', start);
      if (sp == std::string_view::npos) sp = line.size();
      // Runs of spaces yield no empty pieces, so "POST  /mcp HTTP/1.1" still has its path at index
      // 1.
      if (sp > start) pieces.push_back(line.substr(start, sp - start));
      start = sp + 1;
    }
  }
  if (pieces.size() < 2) return std::nullopt;
  HTTPRequest request;
  request.method = std::string(pieces[0]);
  request.path = std::string(pieces[1]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    request.headers[asciiLowercased(lines[i].substr(0, colon))] =
        std::string(trimmedOf(lines[i].substr(colon + 1), " \t"));
  }
  long long length = 0;
  if (const std::string* v = request.header("content-length")) {
    // A length that is not a number counts as 0, and so does a negative one; the body is then
    // empty.
    length = parseSignedDecimal(*v).value_or(0);
    if (length < 0) length = 0;
  }
  const std::size_t bodyStart = end + headEnd.size();
  if (headOnly) return request;
  // None here means that the body is still arriving: with a declared 10 and 7 bytes after the
  // blank line, the caller waits. The subtraction cannot wrap, as the blank line was found inside
  // bytes.
  if (static_cast<unsigned long long>(length) > bytes.size() - bodyStart) return std::nullopt;
  request.body = std::string(bytes.substr(bodyStart, std::size_t(length)));
  return request;
}

std::optional<long long> HTTPRequest::declaredLength(std::string_view bytes) {
  // The very header the body is then read by (the last of several, as parse keeps it), so the
  // size check and the read never judge two different lengths.
  const std::optional<HTTPRequest> head = parseHead(bytes);
  if (!head) return std::nullopt;
  const std::string* value = head->header("content-length");
  if (!value) return std::nullopt;
  // Unlike parse, this passes a negative value through and gives none for a bad one, so callers
  // must compare it and not use it as a size.
  return parseSignedDecimal(*value);
}

std::string HTTPResponse::bytes() const {
  std::string out = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

std::string rpcError(const std::optional<json::Json>& id, int code, const std::string& message) {
  // Written in this member order, as agents and the transport's tests read it.
  return "{\"jsonrpc\":\"2.0\",\"id\":" + (id ? json::dump(*id) : std::string("null")) +
         ",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":" + json::dump(json::Json(message)) + "}}";
}

// The id is null because the refusal is made from the head, before any message is read. The limit
// in the text follows maxBody: 8388608 / 1048576 gives 8.
HTTPResponse tooLarge() {
  return {"413 Payload Too Large", {},
          rpcError(std::nullopt, -32600,
                   "request too large (max " + std::to_string(maxBody / 1'048'576) + " MB; send decks in 2 MiB chunks)")};
}

namespace {

// The host of an origin URL ("scheme://host[:port][/...]"), lower-cased; none when the text
// is not a URL with a host.
std::optional<std::string> originHost(std::string_view text) {
  const auto scheme = text.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
  for (char c : text.substr(0, scheme))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::string_view rest = text.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view host;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, close + 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return asciiLowercased(host);
}

}  // namespace

// A missing or blank origin passes, as programs other than browsers usually send none. A remote
// caller that names any origin is refused, whatever its host.
bool originAllowed(const std::string* origin, bool remote) {
  if (!origin) return true;
  const std::string_view trimmed = trimmedOf(*origin, " \t");
  if (trimmed.empty()) return true;
  if (remote) return false;
  const auto host = originHost(trimmed);
  if (!host) return false;
  return *host == "127.0.0.1" || *host == "localhost" || *host == "::1" || *host == "[::1]";
}

bool hostAllowed(const std::string* host, bool remote) {
  if (remote || !host) return true;
  const std::string value = asciiLowercased(trimmedOf(*host, " \t"));
  if (value.empty()) return true;
  std::string name;
  if (value.front() == '[') {
    const auto close = value.find(']');
    // Here the brackets come off: "[::1]:8080" has its close at 4 and gives "::1". An unclosed
    // bracket takes the rest of the text.
    name = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    name = firstPiece(value, ':');
  }
  return name == "127.0.0.1" || name == "localhost" || name == "::1";
}

namespace {
// Points into object, so the result is valid only while that object lives unchanged.
const json::Json* member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> textAt(const json::Json& object, const char* key) {
  const json::Json* v = member(object, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<RPCCall> readRPCCall(const json::Json& message) {
  // A message without an id is a notification in JSON-RPC and must get no reply, so it yields no
  // call.
  if (!message.is_object() || !message.contains("id")) return std::nullopt;
  RPCCall call;
  call.id = message["id"];
  call.method = textAt(message, "method").value_or("");
  if (const json::Json* p = member(message, "params"); p && p->is_object()) call.params = *p;
  return call;
}

ToolCall readToolCall(const json::Json& params) {
  ToolCall call;
  call.name = textAt(params, "name").value_or("");
  if (const json::Json* a = member(params, "arguments"); a && a->is_object()) call.arguments = *a;
  // Read from the filtered arguments, so arguments that are not an object name no talk either.
  call.talkId = textAt(call.arguments, "talk_id");
  return call;
}

PromptCall readPromptCall(const json::Json& params) {
  PromptCall call;
  call.name = textAt(params, "name").value_or("");
  if (const json::Json* a = member(params, "arguments"); a && a->is_object())
    for (const auto& [k, v] : a->items())
      if (v.is_string()) call.arguments[k] = v.get<std::string>();
  return call;
}

}  // namespace qv::mcp
