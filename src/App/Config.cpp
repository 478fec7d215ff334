/*
 * Builds the settings record from three sources: built-in defaults, stored JSON and environment
 * overrides. The constructor takes the presenter's name and locale from an identity looked up once
 * per process, and decoding starts from such a default record, so keys that can't be read keep
 * usable values. Decoding then cleans the locale and moves the relay address before handing the
 * record over. Overrides change an existing record in place, so they have to be applied after
 * decoding, which replaces the whole record. The enum name tables serve both the text conversions
 * and the JSON coding.
 */
#include "Config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"
#include "Shared/LegacyCloud.h"

namespace qv {

namespace {

// Names stand in the order of the enumerators, and the same table writes and reads them. Changing
// a spelling here means that settings already stored under the old one no longer match.
constexpr json::EnumNames<LinkMode, 3> linkModeNames{{"publicLink", "localNetwork", "customRelay"}};
constexpr json::EnumNames<CaptionMode, 2> captionModeNames{{"live", "additive"}};
constexpr json::EnumNames<PanelStyle, 3> panelStyleNames{{"glass", "solid", "clear"}};

// Unknown names are quoted after the problem.
constexpr json::UnknownName quotedUnknown(const char* problem) {
  return {problem, json::UnknownName::Quote::parenthesized};
}

// The account's full name (the first field of its GECOS entry), else its login name.
std::string accountFullName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, hence the fallback size. The strings in the
  // entry point into this buffer, so the name is copied out before the function returns.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an account entry is reported as success with a null result, so both are tested.
  // The presenter name then starts out empty.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  std::string gecos = found->pw_gecos ? found->pw_gecos : "";
  // Without a comma, find gives npos and substr keeps the whole field. "Full Name,Room 4" gives
  // "Full Name".
  std::string name = gecos.substr(0, gecos.find(','));
  if (!name.empty()) return name;
  return found->pw_name ? found->pw_name : "";
}

// The POSIX locale of the messages ("th_TH.UTF-8@x" gives "th_TH@x"); the C locale reads as en_US.
std::string systemLocaleIdentifier() {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, and the next one in precedence is tried.
    if (v && *v) {
      value = v;
      break;
    }
  }
  std::size_t dot = value.find('.');
  if (dot != std::string::npos) {
    std::size_t at = value.find('@', dot);
    value = value.substr(0, dot) + (at == std::string::npos ? "" : value.substr(at));
  }
  // Tested after the encoding has been cut off, so "C.UTF-8" has become "C" by now and also reads
  // as en_US.
  if (value.empty() || value == "C" || value == "POSIX") return "en_US";
  return value;
}

struct SystemIdentity {
  std::string fullName;
  std::string locale;
};

const SystemIdentity& systemIdentity() {
  // Computed on first use and kept, so later changes to the account or the locale variables are
  // not seen by this process. A modifier that survived above is dropped here: "th_TH@x" becomes
  // "th_TH".
  static const SystemIdentity identity{accountFullName(), Config::cleanLocale(systemLocaleIdentifier())};
  return identity;
}

// The pointer leads into the map itself. Null means not set, which lets callers tell that apart
// from set and empty.
const std::string* lookup(const Environment& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> variable(const Environment& environment, const std::string& name) {
  if (const std::string* v = lookup(environment, name.c_str())) return *v;
  return std::nullopt;
}

std::string_view toString(LinkMode v) { return linkModeNames[v]; }
std::string_view toString(CaptionMode v) { return captionModeNames[v]; }
std::string_view toString(PanelStyle v) { return panelStyleNames[v]; }
std::optional<LinkMode> linkModeFromString(std::string_view text) { return linkModeNames.find(text); }
std::optional<CaptionMode> captionModeFromString(std::string_view text) {
  return captionModeNames.find(text);
}
std::optional<PanelStyle> panelStyleFromString(std::string_view text) {
  return panelStyleNames.find(text);
}

Config::Config()
    : relayURL(defaultRelayURL()),
      presenterName(systemIdentity().fullName),
      presenterLocale(systemIdentity().locale) {}

Config Config::fresh(bool publicLinkClient) {
  Config c;
  if (!publicLinkClient && c.linkMode == LinkMode::publicLink) c.linkMode = LinkMode::localNetwork;
  return c;
}

const std::string& Config::defaultRelayURL() {
  static const std::string url = "http://localhost:8787";
  return url;
}

std::string Config::cleanLocale(std::string_view identifier) {
  std::string_view rest = identifier;
  // Each pass drops one leading "@", so "@@th_TH@x" gives "th_TH". Text made only of "@" runs out
  // and is returned unchanged, as is empty text.
  while (!rest.empty()) {
    std::size_t at = rest.find('@');
    if (at != 0) return std::string(rest.substr(0, at));
    rest.remove_prefix(1);
  }
  return std::string(identifier);
}

std::optional<std::uint16_t> parsePortNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, not at the end: the value entering the next multiplication is at
    // most 65535, so it cannot overflow however long the text is. Leading zeros are harmless,
    // "0080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void Config::applyEnvironment(const Environment& env) {
  // An unset variable leaves its field alone, while a text variable set to nothing empties it. The
  // relay address comes before the link mode because it also selects the custom relay; a following
  // QUORVELLA_LINK of "local" changes the mode back but keeps the new address.
  if (const std::string* v = lookup(env, "QUORVELLA_RELAY")) {
    relayURL = *v;
    linkMode = LinkMode::customRelay;
  }
  if (const std::string* v = lookup(env, "QUORVELLA_LINK")) {
    // These short words differ from the stored names of the modes. Other text leaves the mode as
    // it was.
    if (*v == "public") {
      linkMode = LinkMode::publicLink;
    } else if (*v == "local") {
      linkMode = LinkMode::localNetwork;
    } else if (*v == "custom") {
      linkMode = LinkMode::customRelay;
    }
  }
  if (const std::string* v = lookup(env, "QUORVELLA_RELAY_PORT")) {
    // Text that is not a port number keeps the current port; 0 is accepted.
    if (auto port = parsePortNumber(*v)) relayPort = *port;
  }
  if (const std::string* v = lookup(env, "QUORVELLA_SLUG")) slug = *v;
  goLive.applyEnvironment(env);
  if (const std::string* v = lookup(env, "QUORVELLA_TITLE")) title = *v;
  if (const std::string* v = lookup(env, "QUORVELLA_PRESENTER")) presenterName = *v;
  if (const std::string* v = lookup(env, "QUORVELLA_LOCALE")) presenterLocale = *v;
  if (const std::string* v = lookup(env, "QUORVELLA_TARGETS")) targetLangs = piecesBetween(*v, ",");
  if (const std::string* v = lookup(env, "QUORVELLA_PROVIDER")) {
    if (auto p = llmProviderFromString(*v)) llmProvider = *p;
  }
  if (const std::string* v = lookup(env, "QUORVELLA_CUSTOM_CMD")) customCommand = *v;
  if (const std::string* v = lookup(env, "QUORVELLA_MODEL")) llmModel = *v;
  if (const std::string* v = lookup(env, "QUORVELLA_MCP_PORT")) {
    if (auto port = parsePortNumber(*v)) mcpPort = *port;
  }
  if (const std::string* v = lookup(env, "QUORVELLA_GLOSSARY")) {
    std::vector<std::string> terms;
    // The list replaces the current glossary instead of adding to it. Terms are trimmed and blank
    // ones skipped: "a, ,b" gives "a" and "b", and an empty variable clears the glossary.
    for (const std::string& piece : piecesBetween(*v, ",")) {
      std::string_view term = trimHorizontalSpace(piece);
      if (!term.empty()) terms.emplace_back(term);
    }
    glossary = std::move(terms);
  }
  // Just "1" turns moderation on; another value, "true" included, turns it off.
  if (const std::string* v = lookup(env, "QUORVELLA_MODERATION")) qaModeration = *v == "1";
}

void Config::migrateLegacyCloud() {
  if (!LegacyCloud::isLegacyRelay(relayURL)) return;
  relayURL = defaultRelayURL();
  // A local network choice survives the move, since only the custom mode depended on the address
  // that was replaced.
  if (linkMode == LinkMode::customRelay) linkMode = LinkMode::publicLink;
}

void to_json(json::Json& j, LinkMode v) { j = std::string(toString(v)); }
void from_json(const json::Json& j, LinkMode& v) {
  v = json::decodeName(j, linkModeNames, quotedUnknown("is not a link mode"));
}
void to_json(json::Json& j, CaptionMode v) { j = std::string(toString(v)); }
void from_json(const json::Json& j, CaptionMode& v) {
  v = json::decodeName(j, captionModeNames, quotedUnknown("is not a caption mode"));
}
void to_json(json::Json& j, PanelStyle v) { j = std::string(toString(v)); }
void from_json(const json::Json& j, PanelStyle& v) {
  v = json::decodeName(j, panelStyleNames, quotedUnknown("is not a panel style"));
}

// The two required fields make this record strict. When one is missing the talk fails to decode,
// and the settings around it fall back to having no prepared talk.
QV_JSON_CODING(PreparedTalk,
    req("preparedBy", &R::preparedBy),
    req("approvedAt", &R::approvedAt),
    opt("startsAt", &R::startsAt),
    opt("venue", &R::venue),
    opt("noteForPresenter", &R::noteForPresenter))

QV_JSON_ENCODING(Config,
    tol("linkMode", &R::linkMode),
    tol("relayPort", &R::relayPort),
    tol("joinWifiSSID", &R::joinWifiSSID),
    tol("showWifiCode", &R::showWifiCode),
    tol("relayURL", &R::relayURL),
    tol("presenterName", &R::presenterName),
    tol("title", &R::title),
    tol("talkDescription", &R::talkDescription),
    tol("slug", &R::slug),
    tol("presenterLocale", &R::presenterLocale),
    tol("targetLangs", &R::targetLangs),
    tol("llmProvider", &R::llmProvider),
    tol("llmModel", &R::llmModel),
    tol("customCommand", &R::customCommand),
    tol("mcpPort", &R::mcpPort),
    tol("captionMode", &R::captionMode),
    tol("panelStyle", &R::panelStyle),
    tol("captionLang", &R::captionLang),
    tol("captionFontSize", &R::captionFontSize),
    tol("qaFontSize", &R::qaFontSize),
    tol("panelsAboveFullscreen", &R::panelsAboveFullscreen),
    tol("goLive", &R::goLive),
    tol("talkPlan", &R::talkPlan),
    tol("polls", &R::polls),
    tol("glossary", &R::glossary),
    tol("glossaryIgnored", &R::glossaryIgnored),
    tol("qaModeration", &R::qaModeration),
    tol("mergeThreshold", &R::mergeThreshold),
    tol("tokens", &R::tokens),
    tol("chatPresenter", &R::chatPresenter),
    tol("chatHours", &R::chatHours),
    tol("chatHostedURL", &R::chatHostedURL),
    tol("allowAnonymous", &R::allowAnonymous),
    tol("questionAlerts", &R::questionAlerts),
    tol("qaEndingWarning", &R::qaEndingWarning),
    tol("icebreakersEnabled", &R::icebreakersEnabled),
    tol("icebreakerSeeds", &R::icebreakerSeeds),
    tol("prepared", &R::prepared))

void from_json(const json::Json& j, Config& v) {
  // Every fallback comes from one fresh default record.
  Config c;
  json::readFields(j, c, qvJsonFields(&c));
  // Both repairs need the stored values, so they follow the reading. The caller's record is
  // assigned last and stays untouched if decoding throws.
  c.presenterLocale = Config::cleanLocale(c.presenterLocale);
  c.migrateLegacyCloud();
  v = std::move(c);
}

}  // namespace qv
