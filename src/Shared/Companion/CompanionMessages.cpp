#include "Shared/Companion/CompanionMessages.h"

namespace qv::companion {

using json::DecodingError;
using json::Reader;

namespace {

constexpr std::array<std::string_view, 9> roleNames{"timer",  "remote", "qna",   "alerts", "display",
                                                    "mic",    "camera", "music", "door"};
constexpr std::array<std::string_view, 6> phoneCases{"hello", "roles", "command", "transcript", "music", "ping"};
constexpr std::array<std::string_view, 10> hostCases{"welcome", "state", "alert",  "music",    "camera",
                                                     "ack",     "bye",   "slides", "micAudio", "door"};

template <class T>
Json encoded(const T& v) {
  Json j;
  to_json(j, v);
  return j;
}

template <class T>
T decodedAt(const Reader& r, std::string_view key) {
  return r.req<T>(key);
}

}  // namespace

std::optional<CompanionRole> roleFrom(std::string_view raw) {
  for (std::size_t i = 0; i < roleNames.size(); ++i)
    if (roleNames[i] == raw) return static_cast<CompanionRole>(i);
  return std::nullopt;
}

std::string_view rawValue(CompanionRole role) { return roleNames.at(static_cast<std::size_t>(role)); }

void to_json(Json& j, const CompanionRole& v) { j = std::string(rawValue(v)); }

void from_json(const Json& j, CompanionRole& v) {
  const auto role = roleFrom(json::decodeAs<std::string>(j));
  if (!role) throw DecodingError("", "is not a known companion role");
  v = *role;
}

std::string_view PhoneMessage::caseName() const { return phoneCases.at(value.index()); }
std::string_view HostMessage::caseName() const { return hostCases.at(value.index()); }

void to_json(Json& j, const PhoneMessage& v) {
  Json body = Json::object();
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, PhoneMessage::Hello>) {
          body["deviceId"] = m.deviceId;
          body["name"] = m.name;
          body["model"] = m.model;
          body["roles"] = m.roles;
          body["protocolVersion"] = m.protocolVersion;
        } else if constexpr (std::is_same_v<T, PhoneMessage::Roles>) {
          body["_0"] = m.roles;
        } else if constexpr (std::is_same_v<T, PhoneMessage::Command>) {
          body["_0"] = encoded(m.command);
        } else if constexpr (std::is_same_v<T, PhoneMessage::Transcript>) {
          body["final"] = m.final;
          body["text"] = m.text;
          body["locale"] = m.locale;
        } else if constexpr (std::is_same_v<T, PhoneMessage::Music>) {
          body["_0"] = encoded(m.status);
        }
      },
      v.value);
  j = codec::tagged(v.caseName(), std::move(body));
}

void from_json(const Json& j, PhoneMessage& v) {
  const auto [name, body] = codec::readTag(j, phoneCases);
  try {
    const Reader r(*body);
    if (name == "hello") {
      PhoneMessage::Hello h;
      r.req("deviceId", h.deviceId);
      r.req("name", h.name);
      r.req("model", h.model);
      r.req("roles", h.roles);
      r.req("protocolVersion", h.protocolVersion);
      v.value = std::move(h);
    } else if (name == "roles") {
      v.value = PhoneMessage::Roles{decodedAt<std::vector<CompanionRole>>(r, "_0")};
    } else if (name == "command") {
      v.value = PhoneMessage::Command{decodedAt<RemoteCommand>(r, "_0")};
    } else if (name == "transcript") {
      PhoneMessage::Transcript t;
      r.req("final", t.final);
      r.req("text", t.text);
      r.req("locale", t.locale);
      v.value = std::move(t);
    } else if (name == "music") {
      v.value = PhoneMessage::Music{decodedAt<MusicStatus>(r, "_0")};
    } else {
      v.value = PhoneMessage::Ping{};
    }
  } catch (DecodingError& e) {
    e.prependKey(name);
    throw;
  }
}

void to_json(Json& j, const HostMessage& v) {
  Json body = Json::object();
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, HostMessage::Welcome>) {
          body["hostName"] = m.hostName;
          body["protocolVersion"] = m.protocolVersion;
        } else if constexpr (std::is_same_v<T, HostMessage::State>) {
          body["_0"] = encoded(m.state);
        } else if constexpr (std::is_same_v<T, HostMessage::Alert>) {
          body["_0"] = encoded(m.alert);
        } else if constexpr (std::is_same_v<T, HostMessage::Music> || std::is_same_v<T, HostMessage::Camera>) {
          body["_0"] = encoded(m.control);
        } else if constexpr (std::is_same_v<T, HostMessage::Ack>) {
          body["command"] = encoded(m.command);
          body["ok"] = m.ok;
          if (m.note) body["note"] = *m.note;
        } else if constexpr (std::is_same_v<T, HostMessage::Bye>) {
          body["reason"] = m.reason;
        } else if constexpr (std::is_same_v<T, HostMessage::Slides>) {
          if (m.mirror) body["_0"] = encoded(*m.mirror);
        } else if constexpr (std::is_same_v<T, HostMessage::MicAudio>) {
          body["_0"] = m.wanted;
        } else if constexpr (std::is_same_v<T, HostMessage::Door>) {
          if (m.grant) body["_0"] = encoded(*m.grant);
        }
      },
      v.value);
  j = codec::tagged(v.caseName(), std::move(body));
}

void from_json(const Json& j, HostMessage& v) {
  const auto [name, body] = codec::readTag(j, hostCases);
  try {
    const Reader r(*body);
    if (name == "welcome") {
      HostMessage::Welcome w;
      r.req("hostName", w.hostName);
      r.req("protocolVersion", w.protocolVersion);
      v.value = std::move(w);
    } else if (name == "state") {
      v.value = HostMessage::State{decodedAt<CompanionState>(r, "_0")};
    } else if (name == "alert") {
      v.value = HostMessage::Alert{decodedAt<CompanionAlert>(r, "_0")};
    } else if (name == "music") {
      v.value = HostMessage::Music{decodedAt<MusicControl>(r, "_0")};
    } else if (name == "camera") {
      v.value = HostMessage::Camera{decodedAt<CameraControl>(r, "_0")};
    } else if (name == "ack") {
      HostMessage::Ack a;
      r.req("command", a.command);
      r.req("ok", a.ok);
      r.opt("note", a.note);
      v.value = std::move(a);
    } else if (name == "bye") {
      v.value = HostMessage::Bye{decodedAt<std::string>(r, "reason")};
    } else if (name == "slides") {
      v.value = HostMessage::Slides{r.opt<SlideMirror>("_0")};
    } else if (name == "micAudio") {
      v.value = HostMessage::MicAudio{decodedAt<bool>(r, "_0")};
    } else {
      v.value = HostMessage::Door{r.opt<DoorGrant>("_0")};
    }
  } catch (DecodingError& e) {
    e.prependKey(name);
    throw;
  }
}

}  // namespace qv::companion
