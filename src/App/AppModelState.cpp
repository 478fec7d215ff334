// The observed state's writes and the values derived from it. Each write notifies only on a real
// change, like every other write of the model's state.

#include "App/AppModelState.h"

#include <algorithm>

#include "Captions/CaptionPipeline.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Keychain.h"
#include "Shared/Language/Lang.h"
#include "Shared/WifiQR.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

// A question without the flag counts as not pending, so only an explicit true holds it back.
bool isPending(const QuestionFull& q) { return q.pending.value_or(false); }

// The one filter behind the sorted list, the open count and the pinned question: a rule changed
// here changes all three together, which keeps the count in step with the list.
bool isShown(const QuestionFull& q) { return !q.hidden && !isPending(q) && !q.mergedInto.has_value(); }

}  // namespace

// ---- writes -----------------------------------------------------------------------------------

void AppModelState::setLastError(std::optional<std::string> message) {
  // Presence and text are taken before the move on the assignment below, after which `message` no
  // longer reliably holds them. An empty optional clears the error and logs nothing.
  const bool present = message.has_value();
  const std::string text = message.value_or(std::string());
  assignIfChanged(lastError_, std::move(message), this, &AppModelState::lastErrorChanged);
  if (present) logError(text);
}

void AppModelState::setStatus(std::string text) {
  assignIfChanged(status_, std::move(text), this, &AppModelState::statusChanged);
}

void AppModelState::setLinkKind(LinkKind kind) {
  assignIfChanged(linkKind_, kind, this, &AppModelState::linkKindChanged);
}

void AppModelState::setMenuBarIconHidden(bool hidden) {
  if (menuBarIconHidden_ == hidden) return;
  menuBarIconHidden_ = hidden;
  emit menuBarIconHiddenChanged();
}

void AppModelState::dismissAlert(const Uuid& id) {
  // The erase runs on a copy, and its count stands in for a comparison: an id that matches nothing
  // leaves the field alone and notifies nobody.
  AlertCenter next = alerts_;
  if (std::erase_if(next.active, [&](const AlertCenter::Alert& a) { return a.id == id; }) == 0) return;
  alerts_ = std::move(next);
  emit alertsChanged();
}

void AppModelState::setPresentation(std::optional<Presentation> next) {
  assignIfChanged(presentation_, std::move(next), this, &AppModelState::presentationChanged);
}

void AppModelState::setCurrentDeck(std::optional<SlideDeck> next) {
  assignIfChanged(currentDeck_, std::move(next), this, &AppModelState::currentDeckChanged);
}

void AppModelState::setQuestions(std::vector<QuestionFull> questions) {
  assignIfChanged(questions_, std::move(questions), this, &AppModelState::questionsChanged);
}

void AppModelState::setRoom(std::optional<RoomInfo> room) {
  assignIfChanged(room_, std::move(room), this, &AppModelState::roomChanged);
}

void AppModelState::updateRoom(const std::function<void(RoomInfo&)>& change) {
  // Without a room `change` is not called at all, so callers can't rely on its side effects.
  if (!room_) return;
  // The edit goes to a copy because the assignment compares old with new. Changed in place, the
  // two would be equal and roomChanged would not be emitted.
  RoomInfo next = *room_;
  change(next);
  assignIfChanged(room_, std::optional<RoomInfo>(std::move(next)), this, &AppModelState::roomChanged);
}

void AppModelState::setJoinURL(std::optional<std::string> url) {
  assignIfChanged(joinURL_, std::move(url), this, &AppModelState::joinURLChanged);
}

void AppModelState::setAttendees(std::int64_t count) {
  assignIfChanged(attendees_, count, this, &AppModelState::attendeesChanged);
}

void AppModelState::setAudienceForRender(std::int64_t attendees, std::map<std::string, std::int64_t> byLang) {
  // Two separate notifications: a directly connected listener of attendeesChanged still reads the
  // previous per-language counts. Nothing checks that the counts add up to the total.
  setAttendees(attendees);
  assignIfChanged(byLang_, std::move(byLang), this, &AppModelState::byLangChanged);
}

void AppModelState::setRelayStateForRender(RelayClient::State state) {
  assignIfChanged(relayState_, state, this, &AppModelState::relayStateChanged);
}

void AppModelState::setLevelForRender(float level) {
  assignIfChanged(level_, level, this, &AppModelState::levelChanged);
}

void AppModelState::setAlerts(AlertCenter alerts) {
  // A plain value without equality: every write notifies, as the ticker's writes do.
  alerts_ = std::move(alerts);
  emit alertsChanged();
}

void AppModelState::setTimer(TalkTimer timer) {
  assignIfChanged(timer_, std::move(timer), this, &AppModelState::timerChanged);
}

void AppModelState::setNow(Instant now) { assignIfChanged(now_, now, this, &AppModelState::nowChanged); }

void AppModelState::setQuestionAlertAt(std::optional<Instant> at) {
  assignIfChanged(questionAlertAt_, at, this, &AppModelState::questionAlertAtChanged);
}

std::string AppModelState::joinURL(const std::string& base, const std::string& slug) {
  std::string trimmed(trimmedOf(base, " \t"));
  const auto first = trimmed.find_first_not_of('/');
  // A base that is empty or only slashes leaves nothing to cut, and substr would throw on npos.
  // The result is then just "/m/" and the slug.
  if (first == std::string::npos) {
    trimmed.clear();
  } else {
    // Only the outer slashes go. For "/a/b/" the first kept index is 1 and the last is 3, so 3
    // characters remain, "a/b", and the slug "x" gives "a/b/m/x".
    trimmed = trimmed.substr(first, trimmed.find_last_not_of('/') - first + 1);
  }
  return trimmed + "/m/" + slug;
}

// ---- derived values ---------------------------------------------------------------------------

std::vector<std::string> AppModelState::roomLangs() const {
  // A live room's own list wins over the settings. Before that the presenter's language comes
  // first, then the targets as configured; a target equal to the presenter's language appears
  // twice.
  if (room_) return room_->languages;
  std::vector<std::string> langs{Lang::fromSpeechLocale(config_.presenterLocale)};
  langs.insert(langs.end(), config_.targetLangs.begin(), config_.targetLangs.end());
  return langs;
}

std::vector<const QuestionFull*> AppModelState::sortedQuestionsInPlace() const {
  std::vector<const QuestionFull*> shown;
  shown.reserve(questions_.size());
  for (const QuestionFull& q : questions_)
    if (isShown(q)) shown.push_back(&q);
  // Each key decides only when the two differ: pinned, then unanswered, then more likes, then
  // newer. An unanswered question with 0 likes thus precedes an answered one with 9, and a pinned
  // one precedes both. Full ties return false, as a sort's comparison must, and keep their stored
  // order.
  std::stable_sort(shown.begin(), shown.end(), [](const QuestionFull* a, const QuestionFull* b) {
    if (a->pinned != b->pinned) return a->pinned;
    if (a->answered != b->answered) return !a->answered;
    if (a->likes != b->likes) return a->likes > b->likes;
    return a->createdAt > b->createdAt;
  });
  return shown;
}

std::vector<QuestionFull> AppModelState::sortedQuestions() const {
  std::vector<QuestionFull> out;
  // Sorting moves pointers, and only the shown questions are copied afterwards, so the result
  // stays valid when the stored list changes.
  const std::vector<const QuestionFull*> shown = sortedQuestionsInPlace();
  out.reserve(shown.size());
  for (const QuestionFull* q : shown) out.push_back(*q);
  return out;
}

std::size_t AppModelState::openQuestionCount() const {
  return static_cast<std::size_t>(
      std::count_if(questions_.begin(), questions_.end(), [](const QuestionFull& q) { return isShown(q) && !q.answered; }));
}

std::optional<QuestionFull> AppModelState::pinnedQuestion() const {
  // With several pinned questions the first in stored order is returned, which need not be the
  // first of the sorted list. An answered one still counts.
  for (const QuestionFull& q : questions_)
    if (q.pinned && isShown(q)) return q;
  return std::nullopt;
}

std::string AppModelState::captionText(const TranscriptLine& line) const {
  const std::string& lang = config_.captionLang;
  // With no caption language set, or the presenter's own, the translations are not consulted.
  if (lang.empty() || lang == Lang::fromSpeechLocale(config_.presenterLocale)) return line.text;
  auto it = line.translations.find(lang);
  // A translation that has not arrived falls back to the line's own text, so a caption is not left
  // blank.
  return it != line.translations.end() ? it->second : line.text;
}

std::string AppModelState::presenterLangText(const QuestionFull& question) const {
  const std::string lang = Lang::fromSpeechLocale(config_.presenterLocale);
  // The original also serves when there are no translations, or below when none is in the
  // presenter's language.
  if (question.originalLang == lang || question.texts.empty()) return question.original;
  const auto it = question.texts.find(lang);
  return it != question.texts.end() ? it->second : question.original;
}

namespace {
// AppModel::startUp reads this same account ahead by its literal name. If the two differ,
// joinWifiPayload has no password until some other read brings it.
constexpr std::string_view kWifiPasswordAccount = "join-wifi-password";
}  // namespace

bool AppModelState::joinWifiWanted() const {
  if (config_.linkMode != LinkMode::localNetwork || !config_.showWifiCode) return false;
  // A network name of only blanks counts as none.
  return !trimmedOf(config_.joinWifiSSID, " \t").empty();
}

std::optional<std::string> AppModelState::joinWifiPayload() const {
  if (!joinWifiWanted()) return std::nullopt;
  // Read on every settings change: only what the keyring already gave, never a read of its own.
  std::optional<std::optional<std::string>> password = Keychain::known(kWifiPasswordAccount);
  // The outer optional says whether the keyring has answered, the inner one whether it holds a
  // password. An answer of "no password" goes on and still yields a code.
  if (!password) return std::nullopt;
  return WifiQR::payload(std::string(trimmedOf(config_.joinWifiSSID, " \t")), *password);
}

// Also true once the keyring has answered that there is no password.
bool AppModelState::joinWifiPasswordKnown() const { return Keychain::known(kWifiPasswordAccount).has_value(); }

QCoro::Task<std::optional<std::string>> AppModelState::fetchJoinWifiPayload() const {
  // Both settings are copied before the wait. After it only locals are used, so a settings change
  // meanwhile can't mix an old decision with a new network name.
  const bool wanted = joinWifiWanted();
  const std::string ssid(trimmedOf(config_.joinWifiSSID, " \t"));
  Keychain::Read password = co_await Keychain::fetchRead(std::string(kWifiPasswordAccount));
  // No answer is not "no password": a code without one would send phones to a network they
  // cannot join.
  if (!wanted || password.status == Keychain::Read::Status::failed) co_return std::nullopt;
  co_return WifiQR::payload(ssid, password.value);
}

}  // namespace qv
