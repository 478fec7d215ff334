/*
 * Turns the enterprise settings to and from JSON, lays environment variables over them, and checks
 * the addresses of cloud providers. The raw provider names tie it together: the same short text is
 * stored in JSON, accepted from the environment, and built into keychain accounts and endpoint
 * keys. Environment values overwrite only the fields whose variables are present and readable.
 * JSON reading starts from a settings value the caller supplies, and one field table serves both
 * reading and writing.
 */
#include "Enterprise/EnterpriseSettings.h"

#include "Shared/Foundation/UrlParse.h"
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

// These texts are persistent identifiers, not labels: saved settings, keychain accounts and
// endpoint keys contain them, so renaming one cuts the link to whatever was stored under the old
// name. displayName holds the wording for people.
constexpr json::EnumNames<SpeechProviderKind, 3> speechRaw{{"apple", "deepgram", "openai"}};
constexpr json::EnumNames<TranslationProviderKind, 3> translationRaw{{"apple", "deepl", "google"}};

// Empty pieces are kept, so "a,,b" gives three parts and an empty text gives one empty part. The
// result therefore has at least one element, which ChannelConfig::parse relies on when it reads
// parts[0]. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

template <class Int>
std::optional<Int> wholeInteger(std::string_view text, bool allowPlus) {
  // std::from_chars takes no leading plus, so one is removed here; a second one, as in "++5", is
  // refused below.
  if (allowPlus && !text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text and fit the type: "12a" gives none, and so does "70000"
  // for a 16-bit port.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An empty stored address counts as no address, so clearing the text has the same effect as
// removing the entry.
std::optional<std::string> endpointAt(const std::map<std::string, std::string>& endpoints, const std::string& key) {
  auto it = endpoints.find(key);
  if (it == endpoints.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// Gives keys such as "stt.deepgram", the form that applyEnvironment derives from variable names
// and that presets compares with.
std::string keyFor(SpeechProviderKind kind) { return "stt." + std::string(rawValue(kind)); }
std::string keyFor(TranslationProviderKind kind) { return "mt." + std::string(rawValue(kind)); }

}  // namespace

std::string_view rawValue(SpeechProviderKind kind) { return speechRaw[kind]; }
std::string_view rawValue(TranslationProviderKind kind) { return translationRaw[kind]; }

std::optional<SpeechProviderKind> speechProviderKind(std::string_view raw) {
  return speechRaw.find(raw);
}

std::optional<TranslationProviderKind> translationProviderKind(std::string_view raw) {
  return translationRaw.find(raw);
}

const std::vector<SpeechProviderKind>& allSpeechProviderKinds() {
  static const std::vector<SpeechProviderKind> all{SpeechProviderKind::apple, SpeechProviderKind::deepgram,
                                                   SpeechProviderKind::openai};
  return all;
}

const std::vector<TranslationProviderKind>& allTranslationProviderKinds() {
  static const std::vector<TranslationProviderKind> all{TranslationProviderKind::apple, TranslationProviderKind::deepl,
                                                        TranslationProviderKind::google};
  return all;
}

// The on-device kind has no account because it needs no key; the others get names such as
// "provider-stt-deepgram".
std::optional<std::string> keychainAccount(SpeechProviderKind kind) {
  if (kind == SpeechProviderKind::apple) return std::nullopt;
  return "provider-stt-" + std::string(rawValue(kind));
}

std::optional<std::string> keychainAccount(TranslationProviderKind kind) {
  if (kind == TranslationProviderKind::apple) return std::nullopt;
  return "provider-mt-" + std::string(rawValue(kind));
}

std::string displayName(SpeechProviderKind kind) {
  switch (kind) {
    case SpeechProviderKind::apple:
      return "On-device";
    case SpeechProviderKind::deepgram:
      return "Deepgram";
    case SpeechProviderKind::openai:
      return "OpenAI";
  }
  // Reached only by a value that matches none of the cases.
  return "On-device";
}

std::string displayName(TranslationProviderKind kind) {
  switch (kind) {
    case TranslationProviderKind::apple:
      return "On-device";
    case TranslationProviderKind::deepl:
      return "DeepL";
    case TranslationProviderKind::google:
      return "Google";
  }
  return "On-device";
}

// Reads "number:label:locale:backup" entries separated by commas, where only the number is
// required. "0:Main Hall:de_DE:backup, 1" gives channel 0 with id "main-hall", marked as backup,
// then channel 1 labelled "Channel 2" with id "channel-2" and locale "en_US". An entry whose
// number does not read is skipped and the rest still count.
std::vector<ChannelConfig> ChannelConfig::parse(std::string_view text) {
  std::vector<ChannelConfig> result;
  for (std::string_view piece : split(text, ',')) {
    if (piece.empty()) continue;
    std::vector<std::string> parts;
    for (std::string_view part : split(piece, ':')) parts.push_back(std::string(trimHorizontalSpace(part)));
    auto number = wholeInteger<int>(parts[0], true);
    if (!number) continue;
    ChannelConfig c;
    c.channel = *number;
    // Channels count from 0 but default labels from 1. The sum is made in 64 bits because adding 1
    // to the largest int would overflow.
    c.label = parts.size() > 1 && !parts[1].empty() ? parts[1] : "Channel " + std::to_string(std::int64_t(*number) + 1);
    c.locale = parts.size() > 2 && !parts[2].empty() ? parts[2] : "en_US";
    c.backup = parts.size() > 3 && parts[3] == "backup";
    // The id comes from the final label, so this has to follow the default label above.
    c.id = asciiLowercased(c.label);
    for (char& ch : c.id) {
      if (ch == ' ') ch = '-';
    }
    result.push_back(std::move(c));
  }
  return result;
}

std::optional<std::string> EnterpriseSettings::endpoint(SpeechProviderKind kind) const {
  return endpointAt(endpoints, keyFor(kind));
}

std::optional<std::string> EnterpriseSettings::endpoint(TranslationProviderKind kind) const {
  return endpointAt(endpoints, keyFor(kind));
}

// A provider name, threshold or port that does not read leaves its setting as it was.
void EnterpriseSettings::applyEnvironment(const std::map<std::string, std::string>& env) {
  auto get = [&](const char* name) -> const std::string* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : &it->second;
  };
  if (auto* v = get("QUORVELLA_STT")) {
    if (auto k = speechProviderKind(*v)) speechProvider = *k;
  }
  if (auto* v = get("QUORVELLA_MT")) {
    if (auto k = translationProviderKind(*v)) translationProvider = *k;
  }
  if (auto* v = get("QUORVELLA_MULTICHANNEL")) {
    // The variable's presence alone turns this on, and its list replaces the saved channels even
    // when it is empty.
    multichannel = true;
    channels = ChannelConfig::parse(*v);
  }
  if (auto* v = get("QUORVELLA_HANDOVER_THRESHOLD")) {
    float value{};
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), value);
    // A threshold that is not finite would make every channel speak, or none.
    if (!v->empty() && ec == std::errc() && end == v->data() + v->size() && std::isfinite(value)) {
      handoverThreshold = value;
    }
  }
  if (auto* v = get("QUORVELLA_NODE_LISTEN")) {
    // Both fields change together or not at all: "70000" does not fit, so listening stays as it
    // was.
    if (auto port = wholeInteger<std::uint16_t>(*v, true)) {
      acceptNodes = true;
      nodePort = *port;
    }
  }
  if (auto* v = get("QUORVELLA_NODE_PRIMARY")) primaryAddress = *v;
  if (auto* v = get("QUORVELLA_NODE_NAME")) nodeName = *v;
  // Runs after the multichannel variable, so this list wins when both are set; it does not switch
  // multichannel on.
  if (auto* v = get("QUORVELLA_NODE_CHANNELS")) channels = ChannelConfig::parse(*v);
  constexpr std::string_view prefix = "QUORVELLA_ENDPOINT_";
  // The map is sorted, so the names with this prefix stand together and the loop can end at the
  // first one without it. QUORVELLA_ENDPOINT_STT_DEEPGRAM becomes "stt.deepgram". An empty value
  // is stored too and hides a saved address, since endpointAt reads it as none.
  for (auto it = env.lower_bound(std::string(prefix)); it != env.end() && it->first.starts_with(prefix); ++it) {
    std::string key = asciiLowercased(std::string_view(it->first).substr(prefix.size()));
    for (char& c : key) {
      if (c == '_') c = '.';
    }
    endpoints[key] = it->second;
  }
}

// ---- JSON -------------------------------------------------------------------------------------

namespace {

// A provider by its raw value; an unknown one fails with `problem`, or reads as `fallback`.
template <class Kind>
struct ProviderName {
  std::optional<Kind> (*fromRaw)(std::string_view);
  std::optional<Kind> fallback;
  std::string_view problem;

  json::Json write(Kind kind) const { return std::string(rawValue(kind)); }
  void read(const json::Json& j, Kind& out) const {
    // With a fallback, an unknown name becomes that kind; without one it throws. The settings' own
    // providers use the first way, a channel's provider the second.
    const std::optional<Kind> kind = fromRaw(json::decodeAs<std::string>(j));
    if (!kind && !fallback) throw json::DecodingError("", std::string(problem));
    out = kind ? *kind : *fallback;
  }
};

// A float setting; a number no float holds is not taken.
struct FloatFraction {
  json::Json write(float value) const { return json::Json(static_cast<double>(value)); }
  void read(const json::Json& j, float& out) const {
    const double value = json::decodeAs<double>(j);
    // The check is made after narrowing: 1e39 is a finite double but lies beyond the float range.
    if (!std::isfinite(static_cast<float>(value))) throw json::DecodingError("", "is out of range");
    out = static_cast<float>(value);
  }
};

// A port number; a whole number outside the ports reads as none (0).
struct PortOrNone {
  json::Json write(std::uint16_t port) const { return port; }
  void read(const json::Json& j, std::uint16_t& out) const {
    // Read in 64 bits first, so that 70000 or -1 arrives whole and can be turned into 0 instead of
    // being cut to some other port.
    const auto port = json::decodeAs<std::int64_t>(j);
    out = port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
  }
};

// A channel list that fails anywhere reads as no channels.
struct ChannelList {
  json::Json write(const std::vector<ChannelConfig>& channels) const { return json::encode(channels); }
  void read(const json::Json& j, std::vector<ChannelConfig>& out) const {
    if (!j.is_array()) throw json::DecodingError("", "is not an array");
    try {
      json::decode(j, out);
    } catch (const json::DecodingError&) {
      // Decoding may have filled part of the list before it failed, so it is emptied: one bad
      // channel, such as one with an unknown provider, drops them all.
      out.clear();
    }
  }
};

// Both decode and encode go through this table. Its strings are the keys of saved settings, so a
// renamed key no longer finds the value stored before.
QV_JSON_FIELDS(EnterpriseSettings,
    tol("speechProvider", &R::speechProvider,
        ProviderName<SpeechProviderKind>{speechProviderKind, SpeechProviderKind::apple, {}}),
    tol("translationProvider", &R::translationProvider,
        ProviderName<TranslationProviderKind>{translationProviderKind, TranslationProviderKind::apple, {}}),
    tol("deepgramModel", &R::deepgramModel),
    tol("openAIModel", &R::openAIModel),
    tol("endpoints", &R::endpoints),
    tol("multichannel", &R::multichannel),
    tol("inputDeviceUID", &R::inputDeviceUID),
    tol("channels", &R::channels, ChannelList{}),
    tol("handoverThreshold", &R::handoverThreshold, FloatFraction{}),
    tol("handoverHold", &R::handoverHold, json::Fractional{}),
    tol("acceptNodes", &R::acceptNodes),
    tol("nodePort", &R::nodePort, PortOrNone{}),
    tol("runAsNode", &R::runAsNode),
    tol("nodeName", &R::nodeName),
    tol("primaryAddress", &R::primaryAddress))

}  // namespace

QV_JSON_CODING(ChannelConfig,
    req("id", &R::id),
    req("channel", &R::channel),
    req("label", &R::label),
    req("locale", &R::locale),
    req("enabled", &R::enabled),
    req("backup", &R::backup),
    opt("provider", &R::provider, ProviderName<SpeechProviderKind>{speechProviderKind, {}, "is no speech provider"}))

EnterpriseSettings EnterpriseSettings::decode(const json::Json& j, EnterpriseSettings s) {
  // A stored device that no longer reads is no device, not the defaults' one.
  s.inputDeviceUID.reset();
  // The reset above must come before this read, or it would wipe the device just read.
  json::readFields(j, s, qvJsonFields(&s));
  return s;
}

json::Json EnterpriseSettings::encode() const {
  json::Json j;
  json::writeFields(j, *this, qvJsonFields(this));
  return j;
}

// ---- endpoints ----------------------------------------------------------------------------------

namespace ProviderEndpoints {

// The match is exact, and the IPv6 form has no brackets because parse passes the host without
// them.
bool isLoopbackHost(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

std::optional<std::string> parse(std::string_view text, bool websocket) {
  std::string trimmed = trimmedWhitespaceAndNewlines(text);
  if (trimmed.empty() || !uriCharactersOnly(trimmed)) return std::nullopt;
  auto parsed = urlparse::parseUri(trimmed);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& url = *parsed;
  if (url.has_userinfo()) return std::nullopt;
  std::string host = url.host_address();
  if (host.empty()) return std::nullopt;
  std::string scheme = asciiLowercased(url.scheme());
  bool loopback = isLoopbackHost(host);
  bool ok = websocket ? (scheme == "wss" || (scheme == "ws" && loopback))
                      : (scheme == "https" || (scheme == "http" && loopback));
  if (!ok) return std::nullopt;
  return trimmed;
}

std::string rest(std::string_view text) {
  if (!uriCharactersOnly(text)) return std::string(text);
  auto parsed = urlparse::parseUri(text);
  if (!parsed || parsed->encoded_host().empty()) return std::string(text);
  boost::urls::url out;
  out.set_scheme(parsed->scheme() == "ws" ? "http" : "https");
  out.set_encoded_host(parsed->encoded_host());
  if (parsed->has_port()) out.set_port(parsed->port());
  return std::string(out.buffer());
}

// Suggested addresses for an endpoint key; a key not named here gets an empty list.
std::vector<Preset> presets(std::string_view key) {
  if (key == "stt.deepgram") return {{"Deepgram EU", "wss://api.eu.deepgram.com"}};
  if (key == "stt.openai") return {{"OpenAI EU data residency", "wss://eu.api.openai.com"}};
  if (key == "mt.deepl") return {{"DeepL Pro", "https://api.deepl.com"}, {"DeepL Free", "https://api-free.deepl.com"}};
  return {};
}

}  // namespace ProviderEndpoints

}  // namespace qv
