/*
 * Loads the list of open hosted chats over HTTP and keeps the last outcome in observable fields. A
 * caller resolves the service address with base(), passes it to refresh() with the account key,
 * and learns the result from the change signals, since the task itself returns nothing. A failed
 * load sets only the error, so the events and time of the last good load stay readable beside it.
 */
#include "Hosted/HostedChatsModel.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "Chat/ChatModel.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

constexpr int kListTimeoutMs = 10000;

}  // namespace

HostedChatsModel::HostedChatsModel() : session_(new QNetworkAccessManager(this)) {}
HostedChatsModel::~HostedChatsModel() = default;

HostedChatsModel& HostedChatsModel::shared() {
  // Owned by the application object, so it goes before the network layer does.
  static QPointer<HostedChatsModel> instance;
  // The QPointer clears itself when the application object deletes its child, so a later call
  // never returns a dangling reference.
  if (!instance) {
    instance = new HostedChatsModel();
    if (QCoreApplication* app = QCoreApplication::instance()) instance->setParent(app);
  }
  return *instance;
}

std::string HostedChatsModel::defaultBase() { return {}; }

std::string HostedChatsModel::base(const Config& config, const Environment& environment) {
  auto it = environment.find("QUORVELLA_CHAT_HOSTED");
  // A variable that is present wins even when blank; the setting is then not consulted.
  std::string value(trimmedOf(it != environment.end() ? it->second : config.chatHostedURL, " \t\n\r\v\f"));
  // Trailing slashes go afterwards because refresh() appends a path that starts with one: "host//"
  // becomes "host".
  if (value.empty()) value = defaultBase();
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

void HostedChatsModel::setError(std::optional<std::string> text) {
  assignIfChanged(error_, std::move(text), this, &HostedChatsModel::errorChanged);
}

// Both strings are taken by value so that they live in the coroutine's frame across the
// suspension.
QCoro::Task<> HostedChatsModel::refresh(std::string base, std::string accountKey) {
  QPointer<HostedChatsModel> self(this);
  if (base.empty()) {
    setError("The hosted chat service is not configured.");
    co_return;
  }
  const QUrl url(QString::fromStdString(base + "/api/chats"), QUrl::StrictMode);
  // The bearer key goes only to https (plain http to this machine, for tests).
  if (!url.isValid() || !ChatModel::isAcceptableBase(url)) {
    setError("Bad chat service URL: " + base);
    co_return;
  }
  assignIfChanged(loading_, true, this, &HostedChatsModel::loadingChanged);

  QNetworkRequest request(url);
  request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(accountKey));
  request.setTransferTimeout(kListTimeoutMs);
  // A redirect is not followed, so the Authorization header stays with the address checked above;
  // a 302 ends up as an "HTTP 302" error.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(session_->get(request));
  co_await reply.get();
  // The model may have been destroyed during the wait; no member may be touched before this check.
  if (!self) co_return;

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Qt also reports an error for answers such as 404, so the status is tested first: only a reply
  // without one counts as unreachable.
  if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
    setError("Can't reach the chat service: " + reply->errorString().toStdString());
  } else if (const int code = status.isValid() ? status.toInt() : 0; code == 200) {
    const QByteArray body = reply->readAll();
    try {
      HostedChatsAnswer answer = json::decodeText<HostedChatsAnswer>(
          std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
      // Soonest to end comes first; events with equal end times keep the service's order.
      std::stable_sort(answer.events.begin(), answer.events.end(),
                       [](const HostedChatStats& a, const HostedChatStats& b) { return a.endsAt < b.endsAt; });
      assignIfChanged(events_, std::move(answer.events), this, &HostedChatsModel::eventsChanged);
      setError(std::nullopt);
      assignIfChanged(updatedAt_, std::optional<Instant>(clock()), this, &HostedChatsModel::updatedAtChanged);
    } catch (const std::exception& e) {
      setError("Can't reach the chat service: " + std::string(e.what()));
    }
  } else if (code == 401) {
    setError("The chat service didn't accept your account key.");
  } else {
    setError("Chat service: HTTP " + std::to_string(code));
  }
  assignIfChanged(loading_, false, this, &HostedChatsModel::loadingChanged);
}

}  // namespace qv
