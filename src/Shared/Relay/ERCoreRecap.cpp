// The recap of a room: publishing it (over the presenter socket or HTTP with the presenter's
// token), the recap API and page, and the recap e-mail offer and sign-up.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERJUtf8.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERURL.h"

namespace qv::relay {

namespace {

// Caps on what one room's recap may hold. Page and link limits are in text units rather than
// bytes: recapURL measures with erUtf16Length, so 512 three-byte characters fit although they take
// 1536 bytes.
constexpr std::size_t kMaxRecapLangs = 48;
constexpr std::size_t kMaxPageUnits = 300'000;
constexpr std::size_t kMaxLinkUnits = 512;
// Compared with the recapEmails count on the attendee's record, so the limit is per attendee and
// not per room.
constexpr int kMaxSignUps = 3;

// The page's own styles, images and fonts only: no script, no outside style sheet, no form.
constexpr std::string_view kRecapPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data: https:; font-src data:; base-uri 'none'; "
    "form-action 'none'";
constexpr std::string_view kNoRecapPage =
    "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Recap</title><p style=\"font:16px system-ui;padding:24px\">No recap yet.</p>";

// Unicode's White_Space property.
bool isUnicodeWhiteSpace(char32_t c) {
  // The run from U+2000 ends at U+200A on purpose: the zero-width space U+200B next to it does not
  // have the property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The link unchanged when it is an http(s) link that cannot break out of an attribute.
std::optional<std::string> recapURL(const ERJ* value) {
  const std::string* text = value ? value->str() : nullptr;
  if (!text || erUtf16Length(*text) > kMaxLinkUnits) return std::nullopt;
  std::string_view rest;
  for (std::string_view scheme : {"https://", "http://"})
    if (text->starts_with(scheme)) rest = std::string_view(*text).substr(scheme.size());
  if (rest.empty()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
  const auto* end = p + rest.size();
  // Goes by decoded scalar and not by byte, because white space such as U+3000 takes several bytes
  // in UTF-8.
  while (p < end) {
    const erjutf8::Step step = erjutf8::decode(p, end);
    const char32_t c = step.scalar;
    if (isUnicodeWhiteSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>') return std::nullopt;
    p += step.size;
  }
  return *text;
}

// The page for the reader's language, its base language, the presenter's, or the first one.
const std::string* pickRecap(const ERRoom& room, const std::optional<std::string>& lang) {
  // This check must stay first: the last fallback below takes keys().front(), which needs at least
  // one key.
  if (room.recap.empty()) return nullptr;
  if (lang && !lang->empty()) {
    std::optional<std::string> code;
    try {
      // normLang can throw on a code it does not accept. The reader's wish is then dropped and the
      // presenter's language is tried, so a bad lang parameter never fails the page.
      code = normLang(std::string_view(*lang));
    } catch (const std::exception&) {
    }
    if (code) {
      if (const auto* page = room.recap.get(*code)) return page;
      // For pt-BR this tries pt after the full code. A code without a hyphen makes find give npos,
      // so substr keeps it whole and the lookup just misses again.
      if (const auto* page = room.recap.get(code->substr(0, code->find('-')))) return page;
    }
  }
  if (const auto* page = room.recap.get(room.presenterLang)) return page;
  return room.recap.get(room.recap.keys().front());
}

// recapPage gives this same answer for an unknown room and for a room with no page, so the reader
// sees no difference.
ERResponse noRecapResponse() {
  ERResponse r;
  r.status = 404;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-cache"}};
  r.body.assign(kNoRecapPage.begin(), kNoRecapPage.end());
  return r;
}

// Passing no error is what makes the result a success; a reason such as "rate" sets ok to false.
ERJ signUpResult(std::optional<std::string_view> error) {
  return ERJ::o({{"type", "recap.email.result"},
                 {"ok", !error.has_value()},
                 {"error", error ? std::optional<ERJ>(*error) : std::nullopt}});
}

// The dot is left out because normalizeEmail has already split the local part at dots.
bool isAtomChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

// Upper-case letters are refused, so the domain must be lowered before its labels are tested.
bool isLabelChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Calls part(piece) for each piece of s between the separators; false as soon as one is refused.
template <class Part>
bool eachPiece(std::string_view s, char separator, Part&& part) {
  // Empty pieces are passed on too: "a..b" gives "a", "" and "b", a trailing separator gives a
  // last empty piece, and an empty s gives a single empty one. The callers rely on this to refuse
  // stray dots.
  for (;;) {
    const std::size_t at = s.find(separator);
    if (!part(s.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

void ERCore::registerRecapArea() {
  // Shares publishRecap with the HTTP route, but a publish in which nothing was accepted gets no
  // reply here, where the route answers 400.
  presenterHandlers["recap.publish"] = [this](ERRoom& room, const ERJ& m) {
    if (auto summary = publishRecap(room, m["pages"], m["url"]))
      sendP(room, ERJ::o({{"type", "recap.published"}, {"recap", std::move(*summary)}}));
  };
  presenterHandlers["recap.email.offer"] = [this](ERRoom& room, const ERJ& m) { onRecapEmailOffer(room, m); };
  attendeeHandlers["recap.email"] = [this](ERRoom& room, const std::string& uid, const ERJ& m, const Conn& conn) {
    onRecapEmail(room, uid, m, conn);
  };
}

// ---- publishing ----------------------------------------------------------------------------

std::optional<ERJ> ERCore::recapInfo(const ERRoom& room) {
  // A link alone is enough for a recap to exist, in which case langs is empty. The summary lists
  // languages, never the pages themselves.
  if (room.recap.empty() && !room.recapUrl) return std::nullopt;
  return ERJ::o({{"langs", ERJ::strs(room.recap.keys())},
                 {"at", room.recapAt},
                 {"url", room.recapUrl ? std::optional<ERJ>(*room.recapUrl) : std::nullopt}});
}

// Merges into what the room holds instead of replacing it: a language not named keeps its page,
// and a missing or refused link leaves the earlier one. Bad entries are skipped one by one, and
// the result is empty only when nothing at all was accepted, which leaves the room unchanged.
std::optional<ERJ> ERCore::publishRecap(ERRoom& room, const ERJ* pages, const ERJ* url) {
  std::size_t accepted = 0;
  if (auto link = recapURL(url)) {
    room.recapUrl = std::move(*link);
    ++accepted;
  }
  // Gives the loop an empty list to walk when pages is missing or is not an object, so a publish
  // with only a link still works.
  static const std::vector<ERObj::Member> none;
  const ERObj* object = pages ? pages->obj() : nullptr;
  for (const auto& [key, value] : object ? object->entries() : none) {
    const std::string* text = value.str();
    if (!text) continue;
    // The cut comes before the blank test, so a page with text only beyond the limit counts as
    // blank. The view points into the message, and the room gets its own copy below.
    const std::string_view html = erSlice(*text, kMaxPageUnits);
    if (erTrim(html).empty()) continue;
    std::string lang;
    try {
      lang = normLang(std::string_view(key));
    } catch (const std::exception&) {
      continue;
    }
    // Only a new language counts against the cap: with 48 held, a fresh page for one of them is
    // stored and a 49th language is skipped. Testing the normalized code makes two spellings of
    // one language share a page, the later one winning.
    if (!room.recap.contains(lang) && room.recap.size() >= kMaxRecapLangs) continue;
    room.recap.set(lang, std::string(html));
    ++accepted;
  }
  if (accepted == 0) return std::nullopt;
  // Set before the summary is built, because recapInfo reads it. That result cannot be empty here,
  // as something accepted means the room has a page or a link.
  room.recapAt = nowMs();
  ERJ summary = *recapInfo(room);
  // Built once and shared by all online attendees. It carries the summary only, so phones learn
  // that a recap exists without receiving its pages.
  const ERFrameRef frame = textFrame(ERJ::o({{"type", "recap.available"}, {"recap", summary}}));
  eachOnline(room, [&](ERAttendee& a) { sendFrame(a, frame); });
  return summary;
}

ERResponse ERCore::recapRoute(const ERRequest& request, std::string_view slug) {
  auto room = this->room(slug);
  if (!room) return ERResponse::json(ERJ::o({{"error", "not found"}}), 404);
  // Reading needs no token; only POST, which changes the room, is checked against the presenter's.
  if (request.method != "POST") {
    auto summary = recapInfo(*room);
    return summary ? ERResponse::json(*summary, 200) : ERResponse::json(ERJ::o({{"error", "not found"}}), 404);
  }
  const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  const std::optional<ERJ> body = ERJSONParser::parse(text);
  if (!body) return ERResponse::json(ERJ::o({{"error", "bad json"}}), 400);
  const ERJ* token = (*body)["presenterToken"];
  // The type test has to precede the dereference of str(), which is null for a token that is not a
  // string.
  if (!token || !token->isStr() || !erSecretEquals(*token->str(), room->presenterToken))
    return ERResponse::json(ERJ::o({{"error", "bad token"}}), 403);
  auto summary = publishRecap(*room, (*body)["pages"], (*body)["url"]);
  if (!summary) return ERResponse::json(ERJ::o({{"error", "no pages"}}), 400);
  // Reached only after an accepted publish, so refused requests do not make the room look active.
  room->lastActive = nowMs();
  return ERResponse::json(ERJ::o({{"ok", true}, {"recap", std::move(*summary)}}), 200);
}

ERResponse ERCore::recapPage(std::string_view slug, const ERRequest& request) const {
  auto room = this->room(slug);
  // The local room pointer keeps the room alive until the page has been copied into the response
  // body.
  const std::string* page = room ? pickRecap(*room, ERURL::param(request.query, "lang")) : nullptr;
  if (!page) return noRecapResponse();
  // The page is the presenter's own document, served as published; the policy keeps any
  // script out of it.
  ERResponse r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"},
               {"Cache-Control", "no-cache"},
               {"Content-Security-Policy", std::string(kRecapPolicy)},
               {"X-Content-Type-Options", "nosniff"}};
  r.body.assign(page->begin(), page->end());
  return r;
}

// ---- e-mail sign-up ------------------------------------------------------------------------

std::optional<std::string> ERCore::normalizeEmail(std::string_view text) {
  const std::string_view t = erTrim(text);
  const std::size_t units = erUtf16Length(t);
  if (units < 6 || units > 254) return std::nullopt;
  // With non-ASCII text refused, bytes and characters are the same from here on, so the size()
  // limits below count characters.
  for (char c : t)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  const std::size_t at = t.find('@');
  if (at == std::string_view::npos || t.find('@', at + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view local = t.substr(0, at);
  std::string domain(t.substr(at + 1));
  if (local.empty() || local.size() > 64) return std::nullopt;
  // Refusing an empty atom rules out a leading, trailing or doubled dot.
  const bool localOk = eachPiece(local, '.', [](std::string_view atom) {
    if (atom.empty()) return false;
    for (char c : atom)
      if (!isAtomChar(c)) return false;
    return true;
  });
  if (!localOk) return std::nullopt;
  // Must run before the label test, which knows lower-case letters only, and before last is set,
  // since last is a view into domain.
  for (char& c : domain)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::size_t labels = 0;
  std::string_view last;
  // Also records the label count and the final label for the checks after it: "mail.example.org"
  // leaves labels at 3 and last at "org".
  const bool domainOk = eachPiece(domain, '.', [&](std::string_view label) {
    ++labels;
    last = label;
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!isLabelChar(c)) return false;
    return true;
  });
  if (!domainOk || labels < 2 || last.size() < 2) return std::nullopt;
  // The final label must be letters only, so "example.c0m" is refused although its labels are well
  // formed.
  for (char c : last)
    if (c < 'a' || c > 'z') return std::nullopt;
  return std::string(local) + "@" + domain;
}

bool ERCore::isConsentVersion(std::string_view text) {
  // An empty text passes, and length is not looked at, so callers test both themselves. The
  // sign-up id in onRecapEmail is held to the same characters.
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

void ERCore::onRecapEmailOffer(ERRoom& room, const ERJ& message) {
  const ERJ* open = message["open"];
  // Anything but a true open, including a missing one, closes the offer.
  if (open && open->boolean() == true) {
    const ERJ* newsletter = message["newsletter"];
    const ERRecapEmailOffer offer{newsletter && newsletter->boolean() == true};
    // Repeating the offer already standing, or closing one that is not open, returns without a
    // broadcast, so the room hears only of changes.
    if (room.recapEmail && room.recapEmail->newsletter == offer.newsletter) return;
    room.recapEmail = offer;
    broadcastRoom(room);
    return;
  }
  if (!room.recapEmail) return;
  room.recapEmail.reset();
  broadcastRoom(room);
}

void ERCore::onRecapEmail(ERRoom& room, const std::string& uid, const ERJ& message, const Conn& conn) {
  auto attendee = room.attendee(uid);
  if (!attendee) return;
  // A lambda because the answer is needed twice: sendP below may itself close the socket, so the
  // first result cannot be reused.
  auto presenterOpen = [&room] { return room.presenter && room.presenter->phase() == ERConnection::Phase::ws; };
  if (!room.recapEmail) return send(conn, signUpResult("closed"));
  // A presenter socket that is closing cannot take the address: the attendee hears so rather
  // than a success for an address that went nowhere.
  if (!presenterOpen()) return send(conn, signUpResult("offline"));
  if (attendee->recapEmails >= kMaxSignUps) return send(conn, signUpResult("rate"));
  // Counted before the fields are checked, so malformed attempts use up tries: after three invalid
  // ones the fourth gets "rate". The "closed" and "offline" answers above cost nothing.
  ++attendee->recapEmails;

  const ERJ* given = message["email"];
  const std::optional<std::string> email = given && given->isStr() ? normalizeEmail(*given->str()) : std::nullopt;
  const ERJ* consent = message["consentVersion"];
  const std::string* version = consent ? consent->str() : nullptr;
  const bool versionOk = version && !version->empty() && version->size() <= 32 && isConsentVersion(*version);
  const ERJ* newsletter = message["newsletter"];
  // The newsletter member may be absent, which means no, but a value that is not a boolean refuses
  // the whole sign-up.
  if ((newsletter && !newsletter->isBool()) || !email || !versionOk) return send(conn, signUpResult("invalid"));

  std::string wanted = erClean(message["lang"], 16);
  if (wanted.empty()) wanted = room.langOf(*attendee);
  // Starts as the presenter's language and changes only if the wanted one is among the room's. In
  // a room of en and de with an English presenter, a wish for fr is sent on as en.
  std::string lang = room.presenterLang;
  try {
    std::string code = normLang(std::string_view(wanted));
    if (std::find(room.languages.begin(), room.languages.end(), code) != room.languages.end()) lang = std::move(code);
  } catch (const std::exception&) {
  }

  // Needs a yes from both sides: the presenter's offer must include the newsletter and the
  // attendee must ask for it.
  const bool wantsNewsletter = room.recapEmail->newsletter && newsletter && newsletter->boolean() == true;
  sendP(room, ERJ::o({{"type", "recap.email"},
                      {"email", *email},
                      {"lang", lang},
                      {"newsletter", wantsNewsletter},
                      {"consentVersion", *version}}));
  if (!presenterOpen()) {
    // The write found a socket that stopped reading and closed it: the address was dropped,
    // so this attempt is not held against the attendee.
    --attendee->recapEmails;
    return send(conn, signUpResult("offline"));
  }
  // Only the page's id of the sign-up is kept; one the page did not give (or gave malformed)
  // leaves nothing to echo, so an older id never stands for this sign-up.
  const ERJ* id = message["signUp"];
  const std::string* idText = id ? id->str() : nullptr;
  const bool idOk = idText && !idText->empty() && idText->size() <= 32 && isConsentVersion(*idText);
  attendee->recapSignUpId = idOk ? std::optional<std::string>(*idText) : std::nullopt;
  // Success is told only after the second check found the presenter's socket still open.
  send(conn, signUpResult(std::nullopt));
}

}  // namespace qv::relay
