// The model's own writes: the settings and their observer, the translation languages; shared
// helpers.

#include "AppModel.h"
#include "App/AppModelLink.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "App/ConfigStore.h"
#include "App/HealthMonitor.h"
#include "App/TimerWiring.h"
#include "Chat/ChatWiring.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionWiring.h"
#include "Hosted/HostedWiring.h"
#include "Link/QuickTunnel.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPWiring.h"
#include "Polls/PollWiring.h"
#include "Prep/PrepWiring.h"
#include "QA/QnaModel.h"
#include "QA/QnaWiring.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapWiring.h"
#include "Shared/EventStore.h"
#include "Platform/Translation/Translator.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckWiring.h"
#include "Stage/StageWiring.h"
#include "Stage/Stream/StreamWiring.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageWiring.h"
#include "UI/App/HotKeyWiring.h"
#include "UI/Panels/PanelWiring.h"

namespace qv {

AppModel::LiveError AppModel::LiveError::noNetwork() {
  return LiveError(Kind::noNetwork, "This computer isn't on a network. Join Wi-Fi or turn on a hotspot, then try again.");
}

std::string_view toString(AppModel::LinkKind kind) {
  switch (kind) {
    case AppModel::LinkKind::none: return "none";
    case AppModel::LinkKind::branded: return "branded";
    case AppModel::LinkKind::quick: return "quick";
    case AppModel::LinkKind::local: return "local";
    case AppModel::LinkKind::custom: return "custom";
  }
  return "none";
}

AppModel::~AppModel() {
  // What a repair still holds is dropped without a word: the polls and the chat it would tell
  // go before the link's life does.
  if (life_->repair) {
    life_->repair->hold.undelivered = nullptr;
    life_->repair.reset();
  }
  // The relay client belongs to this model; its callbacks must not reach a model being torn down.
  if (RelayClient* client = life_->relay) {
    client->onMessage = nullptr;
    client->onState = nullptr;
    client->onUndelivered = nullptr;
  }
  // So does the recap window's: its messages reach the recap wiring, which goes before the model.
  recapWiring_->detachClient();
  if (life_->hostedRelay) {
    LinkLife::endRoomsBeforeExit(*life_->hostedRelay);
    life_->hostedRelay->stop();
  }
  // The stage reads the live deck until it stops.
  stageWiring_->release();
}

QuickTunnel& AppModel::tunnel() { return *life_->tunnel; }
RelayClient* AppModel::relay() const { return life_->relay; }
bool AppModel::hostedRelayRunning() const { return life_->hostedRelay != nullptr; }
std::optional<std::uint16_t> AppModel::hostedPort() const { return life_->hostedPort; }
const std::optional<std::string>& AppModel::brandedMeetup() const { return life_->brandedMeetup; }

// ---- observed writes ------------------------------------------------------------------------

void AppModel::setConfig(Config next) {
  Config before = config_;
  assignIfChanged(config_, std::move(next), this, &AppModel::configChanged);
  configObserver(before);
}

void AppModel::updateConfig(const std::function<void(Config&)>& change) {
  Config next = config_;
  change(next);
  setConfig(std::move(next));
}

void AppModel::configObserver(const Config& before) {
  if (persistConfig_ && config_ != before) saveConfig();
  if (config_.panelsAboveFullscreen != before.panelsAboveFullscreen) panelWiring_->applyLevel();
  if (config_.targetLangs != before.targetLangs || config_.presenterLocale != before.presenterLocale) {
    ensureExtended();
    // Every change of the talk's languages passes here, so the missing pairs follow them.
    if (languages_->capabilitiesLoaded()) languages_->refreshMissingPairs();
  }
  if (config_.glossary != before.glossary) translator_->glossary = config_.glossary;
}

void AppModel::saveConfig() {
  Config stored = config_;
  // The LAN address goes stale on the next network, so the record keeps the default address.
  if (lanRelayRewrite_ && stored.relayURL == lanRelayRewrite_->second) stored.relayURL = lanRelayRewrite_->first;
  configStore_->save(stored);
}

void AppModel::setLines(std::vector<TranscriptLine> lines) { captions_->setLines(std::move(lines)); }

void AppModel::setTranslationLanguages(std::vector<std::string> all, std::set<std::string> apple,
                                     std::set<std::string> extended) {
  // Ordered by the names the presenter reads, compared as plain text.
  std::vector<std::pair<std::string, std::string>> named;
  named.reserve(all.size());
  for (std::string& code : all) named.emplace_back(Lang::displayName(code), std::move(code));
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(named.size());
  for (auto& entry : named) sorted.push_back(std::move(entry.second));

  assignIfChanged(translationLangs_, std::move(sorted), this, &AppModel::translationLangsChanged);
  translator_->appleLangs = apple;
  assignIfChanged(appleLangs_, std::move(apple), this, &AppModel::appleLangsChanged);
  assignIfChanged(extendedLangs_, std::move(extended), this, &AppModel::extendedLangsChanged);
  ensureExtended();
}

// ---- shared helpers -------------------------------------------------------------------------

void AppModel::trace(const std::string& text) { log(text); }

std::string AppModel::localSlug() {
  static const char* const adjectives[] = {"cosmic", "sunny", "brave",  "curious", "lucky",
                                           "nimble", "witty", "zesty", "breezy",  "golden"};
  static const char* const nouns[] = {"otter", "falcon", "panda", "lynx",  "heron",
                                      "gecko", "comet",  "pixel", "maple", "puffin"};
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<int> number(10, 99);
  const char* adjective = adjectives[pick(generator)];
  const char* noun = nouns[pick(generator)];
  return std::string(adjective) + "-" + noun + "-" + std::to_string(number(generator));
}

// ---- start-up helpers ----------------------------------------------------------------------

// Sets menuBarIconHidden from the menu-bar extra's answer (none: no extra, as in tests of the
// model and headless runs, and nothing to hint at).
void AppModel::checkMenuBarIcon() {
  if (!menuBarIconCheck_) return;
  const bool hidden = menuBarIconCheck_();
  log(std::string("menu bar icon hidden=") + (hidden ? "true" : "false"));
  setMenuBarIconHidden(hidden);
}

void AppModel::ensureExtended() {
  // The same rule as the one that offers a language through the helper: some room language's
  // pair with the presenter's takes it, in either direction.
  if (languages_->helperWanted()) extended_->startIfNeeded();
}

}  // namespace qv
