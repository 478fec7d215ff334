#include "Shared/Org/PolicyDocument.h"

#include "Platform/Crypto/Curve25519.h"
#include "Shared/Foundation/Base64.h"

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

double issuedAtSeconds(const OrgJSON* v) {
  if (!v) return 0;
  if (const std::int64_t* i = v->asInt()) return *i > 1'000'000'000'000 ? static_cast<double>(*i) / 1000 : static_cast<double>(*i);
  if (const double* d = v->asDouble()) return *d > 1e12 ? *d / 1000 : *d;
  if (const std::string* s = v->asString()) {
    if (auto t = parseInternetDateTime(*s)) return static_cast<double>(*t);
  }
  return 0;
}

}  // namespace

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

  const OrgJSON* version = parsed->member("version");
  const OrgJSON* org = parsed->member("orgId");
  if (!version || !version->asInt() || !org || !org->asString()) throw Problem(K::malformed);
  PolicyDocument doc;
  doc.version = *version->asInt();
  doc.orgId = *org->asString();
  if (orgId && *orgId != doc.orgId) throw Problem(K::wrongOrg);
  if (minVersion && doc.version < *minVersion) throw Problem(K::rollback, *minVersion, doc.version);

  doc.issuedAt = issuedAtSeconds(parsed->member("issuedAt"));
  if (const OrgJSON* p = parsed->member("policy")) doc.policy = OrgPolicy::read(*p).value_or(OrgPolicy{});
  if (const OrgJSON* l = parsed->member("locked"); l && l->asArray()) {
    std::vector<std::string> names;
    bool allText = true;
    for (const OrgJSON& n : *l->asArray()) {
      if (const std::string* s = n.asString()) names.push_back(*s);
      else allText = false;
    }
    if (allText) doc.locked = std::move(names);
  }
  if (const OrgJSON* s = parsed->member("secrets"); s && s->asObject()) {
    std::map<std::string, std::string> secrets;
    bool allText = true;
    for (const auto& [name, value] : *s->asObject()) {
      if (const std::string* t = value.asString()) secrets.emplace(name, *t);
      else allText = false;
    }
    if (allText) doc.secrets = std::move(secrets);
  }
  doc.sig = *sigText;
  doc.raw = data;
  return doc;
}

}  // namespace qv::org
