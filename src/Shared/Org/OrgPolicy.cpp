/*
 * Turns an organisation's policy between JSON and the OrgPolicy struct. The field tables drive
 * both directions: read() converts the OrgJSON to the common JSON value and decodes it through
 * them, and toJSON() encodes through the same tables. Two readers are written by hand, one for day
 * counts and one for the e-mail sender, which may be text or an object. Link modes stay as text in
 * the policy and become enum values only in allowedLinkModes().
 */
#include "Shared/Org/OrgPolicy.h"

#include <cmath>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"

namespace qv::org {

namespace {

// A whole number written with a fraction or exponent (30.0, 3e1) is still that integer.
struct WholeNumber {
  qv::json::Json write(std::int64_t value) const { return value; }
  void read(const qv::json::Json& j, std::int64_t& out) const {
    if (j.is_number_integer()) {
      out = qv::json::decodeAs<std::int64_t>(j);
      return;
    }
    if (!j.is_number_float()) qv::json::detail::typeMismatch(j, "a whole number");
    const double d = j.get<double>();
    // NaN fails the first test, infinity the second. The bound lies just under 2^63, about
    // 9.22e18, so the cast below can't overflow.
    if (std::trunc(d) != d || !(std::fabs(d) < 9.2e18)) throw qv::json::DecodingError("", "is not a whole number");
    out = static_cast<std::int64_t>(d);
  }
};

}  // namespace

const char* rawValue(OrgLinkMode mode) {
  switch (mode) {
    case OrgLinkMode::public_: return "public";
    case OrgLinkMode::local: return "local";
    case OrgLinkMode::relay: return "relay";
  }
  return "public";
}

// The match is exact, case included. A new mode needs an entry in allOrgLinkModes as well as in
// rawValue, or its name is never recognised here.
std::optional<OrgLinkMode> orgLinkModeFromRaw(const std::string& raw) {
  for (OrgLinkMode m : allOrgLinkModes) {
    if (raw == rawValue(m)) return m;
  }
  return std::nullopt;
}

// The nested groups are strict: a member of another type than text drops the whole group.
QV_JSON_CODING(OrgProviders,
    opt("stt", &R::stt),
    opt("mt", &R::mt))

QV_JSON_CODING(OrgBranding,
    opt("seriesName", &R::seriesName),
    opt("accent", &R::accent),
    opt("background", &R::background),
    opt("logoURL", &R::logoURL))

QV_JSON_ENCODING(OrgEmailSender,
    tol("name", &R::name),
    tol("address", &R::address),
    tol("replyTo", &R::replyTo))


// A mailbox line ("Name" <address>, or the address alone) or an object; anything else fails.
void from_json(const qv::json::Json& j, OrgEmailSender& v) {
  // Filled apart from v, so a read that throws leaves the caller's value as it was.
  OrgEmailSender out;
  if (j.is_string()) {
    const std::string& line = j.get_ref<const std::string&>();
    const auto open = line.find('<');
    const auto close = line.rfind('>');
    if (open == std::string::npos || close == std::string::npos || open > close) {
      out.address = trimmedOf(line, " \t");
    } else {
      std::string name(trimmedOf(std::string_view(line).substr(0, open), " \t"));
      const auto first = name.find_first_not_of('"');
      name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('"') - first + 1);
      if (!name.empty()) out.name = name;
      out.address = line.substr(open + 1, close - open - 1);
    }
  } else {
    qv::json::readFields(j, out, qvJsonFields(&out));
  }
  v = std::move(out);
}

// WholeNumber throws for 30.5, and the tolerant field then leaves only that member unset.
QV_JSON_CODING(OrgPolicy,
    tol("linkModes", &R::linkModes),
    tol("providers", &R::providers),
    tol("branding", &R::branding),
    tol("retentionDays", &R::retentionDays, WholeNumber{}),
    tol("recapRelease", &R::recapRelease),
    tol("emailSender", &R::emailSender),
    tol("chat", &R::chat),
    tol("telemetry", &R::telemetry),
    tol("minAppVersion", &R::minAppVersion),
    tol("graceDays", &R::graceDays, WholeNumber{}))

std::optional<OrgEmailSender> OrgEmailSender::read(const OrgJSON& value) {
  try {
    return qv::json::decodeAs<OrgEmailSender>(toJson(value));
  } catch (const qv::json::DecodingError&) {
    return std::nullopt;
  }
}

OrgJSON OrgEmailSender::toJSON() const { return fromJson(qv::json::encode(*this)); }

std::optional<OrgPolicy> OrgPolicy::read(const OrgJSON& value) {
  // Tested first because decoding a value that is not an object throws instead of giving none.
  if (!value.asObject()) return std::nullopt;
  return qv::json::decodeAs<OrgPolicy>(toJson(value));
}

OrgJSON OrgPolicy::toJSON() const { return fromJson(qv::json::encode(*this)); }

std::vector<OrgLinkMode> OrgPolicy::allowedLinkModes() const {
  std::vector<OrgLinkMode> out;
  for (const std::string& name : linkModes) {
    // A name this build doesn't know is skipped here but stays in linkModes, so toJSON() still
    // writes it.
    if (auto m = orgLinkModeFromRaw(name)) out.push_back(*m);
  }
  return out;
}

}  // namespace qv::org
