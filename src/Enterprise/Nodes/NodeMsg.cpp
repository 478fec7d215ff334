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

std::string quoted(const std::string& s) { return json::dump(json::Json(s)); }

template <class T>
std::string number(T value) {
  if (!std::isfinite(value)) throw Refused{};
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string object(const std::map<std::string, std::string>& fields) {
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    if (out.size() > 1) out += ',';
    out += quoted(key);
    out += ':';
    out += value;
  }
  return out + "}";
}

std::string textMap(const std::map<std::string, std::string>& map) {
  std::map<std::string, std::string> fields;
  for (const auto& [k, v] : map) fields[k] = quoted(v);
  return object(fields);
}

std::string channelText(const NodeChannel& c) {
  return object({{"backup", c.backup ? "true" : "false"},
                 {"id", quoted(c.id)},
                 {"label", quoted(c.label)},
                 {"lang", quoted(c.lang)}});
}

}  // namespace

QV_JSON_FIELDS(NodeChannel,
    req("id", &R::id),
    req("label", &R::label),
    req("lang", &R::lang),
    req("backup", &R::backup))

QV_JSON_DECODER(NodeChannel)

namespace {

// A number beyond a float would turn into an infinity, which no line can carry.
struct FloatLevel {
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
    opt("t0", &R::t0),
    opt("t1", &R::t1),
    opt("t2", &R::t2),
    opt("ch", &R::ch),
    opt("final", &R::final),
    opt("text", &R::text),
    opt("texts", &R::texts),
    opt("t", &R::t),
    opt("level", &R::level, FloatLevel{}),
    opt("offsetMs", &R::offsetMs),
    opt("rttMs", &R::rttMs),
    opt("status", &R::status))

}  // namespace

std::string NodeMsg::line() const {
  try {
    std::map<std::string, std::string> f;
    f["type"] = quoted(type);
    if (nodeId) f["nodeId"] = quoted(*nodeId);
    if (name) f["name"] = quoted(*name);
    if (version) f["version"] = std::to_string(*version);
    if (channels) {
      std::string list = "[";
      for (const auto& c : *channels) list += (list.size() > 1 ? "," : "") + channelText(c);
      f["channels"] = list + "]";
    }
    if (targets) {
      std::string list = "[";
      for (const auto& t : *targets) list += (list.size() > 1 ? "," : "") + quoted(t);
      f["targets"] = list + "]";
    }
    if (roles) f["roles"] = textMap(*roles);
    if (primary) f["primary"] = quoted(*primary);
    if (t0) f["t0"] = number(*t0);
    if (t1) f["t1"] = number(*t1);
    if (t2) f["t2"] = number(*t2);
    if (ch) f["ch"] = quoted(*ch);
    if (final) f["final"] = *final ? "true" : "false";
    if (text) f["text"] = quoted(*text);
    if (texts) f["texts"] = textMap(*texts);
    if (t) f["t"] = number(*t);
    if (level) f["level"] = number(*level);
    if (offsetMs) f["offsetMs"] = number(*offsetMs);
    if (rttMs) f["rttMs"] = number(*rttMs);
    if (status) f["status"] = textMap(*status);
    return object(f) + "\n";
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
