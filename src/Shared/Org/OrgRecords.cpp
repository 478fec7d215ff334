#include "Shared/Org/OrgRecords.h"

#include <stdexcept>

#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv::org {

namespace {

using nlohmann::json;

// The service's integers are JSON integers; 5.0 is not one.
struct Integer {
  json write(std::int64_t value) const { return json(value); }
  void read(const json& j, std::int64_t& out) const {
    if (!j.is_number_integer()) ::qv::json::detail::typeMismatch(j, "an integer");
    out = j.get<std::int64_t>();
  }
};

// The policy's bytes exactly as received, stored as Base64.
struct Base64Bytes {
  json write(const std::string& bytes) const { return json(base64Encode(bytes)); }
  void read(const json& j, std::string& out) const {
    std::optional<std::string> bytes = base64Decode(::qv::json::decodeAs<std::string>(j));
    if (!bytes) throw ::qv::json::DecodingError("", "is not Base64");
    out = std::move(*bytes);
  }
};

// Seconds since 1970 in memory, stored as seconds since 2001.
struct Since2001 {
  json write(double seconds) const { return json(seconds - referenceDate2001); }
  void read(const json& j, double& out) const { out = ::qv::json::decodeAs<double>(j) + referenceDate2001; }
};

}  // namespace

OrgJSON::Object DeviceTokens::claims() const {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= accessToken.size()) {
    const std::size_t dot = accessToken.find('.', start);
    std::string piece = accessToken.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!piece.empty()) parts.push_back(std::move(piece));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return {};
  std::string b64 = parts[1];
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

void to_json(json& j, const OrgNotice& v) {
  switch (v.kind) {
    case OrgNotice::Kind::revoked: j = json{{"revoked", {{"orgName", v.orgName}}}}; break;
    case OrgNotice::Kind::codeExpired: j = json{{"codeExpired", json::object()}}; break;
    case OrgNotice::Kind::denied: j = json{{"denied", json::object()}}; break;
  }
}
void from_json(const json& j, OrgNotice& v) {
  if (!j.is_object() || j.size() != 1) throw std::runtime_error("Invalid number of keys found, expected one.");
  const std::string name = j.begin().key();
  const json& fields = j.begin().value();
  if (!fields.is_object()) throw std::runtime_error("a notice's fields are an object");
  if (name == "revoked") v = OrgNotice::revoked(::qv::json::Reader(fields).req<std::string>("orgName"));
  else if (name == "codeExpired") v = OrgNotice::codeExpired();
  else if (name == "denied") v = OrgNotice::denied();
  else throw std::runtime_error("Invalid number of keys found, expected one.");
}

QV_JSON_CODING(OrgPersisted,
    opt("role", &R::role),
    req("keys", &R::keys),
    opt("policy", &R::policy, Base64Bytes{}),
    opt("lastSync", &R::lastSync, Since2001{}),
    req("secretNames", &R::secretNames),
    opt("notice", &R::notice))

}  // namespace qv::org
