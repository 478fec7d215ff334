#include "Shared/Org/PolicyDocument.h"

#include "Platform/Crypto/Curve25519.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/InternetDateTime.h"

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
  const auto t = readInternetDateTime(s);
  if (!t || t->fraction) return std::nullopt;
  return t->seconds;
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
