/*
 * Creates and deletes named links at the link service, sending the account key with each request.
 * Both operations build the address, check it with maySendKeyTo, and only then make a request.
 * They differ in how they fail: create throws a distinct error type for each kind of failure,
 * while remove logs a refusal to send and ignores the service's answer.
 */
#include "Link/BrandedLinks.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

#include "Shared/LinkNetwork.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Log.h"
#include "Shared/LoopbackHost.h"

namespace qv {

namespace {

constexpr const char* kBuiltInApi = "https://links.quorvella.app/";
constexpr int kCreateTimeoutMs = 15000;
constexpr int kRemoveTimeoutMs = 5000;

// The awaiting coroutine may resume from within the reply's own finished signal, where Qt forbids
// deleting the sender directly, so deletion is left to the event loop.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

QNetworkRequest authorizedRequest(const QUrl& url, const std::string& accountKey, int timeoutMs) {
  QNetworkRequest request(url);
  request.setRawHeader("authorization", QByteArray("Bearer ") + QByteArray::fromStdString(accountKey));
  request.setTransferTimeout(timeoutMs);
  // A redirect would carry the key to whatever origin it names; it is answered as a refusal instead.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  return request;
}

// The link's address must be absolute.
struct AbsoluteURL {
  void read(const json::Json& j, QUrl& out) const {
    out = QUrl(QString::fromStdString(json::decodeAs<std::string>(j)), QUrl::StrictMode);
    // A relative address such as "/m/spring" parses as a valid QUrl, so it needs its own test.
    if (!out.isValid() || out.isRelative()) throw json::DecodingError("", "is not a URL");
  }
};

QV_JSON_FIELDS(BrandedLinks::Grant,
    req("url", &R::url, AbsoluteURL{}),
    req("token", &R::token),
    req("expiresAt", &R::expiresAt))

BrandedLinks::Grant decodeGrant(const QByteArray& body) {
  BrandedLinks::Grant grant;
  json::readFields(json::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))), grant,
                   qvJsonFields(&grant));
  return grant;
}

std::string errorMember(const QByteArray& body) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  // A body that isn't a JSON object, such as an HTML error page, gives an empty text, so the
  // refusal still goes out with its status code.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  QJsonValue value = doc.object().value("error");
  return value.isString() ? value.toString().toStdString() : std::string();
}

}  // namespace

BrandedLinks::Failure::Failure(int code, std::string message, const std::string& description)
    : Err(description), code_(code), message_(std::move(message)) {}

BrandedLinks::Failure BrandedLinks::Failure::refused(int code, std::string message) {
  // Built before message is moved from below. Code 503 with "down" reads "Branded link unavailable
  // (503): down".
  std::string description = code == 409 ? "That meetup name is already in use as a link. Pick another name."
                                        : "Branded link unavailable (" + std::to_string(code) + "): " + message;
  return Failure(code, std::move(message), description);
}

QUrl BrandedLinks::apiFromEnvironment() {
  if (qEnvironmentVariableIsSet("QUORVELLA_LINKS_API")) {
    QString value = qEnvironmentVariable("QUORVELLA_LINKS_API");
    QUrl url(value, QUrl::StrictMode);
    // A value without a scheme, such as "localhost", counts as relative and falls back to the
    // built-in address.
    if (url.isValid() && !url.isRelative() && !url.host().isEmpty()) return url;
    log("QUORVELLA_LINKS_API is not a usable address; using the built-in link service");
  }
  return QUrl(QString::fromLatin1(kBuiltInApi));
}

QUrl BrandedLinks::api() {
  static const QUrl fixed = apiFromEnvironment();
  return fixed;
}

bool BrandedLinks::maySendKeyTo(const QUrl& url) {
  QString scheme = url.scheme().toLower();
  if (scheme == "https") return !url.host().isEmpty();
  if (scheme != "http") return false;
  // Plain http passes only for loopback, where the key doesn't leave this machine.
  return net::isLoopbackHost(url.host());
}

QCoro::Task<BrandedLinks::Grant> BrandedLinks::create(std::string meetup, quint16 port, std::string accountKey) {
  co_return co_await create(api(), std::move(meetup), port, std::move(accountKey));
}

QCoro::Task<BrandedLinks::Grant> BrandedLinks::create(QUrl api, std::string meetup, quint16 port,
                                                      std::string accountKey) {
  QUrl url = appendingPath(api, QStringLiteral("links"));
  // Checked before the request exists, so a refused address never gets the key.
  if (!maySendKeyTo(url)) {
    throw InsecureService("Branded link unavailable: the link service address is not https, so the account key "
                          "was not sent.");
  }
  QNetworkRequest request = authorizedRequest(url, accountKey, kCreateTimeoutMs);
  request.setRawHeader("content-type", "application/json");
  QJsonObject body{{"meetup", QString::fromStdString(meetup)}, {"port", static_cast<int>(port)}};

  std::unique_ptr<QNetworkReply, DeleteLater> reply(
      linkNetwork().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
  // Resumes when the reply finishes, failed or not; the lines below tell the cases apart.
  co_await reply.get();

  QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means no HTTP answer arrived, as with a refused connection or an expired transfer
  // time-out.
  if (!status.isValid()) throw TransportError(reply->errorString().toStdString());
  QByteArray answer = reply->readAll();
  int code = status.toInt();
  // Only 200 carries a grant. Redirects aren't followed, so a 302 ends here as a refusal too.
  if (code != 200) throw Failure::refused(code, errorMember(answer));
  co_return decodeGrant(answer);
}

QCoro::Task<> BrandedLinks::remove(std::string meetup, std::string accountKey) {
  co_await remove(api(), std::move(meetup), std::move(accountKey));
}

QCoro::Task<> BrandedLinks::remove(QUrl api, std::string meetup, std::string accountKey) {
  // "", "." and ".." would address the collection of links or the service itself.
  std::optional<QString> segment = encodedPathSegment(meetup);
  if (!segment) {
    log("the branded link was not removed: its meetup name is not a usable name");
    co_return;
  }
  QUrl url = appendingPath(api, "links/" + *segment);
  // Logged where create would throw, so a caller that is cleaning up needs no error handling for
  // it.
  if (!maySendKeyTo(url)) {
    log("the branded link was not removed: the link service address is not https");
    co_return;
  }
  std::unique_ptr<QNetworkReply, DeleteLater> reply(
      linkNetwork().deleteResource(authorizedRequest(url, accountKey, kRemoveTimeoutMs)));
  // Waiting keeps the reply alive until the request is done; destroying it earlier could abort the
  // deletion. The transfer time-out of 5 s keeps a silent service from holding this up.
  co_await reply.get();
}

}  // namespace qv
