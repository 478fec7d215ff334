/*
 * Talks to e-mail and newsletter services through their HTTP JSON APIs. A sender or tool turns its
 * input into a request, adds the credentials, and awaits the answer from the HTTP client; failures
 * surface as EmailError with the provider's name in the sentence. Most calls go through one helper
 * that throws on any status outside 2xx. Listmonk's first call bypasses it, because a 409 there
 * means that the subscriber exists and starts a chain of lookup, add and opt-in requests.
 * Newsletter results tell whether a confirmation was sent or the address was already known.
 */
#include "Recap/Email/EmailProviders.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <qcoro/qcoronetworkreply.h>

#include "Platform/Crypto/Crypto.h"
#include "Recap/Email/EmailMessage.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/Text.h"
#include "Shared/RecapRecords.h"
#include "Shared/Slides/SlideDeck.h"

namespace qv {

namespace {

// The coroutine can resume from within the reply's own finished signal, where deleting the reply
// directly is not allowed; deleteLater waits for the event loop. As the deleter of a unique_ptr it
// also runs when an exception leaves the function.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// The body as a JSON object; anything else (not JSON, not an object) is an empty object.
json::Json objectOf(const std::string& body) {
  try {
    json::Json j = json::parse(body);
    if (j.is_object()) return j;
  } catch (const std::exception&) {
  }
  return json::Json::object();
}

// A missing key and a value of another type look the same to callers, which then fall back on a
// default.
std::optional<std::string> textAt(const json::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> integerAt(const json::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !(it->is_number_integer() || it->is_number_unsigned())) return std::nullopt;
  return it->get<std::int64_t>();
}

// Redirects are not followed by the client, so a 3xx arrives here and counts as a failure.
bool ok(int status) { return status >= 200 && status <= 299; }

// Puts exactly one slash between the two when the base ends in at most one: "a" and "a/" with "b"
// both give "a/b".
std::string joined(const std::string& base, const std::string& path) {
  std::string out = base;
  if (out.empty() || out.back() != '/') out += '/';
  return out + path;
}

// Reads the optional without a test, so callers must check that the header value is present first.
json::Json unsubscribeHeader(const EmailMessage& m) {
  return json::Json::array({json::Json{{"Name", "List-Unsubscribe"}, {"Value", *m.listUnsubscribe}}});
}

}  // namespace

// ---- HttpClient -------------------------------------------------------------------------------

HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

// The request and the provider name are taken by value because the coroutine still needs them
// after it suspends.
QCoro::Task<HttpClient::Response> HttpClient::send(HttpRequest request, std::string provider) {
  QNetworkAccessManager* nam = network_;
  if (!nam) {
    // The shared manager belongs to the application object and is destroyed with it. The QPointer
    // then turns null, and a later call makes a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> sharedNam;
    if (!sharedNam) sharedNam = new QNetworkAccessManager(QCoreApplication::instance());
    nam = sharedNam;
  }
  // Strict mode expects a URL that is already percent-encoded and doesn't repair mistakes. A bad
  // address, or one without a host, is reported before anything is sent.
  QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.url), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) throw EmailError(provider + " has no valid address to send to.");
  QNetworkRequest req(url);
  for (const auto& [name, value] : request.headers) {
    req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  // Qt takes milliseconds: 20 seconds become 20000.
  req.setTransferTimeout(static_cast<int>(request.timeoutSeconds * 1000));
  // A redirect comes back as a plain 3xx status, so the body and the key headers are not sent on
  // to another address.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  if (!extraCAs.isEmpty()) {
    // Starts from the request's present configuration, so the extra certificates join the usual
    // authorities and don't replace them.
    QSslConfiguration tls = req.sslConfiguration();
    tls.addCaCertificates(extraCAs);
    req.setSslConfiguration(tls);
  }
  const QByteArray method = QByteArray::fromStdString(request.method);
  // A present but empty body still takes the first form; only an absent one sends no body.
  std::unique_ptr<QNetworkReply, DeleteLater> reply(
      request.body ? nam->sendCustomRequest(req, method, QByteArray::fromStdString(*request.body))
                   : nam->sendCustomRequest(req, method));
  co_await reply.get();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Without a status no HTTP answer came, for example after a failed name lookup or TLS handshake.
  // An answer such as 404 does have a status, so it is returned with its body and left to the
  // caller to judge.
  if (!status.isValid()) {
    throw EmailError(provider + " couldn't be reached: " + reply->errorString().toStdString() + ".");
  }
  const QByteArray body = reply->readAll();
  co_return Response{status.toInt(), body.toStdString()};
}

// ---- HTTPJSON ---------------------------------------------------------------------------------

namespace HTTPJSON {

// JSON lets a slash be written with a backslash before it, and a parser reads it back as a plain
// slash: "a/b" goes out as "a\/b" with its value unchanged.
std::string body(const json::Json& value) {
  const std::string text = json::dump(value);
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Outside strings JSON has no "/", so every one is inside a string.
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// Copies well-formed UTF-8 and puts U+FFFD in place of the rest. The lead byte gives the expected
// length, the following bytes are checked against it, and the loop moves on by at least one byte
// each time.
std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  // The bounds test comes first, so a sequence cut off at the end of the input counts as malformed
  // and is not read past.
  auto cont = [&](std::size_t k) { return k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
    }
    bool valid = len > 0;
    for (std::size_t k = 1; valid && k < len; ++k) valid = cont(i + k);
    if (valid && len == 3) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would be
      // a UTF-16 surrogate.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) valid = false;
    }
    if (valid && len == 4) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
      // U+10FFFF.
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) valid = false;
    }
    if (valid) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // One replacement stands for the bad byte and the continuation bytes behind it: ED A0 80
      // gives a single U+FFFD, and C3 41 gives U+FFFD followed by "A".
      out += "\xEF\xBF\xBD";
      ++i;
      while (cont(i)) ++i;
    }
  }
  return out;
}

// Builds the error for an answer but doesn't throw it; callers do. The explanation comes from the
// first known key in the JSON body or, when there is none, from the start of the raw body.
EmailError failure(const std::string& provider, int status, const std::string& body) {
  const json::Json object = objectOf(body);
  std::string explanation;
  bool found = false;
  // The order sets the priority, and the first key present wins whatever its type: with both
  // "message" and "detail" in the body, "detail" is not looked at.
  for (const char* key : {"message", "Message", "detail", "title"}) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    found = true;
    if (it->is_string()) {
      explanation = it->get<std::string>();
    } else if (it->is_number()) {
      explanation = jsonvalue::string(*it).value_or(json::dump(*it));
    } else {
      explanation = json::dump(*it);
    }
    break;
  }
  // These are 160 bytes, not characters, so the cut can fall inside a character; the conversion
  // turns the broken end into U+FFFD.
  if (!found) explanation = lossyUtf8(std::string_view(body).substr(0, 160));
  // At most 160 characters, cut between code points.
  std::size_t chars = 0, cut = 0;
  // Each round takes one lead byte and its continuation bytes, so 200 two-byte letters are cut to
  // 160 letters, or 320 bytes.
  while (cut < explanation.size() && chars < 160) {
    ++cut;
    while (cut < explanation.size() && (static_cast<unsigned char>(explanation[cut]) & 0xC0) == 0x80) ++cut;
    ++chars;
  }
  return EmailError(provider + " answered " + std::to_string(status) + ": " + explanation.substr(0, cut));
}

// The name goes into JSON, so it is not MIME-encoded. Characters that would upset the form of name
// and bracketed address are dropped: Ann "A" B becomes Ann A B. If nothing remains after trimming,
// the bare address is used.
std::string fromField(const EmailMessage& message) {
  std::string name;
  for (char c : message.fromName) {
    if (c != '<' && c != '>' && c != '"' && c != '\r' && c != '\n') name += c;
  }
  std::size_t b = 0, e = name.size();
  while (b < e && (name[b] == ' ' || name[b] == '\t')) ++b;
  while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\t')) --e;
  name = name.substr(b, e - b);
  return name.empty() ? message.fromAddress : name + " <" + message.fromAddress + ">";
}

// Leaves credentials to the caller, which adds them to the returned request. Without a payload
// there is neither a body nor a content type, as a GET needs.
HttpRequest jsonRequest(std::string method, std::string url, const std::optional<json::Json>& payload) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.timeoutSeconds = 20;
  if (payload) r.setHeader("content-type", "application/json");
  r.setHeader("accept", "application/json");
  if (payload) r.body = body(*payload);
  return r;
}

}  // namespace HTTPJSON

// ---- the senders ------------------------------------------------------------------------------

namespace {

// The provider's answer when it is a 2xx one; any other is thrown as the provider's failure.
QCoro::Task<HttpClient::Response> accepted(HttpClient& client, HttpRequest request, std::string provider) {
  // The request is moved, but the provider name is copied because the failure text below needs it
  // again.
  auto answer = co_await client.send(std::move(request), provider);
  if (!ok(answer.status)) throw HTTPJSON::failure(provider, answer.status, answer.body);
  co_return answer;
}

// The message was already accepted when this runs, so a missing id is no error: id "42" gives
// "Resend 42", no id gives "Resend accepted".
std::string resultText(const std::string& body, const char* idKey, const std::string& prefix) {
  if (auto id = textAt(objectOf(body), idKey)) return prefix + " " + *id;
  return prefix + " accepted";
}

}  // namespace

HttpRequest ResendSender::request(const EmailMessage& m) const {
  json::Json b{{"from", HTTPJSON::fromField(m)}, {"to", json::Json::array({m.to})}, {"subject", m.subject},
               {"html", m.html},                 {"text", m.text}};
  // An absent or empty reply address leaves the field out instead of sending it empty.
  if (m.replyTo && !m.replyTo->empty()) b["reply_to"] = *m.replyTo;
  if (m.listUnsubscribe) b["headers"] = json::Json{{"List-Unsubscribe", *m.listUnsubscribe}};
  HttpRequest r = HTTPJSON::jsonRequest("POST", endpoint_, b);
  r.setHeader("Authorization", "Bearer " + apiKey_);
  return r;
}

QCoro::Task<std::string> ResendSender::send(EmailMessage message) {
  HttpRequest r = request(message);
  auto answer = co_await accepted(client_, std::move(r), "Resend");
  co_return resultText(answer.body, "id", "Resend");
}

HttpRequest PostmarkSender::request(const EmailMessage& m) const {
  json::Json b{{"From", HTTPJSON::fromField(m)}, {"To", m.to},         {"Subject", m.subject},
               {"HtmlBody", m.html},             {"TextBody", m.text}, {"MessageStream", messageStream_}};
  if (m.replyTo && !m.replyTo->empty()) b["ReplyTo"] = *m.replyTo;
  // The helper reads the optional directly, so this test has to come before the call.
  if (m.listUnsubscribe) b["Headers"] = unsubscribeHeader(m);
  HttpRequest r = HTTPJSON::jsonRequest("POST", endpoint_, b);
  r.setHeader("X-Postmark-Server-Token", serverToken_);
  return r;
}

QCoro::Task<std::string> PostmarkSender::send(EmailMessage message) {
  HttpRequest r = request(message);
  auto answer = co_await accepted(client_, std::move(r), "Postmark");
  // Postmark may refuse a message inside a 2xx answer.
  if (auto code = integerAt(objectOf(answer.body), "ErrorCode"); code && *code != 0) {
    throw HTTPJSON::failure("Postmark", answer.status, answer.body);
  }
  co_return resultText(answer.body, "MessageID", "Postmark");
}

std::string SESSender::endpoint() const {
  // The override replaces the whole address, but the region is still checked and used for signing.
  if (endpointOverride) return *endpointOverride;
  return "https://email." + region_ + ".amazonaws.com/v2/email/outbound-emails";
}

HttpRequest SESSender::request(const EmailMessage& m) const {
  // A region that is not a plain region name would change the host the key is sent to.
  bool validRegion = !region_.empty();
  for (char c : region_) {
    // "EU-West-1" is refused for its capitals, and a dot or slash can't get into the host name
    // either.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) validRegion = false;
  }
  if (!validRegion) {
    throw EmailError("The Amazon SES region must be a region name such as eu-west-1 (lower-case letters, digits "
                     "and \"-\"). Nothing was sent.");
  }
  std::string from = MIME::mailbox(m.fromName, m.fromAddress);
  // A long encoded name is folded over several lines. Only the CR LF pairs are removed; the space
  // behind each stays and keeps the encoded words apart.
  for (std::size_t at; (at = from.find("\r\n")) != std::string::npos;) from.erase(at, 2);
  json::Json simple{{"Subject", {{"Data", m.subject}, {"Charset", "UTF-8"}}},
                    {"Body",
                     {{"Text", {{"Data", m.text}, {"Charset", "UTF-8"}}},
                      {"Html", {{"Data", m.html}, {"Charset", "UTF-8"}}}}}};
  if (m.listUnsubscribe) simple["Headers"] = unsubscribeHeader(m);
  json::Json b{{"FromEmailAddress", from},
               {"Destination", {{"ToAddresses", json::Json::array({m.to})}}},
               {"Content", {{"Simple", simple}}}};
  if (m.replyTo && !m.replyTo->empty()) b["ReplyToAddresses"] = json::Json::array({*m.replyTo});
  HttpRequest r = HTTPJSON::jsonRequest("POST", endpoint(), b);
  r.removeHeader("accept");
  // Signing comes last because the signature covers the method, address, body and signed headers;
  // changing one of these afterwards would make the service refuse the request. A clock set in
  // now_ takes the place of the system time.
  SigV4::sign(r, credentials_, region_, "ses", now_ ? now_() : systemNow());
  return r;
}

QCoro::Task<std::string> SESSender::send(EmailMessage message) {
  HttpRequest r = request(message);
  auto answer = co_await accepted(client_, std::move(r), "Amazon SES");
  co_return resultText(answer.body, "MessageId", "SES");
}

// ---- Listmonk ---------------------------------------------------------------------------------

std::string ListmonkTool::url(const std::string& path) const { return joined(baseURL_, path); }

void ListmonkTool::authorize(HttpRequest& request) const {
  // HTTP Basic authentication: user name and token joined by a colon, then Base64.
  request.setHeader("Authorization", "Basic " + base64Encode(username_ + ":" + token_));
}

HttpRequest ListmonkTool::request(const NewsletterSubscriber& s) const {
  std::string name;
  for (std::size_t start = 0; start <= s.email.size();) {
    std::size_t at = s.email.find('@', start);
    if (at == std::string::npos) at = s.email.size();
    if (at > start) {
      name = s.email.substr(start, at - start);
      break;
    }
    start = at + 1;
  }
  // "enabled" is the state of the subscriber, not of the list membership. With preconfirmation
  // off, the person still has to confirm on a double opt-in list. The attributes keep the consent
  // version, language, source and time with the subscriber.
  json::Json b{{"email", s.email},
               {"name", name},
               {"status", "enabled"},
               {"lists", json::Json::array({listId_})},
               {"preconfirm_subscriptions", false},
               {"attribs",
                {{"quorvella",
                  {{"consent_version", s.consentVersion},
                   {"lang", s.lang},
                   {"source", s.source},
                   {"requested_at", isoSeconds(s.requestedAt)}}}}}};
  HttpRequest r = HTTPJSON::jsonRequest("POST", url("api/subscribers"), b);
  authorize(r);
  return r;
}

HttpRequest ListmonkTool::findRequest(const std::string& email) const {
  std::string quoted;
  for (char c : asciiLowercased(email)) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  const std::string query = "subscribers.email = '" + quoted + "'";
  HttpRequest r = HTTPJSON::jsonRequest("GET", url("api/subscribers") + "?query=" + SigV4::encode(query, false) +
                                                   "&per_page=1",
                                        std::nullopt);
  authorize(r);
  // Stops with a message about the configured URL before the lookup is sent.
  if (!splitUrl(r.url)) throw EmailError("The Listmonk address doesn't form a lookup URL; check the Listmonk URL.");
  return r;
}

// Adds an existing subscriber to the one configured list as unconfirmed, so the opt-in request
// that follows has a membership to confirm.
HttpRequest ListmonkTool::addRequest(std::int64_t subscriberId) const {
  json::Json b{{"ids", json::Json::array({subscriberId})},
               {"action", "add"},
               {"target_list_ids", json::Json::array({listId_})},
               {"status", "unconfirmed"}};
  HttpRequest r = HTTPJSON::jsonRequest("PUT", url("api/subscribers/lists"), b);
  authorize(r);
  return r;
}

HttpRequest ListmonkTool::optinRequest(std::int64_t subscriberId) const {
  HttpRequest r =
      HTTPJSON::jsonRequest("POST", url("api/subscribers/" + std::to_string(subscriberId) + "/optin"), json::Json::object());
  authorize(r);
  return r;
}

namespace {

// The "subscription_status" of the list entry with this id; none when no entry or no text.
std::optional<std::string> listStatus(const json::Json& lists, std::int64_t listId) {
  if (!lists.is_array()) return std::nullopt;
  for (const auto& entry : lists) {
    if (!entry.is_object()) continue;
    auto id = integerAt(entry, "id");
    // Entries without an integer id, or for other lists, are passed over; the first match decides,
    // even when it has no status text.
    if (!id || *id != listId) continue;
    return textAt(entry, "subscription_status");
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<NewsletterOutcome> ListmonkTool::requestDoubleOptIn(NewsletterSubscriber subscriber) {
  auto answer = co_await client_.send(request(subscriber), "Listmonk");
  // This must come before the 2xx test, which would report an existing subscriber as a failure.
  if (answer.status == 409) co_return co_await addExisting(std::move(subscriber));
  if (!ok(answer.status)) throw HTTPJSON::failure("Listmonk", answer.status, answer.body);
  const json::Json object = objectOf(answer.body);
  json::Json lists = json::Json::array();
  if (auto data = object.find("data"); data != object.end() && data->is_object()) {
    if (auto l = data->find("lists"); l != data->end()) lists = *l;
  }
  // An answer without the expected list entry is read as "unconfirmed", the state that the request
  // asked for.
  const std::string status = listStatus(lists, listId_).value_or("unconfirmed");
  if (status == "confirmed") {
    co_return NewsletterOutcome{NewsletterOutcome::Kind::alreadyKnown, "Listmonk list is single opt-in (confirmed at once)"};
  }
  co_return NewsletterOutcome{NewsletterOutcome::Kind::confirmationSent, "Listmonk: " + status};
}

QCoro::Task<NewsletterOutcome> ListmonkTool::addExisting(NewsletterSubscriber subscriber) {
  auto found = co_await accepted(client_, findRequest(subscriber.email), "Listmonk");
  const json::Json object = objectOf(found.body);
  // Points into the parsed answer, so the object above must live, unchanged, until the last use of
  // this pointer.
  const json::Json* chosen = nullptr;
  if (auto data = object.find("data"); data != object.end() && data->is_object()) {
    if (auto results = data->find("results"); results != data->end() && results->is_array()) {
      const std::string wanted = asciiLowercased(subscriber.email);
      for (const auto& r : *results) {
        if (!r.is_object()) continue;
        if (auto email = textAt(r, "email"); email && asciiLowercased(*email) == wanted) {
          chosen = &r;
          break;
        }
      }
      if (!chosen && !results->empty() && results->front().is_object()) chosen = &results->front();
    }
  }
  const auto id = chosen ? integerAt(*chosen, "id") : std::nullopt;
  // The add and opt-in requests both need the id, so without one the work ends here with no change
  // made.
  if (!id) {
    co_return NewsletterOutcome{NewsletterOutcome::Kind::alreadyKnown, "already a Listmonk subscriber (not found by email)"};
  }
  // Checked before any request that changes something, so a blocked subscriber is neither added
  // nor mailed.
  if (textAt(*chosen, "status") == std::optional<std::string>("blocklisted")) {
    co_return NewsletterOutcome{NewsletterOutcome::Kind::alreadyKnown, "blocklisted in Listmonk; not added"};
  }
  std::optional<std::string> remembered;
  const auto lists = chosen->find("lists");
  // None here means that the subscriber exists but has no status for this list.
  const auto status = lists != chosen->end() ? listStatus(*lists, listId_) : std::nullopt;
  if (status == std::optional<std::string>("confirmed")) {
    co_return NewsletterOutcome{NewsletterOutcome::Kind::alreadyKnown, "already confirmed on this Listmonk list"};
  }
  // Someone not on the list, or unsubscribed from it, is added again as unconfirmed. For another
  // status the add is skipped and the status kept for the result text.
  if (!status || *status == "unsubscribed") {
    auto added = co_await accepted(client_, addRequest(*id), "Listmonk");
  } else {
    remembered = status;
  }
  // Runs after the add has been accepted, since a failed add throws and no opt-in mail is
  // requested then. A subscriber who was already unconfirmed gets here directly and is asked once
  // more.
  auto optin = co_await accepted(client_, optinRequest(*id), "Listmonk");
  co_return NewsletterOutcome{NewsletterOutcome::Kind::confirmationSent,
                              remembered == std::optional<std::string>("unconfirmed")
                                  ? "Listmonk: opt-in email sent again"
                                  : "Listmonk: existing subscriber added, unconfirmed"};
}

// ---- Mailchimp --------------------------------------------------------------------------------

std::optional<std::string> MailchimpTool::dataCenter() const {
  // The data centre is the last non-empty piece between dashes, so a key ending in "-us21" gives
  // "us21". A key without a dash has none.
  if (apiKey_.find('-') == std::string::npos) return std::nullopt;
  std::string last;
  std::size_t start = 0;
  while (start <= apiKey_.size()) {
    std::size_t dash = apiKey_.find('-', start);
    if (dash == std::string::npos) dash = apiKey_.size();
    if (dash > start) last = apiKey_.substr(start, dash - start);
    start = dash + 1;
  }
  if (last.empty()) return std::nullopt;
  for (char c : last) {
    // The result becomes part of the host name, so only ASCII letters and digits pass; a dot or
    // slash would change the host.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  return last;
}

// Mailchimp names a list member by the MD5 of the lower-cased address, so spellings that differ in
// case reach the same member. The hash is an identifier here, not a protection.
std::string MailchimpTool::memberHash(const std::string& email) { return crypto::toHex(crypto::md5(lowercased(email))); }

HttpRequest MailchimpTool::request(const NewsletterSubscriber& s) const {
  const auto dc = dataCenter();
  // Required even when the base address is overridden.
  if (!dc) throw EmailError("Mailchimp API key should end in the data centre, like -us21");
  const std::string base = apiBaseOverride ? *apiBaseOverride : "https://" + *dc + ".api.mailchimp.com";
  const std::string url =
      base + "/3.0/lists/" + SigV4::encode(listId_, false) + "/members/" + memberHash(s.email);
  if (!splitUrl(url)) throw EmailError("Mailchimp API key should end in the data centre, like -us21");
  // PUT on the member's address creates or updates the entry. "status_if_new" applies only to a
  // new member, who starts as pending and gets a confirmation mail; an existing member keeps the
  // present status.
  json::Json b{{"email_address", s.email}, {"status_if_new", "pending"}, {"language", s.lang}};
  HttpRequest r = HTTPJSON::jsonRequest("PUT", url, b);
  r.setHeader("Authorization", "Basic " + base64Encode("quorvella:" + apiKey_));
  return r;
}

QCoro::Task<NewsletterOutcome> MailchimpTool::requestDoubleOptIn(NewsletterSubscriber subscriber) {
  auto answer = co_await accepted(client_, request(subscriber), "Mailchimp");
  // An answer without a status is taken as pending. Another status, such as "subscribed", is
  // reported as already known.
  const std::string status = textAt(objectOf(answer.body), "status").value_or("pending");
  if (status == "pending") co_return NewsletterOutcome{NewsletterOutcome::Kind::confirmationSent, "Mailchimp: pending"};
  co_return NewsletterOutcome{NewsletterOutcome::Kind::alreadyKnown, "Mailchimp: " + status};
}

// ---- Brevo ------------------------------------------------------------------------------------

HttpRequest BrevoTool::request(const NewsletterSubscriber& s) const {
  // The lists, the confirmation template and the page shown after confirming come from the tool's
  // own settings; only the address comes from the subscriber.
  json::Json b{{"email", s.email},
               {"includeListIds", listIds_},
               {"templateId", templateId_},
               {"redirectionUrl", redirectionURL_}};
  HttpRequest r = HTTPJSON::jsonRequest("POST", endpoint_, b);
  r.setHeader("api-key", apiKey_);
  return r;
}

QCoro::Task<NewsletterOutcome> BrevoTool::requestDoubleOptIn(NewsletterSubscriber subscriber) {
  // The body is not read: a 2xx status alone counts as the confirmation being sent, and any other
  // status throws.
  auto answer = co_await accepted(client_, request(subscriber), "Brevo");
  co_return NewsletterOutcome{NewsletterOutcome::Kind::confirmationSent, "Brevo: double opt-in email sent"};
}

}  // namespace qv
