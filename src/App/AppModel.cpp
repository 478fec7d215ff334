// The model's state: observed writes, the settings observer, derived values and shared helpers.

#include "AppModel.h"

#include "Chat/ChatWiring.h"
#include "Polls/PollWiring.h"
#include "Slides/DeckWiring.h"
#include "QA/QnaWiring.h"
#include "Recap/RecapWiring.h"
#include "Stage/StageWiring.h"

#include "Companion/CompanionHost.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPWiring.h"
#include "Translate/LanguageWiring.h"
#include "Prep/PrepWiring.h"
#include "UI/App/HotKeyWiring.h"
#include "Companion/CompanionWiring.h"
#include "Hosted/HostedWiring.h"
#include "QA/QnaModel.h"

#include <algorithm>
#include <random>

#include "Link/QuickTunnel.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Keychain.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Shared/WifiQR.h"
#include "Slides/DeckModel.h"
#include "Translate/ExtendedTranslator.h"

namespace qv {

namespace {

std::string trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

bool isPending(const QuestionFull& q) { return q.pending.value_or(false); }

bool isShown(const QuestionFull& q) { return !q.hidden && !isPending(q) && !q.mergedInto.has_value(); }

}  // namespace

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
  // The relay client belongs to this model; its callbacks must not reach a model being torn down.
  if (relay_) {
    relay_->onMessage = nullptr;
    relay_->onState = nullptr;
  }
  if (hostedRelay_) hostedRelay_->stop();
  // The stage reads the live deck until it stops.
  stageWiring_->release();
}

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
  if (config_.panelsAboveFullscreen != before.panelsAboveFullscreen) panelsApplyLevel();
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

void AppModel::setLastError(std::optional<std::string> message) {
  const bool present = message.has_value();
  const std::string text = message.value_or(std::string());
  assignIfChanged(lastError_, std::move(message), this, &AppModel::lastErrorChanged);
  if (present) logError(text);
}

void AppModel::setStatus(std::string text) { assignIfChanged(status_, std::move(text), this, &AppModel::statusChanged); }

void AppModel::setLinkKind(LinkKind kind) { assignIfChanged(linkKind_, kind, this, &AppModel::linkKindChanged); }

void AppModel::setRoom(std::optional<RoomInfo> room) { assignIfChanged(room_, std::move(room), this, &AppModel::roomChanged); }

void AppModel::setJoinURL(std::optional<std::string> url) {
  assignIfChanged(joinURL_, std::move(url), this, &AppModel::joinURLChanged);
}

void AppModel::setAttendees(std::int64_t count) { assignIfChanged(attendees_, count, this, &AppModel::attendeesChanged); }

void AppModel::setLines(std::vector<TranscriptLine> lines) { captions_->setLines(std::move(lines)); }

void AppModel::setAlerts(AlertCenter alerts) {
  // A plain value without equality: every write notifies, as the ticker's writes do.
  alerts_ = std::move(alerts);
  emit alertsChanged();
}

void AppModel::setPanelOpen(const std::string& id, bool open) {
  std::set<std::string> next = openPanels_;
  if (open) {
    next.insert(id);
  } else {
    next.erase(id);
  }
  assignIfChanged(openPanels_, std::move(next), this, &AppModel::openPanelsChanged);
}

// ---- derived values -------------------------------------------------------------------------

std::vector<std::string> AppModel::roomLangs() const {
  if (room_) return room_->languages;
  std::vector<std::string> langs{Lang::fromSpeechLocale(config_.presenterLocale)};
  langs.insert(langs.end(), config_.targetLangs.begin(), config_.targetLangs.end());
  return langs;
}

std::vector<const QuestionFull*> AppModel::sortedQuestionsInPlace() const {
  std::vector<const QuestionFull*> shown;
  shown.reserve(questions_.size());
  for (const QuestionFull& q : questions_)
    if (isShown(q)) shown.push_back(&q);
  std::stable_sort(shown.begin(), shown.end(), [](const QuestionFull* a, const QuestionFull* b) {
    if (a->pinned != b->pinned) return a->pinned;
    if (a->answered != b->answered) return !a->answered;
    if (a->likes != b->likes) return a->likes > b->likes;
    return a->createdAt > b->createdAt;
  });
  return shown;
}

std::vector<QuestionFull> AppModel::sortedQuestions() const {
  std::vector<QuestionFull> out;
  const std::vector<const QuestionFull*> shown = sortedQuestionsInPlace();
  out.reserve(shown.size());
  for (const QuestionFull* q : shown) out.push_back(*q);
  return out;
}

std::size_t AppModel::openQuestionCount() const {
  return static_cast<std::size_t>(
      std::count_if(questions_.begin(), questions_.end(), [](const QuestionFull& q) { return isShown(q) && !q.answered; }));
}

std::optional<QuestionFull> AppModel::pinnedQuestion() const {
  for (const QuestionFull& q : questions_)
    if (q.pinned && isShown(q)) return q;
  return std::nullopt;
}

std::string AppModel::captionText(const TranscriptLine& line) const {
  const std::string& lang = config_.captionLang;
  if (lang.empty() || lang == Lang::fromSpeechLocale(config_.presenterLocale)) return line.text;
  auto it = line.translations.find(lang);
  return it != line.translations.end() ? it->second : line.text;
}

std::string AppModel::presenterLangText(const QuestionFull& question) const {
  const std::string lang = Lang::fromSpeechLocale(config_.presenterLocale);
  if (question.originalLang == lang || question.texts.empty()) return question.original;
  const auto it = question.texts.find(lang);
  return it != question.texts.end() ? it->second : question.original;
}

void AppModel::setPresentation(std::optional<Presentation> next) {
  assignIfChanged(presentation_, std::move(next), this, &AppModel::presentationChanged);
}

void AppModel::setCurrentDeck(std::optional<SlideDeck> next) {
  assignIfChanged(currentDeck_, std::move(next), this, &AppModel::currentDeckChanged);
}

void AppModel::setQuestions(std::vector<QuestionFull> questions) {
  assignIfChanged(questions_, std::move(questions), this, &AppModel::questionsChanged);
}

void AppModel::setTimer(TalkTimer timer) { assignIfChanged(timer_, std::move(timer), this, &AppModel::timerChanged); }

void AppModel::setNow(Instant now) { assignIfChanged(now_, now, this, &AppModel::nowChanged); }

void AppModel::setQuestionAlertAt(std::optional<Instant> at) {
  assignIfChanged(questionAlertAt_, at, this, &AppModel::questionAlertAtChanged);
}

void AppModel::updateRoom(const std::function<void(RoomInfo&)>& change) {
  if (!room_) return;
  RoomInfo next = *room_;
  change(next);
  assignIfChanged(room_, std::optional<RoomInfo>(std::move(next)), this, &AppModel::roomChanged);
}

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

std::optional<std::string> AppModel::joinWifiPayload() const {
  if (config_.linkMode != LinkMode::localNetwork || !config_.showWifiCode) return std::nullopt;
  const std::string ssid = trimSpacesAndTabs(config_.joinWifiSSID);
  if (ssid.empty()) return std::nullopt;
  return WifiQR::payload(ssid, Keychain::get("join-wifi-password"));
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

std::string AppModel::joinURL(const std::string& base, const std::string& slug) {
  std::string trimmed = trimSpacesAndTabs(base);
  const auto first = trimmed.find_first_not_of('/');
  if (first == std::string::npos) {
    trimmed.clear();
  } else {
    trimmed = trimmed.substr(first, trimmed.find_last_not_of('/') - first + 1);
  }
  return trimmed + "/m/" + slug;
}

// ---- start-up helpers ----------------------------------------------------------------------

void AppModel::ensureExtended() {
  if (extendedLangs_.empty()) return;
  std::vector<std::string> langs{Lang::fromSpeechLocale(config_.presenterLocale)};
  langs.insert(langs.end(), config_.targetLangs.begin(), config_.targetLangs.end());
  for (const std::string& lang : langs) {
    if (extendedLangs_.count(lang) != 0) {
      extended_->startIfNeeded();
      return;
    }
  }
}

}  // namespace qv
