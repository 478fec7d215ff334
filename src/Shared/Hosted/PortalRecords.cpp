/*
 * Lists the JSON keys of the portal's records and turns those records into text and links for the
 * rest of the system. The coding tables pair wire keys with struct fields; the functions below
 * them work on records already decoded or on raw input. They share no changing state and call
 * nothing over the network, so they can run in any order. Input that cannot give a valid door link
 * or ticket code yields nullopt.
 */
#include "Shared/Hosted/PortalRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"

namespace qv {

// The quoted strings are the wire names and the member pointers the C++ side, so changing a string
// changes the format spoken with the portal. In these tables each opt entry is a std::optional
// field and each req entry a plain one.
QV_JSON_CODING(PortalRecapInfo,
    req("langs", &R::langs),
    req("at", &R::at),
    req("url", &R::url))

QV_JSON_CODING(PortalEvent,
    req("slug", &R::slug),
    req("title", &R::title),
    req("url", &R::url),
    req("startsAt", &R::startsAt),
    req("endsAt", &R::endsAt),
    req("languages", &R::languages),
    opt("series", &R::series),
    req("retentionDays", &R::retentionDays),
    opt("retentionEndsAt", &R::retentionEndsAt),
    opt("purgedAt", &R::purgedAt),
    opt("roomUrl", &R::roomUrl),
    opt("registered", &R::registered),
    opt("checkedIn", &R::checkedIn),
    opt("recap", &R::recap))

QV_JSON_CODING(NewPortalEvent,
    req("slug", &R::slug),
    req("title", &R::title),
    req("startsAt", &R::startsAt),
    req("endsAt", &R::endsAt),
    req("languages", &R::languages),
    opt("series", &R::series),
    req("retentionDays", &R::retentionDays),
    opt("roomUrl", &R::roomUrl))

QV_JSON_CODING(PortalStats::Count,
    req("registered", &R::registered),
    req("checkedIn", &R::checkedIn))

QV_JSON_CODING(PortalStats,
    req("registered", &R::registered),
    req("checkedIn", &R::checkedIn),
    req("byLanguage", &R::byLanguage),
    opt("purged", &R::purged))

QV_JSON_CODING(PortalRegistrant,
    req("name", &R::name),
    req("email", &R::email),
    req("lang", &R::lang),
    req("code", &R::code),
    req("registeredAt", &R::registeredAt),
    opt("checkedInAt", &R::checkedInAt),
    req("marketingConsent", &R::marketingConsent))

QV_JSON_CODING(CheckInResult::Progress,
    req("checkedIn", &R::checkedIn),
    req("registered", &R::registered))

QV_JSON_CODING(CheckInResult,
    req("name", &R::name),
    req("lang", &R::lang),
    req("checkedInAt", &R::checkedInAt),
    req("alreadyCheckedIn", &R::alreadyCheckedIn),
    opt("progress", &R::progress))

std::vector<std::string> languagesByDemand(const PortalStats& stats) {
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  // Only registrations decide the order; checkedIn is left out.
  for (const auto& [code, count] : stats.byLanguage) pairs.emplace_back(code, count.registered);
  // The map already walks codes in ascending order, so a stable sort keeps ties by code.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> codes;
  codes.reserve(pairs.size());
  for (auto& [code, registered] : pairs) codes.push_back(std::move(code));
  return codes;
}

std::string summary(const CheckInResult& result) {
  std::string text = result.alreadyCheckedIn ? "Already checked in: " : "Welcome, ";
  text += result.name + " \u00B7 " + result.lang;
  // Without progress the line ends after the language.
  if (result.progress) {
    text += " (" + std::to_string(result.progress->checkedIn) + "/" + std::to_string(result.progress->registered) + ")";
  }
  return text;
}

namespace {

// Upper case only, and without 0, 1, I, L, O and U.
constexpr std::string_view ticketAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

std::optional<std::string> doorLink(const DoorGrant& grant) {
  const double ms = secondsSince1970(grant.expiresAt) * 1000.0;
  // 2^63 is exactly representable; anything at or beyond it has no 64-bit count.
  if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0) return std::nullopt;
  // The range check must come first, since casting a double outside the 64-bit range is undefined.
  // Fractions drop toward zero: 1234.5 ms becomes 1234.
  const auto x = static_cast<std::int64_t>(std::trunc(ms));
  // Encoding keeps an & or = inside a title from being read as the start of another parameter.
  return "quorvella-door://checkin?p=" + percentEncoded(grant.portal) + "&e=" + percentEncoded(grant.event) +
         "&n=" + percentEncoded(grant.title) + "&t=" + percentEncoded(grant.token) + "&x=" + std::to_string(x);
}

std::optional<std::string> normalizeCode(std::string_view text) {
  icu::UnicodeString upper = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale makes the result the same whatever language the machine is set to.
  upper.toUpper(icu::Locale::getRoot());
  std::string kept;
  int count = 0;
  bool foreign = false;
  for (int32_t i = 0; i < upper.length();) {
    const UChar32 c = upper.char32At(i);
    i += U16_LENGTH(c);
    // Spaces, hyphens and other signs are skipped wherever they stand, so "abcde fghjk" and
    // "ABCDE-FGHJK" give the same code.
    if (!(U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK))) continue;
    ++count;
    // The ASCII test guards the narrowing cast: U+0141, a letter, would otherwise be cut to 0x41
    // and pass as A.
    if (c < 0x80 && ticketAlphabet.find(static_cast<char>(c)) != std::string_view::npos) {
      kept += static_cast<char>(c);
    } else {
      // A letter or digit outside the alphabet rejects the whole text rather than being dropped,
      // so a typed 0 is never silently lost.
      foreign = true;
    }
  }
  // With nothing foreign, count equals the length of kept, so the split below always gives five
  // and five.
  if (count != 10 || foreign) return std::nullopt;
  return kept.substr(0, 5) + "-" + kept.substr(5);
}

std::string portalErrorText(int status, const std::string& message) {
  switch (status) {
    case 401:
      return "The portal didn't accept the credential (your account key, or a door pass).";
    case 403:
      return message.empty() ? "Not allowed." : message;
    case 404:
      // Matches the portal's message exactly; any other 404 message is dropped.
      return message == "unknown code" ? "Unknown ticket code." : "Not found.";
    default:
      break;
  }
  // For example, 500 with no message gives "The portal answered HTTP 500.", and with "try later"
  // gives "try later (HTTP 500)".
  if (message.empty()) return "The portal answered HTTP " + std::to_string(status) + ".";
  return message + " (HTTP " + std::to_string(status) + ")";
}

}  // namespace qv
