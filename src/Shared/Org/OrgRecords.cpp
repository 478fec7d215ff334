#include "Shared/Org/OrgRecords.h"

#include <stdexcept>

#include "Shared/Foundation/Base64.h"

namespace qv::org {

namespace {

using nlohmann::json;

const json& required(const json& j, const char* key) {
  if (!j.is_object()) throw std::runtime_error("expected an object");
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) throw std::runtime_error(std::string("missing ") + key);
  return *it;
}

std::string text(const json& j, const char* key) {
  const json& v = required(j, key);
  if (!v.is_string()) throw std::runtime_error(std::string(key) + " is not text");
  return v.get<std::string>();
}

std::int64_t integer(const json& j, const char* key) {
  const json& v = required(j, key);
  if (!v.is_number_integer()) throw std::runtime_error(std::string(key) + " is not an integer");
  return v.get<std::int64_t>();
}

std::optional<std::string> optionalText(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string(key) + " is not text");
  return it->get<std::string>();
}

void putOptional(json& j, const char* key, const std::optional<std::string>& v) {
  if (v) j[key] = *v;
}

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

void to_json(json& j, const DeviceCodeResponse& v) {
  j = json{{"deviceCode", v.deviceCode}, {"userCode", v.userCode}, {"verificationUri", v.verificationUri},
           {"interval", v.interval},     {"expiresIn", v.expiresIn}};
}
void from_json(const json& j, DeviceCodeResponse& v) {
  v.deviceCode = text(j, "deviceCode");
  v.userCode = text(j, "userCode");
  v.verificationUri = text(j, "verificationUri");
  v.interval = integer(j, "interval");
  v.expiresIn = integer(j, "expiresIn");
}

void to_json(json& j, const DeviceTokens& v) {
  j = json{{"deviceId", v.deviceId},       {"orgId", v.orgId},          {"orgName", v.orgName},
           {"accessToken", v.accessToken}, {"refreshToken", v.refreshToken}};
}
void from_json(const json& j, DeviceTokens& v) {
  v.deviceId = text(j, "deviceId");
  v.orgId = text(j, "orgId");
  v.orgName = text(j, "orgName");
  v.accessToken = text(j, "accessToken");
  v.refreshToken = text(j, "refreshToken");
}

void to_json(json& j, const HeartbeatResponse& v) {
  j = json{{"revoked", v.revoked}};
  if (v.policyVersion) j["policyVersion"] = *v.policyVersion;
}
void from_json(const json& j, HeartbeatResponse& v) {
  const json& revoked = required(j, "revoked");
  if (!revoked.is_boolean()) throw std::runtime_error("revoked is not a Boolean");
  v.revoked = revoked.get<bool>();
  auto it = j.find("policyVersion");
  if (it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) throw std::runtime_error("policyVersion is not an integer");
    v.policyVersion = it->get<std::int64_t>();
  }
}

void to_json(json& j, const OrgPublicKey& v) {
  j = json{{"publicKey", v.publicKey}};
  putOptional(j, "kid", v.kid);
  putOptional(j, "orgId", v.orgId);
  putOptional(j, "alg", v.alg);
}
void from_json(const json& j, OrgPublicKey& v) {
  v.publicKey = text(j, "publicKey");
  v.kid = optionalText(j, "kid");
  v.orgId = optionalText(j, "orgId");
  v.alg = optionalText(j, "alg");
}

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
  if (name == "revoked") v = OrgNotice::revoked(text(fields, "orgName"));
  else if (name == "codeExpired") v = OrgNotice::codeExpired();
  else if (name == "denied") v = OrgNotice::denied();
  else throw std::runtime_error("Invalid number of keys found, expected one.");
}

void to_json(json& j, const OrgPersisted& v) {
  j = json{{"keys", v.keys}, {"secretNames", v.secretNames}};
  putOptional(j, "role", v.role);
  if (v.policy) j["policy"] = base64Encode(*v.policy);
  if (v.lastSync) j["lastSync"] = *v.lastSync - referenceDate2001;
  if (v.notice) j["notice"] = *v.notice;
}
void from_json(const json& j, OrgPersisted& v) {
  const json& keys = required(j, "keys");
  const json& names = required(j, "secretNames");
  if (!keys.is_array() || !names.is_array()) throw std::runtime_error("keys and secretNames are lists");
  v.keys = keys.get<std::vector<OrgPublicKey>>();
  v.secretNames.clear();
  for (const json& n : names) {
    if (!n.is_string()) throw std::runtime_error("a secret name is not text");
    v.secretNames.push_back(n.get<std::string>());
  }
  v.role = optionalText(j, "role");
  if (std::optional<std::string> policy = optionalText(j, "policy")) {
    std::optional<std::string> bytes = base64Decode(*policy);
    if (!bytes) throw std::runtime_error("policy is not Base64");
    v.policy = std::move(bytes);
  }
  if (auto it = j.find("lastSync"); it != j.end() && !it->is_null()) {
    if (!it->is_number()) throw std::runtime_error("lastSync is not a number");
    v.lastSync = it->get<double>() + referenceDate2001;
  }
  if (auto it = j.find("notice"); it != j.end() && !it->is_null()) v.notice = it->get<OrgNotice>();
}

}  // namespace qv::org
