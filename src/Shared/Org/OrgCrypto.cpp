/*
 * Derives the device's id, signatures and decryption key from one Ed25519 seed, and opens secrets
 * sealed to that device. The seed serves twice: sign uses it directly, while openSecret turns it
 * into an X25519 key through agreementKey. A caller builds the info with secretInfo, and it must
 * match the sealer's exactly or opening fails.
 */
#include "Shared/Org/OrgCrypto.h"

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Curve25519.h"
#include "Platform/Crypto/Hpke.h"
#include "Shared/Foundation/Base64.h"

namespace qv::org {

std::optional<DeviceIdentity> DeviceIdentity::fromRaw(std::string_view seed) {
  std::optional<std::string> pub = crypto::ed25519PublicKey(seed);
  if (!pub) return std::nullopt;
  return DeviceIdentity(std::string(seed), std::move(*pub));
}

// The dereference relies on a freshly generated seed being accepted by fromRaw.
DeviceIdentity DeviceIdentity::generate() { return *fromRaw(crypto::ed25519Generate()); }

std::string DeviceIdentity::deviceId() const { return "dev_" + OrgCrypto::hex(crypto::sha256(public_).substr(0, 16)); }

std::string DeviceIdentity::sign(std::string_view message) const { return crypto::ed25519Sign(seed_, message); }

namespace OrgCrypto {

SealError::~SealError() = default;

std::string hex(std::string_view bytes) { return crypto::toHex(bytes); }

std::string agreementKey(std::string_view seed) {
  std::string k = crypto::sha512(seed).substr(0, 32);
  // Clears the low three bits, making the scalar a multiple of 8.
  k[0] = static_cast<char>(static_cast<unsigned char>(k[0]) & 0xF8);
  // Clears the top bit and sets the next, as X25519 expects.
  k[31] = static_cast<char>((static_cast<unsigned char>(k[31]) & 0x3F) | 0x40);
  return k;
}

std::string openSecret(std::string_view sealed, std::string_view seed, std::string_view info) {
  std::optional<std::string> bytes = base64Decode(sealed);
  // 48 is the 32-byte encapsulated key plus a 16-byte tag, the size for an empty secret.
  if (!bytes || bytes->size() < 48) throw SealError();
  crypto::hpke::Context ctx = crypto::hpke::setupBaseRecipient(bytes->substr(0, 32), agreementKey(seed), info);
  return ctx.open("", std::string_view(*bytes).substr(32));
}

std::string secretInfo(std::string_view orgId, std::string_view deviceId, std::string_view name) {
  return std::string(secretInfoLabel) + std::string(orgId) + "|" + std::string(deviceId) + "|" + std::string(name);
}

std::string fingerprint(std::string_view text) { return hex(crypto::sha256(text)).substr(0, 12); }

}  // namespace OrgCrypto
}  // namespace qv::org
