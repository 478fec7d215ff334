/*
 * Supplies the wording of the enterprise settings cards and the small decisions behind them: which
 * input device's channels to add, which outside provider to name and which locales to offer. The
 * functions keep no state and work only from their arguments and the provider constants, so they
 * can be called in any order.
 */
#include "Enterprise/UI/EnterpriseCards.h"

#include <QUrl>

#include <algorithm>
#include <cstdio>

#include "Enterprise/Providers/DeepgramSpeechProvider.h"
#include "Enterprise/Providers/OpenAIRealtimeSpeechProvider.h"
#include "Enterprise/Providers/TranslationProviders.h"
#include "Shared/Keychain.h"

namespace qv {

namespace EnterpriseCards {

std::string speechLabel(SpeechProviderKind kind) {
  switch (kind) {
    case SpeechProviderKind::apple: return "On-device";
    case SpeechProviderKind::deepgram: return "Deepgram Nova-3";
    case SpeechProviderKind::openai: return "OpenAI Realtime transcription";
  }
  // Reached only for a value outside the enumerators, as each case above returns.
  return {};
}

std::string translationLabel(TranslationProviderKind kind) {
  switch (kind) {
    case TranslationProviderKind::apple: return "On-device";
    case TranslationProviderKind::deepl: return "DeepL API";
    case TranslationProviderKind::google: return "Google Cloud Translation (v2, API key)";
  }
  return {};
}

std::string speechDescription(SpeechProviderKind kind) {
  switch (kind) {
    case SpeechProviderKind::apple: return "Free, offline, audio never leaves this computer. ~1 s to a stable line.";
    case SpeechProviderKind::deepgram:
      return "Streaming WebSocket. Roughly $0.0077/min (pay-as-you-go list price), ~300 ms interim latency. Audio is "
             "sent to Deepgram.";
    case SpeechProviderKind::openai:
      return "Realtime WebSocket with server VAD. Roughly $0.006/min for gpt-4o-transcribe; text arrives per utterance "
             "(~0.5\u20131 s after a pause). Audio is sent to OpenAI.";
  }
  return {};
}

std::string translationDescription(TranslationProviderKind kind) {
  switch (kind) {
    case TranslationProviderKind::apple: return "Free, offline. Missing pairs fall back to the NLLB helper.";
    case TranslationProviderKind::deepl: {
      // The host is taken from the constant that DeepLTranslationProvider::base uses, so the text
      // follows a change of that address.
      const std::string freeHost = QUrl(DeepLTranslationProvider::freeBase).host().toStdString();
      return "~\u20AC20 per million characters plus the API Pro base fee (list price, verify; free keys ending in :fx use " +
             freeHost + "). ~150\u2013400 ms per call. Text is sent to DeepL.";
    }
    case TranslationProviderKind::google:
      return "~$20 per million characters (list price, verify). ~100\u2013300 ms per call. Text is sent to Google.";
  }
  return {};
}

std::string endpointPlaceholder(const std::string& key) {
  if (key == "stt.deepgram") return std::string(DeepgramSpeechProvider::defaultEndpoint) + " (default)";
  if (key == "stt.openai") return std::string(OpenAIRealtimeSpeechProvider::defaultEndpoint) + " (default)";
  // Shows the paid address although a key ending in ":fx" goes to the free one; "by key type"
  // stands for that. A key not listed here gets an empty placeholder.
  if (key == "mt.deepl") return std::string(DeepLTranslationProvider::paidBase) + " (default, by key type)";
  if (key == "mt.google") return std::string(GoogleTranslationProvider::defaultEndpoint) + " (default)";
  return {};
}

std::pair<bool, std::string> endpointNote(const std::string& value, bool websocket) {
  // The flag in the result marks a problem. An empty value is not one, as it means the default
  // endpoint, so it gets the general note; only text that fails to parse for the wanted scheme
  // gets the warning.
  if (!value.empty() && !ProviderEndpoints::parse(value, websocket)) {
    return {true, std::string("Use ") + (websocket ? "wss://" : "https://") + " (plain " + (websocket ? "ws" : "http") +
                      " only to localhost); the default is used until then."};
  }
  return {false, std::string("Data residency: send ") + (websocket ? "audio" : "text") +
                     " to a regional endpoint, a self-hosted server or your proxy. Check the region is in your contract."};
}

std::string keyPrompt(bool present, Keychain::Kept kept) {
  // Without a key the state of the keyring does not matter, so kept is read only after this test.
  if (!present) return "Paste API key";
  // Said saved only once the keyring has taken it.
  switch (kept) {
    case Keychain::Kept::pending: return "Saving API key to the keyring\u2026";
    case Keychain::Kept::awaitingUnlock: return "API key not saved yet: saved once the keyring is unlocked";
    case Keychain::Kept::memory: return "API key not in the keyring: kept until Quorvella quits";
    default: return "API key saved in the keyring";
  }
}

std::string holdText(double seconds) {
  char text[32];
  // One decimal is always shown, so 2 reads "2.0 s". The size limit cuts an extreme value short
  // instead of writing past the buffer.
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string portNote(std::uint16_t port) {
  // Port 0 means no port is known yet, so no number is shown.
  if (port == 0) return "Starting\u2026";
  return "Advertised on the local network (port " + std::to_string(port) +
         "). Nodes on other networks can enter this computer's address and port.";
}

std::optional<std::vector<ChannelConfig>> addAll(const EnterpriseSettings& s, const std::vector<AudioInputDevice>& devices,
                                                 const std::string& presenterLocale) {
  const AudioInputDevice* device = nullptr;
  // The chosen device comes first. If none is chosen, or its uid is not in the list, the first
  // default device is used, and without one there is no result. That differs from an empty list,
  // which a device with no channels gives.
  if (s.inputDeviceUID) {
    for (const auto& d : devices) {
      if (d.uid == *s.inputDeviceUID) {
        device = &d;
        break;
      }
    }
  }
  if (!device) {
    for (const auto& d : devices) {
      if (d.isDefault) {
        device = &d;
        break;
      }
    }
  }
  if (!device) return std::nullopt;
  std::vector<ChannelConfig> out;
  // The result covers exactly the device's channels, in order. With settings for channels 0 and 3
  // and a two-channel device, channel 0 keeps its settings, channel 1 gets new ones and channel 3
  // is left out.
  for (int i = 0; i < device->channelCount; ++i) {
    auto held = std::find_if(s.channels.begin(), s.channels.end(), [i](const ChannelConfig& c) { return c.channel == i; });
    ChannelConfig c;
    if (held != s.channels.end()) {
      c = *held;
    } else {
      // Channels count from 0 but ids and fallback labels from 1, so channel 0 becomes "ch1". The
      // name list may be shorter than the channel count, hence the bounds test before it is read.
      c.id = "ch" + std::to_string(i + 1);
      c.label = std::size_t(i) < device->channelNames.size() ? device->channelNames[std::size_t(i)]
                                                             : "Channel " + std::to_string(i + 1);
      c.locale = presenterLocale;
      c.enabled = true;
      c.provider = std::nullopt;
      c.backup = false;
    }
    c.channel = i;
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> externalProvider(const EnterpriseSettings& s) {
  // Speech is looked at first, so when both services are external only the speech provider is
  // named. No value means both run on the device.
  if (s.speechProvider != SpeechProviderKind::apple) return displayName(s.speechProvider);
  if (s.translationProvider != TranslationProviderKind::apple) return displayName(s.translationProvider);
  return std::nullopt;
}

std::vector<std::string> locales(const std::vector<std::string>& supported, const std::string& current) {
  std::vector<std::string> out = supported;
  // The current locale is appended when the supported list lacks it, so the result always contains
  // it, even when supported is empty.
  if (std::find(out.begin(), out.end(), current) == out.end()) out.push_back(current);
  return out;
}

}  // namespace EnterpriseCards

}  // namespace qv
