/*
 * Gives the phone's and the host's messages their JSON form, an object whose single member is
 * named after the case. A message is a variant, and its index picks the name when writing; when
 * reading, the name found gives the index, which picks the type to fill. The field tables describe
 * the body of each case. "music" is a case in both directions with different bodies, so the reader
 * must know which side sent it.
 */
#include "Shared/Companion/CompanionMessages.h"

#include <algorithm>
#include <utility>

#include "Shared/Foundation/JsonFields.h"

namespace qv::companion {

using json::DecodingError;

namespace {

// rawValue() uses the enumerator's number as the index here, so the names must keep the order of
// CompanionRole.
constexpr json::EnumNames<CompanionRole, 9> roleNames{
    {"timer", "remote", "qna", "alerts", "display", "mic", "camera", "music", "door"}};
// Both lists must keep the order of the alternatives in their message's variant. A swapped pair
// would write one case under the other's name and read a body with the wrong fields.
constexpr std::array<std::string_view, 6> phoneCases{"hello", "roles", "command", "transcript", "music", "ping"};
constexpr std::array<std::string_view, 10> hostCases{"welcome", "state", "alert",  "music",    "camera",
                                                     "ack",     "bye",   "slides", "micAudio", "door"};

}  // namespace

// An unknown name gives nullopt here, while from_json() treats it as a decoding error.
std::optional<CompanionRole> roleFrom(std::string_view raw) {
  return roleNames.find(raw);
}

std::string_view rawValue(CompanionRole role) { return roleNames.names.at(static_cast<std::size_t>(role)); }

void to_json(Json& j, const CompanionRole& v) { j = std::string(rawValue(v)); }

void from_json(const Json& j, CompanionRole& v) {
  v = json::decodeName(j, roleNames, "is not a known companion role");
}

std::string_view PhoneMessage::caseName() const { return phoneCases.at(value.index()); }
std::string_view HostMessage::caseName() const { return hostCases.at(value.index()); }

// The key "_0" holds the value of a case that carries just one unnamed thing, as in
// {"micAudio":{"_0":true}}. A case without fields still needs an object for its body, {"ping":{}},
// because readTag() refuses anything else.
QV_JSON_FIELDS(phone::Hello,
    req("deviceId", &R::deviceId),
    req("name", &R::name),
    req("model", &R::model),
    req("roles", &R::roles),
    req("protocolVersion", &R::protocolVersion))
QV_JSON_FIELDS(phone::Roles, req("_0", &R::roles))
QV_JSON_FIELDS(phone::Command, req("_0", &R::command))
QV_JSON_FIELDS(phone::Transcript,
    req("final", &R::final),
    req("text", &R::text),
    req("locale", &R::locale))
QV_JSON_FIELDS(phone::Music, req("_0", &R::status))
QV_JSON_FIELDS(phone::Ping)

QV_JSON_FIELDS(host::Welcome,
    req("hostName", &R::hostName),
    req("protocolVersion", &R::protocolVersion))
QV_JSON_FIELDS(host::State, req("_0", &R::state))
QV_JSON_FIELDS(host::Alert, req("_0", &R::alert))
QV_JSON_FIELDS(host::Music, req("_0", &R::control))
QV_JSON_FIELDS(host::Camera, req("_0", &R::control))
QV_JSON_FIELDS(host::Ack,
    req("command", &R::command),
    req("ok", &R::ok),
    opt("note", &R::note))
QV_JSON_FIELDS(host::Bye, req("reason", &R::reason))
QV_JSON_FIELDS(host::Slides, opt("_0", &R::mirror))
QV_JSON_FIELDS(host::MicAudio, req("_0", &R::wanted))
QV_JSON_FIELDS(host::Door, opt("_0", &R::grant))

namespace {

// A message is its one case, tagged with the case's name, the body written by the case's fields.
template <class Variant, std::size_t N>
Json encodeCase(const Variant& value, const std::array<std::string_view, N>& names) {
  Json body;
  std::visit([&](const auto& m) { json::writeFields(body, m, qvJsonFields(&m)); }, value);
  return codec::tagged(names[value.index()], std::move(body));
}

template <class Variant, std::size_t... I>
void decodeCaseAt(std::size_t index, const Json& body, Variant& out, std::index_sequence<I...>) {
  // The case is read into a fresh m and moved to out at the end, so a body that fails halfway
  // leaves out unchanged.
  const auto read = [&]<std::size_t K>() {
    std::variant_alternative_t<K, Variant> m;
    json::readFields(body, m, qvJsonFields(&m));
    out = std::move(m);
  };
  ((index == I ? read.template operator()<I>() : void()), ...);
}

template <class Variant, std::size_t N>
void decodeCase(const Json& j, const std::array<std::string_view, N>& names, Variant& out) {
  // Kept outside the try block because readTag() already adds the name to its own error for a body
  // of the wrong type; inside, it would appear twice.
  const auto [name, body] = codec::readTag(j, names);
  // The search cannot miss, as readTag() returns only a name taken from this same list.
  const auto index = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  try {
    decodeCaseAt(index, *body, out, std::make_index_sequence<std::variant_size_v<Variant>>{});
  } catch (DecodingError& e) {
    // A fault in the deviceId of a hello is thus reported under "hello" and not as if it stood at
    // the top level.
    e.prependKey(name);
    throw;
  }
}

}  // namespace

void to_json(Json& j, const PhoneMessage& v) { j = encodeCase(v.value, phoneCases); }
void from_json(const Json& j, PhoneMessage& v) { decodeCase(j, phoneCases, v.value); }
void to_json(Json& j, const HostMessage& v) { j = encodeCase(v.value, hostCases); }
void from_json(const Json& j, HostMessage& v) { decodeCase(j, hostCases, v.value); }

}  // namespace qv::companion
