#pragma once

// This computer's organisation identity and the cryptography the organisation features share:
// the Ed25519 device key, its X25519 twin that provider secrets are sealed to (HPKE), and the
// short fingerprints that name a secret without showing it.

#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/Err.h"

namespace qv::org {

class DeviceIdentity {
 public:
  // From the stored 32-byte seed; none when it is not one.
  static std::optional<DeviceIdentity> fromRaw(std::string_view seed);
  static DeviceIdentity generate();

  const std::string& raw() const { return seed_; }
  const std::string& publicKey() const { return public_; }
  // "dev_" and the hex of the first 16 bytes of the public key's SHA-256.
  std::string deviceId() const;
  std::string sign(std::string_view message) const;

 private:
  DeviceIdentity(std::string seed, std::string pub) : seed_(std::move(seed)), public_(std::move(pub)) {}
  std::string seed_;
  std::string public_;
};

namespace OrgCrypto {

// The info label of provider secrets, shared with the organisation service (29 characters).
inline constexpr std::string_view secretInfoLabel = "quorvella org provider secret";

class SealError : public Err {
 public:
  SealError() : Err("The sealed secret couldn't be read.") {}
  ~SealError() override;
};

std::string hex(std::string_view bytes);
// SHA-512 of the seed, first half, clamped: the X25519 scalar Ed25519 signs with.
std::string agreementKey(std::string_view ed25519Seed);
// Opens standard Base64 of enc (32 bytes) and ciphertext. Throws SealError for text that is not
// strict Base64 or shorter than 48 bytes, hpke::HpkeError when it does not open.
std::string openSecret(std::string_view sealed, std::string_view ed25519Seed, std::string_view info);
// The info of one provider secret: label, organisation id, "|", device id, "|", name.
std::string secretInfo(std::string_view orgId, std::string_view deviceId, std::string_view name);
// The first 12 hex digits of the SHA-256 of the text.
std::string fingerprint(std::string_view text);

}  // namespace OrgCrypto

}  // namespace qv::org
