/*
 * Sends the device sign-in, token, policy, heartbeat and key-list requests and turns the answers
 * into records or OrgAPIError. A route method encodes its body and awaits send, which calls
 * sendOnce to sign and transmit, and a second time after a clock correction. The last timestamp,
 * the clock offset and the device id persist between calls, so they shape the signature of later
 * requests. Callers take tokens from pollToken, renew them through refresh, and pass the access
 * token to policy and heartbeat themselves, since the client stores none.
 */
#include "Shared/Org/OrgClient.h"

#include <QCoroNetworkReply>
#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>
#include <QUrlQuery>

#include <cmath>
#include <memory>

#include "Platform/Crypto/Crypto.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv::org {

namespace {

// Qt applies this to inactivity: the transfer is aborted when no bytes move for this long, so a
// slow answer that keeps arriving may take longer in total.
constexpr int timeoutMs = 20000;

// The two sign-in codes are tested before the status, so they give their own text whatever status
// came with them. An absent code never equals a literal, so a 401 without one gets the credentials
// message, and a bare 503 reads "Organization service error 503."
std::string describeOrgClient(int status, const std::optional<std::string>& code) {
  if (code == "expired_token") return "The sign-in code expired.";
  if (code == "access_denied") return "An admin declined this device.";
  if (status == 0) return "Can't reach the organization service.";
  if (status == 401) {
    return code == "revoked" ? "This device was removed from the organization."
                             : "The organization didn't accept this device's credentials.";
  }
  std::string text = "Organization service error " + std::to_string(status);
  if (code) text += " (" + *code + ")";
  return text + ".";
}

// The coroutine may be resumed from inside the reply's own signal, where deleting the sender at
// once would be invalid. deleteLater leaves that to the event loop.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// Compact, keys sorted (nlohmann keeps objects ordered); text that is not UTF-8 is replaced
// rather than failing the request.
std::string compact(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool success(int status) { return status >= 200 && status <= 299; }

// The status is checked before parsing, so an error body is never read as a T. A success whose
// body doesn't parse or lacks the expected shape keeps its status: a 200 can therefore surface as
// OrgAPIError(200, "malformed").
template <class T>
T decode(const OrgClient::Answer& answer) {
  if (!success(answer.status)) throw OrgAPIError(answer.status, OrgClient::errorCode(answer.body));
  try {
    return nlohmann::json::parse(answer.body).get<T>();
  } catch (const std::exception&) {
    throw OrgAPIError(answer.status, "malformed");
  }
}

// The request bodies and the key list.
struct CodeRequest {
  std::string appVersion;
  std::string name;
  std::string platform;
  std::string pubkey;  // Base64
};
struct TokenRequest {
  std::string deviceCode;
};
struct RefreshRequest {
  std::string deviceId;
  std::string refreshToken;
};
struct HeartbeatRequest {
  std::string appVersion;
  bool live = false;
  nlohmann::json policyVersion;  // null before the first policy
};
struct KeysAnswer {
  std::vector<OrgPublicKey> keys;
};

QV_JSON_ENCODING(CodeRequest,
    req("appVersion", &R::appVersion),
    req("name", &R::name),
    req("platform", &R::platform),
    req("pubkey", &R::pubkey))
QV_JSON_ENCODING(TokenRequest, req("deviceCode", &R::deviceCode))
QV_JSON_ENCODING(RefreshRequest,
    req("deviceId", &R::deviceId),
    req("refreshToken", &R::refreshToken))
QV_JSON_ENCODING(HeartbeatRequest,
    req("appVersion", &R::appVersion),
    req("live", &R::live),
    present("policyVersion", &R::policyVersion))
QV_JSON_DECODING(KeysAnswer, req("keys", &R::keys))

// What a refresh answers: a new access token, and the other credentials where they changed.
constexpr auto refreshAnswer = std::tuple{
    qv::json::field::req("accessToken", &DeviceTokens::accessToken),
    qv::json::field::tol("deviceId", &DeviceTokens::deviceId),
    qv::json::field::tol("orgId", &DeviceTokens::orgId),
    qv::json::field::tol("orgName", &DeviceTokens::orgName),
    qv::json::field::tol("refreshToken", &DeviceTokens::refreshToken),
};

}  // namespace

// The base class is initialised first, so the message is built from c before c is moved into the
// member.
OrgAPIError::OrgAPIError(int s, std::optional<std::string> c) : Err(describeOrgClient(s, c)), status(s), code(std::move(c)) {}
OrgAPIError::~OrgAPIError() = default;

// Falls back to the plain address when it is invalid, relative, or becomes invalid after the
// change. Query items already there are kept: "lang=en" with user code ABCD becomes
// "lang=en&code=ABCD".
std::string verificationUriComplete(const DeviceCodeResponse& code) {
  QUrl url(QString::fromStdString(code.verificationUri), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return code.verificationUri;
  QUrlQuery query(url);
  query.addQueryItem(QStringLiteral("code"), QString::fromStdString(code.userCode));
  url.setQuery(query);
  if (!url.isValid()) return code.verificationUri;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

OrgClient::OrgClient(QUrl base, DeviceIdentity identity, QNetworkAccessManager& network, Clock now)
    : base_(std::move(base)), identity_(std::move(identity)), network_(&network), now_(std::move(now)) {}

// Takes the corrected clock in whole seconds, or one past the last value if that is larger. Two
// requests within second 100 get 100 and 101, and a clock that steps back never repeats a
// timestamp.
std::int64_t OrgClient::nextTs() {
  const auto t = static_cast<std::int64_t>(std::floor(secondsSince1970(now_()) + clockOffset_));
  lastTs_ = std::max(t, lastTs_ + 1);
  return lastTs_;
}

// Routes begin with a slash, so trailing slashes of the base are dropped first to avoid a double
// one. Strict parsing makes a malformed result an invalid QUrl rather than a silently repaired
// one.
QUrl OrgClient::url(const std::string& path) const {
  QString text = base_.toString(QUrl::FullyEncoded);
  while (text.endsWith('/')) text.chop(1);
  return QUrl(text + QString::fromStdString(path), QUrl::StrictMode);
}

// Works from the final address, so a path prefix in the base is signed too: base path "/api" and
// route "/v1/keys" give "/api/v1/keys". It must stay in step with url(), which sendOnce uses for
// the request itself.
std::string OrgClient::signedPath(const std::string& path) const {
  const QUrl u = url(path);
  if (!u.isValid()) return path;
  std::string out = u.path(QUrl::FullyEncoded).toStdString();
  if (u.hasQuery()) out += "?" + u.query(QUrl::FullyEncoded).toStdString();
  return out;
}

// Joins four lines without a final newline. A missing body hashes like an empty one. Only ASCII
// letters are raised, so the result doesn't depend on the locale.
std::string OrgClient::signingString(const std::string& method, const std::string& path, std::int64_t ts,
                                     const std::optional<std::string>& body) {
  std::string upper = method;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper + "\n" + path + "\n" + std::to_string(ts) + "\n" + crypto::toHex(crypto::sha256(body.value_or("")));
}

// The reference parameters must outlive the suspension below; send meets this by holding the
// strings in its own coroutine frame and awaiting the call directly.
QCoro::Task<OrgClient::Raw> OrgClient::sendOnce(const std::string& method, const std::string& path,
                                                const std::optional<std::string>& body,
                                                const std::optional<std::string>& bearer) {
  QNetworkRequest request(url(path));
  request.setTransferTimeout(timeoutMs);
  // Neither reads nor fills a cache, so each answer comes from the service and none is kept on
  // disk by the network layer.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // A redirect would take the signed request and its bearer elsewhere: answered as it is.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (body) request.setRawHeader("Content-Type", "application/json");
  // Drawn once and used in both the signed text and the header; calling nextTs again for the
  // header would make the two disagree.
  const std::int64_t ts = nextTs();
  const std::string sig = base64Encode(identity_.sign(signingString(method, signedPath(path), ts, body)));
  // An id set through setDeviceId wins; until then the id derived from the public key is sent.
  const std::string id = deviceId_.value_or(identity_.deviceId());
  request.setRawHeader("QV-Device", QByteArray::fromStdString(id + "." + std::to_string(ts) + "." + sig));
  if (bearer) request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *bearer));

  QByteArray payload = body ? QByteArray::fromStdString(*body) : QByteArray();
  std::unique_ptr<QNetworkReply, DeleteLater> reply(
      network_->sendCustomRequest(request, QByteArray::fromStdString(method), payload));
  co_await reply.get();
  // Qt also reports HTTP failures such as 404 through error(), so the presence of a status, not
  // error(), decides whether the service answered.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    if (reply->error() != QNetworkReply::NoError) throw OrgAPIError(0, std::to_string(static_cast<int>(reply->error())));
    throw OrgAPIError(0, std::nullopt);
  }
  Raw raw;
  raw.status = status.toInt();
  raw.body = reply->readAll().toStdString();
  if (reply->hasRawHeader("Date")) raw.date = reply->rawHeader("Date").toStdString();
  co_return raw;
}

// Arguments are taken by value so that they live in the coroutine frame across both attempts.
QCoro::Task<OrgClient::Answer> OrgClient::send(std::string method, std::string path, std::optional<std::string> body,
                                               std::optional<std::string> bearer) {
  Raw raw = co_await sendOnce(method, path, body, bearer);
  // Without a Date header that can be read there is nothing to correct by, and the 401 is returned
  // like other answers.
  if (raw.status == 401 && errorCode(raw.body) == "clock_skew" && raw.date) {
    if (std::optional<double> serverTime = httpDate(*raw.date)) {
      // Measured against the uncorrected clock, so a new offset replaces the old one instead of
      // adding to it: server time 1000 and local time 940 give 60.
      clockOffset_ = *serverTime - secondsSince1970(now_());
      // A fresh sendOnce draws a new timestamp and signature. Its answer is returned whatever it
      // says, so there is no loop.
      raw = co_await sendOnce(method, path, body, bearer);
    }
  }
  co_return Answer{raw.status, std::move(raw.body)};
}

QCoro::Task<DeviceCodeResponse> OrgClient::requestCode(std::string platform, std::string name, std::string appVersion) {
  // Bodies are built before the co_await: GCC 12 mishandles temporaries that live across one.
  const nlohmann::json body =
      qv::json::encode(CodeRequest{appVersion, name, platform, base64Encode(identity_.publicKey())});
  Answer answer = co_await send("POST", "/v1/device/code", compact(body), std::nullopt);
  co_return decode<DeviceCodeResponse>(answer);
}

// Either the code or the status is enough for each waiting or refused outcome, and they are tested
// before decoding because they are expected results, not errors. Other failures, such as a 500,
// reach decode and throw.
QCoro::Task<TokenPoll> OrgClient::pollToken(std::string deviceCode) {
  const nlohmann::json body = qv::json::encode(TokenRequest{deviceCode});
  Answer answer = co_await send("POST", "/v1/device/token", compact(body), std::nullopt);
  const std::optional<std::string> code = errorCode(answer.body);
  using K = TokenPoll::Kind;
  if (answer.status == 428 || code == "authorization_pending") co_return TokenPoll{K::pending, {}};
  if (code == "slow_down") co_return TokenPoll{K::slowDown, {}};
  if (code == "expired_token" || answer.status == 410) co_return TokenPoll{K::expired, {}};
  if (code == "access_denied" || answer.status == 403) co_return TokenPoll{K::denied, {}};
  co_return TokenPoll{K::approved, decode<DeviceTokens>(answer)};
}

// Overlays the answer on a copy of the tokens passed in, so credentials the service leaves out
// keep their old values. The caller must store the returned set, as the client keeps nothing.
QCoro::Task<DeviceTokens> OrgClient::refresh(DeviceTokens tokens) {
  const nlohmann::json body = qv::json::encode(RefreshRequest{tokens.deviceId, tokens.refreshToken});
  Answer answer = co_await send("POST", "/v1/device/refresh", compact(body), std::nullopt);
  if (!success(answer.status)) throw OrgAPIError(answer.status, errorCode(answer.body));
  // OrgJSON's reader is used for its strictness: an answer naming a field twice is "malformed"
  // instead of one value silently winning.
  const std::optional<OrgJSON> value = OrgJSON::parse(answer.body);
  if (!value) throw OrgAPIError(answer.status, "malformed");
  DeviceTokens out = tokens;
  try {
    qv::json::readFields(toJson(*value), out, refreshAnswer);
  } catch (const qv::json::DecodingError&) {
    throw OrgAPIError(answer.status, "malformed");
  }
  co_return out;
}

// Hands back the body text exactly as received, without checking that it is JSON; interpreting it
// is left to the caller.
QCoro::Task<std::string> OrgClient::policy(std::string accessToken) {
  Answer answer = co_await send("GET", "/v1/device/policy", std::nullopt, accessToken);
  if (!success(answer.status)) throw OrgAPIError(answer.status, errorCode(answer.body));
  co_return std::move(answer.body);
}

QCoro::Task<HeartbeatResponse> OrgClient::heartbeat(std::string accessToken, std::string appVersion,
                                                    std::optional<std::int64_t> policyVersion, bool live) {
  // A missing version is sent as an explicit null, so "no policy yet" differs from version 0.
  const nlohmann::json body = qv::json::encode(
      HeartbeatRequest{appVersion, live, policyVersion ? nlohmann::json(*policyVersion) : nlohmann::json(nullptr)});
  Answer answer = co_await send("POST", "/v1/device/heartbeat", compact(body), accessToken);
  co_return decode<HeartbeatResponse>(answer);
}

// Sent without a bearer, so it works before the device has tokens.
QCoro::Task<std::vector<OrgPublicKey>> OrgClient::keys() {
  Answer answer = co_await send("GET", "/v1/keys", std::nullopt, std::nullopt);
  if (!success(answer.status)) throw OrgAPIError(answer.status, errorCode(answer.body));
  try {
    KeysAnswer list = nlohmann::json::parse(answer.body).get<KeysAnswer>();
    co_return std::move(list.keys);
  } catch (const std::exception&) {
    throw OrgAPIError(answer.status, "malformed");
  }
}

std::optional<double> OrgClient::httpDate(const std::string& text) {
  QDateTime t = QLocale::c().toDateTime(QString::fromStdString(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
  if (!t.isValid()) return std::nullopt;
  // The parsed time is first taken as local. This keeps the clock digits and relabels them as UTC;
  // without it, a computer one hour ahead of UTC would read the server time 3600 seconds too
  // early.
  t.setTimeZone(QTimeZone::utc());
  return static_cast<double>(t.toSecsSinceEpoch());
}

// Gives none for text that OrgJSON refuses and for JSON that isn't an object, so callers can pass
// it bodies of any kind, such as an HTML error page.
std::optional<std::string> OrgClient::errorCode(const std::string& body) {
  const std::optional<OrgJSON> value = OrgJSON::parse(body);
  if (!value || !value->asObject()) return std::nullopt;
  return qv::json::errorText(toJson(*value));
}

}  // namespace qv::org
