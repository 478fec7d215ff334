/*
 * Holds the state of the attendees' chats with the presenter and moves them from the relay to a
 * hosted service when the talk ends. Events from both sides meet in handle(), and handedOff_
 * decides which side is believed and where route() sends commands. endTalk() opens the window and
 * may run handoff(), which asks for the roster, posts it, stores the credentials and opens the
 * hosted link; endAll() closes everything. The coroutines can outlive the session or the model, so
 * after an await they test a QPointer, and those tied to a session also compare generation_, which
 * reset() raises.
 */
#include "Chat/ChatModel.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "Chat/HostedChatLink.h"
#include "Shared/LinkNetwork.h"
#include "Platform/Crypto/Crypto.h"
#include "Shared/ChatCrypto.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Overloaded.h"
#include "Shared/Foundation/Text.h"
#include "Shared/LoopbackHost.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kHandoffTimeout{15000};
constexpr std::chrono::milliseconds kEndTimeout{10000};

// Milliseconds as a whole number that fits 64 bits: NaN gives 0, the rest is cut and clamped
// before any conversion (a plain cast of an out-of-range double is undefined).
std::int64_t clampMs(double ms) {
  if (std::isnan(ms)) return 0;
  constexpr double top = 9.0e18;  // below 2^63, exactly representable
  if (ms >= top) return static_cast<std::int64_t>(top);
  if (ms <= -top) return -static_cast<std::int64_t>(top);
  return static_cast<std::int64_t>(std::trunc(ms));
}

// The body may be anything a server or proxy sends, so text that is not JSON, a JSON value that is
// not an object and an "error" that is not a string all give nullopt instead of an exception.
std::optional<std::string> errorDetail(const QByteArray& body) {
  try {
    json::Json j = json::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("error");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QUrl eventPath(const QUrl& base, const std::string& eventId, const char* last) {
  // An id that cannot be encoded as one path segment gives an empty URL, which the callers must
  // test for before they send anything.
  std::optional<QString> segment = encodedPathSegment(eventId);
  if (!segment) return {};
  return appendingPath(base, QStringLiteral("api/events/") + *segment + QLatin1Char('/') + QLatin1String(last));
}

}  // namespace

// One caller waiting for the next roster event.
struct ChatModel::RosterWait {
  std::optional<ChatRoster> roster;
  QPromise<void> promise;
  bool done = false;
  // A roster event, the timer and a reset can all try to answer the same waiter; the first one
  // wins. The roster is stored before the promise finishes, because the awaiting coroutine reads
  // it as soon as it goes on.
  void resume(const std::optional<ChatRoster>& value) {
    if (done) return;
    done = true;
    roster = value;
    promise.finish();
  }
};

ChatModel::ChatModel(QObject* parent) : ChatModel(Options{}, parent) {}

ChatModel::ChatModel(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (!options_.clock) options_.clock = systemClock();
  if (!options_.schedule) {
    options_.schedule = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      // With the model as context object, the timer does not fire once the model is destroyed.
      QTimer::singleShot(delay, this, std::move(fire));
    };
  }
  // These defaults let the model run before it is wired up: messages go nowhere, and each
  // translation counts as failed.
  send = [](const PresenterMessage&) {};
  translate = [](std::string, std::string, std::string) -> QCoro::Task<std::optional<std::string>> {
    co_return std::nullopt;
  };
  presenterLang = [] { return std::string("en"); };
  trace = [](const std::string&) {};
  QPointer<ChatModel> self(this);
  // An HTTP error status such as 403 comes back as an ordinary response, so the caller can read
  // its body. Only a request that failed without any status throws.
  http = [self](HttpRequest request) -> QCoro::Task<HttpResponse> {
    if (!self) throw Err("The chat model is gone.");
    QNetworkRequest r(request.url);
    for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
    r.setTransferTimeout(static_cast<int>(request.timeout.count()));
    // A redirect would carry the account key to whatever origin it names.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(
        self->network().sendCustomRequest(r, request.method, request.body));
    co_await reply.get();
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      if (reply->error() == QNetworkReply::NoError) co_return HttpResponse{reply->readAll(), 0};
      throw Err(reply->errorString().toStdString());
    }
    co_return HttpResponse{reply->readAll(), status.toInt()};
  };
}

ChatModel::~ChatModel() {
  closeLink();
  // A hand-off still waiting for its roster gets nullopt, not a promise that never finishes.
  resumeRosterWaiters(std::nullopt);
}

QNetworkAccessManager& ChatModel::network() {
  if (!network_) network_ = new QNetworkAccessManager(this);
  return *network_;
}

bool ChatModel::isAcceptableBase(const QUrl& url) {
  // A base needs a scheme and a host. With https any host passes; with http only a loopback host
  // does, and other schemes are refused.
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  return net::isLoopbackHost(url.host());
}

void ChatModel::setEndsAt(std::optional<Instant> at) { assignIfChanged(endsAt_, at, this, &ChatModel::endsAtChanged); }
void ChatModel::setHandingOff(bool on) { assignIfChanged(handingOff_, on, this, &ChatModel::handingOffChanged); }
void ChatModel::setHandoffError(std::optional<std::string> text) {
  assignIfChanged(handoffError_, std::move(text), this, &ChatModel::handoffErrorChanged);
}

// ---- events -------------------------------------------------------------------------------------

void ChatModel::handle(const ChatEvent& event, bool fromHosted) {
  std::visit(
      Overloaded{
          [&](const ChatEvent::Translate& e) { translateJob(e.job, fromHosted); },
          [&](const ChatEvent::PresenterChat& e) {
            // After the hand-off the hosted link is the source of the chats; a late copy from the
            // relay would bring back what handoff() has cleared.
            if (handedOff_ && !fromHosted) return;
            std::vector<PresenterChat> next = presenterChats_;
            // A known chat is replaced where it stands, so the list does not jump with each
            // message; a new one goes to the front.
            auto it = std::find_if(next.begin(), next.end(), [&](const PresenterChat& c) { return c.id == e.chat.id; });
            if (it != next.end()) {
              *it = e.chat;
            } else {
              next.insert(next.begin(), e.chat);
            }
            assignIfChanged(presenterChats_, std::move(next), this, &ChatModel::presenterChatsChanged);
          },
          [&](const ChatEvent::Report& e) {
            // An equal report may arrive twice and is kept once. Reports are taken from either
            // side, even after the hand-off.
            if (std::find(reports_.begin(), reports_.end(), e.report) != reports_.end()) return;
            std::vector<ChatReport> next = reports_;
            next.insert(next.begin(), e.report);
            assignIfChanged(reports_, std::move(next), this, &ChatModel::reportsChanged);
          },
          [&](const ChatEvent::Stats& e) {
            // After the hand-off, relay stats count only if they say themselves that the chats
            // were handed off.
            if (handedOff_ && !fromHosted && !e.stats.handedOff.value_or(false)) return;
            assignIfChanged(stats_, std::optional<ChatStats>(e.stats), this, &ChatModel::statsChanged);
            // endsIn is the time left in milliseconds, so 90000 puts the end 90 seconds from now.
            // When it is absent the earlier end stays.
            if (e.stats.endsIn) setEndsAt(addSeconds(now(), *e.stats.endsIn / 1000.0));
            // Stats can close the chats but not reopen them; a false or absent flag changes
            // nothing.
            if (e.stats.closed.value_or(false)) assignIfChanged(closed_, true, this, &ChatModel::closedChanged);
          },
          [&](const ChatEvent::Roster& e) { resumeRosterWaiters(e.roster); },
          [&](const ChatEvent::Expire& e) {
            // An expiry that names a chat removes just that chat, whichever side it came from. One
            // without a chat id concerns the whole session and passes the hand-off check below.
            if (e.chatId) {
              std::vector<PresenterChat> next = presenterChats_;
              std::erase_if(next, [&](const PresenterChat& c) { return c.id == *e.chatId; });
              assignIfChanged(presenterChats_, std::move(next), this, &ChatModel::presenterChatsChanged);
              return;
            }
            if (handedOff_ && !fromHosted) return;
            assignIfChanged(presenterChats_, std::vector<PresenterChat>(), this, &ChatModel::presenterChatsChanged);
            assignIfChanged(reports_, std::vector<ChatReport>(), this, &ChatModel::reportsChanged);
            assignIfChanged(lastEnd_, std::optional<std::string>(e.reason), this, &ChatModel::lastEndChanged);
            // The relay dropped the presenter's chats while it was away; the room's chats go on.
            if (e.reason == "offline") return;
            assignIfChanged(closed_, true, this, &ChatModel::closedChanged);
            setEndsAt(std::nullopt);
            closeLink();
          },
      },
      event.value);
}

void ChatModel::syncRoom(const RoomInfo& room) {
  // Once handed off, the room's own end time and closed flag no longer apply. Before that, closed
  // follows the room both ways, and an absent flag counts as open.
  if (!room.chat || handedOff_) return;
  if (room.chat->endsIn) setEndsAt(addSeconds(now(), *room.chat->endsIn / 1000.0));
  assignIfChanged(closed_, room.chat->closed.value_or(false), this, &ChatModel::closedChanged);
}

// ---- translation --------------------------------------------------------------------------------

QCoro::Task<> ChatModel::translateJob(ChatTranslateJob job, bool fromHosted) {
  // The job is taken by value because it must live in the coroutine frame across the awaits.
  // Languages whose translation fails are left out of the map, and the answer goes out even if the
  // map is empty.
  QPointer<ChatModel> self(this);
  const std::uint64_t generation = generation_;
  TextMap texts;
  for (const std::string& code : job.to) {
    if (code == job.from) continue;
    // A copy keeps the callable alive while it is suspended, even if translate is assigned anew
    // meanwhile.
    Translate translator = translate;
    std::optional<std::string> text = co_await translator(job.text, job.from, code);
    if (!self) co_return;
    if (text) texts[code] = std::move(*text);
  }
  // Counts texts, not jobs: a job from en to en, de and fr adds 2 if both translations succeed. It
  // comes before the generation check, so work finished after a reset still counts.
  if (!texts.empty()) {
    assignIfChanged(translated_, translated_ + static_cast<std::int64_t>(texts.size()), this,
                    &ChatModel::translatedChanged);
  }
  // A job of an earlier session has nobody left to answer.
  if (generation != generation_) co_return;
  ChatCommand command{ChatCommand::Translations{job.chatId, job.messageId, std::move(texts)}};
  // A job that came over the hosted link is answered there: the relay no longer holds the chat.
  if (fromHosted && link_) {
    link_->send(command);
  } else {
    send(PresenterMessage{PresenterMessage::Chat{std::move(command)}});
  }
}

// ---- the presenter's commands -------------------------------------------------------------------

void ChatModel::route(const ChatCommand& command) {
  // Both conditions matter: without a link, commands go to the relay even after a hand-off.
  if (handedOff_ && link_) {
    link_->send(command);
    return;
  }
  send(PresenterMessage{PresenterMessage::Chat{command}});
}

void ChatModel::undelivered(const ChatCommand& command) {
  // Only a message carries text the presenter typed, so only that is announced with its chat id
  // and text; other commands are dropped without a signal.
  if (const auto* message = command.as<ChatCommand::Message>()) {
    trace("chat reply not sent: the link is down");
    emit replyUndelivered(message->chatId, message->text);
  }
}

void ChatModel::reply(const PresenterChat& chat, const std::string& text) {
  std::string trimmed(trimmedOf(text, " \t\n\r\v\f"));
  if (trimmed.empty()) return;
  // The reply is translated from the presenter's language into the attendee's. The call is not
  // awaited, so sendReply takes its strings by value and does not depend on chat or text staying
  // alive.
  sendReply(chat.id, std::move(trimmed), presenterLang(), chat.peer.lang);
}

QCoro::Task<> ChatModel::sendReply(std::string chatId, std::string text, std::string from, std::string to) {
  QPointer<ChatModel> self(this);
  const std::uint64_t generation = generation_;
  TextMap texts;
  // With equal languages no translator is called. If a translation fails, the original text is
  // sent alone, so the reply is not held back.
  if (from != to) {
    Translate translator = translate;
    std::optional<std::string> translated = co_await translator(text, from, to);
    if (!self) co_return;
    if (translated) texts[to] = std::move(*translated);
  }
  // A reply whose session was reset during the translation is dropped, as its chat belongs to the
  // old session.
  if (generation != generation_) co_return;
  route(ChatCommand{ChatCommand::Message{std::move(chatId), std::move(text), std::move(texts)}});
}

void ChatModel::markRead(const PresenterChat& chat) {
  if (chat.unread < 1 || chat.messages.empty()) return;
  // Everything up to the last message in the list is marked read, so the list must be in order of
  // seq. The guard above also keeps back() from being called on an empty list.
  route(ChatCommand{ChatCommand::Read{chat.id, chat.messages.back().seq}});
}

// Config has two optional parts: this sets the switch and leaves the window empty, while endTalk()
// does the reverse.
void ChatModel::setPresenterChat(bool on) { route(ChatCommand{ChatCommand::Config{on, std::nullopt}}); }

std::optional<std::string> ChatModel::timeLeft(Instant at) const {
  // No text means no window is running. A window whose end has passed but which is not closed yet
  // still gives "0:00".
  if (!endsAt_ || closed_) return std::nullopt;
  const double seconds = secondsBetween(at, *endsAt_);
  // Minutes are rounded up, so 61 seconds show as "0:02" and 5400 seconds as "1:30"; "0:00"
  // appears only once no time is left.
  double minutes = std::ceil(seconds / 60.0);
  if (!(minutes > 0)) minutes = 0;  // NaN too
  // The cap keeps the cast below within the range of long long and the text within its buffer.
  minutes = std::min(minutes, 1.0e15);
  const auto m = static_cast<long long>(minutes);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld", m / 60, m % 60);
  return std::string(text);
}

// ---- reset --------------------------------------------------------------------------------------

void ChatModel::closeLink() {
  if (!link_) return;
  // The link is taken out of the member first, so link_ is already null if closing leads back into
  // the model. Clearing onEvent stops further events from reaching handle().
  std::unique_ptr<HostedChatLink> gone = std::move(link_);
  gone->onEvent = nullptr;
  gone->close();
}

void ChatModel::resumeRosterWaiters(const std::optional<ChatRoster>& roster) {
  // The list is moved out before anyone is resumed, so a waiter added meanwhile lands in a fresh
  // list and the loop stays valid. All waiters share one answer.
  std::vector<std::shared_ptr<RosterWait>> waiting = std::move(rosterWaiters_);
  rosterWaiters_.clear();
  for (const auto& wait : waiting) wait->resume(roster);
}

void ChatModel::reset() {
  // Raised first, so that coroutines still in flight see that their session is over. handingOff_
  // is not touched here: the running handoff() clears it when it notices the new generation.
  ++generation_;
  closeLink();
  assignIfChanged(presenterChats_, std::vector<PresenterChat>(), this, &ChatModel::presenterChatsChanged);
  assignIfChanged(reports_, std::vector<ChatReport>(), this, &ChatModel::reportsChanged);
  assignIfChanged(stats_, std::optional<ChatStats>(), this, &ChatModel::statsChanged);
  setEndsAt(std::nullopt);
  setHandoffError(std::nullopt);
  assignIfChanged(lastEnd_, std::optional<std::string>(), this, &ChatModel::lastEndChanged);
  assignIfChanged(talkEnded_, false, this, &ChatModel::talkEndedChanged);
  assignIfChanged(closed_, false, this, &ChatModel::closedChanged);
  assignIfChanged(handedOff_, false, this, &ChatModel::handedOffChanged);
  secret_.reset();
  eventId_.reset();
  hostedURL_.reset();
  hostedBase_.reset();
  accountKey_.reset();
  resumeRosterWaiters(std::nullopt);
}

// ---- the end of the talk and the hand-off -------------------------------------------------------

QCoro::Task<> ChatModel::endTalk(std::int64_t windowMs, std::optional<HostedTarget> hosted) {
  QPointer<ChatModel> self(this);
  assignIfChanged(talkEnded_, true, this, &ChatModel::talkEndedChanged);
  // The relay learns of the window before the hand-off starts, so the chats have an end even if
  // the hand-off fails. endsAt_ must be set before handoff() too, which reads it as the window's
  // end.
  send(PresenterMessage{PresenterMessage::Chat{ChatCommand{ChatCommand::Config{std::nullopt, windowMs}}}});
  setEndsAt(addSeconds(now(), static_cast<double>(windowMs) / 1000.0));
  if (hosted) {
    co_await handoff(std::move(*hosted), windowMs);
    if (!self) co_return;
  }
}

QCoro::Task<std::optional<ChatRoster>> ChatModel::requestRoster() {
  auto wait = std::make_shared<RosterWait>();
  wait->promise.start();
  QFuture<void> done = wait->promise.future();
  // The waiter is listed before the request goes out, so an answer that arrives during send()
  // still finds it.
  rosterWaiters_.push_back(wait);
  send(PresenterMessage{PresenterMessage::Chat{ChatCommand{ChatCommand::Roster{}}}});
  QPointer<ChatModel> self(this);
  // The timer holds only a weak reference, so it does not keep an answered waiter alive until it
  // fires.
  std::weak_ptr<RosterWait> weak = wait;
  options_.schedule(options_.rosterWait, [self, weak] {
    if (!self) return;
    std::shared_ptr<RosterWait> pending = weak.lock();
    if (!pending || pending->done) return;
    // Every waiter, as a late roster would find none of them.
    if (!self->rosterWaiters_.empty()) self->resumeRosterWaiters(std::nullopt);
    pending->resume(std::nullopt);
  });
  // Skips the await if the answer came during send().
  if (!wait->done) co_await done;
  co_return wait->roster;
}

QCoro::Task<> ChatModel::handoff(HostedTarget target, std::int64_t windowMs) {
  // A second hand-off meanwhile would make a second secret and a second set of tokens.
  if (handingOff_) co_return;
  QPointer<ChatModel> self(this);
  const std::uint64_t generation = generation_;
  setHandingOff(true);
  setHandoffError(std::nullopt);

  // 2.
  std::optional<ChatRoster> roster = co_await requestRoster();
  if (!self) co_return;
  // Only the flag is cleared: an error text set now would show up in the new session.
  if (generation != generation_) {
    setHandingOff(false);
    co_return;
  }
  if (!roster) {
    setHandoffError("The relay didn't send the chat roster.");
    setHandingOff(false);
    co_return;
  }

  // 3-4.
  const std::string secret = secret_ ? *secret_ : ChatCrypto::newSecret();
  const std::string event = eventId_ ? *eventId_ : eventId(target.slug);
  // Using the end already set keeps the wait for the roster from lengthening the window.
  const Instant windowEnd = endsAt_ ? *endsAt_ : addSeconds(now(), static_cast<double>(windowMs) / 1000.0);

  // 5. The bearer key and the secret travel only over https (plain http to this machine, for tests).
  const std::string base(trimmedOf(target.base, " \t"));
  const QUrl baseURL(QString::fromStdString(base), QUrl::StrictMode);
  const QUrl url = isAcceptableBase(baseURL) ? eventPath(baseURL, event, "handoff") : QUrl();
  if (!url.isValid() || url.isEmpty()) {
    setHandoffError("Invalid Quorvella Cloud URL.");
    setHandingOff(false);
    co_return;
  }

  // 6.
  ChatHandoffRequest body;
  body.secret = secret;
  body.title = target.title;
  body.presenterName = target.presenterName;
  body.presenterLang = target.presenterLang;
  body.languages = target.languages;
  body.presenterChat = target.presenterChat;
  // The end travels as whole milliseconds since 1970: 1700000000.1234 seconds become
  // 1700000000123.
  body.endsAt = static_cast<double>(clampMs(secondsSince1970(windowEnd) * 1000.0));
  body.participants = roster->participants;
  body.pairs = roster->pairs;
  body.chats = roster->chats;
  body.blocked = roster->blocked;
  json::Json encoded;
  to_json(encoded, body);
  HttpRequest request;
  request.url = url;
  request.method = "POST";
  request.headers = {{"content-type", "application/json"},
                     {"authorization", QByteArray("Bearer ") + QByteArray::fromStdString(target.accountKey)}};
  request.body = QByteArray::fromStdString(json::dump(encoded));
  request.timeout = kHandoffTimeout;

  // 7.
  HttpResponse response;
  std::optional<std::string> failure;
  try {
    Http client = http;
    response = co_await client(std::move(request));
  } catch (const std::exception& e) {
    // The text is only noted here, because the model may be gone or reset by now; both checks
    // below must come before any member is touched.
    failure = e.what();
  }
  if (!self) co_return;
  // A reset (the end of the session) while the answer was on its way: that session is over.
  if (generation != generation_) {
    setHandingOff(false);
    co_return;
  }
  if (failure) {
    setHandoffError(*failure);
    setHandingOff(false);
    co_return;
  }

  // 8.
  std::optional<ChatHandoffResponse> answer;
  // Another status, a body that does not decode and a URL the link would refuse all leave answer
  // empty and lead to step 9.
  if (response.status == 200) {
    try {
      answer = json::decodeText<ChatHandoffResponse>(
          std::string_view(response.body.constData(), static_cast<std::size_t>(response.body.size())));
      // The attendees and this machine would carry their tokens and the secret over it.
      if (!HostedChatLink::presenterURL(answer->url, secret)) answer.reset();
    } catch (const std::exception&) {
      answer.reset();
    }
  }
  if (answer) {
    // From here endAll() and connectHosted() can use these values; they stay until reset().
    secret_ = secret;
    eventId_ = event;
    hostedBase_ = base;
    accountKey_ = target.accountKey;
    hostedURL_ = answer->url;
    TextMap tokens;
    // Each token is derived from the secret, the event and the attendee's uid. If a uid occurs
    // twice, emplace keeps the first entry.
    for (const ChatPeer& peer : roster->participants) tokens.emplace(peer.uid, ChatCrypto::token(secret, event, peer.uid));
    const double nowMs = secondsSince1970(now()) * 1000.0;
    // The relay gets a remaining time, not a date. An end that already lies 5000 ms in the past
    // gives 0, and so does NaN.
    const std::int64_t endsIn = std::max<std::int64_t>(0, clampMs(answer->endsAt - nowMs));
    send(PresenterMessage{PresenterMessage::Chat{ChatCommand{ChatCommand::Handoff{answer->url, endsIn, std::move(tokens)}}}});
    // Set before the list is cleared, so chats the relay still sends cannot refill it; handle()
    // now takes them from the hosted link only.
    assignIfChanged(handedOff_, true, this, &ChatModel::handedOffChanged);
    // An end that is not finite cannot be used as a date, so it is rebuilt from the clamped
    // remaining time; NaN thus ends the window now.
    const double endsAtMs = std::isfinite(answer->endsAt) ? answer->endsAt : nowMs + static_cast<double>(endsIn);
    setEndsAt(instantFromSecondsSince1970(static_cast<double>(clampMs(endsAtMs)) / 1000.0));
    assignIfChanged(presenterChats_, std::vector<PresenterChat>(), this, &ChatModel::presenterChatsChanged);
    connectHosted();
    trace("chat handoff: " + std::to_string(roster->participants.size()) + " people, " +
          std::to_string(roster->chats.size()) + " chats \u2192 " + answer->url);
    setHandingOff(false);
    co_return;
  }

  // 9. Nothing is kept: a later hand-off starts afresh.
  std::optional<std::string> detail = errorDetail(response.body);
  setHandoffError("Quorvella Cloud refused the handoff (" + std::to_string(response.status) +
                  (detail ? ": " + *detail : std::string()) + ").");
  trace("chat handoff failed: " + std::to_string(response.status));
  setHandingOff(false);
}

void ChatModel::connectHosted() {
  if (!hostedURL_ || !secret_) return;
  closeLink();
  link_ = std::make_unique<HostedChatLink>(*hostedURL_, *secret_, options_.linkSchedule);
  QPointer<ChatModel> self(this);
  // Both handlers are set before connect(), so nothing the link reports early is lost. Passing
  // true marks the events as hosted, which lets them through the checks in handle() after the
  // hand-off.
  link_->onEvent = [self](const ChatEvent& event) {
    if (self) self->handle(event, true);
  };
  link_->onUndelivered = [self](const ChatCommand& command) {
    if (self) self->undelivered(command);
  };
  link_->connect();
}

QCoro::Task<> ChatModel::endAll() {
  // The request below can take up to its timeout, and a second call meanwhile would send
  // everything twice.
  if (endingAll_) co_return;
  QPointer<ChatModel> self(this);
  assignIfChanged(endingAll_, true, this, &ChatModel::endingAllChanged);
  // The hosted service is told only if a hand-off succeeded and all it left behind is still there;
  // otherwise the end concerns the relay alone.
  if (handedOff_ && hostedBase_ && eventId_ && secret_ && accountKey_) {
    const QUrl base(QString::fromStdString(*hostedBase_), QUrl::StrictMode);
    const QUrl url = isAcceptableBase(base) ? eventPath(base, *eventId_, "end") : QUrl();
    if (url.isValid() && !url.isEmpty()) {
      HttpRequest request;
      request.url = url;
      request.method = "POST";
      request.headers = {{"authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*accountKey_)},
                         {"x-event-secret", QByteArray::fromStdString(*secret_)}};
      request.timeout = kEndTimeout;
      try {
        Http client = http;
        co_await client(std::move(request));
      } catch (const std::exception&) {
        // The chats end on this machine all the same.
      }
      if (!self) co_return;
    }
  }
  // Sent directly and not through route(), which would pick the hosted link after a hand-off; the
  // relay has to hear of the end too.
  send(PresenterMessage{PresenterMessage::Chat{ChatCommand{ChatCommand::EndAll{}}}});
  // Closed before the list is emptied, so a late hosted event cannot put a chat back.
  closeLink();
  assignIfChanged(presenterChats_, std::vector<PresenterChat>(), this, &ChatModel::presenterChatsChanged);
  assignIfChanged(closed_, true, this, &ChatModel::closedChanged);
  setEndsAt(std::nullopt);
  assignIfChanged(endingAll_, false, this, &ChatModel::endingAllChanged);
}

std::string ChatModel::eventId(const std::string& slug) {
  static constexpr char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
  // 32 letters: the low five bits of a random byte pick one uniformly.
  const std::string bytes = crypto::randomBytes(6);
  // Six letters follow the slug to tell events with the same slug apart. The alphabet leaves out
  // l, o, 0 and 1, which are easily confused; a byte of 227 gives 227 & 31 = 3, the letter d.
  std::string id = slug + "-";
  for (unsigned char b : bytes) id.push_back(alphabet[b & 31]);
  return id;
}

}  // namespace qv
