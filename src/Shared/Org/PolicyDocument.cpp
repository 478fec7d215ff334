/*
 * Turns received policy text into a PolicyDocument, or throws a Problem whose kind names the check
 * that stopped it. The checks run in a fixed order: shape, signature, typed fields, organisation,
 * version. The last two therefore judge values that one of the given keys has signed. The field
 * table drives the decoding, with a reader of its own for issuedAt, which comes in several
 * notations.
 */
#include "Shared/Org/PolicyDocument.h"

#include "Platform/Crypto/Curve25519.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/JsonFields.h"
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
  // Reached only by a value outside the enumeration, since each named kind returns above.
  return {};
}

// Seconds, milliseconds (beyond 10^12) or an internet date-time; anything else fails.
struct IssuedAt {
  void read(const qv::json::Json& j, double& out) const {
    if (j.is_number_integer()) {
      const auto i = j.get<std::int64_t>();
      // The cast comes before the division so that milliseconds survive: 1700000000500 becomes
      // 1700000000.5, while 1700000000 is taken as seconds and stays as it is.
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
  const auto t = readInternetDateTime(s);
  // A time with a fraction of a second is refused, not rounded.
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

  // A copy, because parsed is decoded again below and must stay whole.
  OrgJSON body = *parsed;
  body.asObject()->erase("sig");
  const std::string message = body.canonical();
  bool accepted = false;
  // One matching key is enough. With an empty list nothing is accepted and the result is
  // badSignature.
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
  // An equal version passes, so the same policy can be read again: with a minimum of 7, version 7
  // is accepted and 6 is a rollback.
  if (minVersion && doc.version < *minVersion) throw Problem(K::rollback, *minVersion, doc.version);
  // Kept as the received text, not the decoded bytes; raw likewise holds the whole input
  // unchanged.
  doc.sig = *sigText;
  doc.raw = data;
  return doc;
}

}  // namespace qv::org
