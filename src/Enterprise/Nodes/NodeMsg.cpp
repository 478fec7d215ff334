#include "Enterprise/Nodes/NodeMsg.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Enterprise/Providers/ProviderError.h"
#include "Shared/Foundation/JsonCoding.h"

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

void from_json(const json::Json& j, NodeChannel& c) {
  const json::Reader r(j);
  r.req("id", c.id);
  r.req("label", c.label);
  r.req("lang", c.lang);
  r.req("backup", c.backup);
}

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
  const json::Json j = json::parse(line);
  const json::Reader r(j);
  NodeMsg m;
  r.req("type", m.type);
  r.opt("nodeId", m.nodeId);
  r.opt("name", m.name);
  r.opt("version", m.version);
  r.opt("channels", m.channels);
  r.opt("targets", m.targets);
  r.opt("roles", m.roles);
  r.opt("primary", m.primary);
  r.opt("t0", m.t0);
  r.opt("t1", m.t1);
  r.opt("t2", m.t2);
  r.opt("ch", m.ch);
  r.opt("final", m.final);
  r.opt("text", m.text);
  r.opt("texts", m.texts);
  r.opt("t", m.t);
  std::optional<double> level;
  r.opt("level", level);
  if (level) {
    // A number beyond a float would turn into an infinity, which no line can carry.
    if (std::abs(*level) > std::numeric_limits<float>::max()) throw json::DecodingError("level", "is beyond a 32-bit float");
    m.level = static_cast<float>(*level);
  }
  r.opt("offsetMs", m.offsetMs);
  r.opt("rttMs", m.rttMs);
  r.opt("status", m.status);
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
