/*
 * Maps the service's records and the stored enrolment state to and from JSON, mostly through field
 * tables. OrgNotice has its own pair of functions because its kind is the object's single key, not
 * a field. DeviceTokens::claims() stands apart: it decodes the middle part of the access token and
 * checks no signature.
 */
#include "Shared/Org/OrgRecords.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv::org {

namespace {

using nlohmann::json;

// Seconds since 1970 in memory, stored as seconds since 2001.
struct Since2001 {
  // A time of 978307260 in memory is stored as 60, and read() adds the same offset back.
  json write(double seconds) const { return json(seconds - referenceDate2001); }
  void read(const json& j, double& out) const { out = ::qv::json::decodeAs<double>(j) + referenceDate2001; }
};

}  // namespace

// Any failure, from a wrong number of parts to a payload that is not a JSON object, gives an empty
// object, so callers see missing claims and no error.
OrgJSON::Object DeviceTokens::claims() const {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= accessToken.size()) {
    const std::size_t dot = accessToken.find('.', start);
    std::string piece = accessToken.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Empty pieces are not counted, so "a..c" has two parts and is refused below.
    if (!piece.empty()) parts.push_back(std::move(piece));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return {};
  std::string b64 = parts[1];
  // Token parts use the URL-safe Base64 alphabet without padding. They are put into the standard
  // one and filled up to a multiple of four: 6 characters get two "=".
  for (char& c : b64) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (b64.size() % 4) b64 += '=';
  std::optional<std::string> bytes = base64Decode(b64);
  if (!bytes) return {};
  std::optional<OrgJSON> value = OrgJSON::parse(*bytes);
  if (!value || !value->asObject()) return {};
  return *value->asObject();
}

QV_JSON_CODING(DeviceCodeResponse,
    req("deviceCode", &R::deviceCode),
    req("userCode", &R::userCode),
    req("verificationUri", &R::verificationUri),
    req("interval", &R::interval, Integer{}),
    req("expiresIn", &R::expiresIn, Integer{}))

QV_JSON_CODING(DeviceTokens,
    req("deviceId", &R::deviceId),
    req("orgId", &R::orgId),
    req("orgName", &R::orgName),
    req("accessToken", &R::accessToken),
    req("refreshToken", &R::refreshToken))

QV_JSON_CODING(HeartbeatResponse,
    req("revoked", &R::revoked),
    opt("policyVersion", &R::policyVersion, Integer{}))

QV_JSON_CODING(OrgPublicKey,
    req("publicKey", &R::publicKey),
    opt("kid", &R::kid),
    opt("orgId", &R::orgId),
    opt("alg", &R::alg))

// The one-key form, {"revoked":{"orgName":…}}: the case's name holds its fields, which only a
// revocation has.
QV_JSON_FIELDS(OrgNotice, req("orgName", &R::orgName))

namespace {
// Indexed by OrgNotice::Kind in both directions, so the order must equal the enum's. Changing a
// name makes notices already stored unreadable.
constexpr std::array<std::string_view, 3> noticeNames{"revoked", "codeExpired", "denied"};
constexpr const char* oneNoticeKey = "Invalid number of keys found, expected one.";
}  // namespace

void to_json(json& j, const OrgNotice& v) {
  json fields = json::object();
  // The other kinds keep an empty object, as in {"denied":{}}.
  if (v.kind == OrgNotice::Kind::revoked) ::qv::json::writeFields(fields, v, qvJsonFields(&v));
  j = json::object();
  j[std::string(noticeNames[static_cast<std::size_t>(v.kind)])] = std::move(fields);
}

void from_json(const json& j, OrgNotice& v) {
  // With two keys the kind would be ambiguous, and with none there is no first element for begin()
  // to give.
  if (!j.is_object() || j.size() != 1) throw std::runtime_error(oneNoticeKey);
  const json& fields = j.begin().value();
  if (!fields.is_object()) throw std::runtime_error("a notice's fields are an object");
  const auto name = std::find(noticeNames.begin(), noticeNames.end(), j.begin().key());
  if (name == noticeNames.end()) throw std::runtime_error(oneNoticeKey);
  OrgNotice notice;
  // The position found is the kind: "codeExpired" is at index 1, which is Kind::codeExpired.
  notice.kind = static_cast<OrgNotice::Kind>(name - noticeNames.begin());
  if (notice.kind == OrgNotice::Kind::revoked) ::qv::json::readFields(fields, notice, qvJsonFields(&notice));
  v = std::move(notice);
}

// The policy goes through Base64 because JSON text can't hold arbitrary bytes, and a signature
// holds only for the exact bytes received.
QV_JSON_CODING(OrgPersisted,
    opt("role", &R::role),
    req("keys", &R::keys),
    opt("policy", &R::policy, Base64Bytes{}),
    opt("lastSync", &R::lastSync, Since2001{}),
    req("secretNames", &R::secretNames),
    opt("notice", &R::notice))

}  // namespace qv::org
