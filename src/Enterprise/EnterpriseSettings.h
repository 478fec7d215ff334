#pragma once

// Every setting of the enterprise caption features in one value: cloud providers, their models and
// endpoint overrides, the multichannel input, and the ingest-node roles of this computer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

enum class SpeechProviderKind { apple, deepgram, openai };
enum class TranslationProviderKind { apple, deepl, google };

std::string_view rawValue(SpeechProviderKind kind);
std::string_view rawValue(TranslationProviderKind kind);
// Exact raw values only ("Deepgram" is none).
std::optional<SpeechProviderKind> speechProviderKind(std::string_view raw);
std::optional<TranslationProviderKind> translationProviderKind(std::string_view raw);
const std::vector<SpeechProviderKind>& allSpeechProviderKinds();
const std::vector<TranslationProviderKind>& allTranslationProviderKinds();
// "provider-stt-deepgram", "provider-mt-deepl"…; none for the on-device kinds.
std::optional<std::string> keychainAccount(SpeechProviderKind kind);
std::optional<std::string> keychainAccount(TranslationProviderKind kind);
// "On-device", "Deepgram", "OpenAI".
std::string displayName(SpeechProviderKind kind);
// "On-device", "DeepL", "Google".
std::string displayName(TranslationProviderKind kind);

// One local audio channel of the multichannel input.
struct ChannelConfig {
  std::string id;
  int channel = 0;  // index among the device's channels; out of range selects no audio
  std::string label;
  std::string locale = "en_US";
  bool enabled = true;
  std::optional<SpeechProviderKind> provider;  // none: the record's speechProvider
  bool backup = false;

  bool operator==(const ChannelConfig&) const = default;

  // "0:Moderator, 1:Panelist 2:th_TH, 3::de_DE:backup"; items not starting with an integer are dropped.
  static std::vector<ChannelConfig> parse(std::string_view text);
};

QV_JSON_DECLARE(ChannelConfig);

struct EnterpriseSettings {
  static constexpr std::string_view defaultsKey = "quorvella.enterprise.v1";
  static constexpr std::string_view fallbackNodeName = "Ingest node";

  SpeechProviderKind speechProvider = SpeechProviderKind::apple;
  TranslationProviderKind translationProvider = TranslationProviderKind::apple;
  std::string deepgramModel = "nova-3";
  std::string openAIModel = "gpt-4o-transcribe";
  std::map<std::string, std::string> endpoints;  // "stt.deepgram", "mt.deepl"…
  bool multichannel = false;
  std::optional<std::string> inputDeviceUID;  // none: the system default input
  std::vector<ChannelConfig> channels;
  float handoverThreshold = 0.3f;
  double handoverHold = 1.0;
  bool acceptNodes = false;
  std::uint16_t nodePort = 0;
  bool runAsNode = false;
  std::string nodeName{fallbackNodeName};
  std::string primaryAddress;

  bool operator==(const EnterpriseSettings&) const = default;

  // The stored override, unvalidated; none when missing or empty.
  std::optional<std::string> endpoint(SpeechProviderKind kind) const;
  std::optional<std::string> endpoint(TranslationProviderKind kind) const;

  // QUORVELLA_STT, QUORVELLA_MT, QUORVELLA_MULTICHANNEL… applied in their fixed order.
  void applyEnvironment(const std::map<std::string, std::string>& environment);

  // Tolerant, key by key, over `defaults`; throws json::DecodingError only when j is no object.
  static EnterpriseSettings decode(const nlohmann::json& j, EnterpriseSettings defaults);
  nlohmann::json encode() const;
};

// Endpoint overrides: validation, REST bases of streaming hosts, and the pane's presets.
namespace ProviderEndpoints {

struct Preset {
  std::string label;
  std::string url;
  bool operator==(const Preset&) const = default;
};

// wss (websocket) or https for any host, ws or http for loopback only, never with a user name.
std::optional<std::string> parse(std::string_view text, bool websocket);
// The https (http for ws) origin of a streaming endpoint: same host and port, nothing else.
std::string rest(std::string_view url);
std::vector<Preset> presets(std::string_view key);
bool isLoopbackHost(std::string_view host);

}  // namespace ProviderEndpoints

}  // namespace qv
