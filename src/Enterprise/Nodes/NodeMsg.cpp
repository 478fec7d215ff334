#include "Enterprise/Nodes/NodeMsg.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Enterprise/Providers/ProviderError.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv {

namespace {

// A value that cannot be written (a number that is not finite) refuses the whole line.
struct Refused {};

// The line's text: compact, keys in byte order (the object's own), every number with a fraction
// or exponent in the shortest form that reads back to the same value.
void writeLine(const json::Json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) out += ',';
      out += json::dump(json::Json(it.key()));
      out += ':';
      writeLine(it.value(), out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) out += ',';
      writeLine(*it, out);
    }
    out += ']';
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw Refused{};
    char text[64];
    out.append(text, std::to_chars(text, text + sizeof text, number).ptr);
  } else {
    out += json::dump(value);
  }
}

}  // namespace

QV_JSON_CODING(NodeChannel,
    req("id", &R::id),
    req("label", &R::label),
    req("lang", &R::lang),
    req("backup", &R::backup))

namespace {

// The level is a 32-bit float, written in the float's own shortest form (0.7, not the double
// 0.699999988079071 it widens to); a number beyond a float would turn into an infinity, which
// no line can carry.
struct FloatLevel {
  json::Json write(float level) const {
    if (!std::isfinite(level)) return json::Json(static_cast<double>(level));  // refused by the line
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, level).ptr;
    double widened = 0;
    std::from_chars(text, end, widened);
    return json::Json(widened);
  }
  void read(const json::Json& j, float& out) const {
    const double level = json::decodeAs<double>(j);
    if (std::abs(level) > std::numeric_limits<float>::max()) throw json::DecodingError("", "is beyond a 32-bit float");
    out = static_cast<float>(level);
  }
};

QV_JSON_FIELDS(NodeMsg,
    req("type", &R::type),
    opt("nodeId", &R::nodeId),
    opt("name", &R::name),
    opt("version", &R::version),
    opt("channels", &R::channels),
    opt("targets", &R::targets),
    opt("roles", &R::roles),
    opt("primary", &R::primary),
    opt("t0", &R::t0, json::Fractional{}),
    opt("t1", &R::t1, json::Fractional{}),
    opt("t2", &R::t2, json::Fractional{}),
    opt("ch", &R::ch),
    opt("final", &R::final),
    opt("text", &R::text),
    opt("texts", &R::texts),
    opt("t", &R::t, json::Fractional{}),
    opt("level", &R::level, FloatLevel{}),
    opt("offsetMs", &R::offsetMs, json::Fractional{}),
    opt("rttMs", &R::rttMs, json::Fractional{}),
    opt("status", &R::status))

}  // namespace

std::string NodeMsg::line() const {
  try {
    json::Json j;
    json::writeFields(j, *this, qvJsonFields(this));
    std::string out;
    writeLine(j, out);
    return out + "\n";
  } catch (const Refused&) {
    return "\n";
  }
}

NodeMsg NodeMsg::decode(std::string_view line) {
  NodeMsg m;
  json::readFields(json::parse(line), m, qvJsonFields(&m));
  return m;
}

std::vector<NodeMsg> LineFramer::push(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<NodeMsg> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = buffer_.find('\n', start);
    if (end == std::string::npos) break;
    const std::string_view line(buffer_.data() + start, end - start);
    const std::size_t next = end + 1;
    if (!line.empty()) {
      try {
        out.push_back(NodeMsg::decode(line));
      } catch (...) {
        buffer_.erase(0, next);
        throw;
      }
    }
    start = next;
  }
  buffer_.erase(0, start);
  if (buffer_.size() > maxPending) throw ProviderError::badResponse();
  return out;
}

bool nodePingOnTick(int n) { return n < 5 || n % 10 == 0; }

std::string nodeRolesText(const std::map<std::string, std::string>& roles) {
  std::string out;
  for (const auto& [id, role] : roles) out += (out.empty() ? "" : ",") + id + "=" + role;
  return out;
}

std::string nodeChannelsText(const std::vector<NodeChannel>& channels) {
  std::string out;
  for (const auto& c : channels) out += (out.empty() ? "" : ",") + c.id + (c.backup ? "(backup)" : "");
  return out;
}

}  // namespace qv
