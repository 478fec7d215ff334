#pragma once

// The presenter's settings record. Decoding is tolerant: a missing, null or wrongly typed key
// takes its default, and a nested value that fails takes its default whole; nothing fails the
// record except a value that is not an object.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MCP/LLMProvider.h"
#include "Shared/PollDraft.h"
#include "Prep/TalkPlanVenue.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/PollRecords.h"
#include "Shared/TalkTimer.h"
#include "Stage/GoLiveSettings.h"

namespace qv {

enum class LinkMode { publicLink, localNetwork, customRelay };
enum class CaptionMode { live, additive };
enum class PanelStyle { glass, solid, clear };

inline constexpr std::array<LinkMode, 3> allLinkModes{LinkMode::publicLink, LinkMode::localNetwork,
                                                      LinkMode::customRelay};
inline constexpr std::array<CaptionMode, 2> allCaptionModes{CaptionMode::live, CaptionMode::additive};
inline constexpr std::array<PanelStyle, 3> allPanelStyles{PanelStyle::glass, PanelStyle::solid,
                                                          PanelStyle::clear};

std::string_view toString(LinkMode v);
std::string_view toString(CaptionMode v);
std::string_view toString(PanelStyle v);
std::optional<LinkMode> linkModeFromString(std::string_view text);
std::optional<CaptionMode> captionModeFromString(std::string_view text);
std::optional<PanelStyle> panelStyleFromString(std::string_view text);

// The record of a prepared talk that was applied. Strict, unlike the settings around it.
struct PreparedTalk {
  std::string preparedBy;
  double approvedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC, the stored date form
  std::optional<std::string> startsAt;
  std::optional<TalkPlanVenue> venue;
  std::optional<std::string> noteForPresenter;
  bool operator==(const PreparedTalk&) const = default;
};

using Environment = std::map<std::string, std::string>;
// A variable's value in the environment; none when it is not set (set and empty is "").
std::optional<std::string> variable(const Environment& environment, const std::string& name);

struct Config {
  // Every default; the system-dependent ones (presenter name, locale) come from the account.
  Config();

  LinkMode linkMode = LinkMode::publicLink;
  std::uint16_t relayPort = 8787;
  std::string joinWifiSSID;
  bool showWifiCode = false;
  std::string relayURL;
  std::string presenterName;
  std::string title = "My talk";
  std::string talkDescription;
  std::string slug;
  std::string presenterLocale;
  std::vector<std::string> targetLangs{"th", "zh", "ja"};
  LLMProvider llmProvider = LLMProvider::none;
  std::string llmModel;
  std::string customCommand;
  std::uint16_t mcpPort = 8799;
  CaptionMode captionMode = CaptionMode::live;
  PanelStyle panelStyle = PanelStyle::glass;
  std::string captionLang;
  double captionFontSize = 34.0;
  double qaFontSize = 16.0;
  bool panelsAboveFullscreen = true;
  GoLiveSettings goLive;
  TalkTimer talkPlan;  // the plan only; a decoded plan has not started
  std::vector<PollDraft> polls;
  std::vector<std::string> glossary;
  std::vector<std::string> glossaryIgnored;
  bool qaModeration = false;
  double mergeThreshold = 0.82;
  // Presenter tokens by room slug. Held here while the application runs, kept in the keychain
  // between runs, never written into the stored settings.
  std::map<std::string, std::string> tokens;
  bool chatPresenter = true;
  std::int64_t chatHours = 3;
  std::string chatHostedURL;
  bool allowAnonymous = true;
  bool questionAlerts = true;
  bool qaEndingWarning = true;
  bool icebreakersEnabled = true;
  std::vector<Icebreaker> icebreakerSeeds;
  std::optional<PreparedTalk> prepared;

  // The record of a first launch: the defaults, except that phones join on Wi-Fi where this
  // computer has no client for the public link (it would only fail when going live).
  static Config fresh(bool publicLinkClient);

  // "http://localhost:8787", the relay address of a new record.
  static const std::string& defaultRelayURL();

  // The identifier up to its first "@" (empty pieces skipped); unchanged when there is none.
  static std::string cleanLocale(std::string_view identifier);

  // Applies the QUORVELLA_* overrides of a process environment, in their fixed order.
  void applyEnvironment(const Environment& environment);

  // Moves a relay address off the retired hosted relay service (back to the default address,
  // and out of the custom-relay mode). Run by the decoder on every decoded record.
  void migrateLegacyCloud();

  bool operator==(const Config&) const = default;
};

// A port number: optional sign, ASCII digits only, 0 to 65535; "-0" reads as 0.
std::optional<std::uint16_t> parsePortNumber(std::string_view text);

void to_json(json::Json& j, LinkMode v);
void from_json(const json::Json& j, LinkMode& v);
void to_json(json::Json& j, CaptionMode v);
void from_json(const json::Json& j, CaptionMode& v);
void to_json(json::Json& j, PanelStyle v);
void from_json(const json::Json& j, PanelStyle& v);
QV_JSON_DECLARE(PreparedTalk);
// Tolerant field by field; the locale is cleaned and the record moved off the retired relay.
QV_JSON_DECLARE(Config);

}  // namespace qv
