// The application model's side of chat: the chat model's closures, the relay's chat messages,
// the presenter-chat switch, "End talk" with its chat window and hand-off, the end of the chats
// with the session, and the end-to-end hook.

#include <QPointer>
#include <QTimer>
#include <charconv>
#include <cmath>

#include "App/AppModel.h"
#include "Platform/Translation/Translator.h"
#include "App/TimerWiring.h"
#include "Chat/ChatWiring.h"
#include "Recap/RecapWiring.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

// An optional sign, then ASCII digits only.
std::optional<std::int64_t> parseWholeNumber(const std::string& text) {
  // The sign is taken off by hand because from_chars does not accept a plus. \"+12\" gives 12 and
  // \"-5\" gives -5; an empty text or a lone sign gives none.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // from_chars would itself accept a minus, so without this check \"--5\" would pass as 5.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits is reported as an error here and gives none. The value is never
  // negative at this point, so negating it cannot overflow.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

// A decimal number as written, with no spaces around it.
std::optional<double> parseDecimal(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return std::nullopt;
  double value = 0;
  const char* first = text.data();
  if (*first == '+') ++first;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  // The whole text must be consumed, so \"2s\" gives none. from_chars also reads \"inf\" and
  // \"nan\", which the last test turns away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

QCoro::Task<> endTalkForTest(QPointer<AppModel> model) {
  if (!model || !model->isLive()) co_return;
  co_await model->chatWiring().endTalk();
  // The model may have been destroyed during the wait, so the pointer is tested again before use.
  if (!model) co_return;
  ChatModel& chat = model->chat();
  std::string where = chat.handedOff() ? "handed off to " + chat.hostedURL().value_or(std::string())
                                       : std::string("kept on this device");
  AppModel::trace("e2e: talk ended, chats " + where + " (" + chat.handoffError().value_or("ok") + ")");
}

}  // namespace

ChatWiring::ChatWiring(AppModel& model) : FeatureWiring(model) {}

ChatWiring::~ChatWiring() = default;

ChatModel& AppModel::chat() const { return chatWiring_->chat(); }

// Must run before the other methods, which dereference chat_. The closures hold a guarded pointer:
// once the application model is gone, sending and tracing do nothing, translation gives none and
// the language is \"en\".
void ChatWiring::wire() {
  ChatModel::Options options;
  options.clock = m_.clock_;
  chat_ = std::make_unique<ChatModel>(std::move(options));
  QPointer<AppModel> self(&m_);
  chat_->send = [self](const PresenterMessage& message) {
    if (self) self->send(message);
  };
  chat_->translate = [self](std::string text, std::string from,
                            std::string to) -> QCoro::Task<std::optional<std::string>> {
    if (!self) co_return std::nullopt;
    // The texts are taken by value because they must outlive the caller's statement. The captured
    // self belongs to the lambda, not to the coroutine's frame, so it is used only before the
    // wait.
    co_return co_await self->translator_->translate(std::move(text), std::move(from), std::move(to));
  };
  chat_->presenterLang = [self] {
    return self ? Lang::fromSpeechLocale(self->config_.presenterLocale) : std::string("en");
  };
  chat_->trace = [self](const std::string& line) {
    if (self) AppModel::trace(line);
  };
}

void ChatWiring::handle(const RelayMessage& message) {
  if (const auto* m = message.as<RelayMessage::Chat>()) {
    chat_->handle(m->event, false);
  } else if (const auto* m = message.as<RelayMessage::RoomUpdate>()) {
    chat_->syncRoom(m->room);
  } else if (const auto* m = message.as<RelayMessage::Welcome>()) {
    chat_->syncRoom(m->room);
    // The relay follows the presenter's choice after every (re)connection.
    if (m->room.chat && m->room.chat->presenter != m_.config_.chatPresenter) chat_->setPresenterChat(m_.config_.chatPresenter);
  }
}

void ChatWiring::setPresenterChat(bool on) {
  // The record is written as well as the model told, because the Welcome branch of handle restores
  // the recorded choice after a reconnection.
  m_.updateConfig([on](Config& c) { c.chatPresenter = on; });
  chat_->setPresenterChat(on);
}

// A whole number in the environment wins over the setting; a text such as \"90m\" is ignored.
// Otherwise 4 hours give 4 * 3,600,000 = 14,400,000 ms, and any other setting gives 3 hours.
std::int64_t ChatWiring::chatWindowMs() const {
  auto it = m_.environment_.find("QUORVELLA_CHAT_WINDOW_MS");
  if (it != m_.environment_.end()) {
    if (std::optional<std::int64_t> ms = parseWholeNumber(it->second)) return *ms;
  }
  return m_.config_.chatHours == 4 ? 14'400'000 : 10'800'000;
}

std::optional<ChatModel::HostedTarget> ChatWiring::hostedChatTarget() const {
  auto it = m_.environment_.find("QUORVELLA_CHAT_HOSTED");
  // The environment wins as soon as the variable exists, even when blank, so a blank value turns
  // the hand-off off despite a stored address.
  const std::string base = it != m_.environment_.end() ? it->second : m_.config_.chatHostedURL;
  if (trimmedOf(base, " \t").empty()) return std::nullopt;
  // Without an account key or an open room there is no target either, and endTalk then runs
  // without a hand-off.
  std::optional<std::string> key = m_.configStore_->accountKey();
  if (!key) return std::nullopt;
  if (!m_.room_) return std::nullopt;
  ChatModel::HostedTarget target;
  target.base = base;
  target.accountKey = *key;
  target.slug = m_.room_->slug;
  target.title = m_.config_.title;
  target.presenterName = m_.config_.presenterName;
  target.presenterLang = Lang::fromSpeechLocale(m_.config_.presenterLocale);
  target.languages = m_.roomLangs();
  target.presenterChat = m_.config_.chatPresenter;
  return target;
}

QCoro::Task<> ChatWiring::endTalk() {
  // A second press meanwhile, or after the end, would make a second secret, a second set of
  // tokens and a second recap.
  if (endingTalk_ || chat_->talkEnded()) co_return;
  QPointer<ChatWiring> self(this);
  // Set before the first wait, so a press that arrives while transcription is stopping is already
  // refused.
  assignIfChanged(endingTalk_, true, this, &ChatWiring::endingTalkChanged);

  co_await m_.stopTranscription();
  if (!self) co_return;
  m_.lockThreads();
  if (m_.timer_.isRunning()) m_.timerWiring().stopTimer();
  m_.recapWiring_->emailTalkEnded();
  const std::int64_t windowMs = chatWindowMs();
  // Read after transcription has stopped, so the target carries the room and settings as they are
  // now, not as they were at the press.
  std::optional<ChatModel::HostedTarget> target = hostedChatTarget();
  co_await chat_->endTalk(windowMs, std::move(target));
  if (!self) co_return;
  // The session may have closed while the hand-off was awaited, so the recap step runs only if it
  // is still open.
  if (m_.sessionOpen_) m_.recapWiring_->talkEnded();
  assignIfChanged(endingTalk_, false, this, &ChatWiring::endingTalkChanged);
}

void ChatWiring::endSession() {
  const bool anyChat = chat_->stats() && chat_->stats()->chats >= 1;
  // Chats that were handed off are left to run on at the hosted service. Otherwise the relay is
  // told to end them if there is at least one chat or the talk has ended. These tests and the
  // message come before reset, since they depend on the state of the chat being closed.
  if (!chat_->handedOff() && (anyChat || chat_->talkEnded()) && m_.canReachRoom()) {
    m_.send(PresenterMessage{PresenterMessage::Chat{ChatCommand{ChatCommand::EndAll{}}}});
  }
  chat_->reset();
}

void ChatWiring::runE2EHooks() {
  auto it = m_.environment_.find("QUORVELLA_E2E_CHAT_END");
  if (it == m_.environment_.end()) return;
  std::optional<double> seconds = parseDecimal(it->second);
  if (!seconds) return;
  // Seconds become whole milliseconds: \"1.5\" gives 1500 and a negative value gives 0. The upper
  // bound keeps the product within the range of the integer cast.
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(*seconds, 0.0, 1.0e9) * 1000.0));
  QPointer<AppModel> self(&m_);
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle. With this as context, the timer does not fire after the wiring is destroyed.
  QTimer::singleShot(delay, this, [self] { endTalkForTest(self); });
}

}  // namespace qv
