#include "Shared/Org/PolicyDocument.h"

#include "Platform/Crypto/Curve25519.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv::org {

namespace {

std::string describe(PolicyDocument::Problem::Kind kind, std::int64_t current, std::int64_t got) {
  using K = PolicyDocument::Problem::Kind;
  switch (kind) {
    case K::malformed: return "The organization policy couldn't be read.";
    case K::badSignature: return "The organization policy isn't signed by your organization's key, so it was ignored.";
    case K::wrongOrg: return "The policy belongs to a different organization.";
    case K::rollback:
      return "Ignored an older policy (version " + std::to_string(got) + "; this device has " +
             std::to_string(current) + ").";
  }
  return {};
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds, milliseconds (beyond 10^12) or an internet date-time; anything else fails.
struct IssuedAt {
  void read(const qv::json::Json& j, double& out) const {
    if (j.is_number_integer()) {
      const auto i = j.get<std::int64_t>();
      out = i > 1'000'000'000'000 ? static_cast<double>(i) / 1000 : static_cast<double>(i);
    } else if (j.is_number_float()) {
      const double d = j.get<double>();
      out = d > 1e12 ? d / 1000 : d;
    } else if (auto t = j.is_string() ? parseInternetDateTime(j.get_ref<const std::string&>()) : std::nullopt) {
      out = static_cast<double>(*t);
    } else {
      throw qv::json::DecodingError("", "is not a time");
    }
  }
};

}  // namespace

// The members the signature covers; "sig" is read before, over the organisation's own value.
QV_JSON_FIELDS(PolicyDocument,
    req("version", &R::version, Integer{}),
    req("orgId", &R::orgId),
    tol("issuedAt", &R::issuedAt, IssuedAt{}),
    tol("policy", &R::policy),
    tol("locked", &R::locked),
    tol("secrets", &R::secrets))

std::optional<std::int64_t> parseInternetDateTime(std::string_view s) {
  auto num = [&](std::size_t at, std::size_t len) -> std::optional<unsigned> {
    if (at + len > s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return v;
  };
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
  if (!y || !mo || !d || !h || !mi || !se || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 ||
      *se > 60) {
    return std::nullopt;
  }
  std::int64_t offset = 0;
  const std::string_view zone = s.substr(19);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    auto oh = num(20, 2), om = num(23, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;  // fractional seconds included
  }
  return daysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *se - offset;
}

PolicyDocument::Problem::Problem(Kind k, std::int64_t c, std::int64_t g)
    : Err(describe(k, c, g)), kind(k), current(c), got(g) {}
PolicyDocument::Problem::~Problem() = default;

PolicyDocument PolicyDocument::verify(const std::string& data, const std::vector<std::string>& keys,
                                      const std::optional<std::string>& orgId, std::optional<std::int64_t> minVersion) {
  using K = Problem::Kind;
  std::optional<OrgJSON> parsed = OrgJSON::parse(data);
  if (!parsed || !parsed->asObject() || !parsed->member("sig")) throw Problem(K::malformed);
  const std::string* sigText = parsed->member("sig")->asString();
  if (!sigText) throw Problem(K::malformed);
  std::optional<std::string> signature = base64Decode(*sigText);
  if (!signature) throw Problem(K::malformed);

  OrgJSON body = *parsed;
  body.asObject()->erase("sig");
  const std::string message = body.canonical();
  bool accepted = false;
  for (const std::string& key : keys) {
    if (crypto::ed25519Verify(key, message, *signature)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) throw Problem(K::badSignature);

  PolicyDocument doc;
  try {
    qv::json::readFields(toJson(*parsed), doc, qvJsonFields(&doc));
  } catch (const qv::json::DecodingError&) {
    throw Problem(K::malformed);
  }
  if (orgId && *orgId != doc.orgId) throw Problem(K::wrongOrg);
  if (minVersion && doc.version < *minVersion) throw Problem(K::rollback, *minVersion, doc.version);
  doc.sig = *sigText;
  doc.raw = data;
  return doc;
}

}  // namespace qv::org
