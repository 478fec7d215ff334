/*
 * Carries the portal's calls over HTTP: a client method builds a route and, where needed, a JSON
 * body, awaits portalRequest and decodes the answer if it wants one. The constructor settles which
 * addresses are acceptable, so requests start from a base already checked. No HTTP answer surfaces
 * as PortalTransportError, a status outside 200 to 299 as PortalError, and decoding errors pass
 * through to the caller. Because these are coroutines, even a bad slug is reported when the task
 * is awaited.
 */
#include "Shared/Hosted/PortalClient.h"

#include <cmath>
#include <memory>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "Shared/LinkNetwork.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Hosted/HostedRules.h"

namespace qv {

namespace {

// Milliseconds for Qt's transfer timeout, which runs out when no bytes move for that long; a slow
// upload that keeps moving may take longer in total.
constexpr int kDefaultTimeoutMs = 15000;
constexpr int kCheckInTimeoutMs = 10000;
constexpr int kRecapTimeoutMs = 60000;

// One list for the whole process, created on first use and read anew by each request, so a change
// counts from the next request on.
QList<QSslCertificate>& extraCaCertificates() {
  static QList<QSslCertificate> certificates;
  return certificates;
}

// Line breaks are not blanks here, so they survive the trimming and the constructor then refuses
// them as control characters.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmedBlanks(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && isBlank(text[first])) ++first;
  while (last > first && isBlank(text[last - 1])) --last;
  return text.mid(first, last - first);
}

// "api/events/<slug><tail>", the slug one encoded segment ("/" as %2F).
QString eventRoute(const std::string& slug, const char* tail) {
  // Two separate refusals: the first catches empty and dot names, the second a slug that has no
  // encoded form. With the tail "/stats", the slug "spring-gala" gives
  // "api/events/spring-gala/stats"; the tail brings its own slash.
  if (!hosted::isUsableSlug(slug)) throw PortalError::badSlug();
  const auto segment = encodedPathSegment(slug);
  if (!segment) throw PortalError::badSlug();
  return QStringLiteral("api/events/") + *segment + QLatin1String(tail);
}

// The view borrows the array's bytes, so the array must outlive it.
std::string_view bodyText(const QByteArray& body) {
  return std::string_view(body.constData(), static_cast<std::size_t>(body.size()));
}

template <class T>
T decodeBody(const QByteArray& body) {
  return json::decodeText<T>(bodyText(body));
}

// The service's bodies that wrap one value, and the door token's.
struct EventsAnswer {
  std::vector<PortalEvent> events;
};
struct RegistrantsAnswer {
  std::vector<PortalRegistrant> registrants;
};
struct RecapAnswer {
  PortalRecapInfo recap;
};
struct DoorTokenAnswer {
  std::string token;
  double expiresAt = 0;  // milliseconds since 1970
};
struct LinkBody {
  json::Json roomUrl;  // null unlinks
};
struct LabelBody {
  std::string label;
};
struct CodeBody {
  std::string code;
};
struct PagesBody {
  std::map<std::string, std::string> pages;
};

QV_JSON_DECODING(EventsAnswer, req("events", &R::events))
QV_JSON_DECODING(RegistrantsAnswer, req("registrants", &R::registrants))
QV_JSON_DECODING(RecapAnswer, req("recap", &R::recap))
QV_JSON_DECODING(DoorTokenAnswer,
    req("token", &R::token),
    req("expiresAt", &R::expiresAt))
QV_JSON_ENCODING(LinkBody, present("roomUrl", &R::roomUrl))
QV_JSON_ENCODING(LabelBody, req("label", &R::label))
QV_JSON_ENCODING(CodeBody, req("code", &R::code))
QV_JSON_ENCODING(PagesBody, req("pages", &R::pages))

}  // namespace

PortalError::PortalError(Kind kind, int status, std::string message, const std::string& text)
    : Err(text), kind_(kind), status_(status), message_(std::move(message)) {}

PortalError PortalError::http(int status, std::string message) {
  // Built before the message is moved into the error on the next line; afterwards the string could
  // be empty.
  const std::string text = portalErrorText(status, message);
  return PortalError(Kind::http, status, std::move(message), text);
}

PortalError PortalError::badURL() {
  return PortalError(Kind::badURL, 0, {}, "The portal address must be an https:// link.");
}

PortalError PortalError::badSlug() {
  return PortalError(Kind::badSlug, 0, {}, "That event link name can't be used in a portal address.");
}

PortalClient::PortalClient(const std::string& base, std::string bearer) : bearer_(std::move(bearer)) {
  const QString text = trimmedBlanks(QString::fromStdString(base));
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) throw PortalError::badURL();
  }
  const QUrl url(text, QUrl::StrictMode);
  // An address of blanks alone has become empty by now and fails here for want of a host.
  if (!url.isValid() || url.host().isEmpty()) throw PortalError::badURL();
  const QString scheme = url.scheme();
  const QString host = url.host();
  const bool local = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
                     host == QLatin1String("::1");
  if (!(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && local))) throw PortalError::badURL();
  base_ = url;
}

void PortalClient::setExtraCaCertificates(QList<QSslCertificate> certificates) {
  // Replaces the list rather than adding to it; an empty one returns requests to Qt's default
  // certificates.
  extraCaCertificates() = std::move(certificates);
}

// Arguments are taken by value so that the coroutine's frame owns them while it waits; references
// could outlive what they point to.
QCoro::Task<QByteArray> portalRequest(QUrl base, std::string bearer, QByteArray method, QString route,
                                      std::optional<json::Json> body, int timeoutMs) {
  QNetworkRequest request(appendingPath(base, route));
  request.setRawHeader("authorization", QByteArray("Bearer ") + QByteArray::fromStdString(bearer));
  request.setTransferTimeout(timeoutMs);
  // The bearer never follows a redirect to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!extraCaCertificates().isEmpty()) {
    // Works on a copy of the default configuration: the extra certificates join the usual ones for
    // this request, and other connections are unaffected.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(extraCaCertificates());
    request.setSslConfiguration(tls);
  }
  // Owned here so that the reply is freed on every way out, exceptions included.
  std::unique_ptr<QNetworkReply> reply;
  if (body) {
    request.setRawHeader("content-type", "application/json");
    reply.reset(linkNetwork().sendCustomRequest(request, method, QByteArray::fromStdString(json::dump(*body))));
  } else {
    reply.reset(linkNetwork().sendCustomRequest(request, method));
  }
  co_await reply.get();

  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Qt also sets an error for answers such as 404. The missing status is what marks a transport
  // failure; an answer with a status goes on, so that its message can be read.
  if (!statusValue.isValid() && reply->error() != QNetworkReply::NoError) {
    // Nothing else cancels these requests: a cancelled one ran out of time.
    if (reply->error() == QNetworkReply::OperationCanceledError) throw PortalTransportError("The request timed out.");
    throw PortalTransportError(reply->errorString().toStdString());
  }
  const int status = statusValue.isValid() ? statusValue.toInt() : 0;
  QByteArray answer = reply->readAll();
  // Redirects are not followed, so a 302 falls through and is thrown as a PortalError with that
  // status, as is a reply with neither status nor error, which counts as 0.
  if (status >= 200 && status <= 299) co_return answer;
  std::string message;
  try {
    const json::Json j = json::parse(bodyText(answer));
    // An object without an error text, or JSON of another kind, also leaves the message empty; the
    // status is still reported.
    if (j.is_object()) message = json::errorText(j).value_or("");
  } catch (const std::exception&) {
    // Not JSON: no message.
  }
  throw PortalError::http(status, std::move(message));
}

QCoro::Task<std::vector<PortalEvent>> PortalClient::events() const {
  const QByteArray body = co_await portalRequest(base_, bearer_, "GET", QStringLiteral("api/events"), std::nullopt,
                                                 kDefaultTimeoutMs);
  co_return decodeBody<EventsAnswer>(body).events;
}

QCoro::Task<PortalEvent> PortalClient::create(NewPortalEvent event) const {
  // JSON has no way to write NaN or infinity, so such times are stopped before encoding.
  if (!std::isfinite(event.startsAt) || !std::isfinite(event.endsAt)) {
    throw Err("The event's start and end must be real times.");
  }
  const json::Json payload = json::encode(event);
  const QByteArray body =
      co_await portalRequest(base_, bearer_, "POST", QStringLiteral("api/events"), payload, kDefaultTimeoutMs);
  co_return decodeBody<PortalEvent>(body);
}

QCoro::Task<> PortalClient::link(std::string slug, std::optional<std::string> roomUrl) const {
  const QString route = eventRoute(slug, "/link");
  // Bodies are built before the co_await: GCC 12 mishandles temporaries that live across one.
  const json::Json payload = json::encode(LinkBody{roomUrl ? json::Json(*roomUrl) : json::Json(nullptr)});
  co_await portalRequest(base_, bearer_, "POST", route, payload, kDefaultTimeoutMs);
}

QCoro::Task<std::vector<PortalRegistrant>> PortalClient::registrants(std::string slug) const {
  const QString route = eventRoute(slug, "/registrants");
  const QByteArray body = co_await portalRequest(base_, bearer_, "GET", route, std::nullopt, kDefaultTimeoutMs);
  co_return decodeBody<RegistrantsAnswer>(body).registrants;
}

QCoro::Task<QByteArray> PortalClient::registrantsCSV(std::string slug) const {
  const QString route = eventRoute(slug, "/registrants.csv");
  // The bytes go back as received; the status is the only thing checked.
  co_return co_await portalRequest(base_, bearer_, "GET", route, std::nullopt, kDefaultTimeoutMs);
}

QCoro::Task<PortalStats> PortalClient::stats(std::string slug) const {
  const QString route = eventRoute(slug, "/stats");
  const QByteArray body = co_await portalRequest(base_, bearer_, "GET", route, std::nullopt, kDefaultTimeoutMs);
  co_return decodeBody<PortalStats>(body);
}

QCoro::Task<DoorGrant> PortalClient::doorGrant(PortalEvent event, std::string label) const {
  const QString route = eventRoute(event.slug, "/door-token");
  // Taken before the wait, like every other use of the client's fields in these methods; nothing
  // after a co_await touches the client, and new code should keep to that.
  const std::string portal = base_.toString(QUrl::FullyEncoded).toStdString();
  const json::Json payload = json::encode(LabelBody{label});
  const QByteArray body = co_await portalRequest(base_, bearer_, "POST", route, payload, kDefaultTimeoutMs);
  const auto answer = decodeBody<DoorTokenAnswer>(body);
  DoorGrant grant;
  grant.portal = portal;
  grant.event = event.slug;
  grant.title = event.title;
  grant.token = answer.token;
  // The portal counts in milliseconds, the conversion in seconds: 1,750,000,000,000 becomes
  // 1,750,000,000.
  grant.expiresAt = instantFromSecondsSince1970(answer.expiresAt / 1000.0);
  co_return grant;
}

QCoro::Task<> PortalClient::revokeDoorTokens(std::string slug) const {
  const QString route = eventRoute(slug, "/door-tokens");
  // The answer's body is dropped; failure shows only as an exception.
  co_await portalRequest(base_, bearer_, "DELETE", route, std::nullopt, kDefaultTimeoutMs);
}

QCoro::Task<CheckInResult> PortalClient::checkIn(std::string slug, std::string code) const {
  const QString route = eventRoute(slug, "/checkin");
  const json::Json payload = json::encode(CodeBody{code});
  // A timeout does not tell whether the portal recorded the check-in, since the request may have
  // arrived before the wait ended.
  const QByteArray body = co_await portalRequest(base_, bearer_, "POST", route, payload, kCheckInTimeoutMs);
  co_return decodeBody<CheckInResult>(body);
}

QCoro::Task<PortalRecapInfo> PortalClient::publishRecap(std::string slug, std::map<std::string, std::string> pages) const {
  const QString route = eventRoute(slug, "/recap");
  // All the given pages go out in one body. Nothing here enforces the batch limit;
  // hosted::recapBatches does the splitting.
  const json::Json payload = json::encode(PagesBody{std::move(pages)});
  const QByteArray body = co_await portalRequest(base_, bearer_, "POST", route, payload, kRecapTimeoutMs);
  co_return decodeBody<RecapAnswer>(body).recap;
}

}  // namespace qv
