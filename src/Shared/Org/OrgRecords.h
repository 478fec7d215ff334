#pragma once

// Records exchanged with the organisation service and the enrolment state kept in the vault.
// JSON keys equal the field names.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Org/OrgJSON.h"

namespace qv::org {

struct DeviceCodeResponse {
  std::string deviceCode;
  std::string userCode;
  std::string verificationUri;
  std::int64_t interval = 5;
  std::int64_t expiresIn = 0;
  bool operator==(const DeviceCodeResponse&) const = default;
};

struct DeviceTokens {
  std::string deviceId;
  std::string orgId;
  std::string orgName;
  std::string accessToken;
  std::string refreshToken;
  bool operator==(const DeviceTokens&) const = default;
  // The access token's claims, unchecked: for display only, never for an access decision.
  OrgJSON::Object claims() const;
};

struct HeartbeatResponse {
  bool revoked = false;
  std::optional<std::int64_t> policyVersion;
  bool operator==(const HeartbeatResponse&) const = default;
};

struct OrgPublicKey {
  std::optional<std::string> kid;
  std::optional<std::string> orgId;
  std::optional<std::string> alg;
  std::string publicKey;  // Base64 of a raw Ed25519 public key
  bool operator==(const OrgPublicKey&) const = default;
};

struct OrgNotice {
  enum class Kind { revoked, codeExpired, denied };
  Kind kind = Kind::denied;
  std::string orgName;  // revoked only
  bool operator==(const OrgNotice&) const = default;
  static OrgNotice revoked(std::string name) { return {Kind::revoked, std::move(name)}; }
  static OrgNotice codeExpired() { return {Kind::codeExpired, {}}; }
  static OrgNotice denied() { return {Kind::denied, {}}; }
};

// The enrolment state under "state".
struct OrgPersisted {
  std::optional<std::string> role;
  std::vector<OrgPublicKey> keys;
  std::optional<std::string> policy;  // the signed document's bytes exactly as received
  std::optional<double> lastSync;     // seconds since 1970 (written as seconds since 2001)
  std::vector<std::string> secretNames;
  std::optional<OrgNotice> notice;
  bool operator==(const OrgPersisted&) const = default;
};

// Seconds from 1970-01-01 to 2001-01-01, the reference date of the stored sync time.
inline constexpr double referenceDate2001 = 978307200.0;

// Strict decoding: a required key missing, null or of another type throws (nlohmann errors or
// a std::runtime_error naming the problem).
QV_JSON_DECLARE(DeviceCodeResponse);
QV_JSON_DECLARE(DeviceTokens);
QV_JSON_DECLARE(HeartbeatResponse);
QV_JSON_DECLARE(OrgPublicKey);
QV_JSON_DECLARE(OrgNotice);
QV_JSON_DECLARE(OrgPersisted);

}  // namespace qv::org
