#include "Shared/Hosted/PortalRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qv {

using json::Json;
using json::Reader;
using json::Writer;

void to_json(Json& j, const PortalRecapInfo& v) {
  j = Json::object();
  Writer w(j);
  w.put("langs", v.langs);
  w.put("at", v.at);
  w.put("url", v.url);
}

void from_json(const Json& j, PortalRecapInfo& v) {
  Reader r(j);
  r.req("langs", v.langs);
  r.req("at", v.at);
  r.req("url", v.url);
}

void to_json(Json& j, const PortalEvent& v) {
  j = Json::object();
  Writer w(j);
  w.put("slug", v.slug);
  w.put("title", v.title);
  w.put("url", v.url);
  w.put("startsAt", v.startsAt);
  w.put("endsAt", v.endsAt);
  w.put("languages", v.languages);
  w.opt("series", v.series);
  w.put("retentionDays", v.retentionDays);
  w.opt("retentionEndsAt", v.retentionEndsAt);
  w.opt("purgedAt", v.purgedAt);
  w.opt("roomUrl", v.roomUrl);
  w.opt("registered", v.registered);
  w.opt("checkedIn", v.checkedIn);
  w.opt("recap", v.recap);
}

void from_json(const Json& j, PortalEvent& v) {
  Reader r(j);
  r.req("slug", v.slug);
  r.req("title", v.title);
  r.req("url", v.url);
  r.req("startsAt", v.startsAt);
  r.req("endsAt", v.endsAt);
  r.req("languages", v.languages);
  r.opt("series", v.series);
  r.req("retentionDays", v.retentionDays);
  r.opt("retentionEndsAt", v.retentionEndsAt);
  r.opt("purgedAt", v.purgedAt);
  r.opt("roomUrl", v.roomUrl);
  r.opt("registered", v.registered);
  r.opt("checkedIn", v.checkedIn);
  r.opt("recap", v.recap);
}

void to_json(Json& j, const NewPortalEvent& v) {
  j = Json::object();
  Writer w(j);
  w.put("slug", v.slug);
  w.put("title", v.title);
  w.put("startsAt", v.startsAt);
  w.put("endsAt", v.endsAt);
  w.put("languages", v.languages);
  w.opt("series", v.series);
  w.put("retentionDays", v.retentionDays);
  w.opt("roomUrl", v.roomUrl);
}

void from_json(const Json& j, NewPortalEvent& v) {
  Reader r(j);
  r.req("slug", v.slug);
  r.req("title", v.title);
  r.req("startsAt", v.startsAt);
  r.req("endsAt", v.endsAt);
  r.req("languages", v.languages);
  r.opt("series", v.series);
  r.req("retentionDays", v.retentionDays);
  r.opt("roomUrl", v.roomUrl);
}

void to_json(Json& j, const PortalStats::Count& v) {
  j = Json::object();
  Writer w(j);
  w.put("registered", v.registered);
  w.put("checkedIn", v.checkedIn);
}

void from_json(const Json& j, PortalStats::Count& v) {
  Reader r(j);
  r.req("registered", v.registered);
  r.req("checkedIn", v.checkedIn);
}

void to_json(Json& j, const PortalStats& v) {
  j = Json::object();
  Writer w(j);
  w.put("registered", v.registered);
  w.put("checkedIn", v.checkedIn);
  w.put("byLanguage", v.byLanguage);
  w.opt("purged", v.purged);
}

void from_json(const Json& j, PortalStats& v) {
  Reader r(j);
  r.req("registered", v.registered);
  r.req("checkedIn", v.checkedIn);
  r.req("byLanguage", v.byLanguage);
  r.opt("purged", v.purged);
}

void to_json(Json& j, const PortalRegistrant& v) {
  j = Json::object();
  Writer w(j);
  w.put("name", v.name);
  w.put("email", v.email);
  w.put("lang", v.lang);
  w.put("code", v.code);
  w.put("registeredAt", v.registeredAt);
  w.opt("checkedInAt", v.checkedInAt);
  w.put("marketingConsent", v.marketingConsent);
}

void from_json(const Json& j, PortalRegistrant& v) {
  Reader r(j);
  r.req("name", v.name);
  r.req("email", v.email);
  r.req("lang", v.lang);
  r.req("code", v.code);
  r.req("registeredAt", v.registeredAt);
  r.opt("checkedInAt", v.checkedInAt);
  r.req("marketingConsent", v.marketingConsent);
}

void to_json(Json& j, const CheckInResult::Progress& v) {
  j = Json::object();
  Writer w(j);
  w.put("checkedIn", v.checkedIn);
  w.put("registered", v.registered);
}

void from_json(const Json& j, CheckInResult::Progress& v) {
  Reader r(j);
  r.req("checkedIn", v.checkedIn);
  r.req("registered", v.registered);
}

void to_json(Json& j, const CheckInResult& v) {
  j = Json::object();
  Writer w(j);
  w.put("name", v.name);
  w.put("lang", v.lang);
  w.put("checkedInAt", v.checkedInAt);
  w.put("alreadyCheckedIn", v.alreadyCheckedIn);
  w.opt("progress", v.progress);
}

void from_json(const Json& j, CheckInResult& v) {
  Reader r(j);
  r.req("name", v.name);
  r.req("lang", v.lang);
  r.req("checkedInAt", v.checkedInAt);
  r.req("alreadyCheckedIn", v.alreadyCheckedIn);
  r.opt("progress", v.progress);
}

std::vector<std::string> languagesByDemand(const PortalStats& stats) {
  std::vector<std::pair<std::string, std::int64_t>> pairs;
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
  if (result.progress) {
    text += " (" + std::to_string(result.progress->checkedIn) + "/" + std::to_string(result.progress->registered) + ")";
  }
  return text;
}

namespace {

// Everything but the unreserved characters, so any query parser reads the value back whole.
std::string percentEncoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

constexpr std::string_view ticketAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

std::optional<std::string> doorLink(const DoorGrant& grant) {
  const double ms = secondsSince1970(grant.expiresAt) * 1000.0;
  // 2^63 is exactly representable; anything at or beyond it has no 64-bit count.
  if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0) return std::nullopt;
  const auto x = static_cast<std::int64_t>(std::trunc(ms));
  return "quorvella-door://checkin?p=" + percentEncoded(grant.portal) + "&e=" + percentEncoded(grant.event) +
         "&n=" + percentEncoded(grant.title) + "&t=" + percentEncoded(grant.token) + "&x=" + std::to_string(x);
}

std::optional<std::string> normalizeCode(std::string_view text) {
  icu::UnicodeString upper = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  upper.toUpper(icu::Locale::getRoot());
  std::string kept;
  int count = 0;
  bool foreign = false;
  for (int32_t i = 0; i < upper.length();) {
    const UChar32 c = upper.char32At(i);
    i += U16_LENGTH(c);
    if (!(U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK))) continue;
    ++count;
    if (c < 0x80 && ticketAlphabet.find(static_cast<char>(c)) != std::string_view::npos) {
      kept += static_cast<char>(c);
    } else {
      foreign = true;
    }
  }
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
      return message == "unknown code" ? "Unknown ticket code." : "Not found.";
    default:
      break;
  }
  if (message.empty()) return "The portal answered HTTP " + std::to_string(status) + ".";
  return message + " (HTTP " + std::to_string(status) + ")";
}

}  // namespace qv
