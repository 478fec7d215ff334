#pragma once

// The texts and rules of the enterprise settings cards: provider names and descriptions, the
// endpoint and key prompts, and what "Add all channels" makes of the selected device.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Keychain.h"

#include "Enterprise/Audio/AudioDevices.h"
#include "Enterprise/EnterpriseSettings.h"

namespace qv {

namespace EnterpriseCards {

std::string speechLabel(SpeechProviderKind kind);
std::string translationLabel(TranslationProviderKind kind);
std::string speechDescription(SpeechProviderKind kind);
std::string translationDescription(TranslationProviderKind kind);
// The endpoint field's prompt: the provider's built-in endpoint and " (default)".
std::string endpointPlaceholder(const std::string& key);
// The line under an endpoint field: a warning (true) while a typed value is not acceptable,
// else the data-residency note.
std::pair<bool, std::string> endpointNote(const std::string& value, bool websocket);
std::string keyPrompt(bool present, Keychain::Kept kept = Keychain::Kept::keyring);
// "1.0 s".
std::string holdText(double seconds);
// "Advertised on the local network (port 19510)…", "Starting…" while the port is 0.
std::string portNote(std::uint16_t port);
// Every channel of the selected device (else the default one), keeping what a row of the same
// channel index held; none when there is no such device.
std::optional<std::vector<ChannelConfig>> addAll(const EnterpriseSettings& settings,
                                                 const std::vector<AudioInputDevice>& devices,
                                                 const std::string& presenterLocale);
// The cloud provider audio or text goes to ("Deepgram", "DeepL"…), none while both are on-device.
std::optional<std::string> externalProvider(const EnterpriseSettings& settings);
// The recognizer's locales, then the row's own when it is not among them.
std::vector<std::string> locales(const std::vector<std::string>& supported, const std::string& current);

}  // namespace EnterpriseCards

}  // namespace qv
