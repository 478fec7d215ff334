#pragma once

// HPKE (RFC 9180) base mode for the one suite the organisation features use:
// DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, ChaCha20-Poly1305. Composed from the EVP
// primitives of this layer, since OpenSSL 3.0 has no HPKE of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/Err.h"

namespace qv::crypto::hpke {

// A failure inside HPKE: a peer key of small order, or a message that does not open.
class HpkeError : public Err {
 public:
  using Err::Err;
  ~HpkeError() override;
};

// The keys of one sender or recipient context. Messages use the sequence numbers in order.
class Context {
 public:
  Context(std::string key, std::string baseNonce) : key_(std::move(key)), baseNonce_(std::move(baseNonce)) {}
  const std::string& key() const { return key_; }
  const std::string& baseNonce() const { return baseNonce_; }
  std::string nonceFor(std::uint64_t sequence) const;
  std::string seal(std::string_view aad, std::string_view plaintext);
  // Throws HpkeError when the ciphertext does not open.
  std::string open(std::string_view aad, std::string_view ciphertext);

 private:
  std::string key_;
  std::string baseNonce_;
  std::uint64_t sequence_ = 0;
};

struct SenderSetup {
  std::string enc;            // the encapsulated key, the ephemeral X25519 public key
  std::string sharedSecret;
  Context context;
};

// DeriveKeyPair of the KEM: the private key derived from input key material.
std::string deriveKeyPair(std::string_view ikm);

// A sender context to the recipient's X25519 public key; the ephemeral private key is random
// unless given (known-answer tests). Throws HpkeError for a bad recipient key.
SenderSetup setupBaseSender(std::string_view recipientPublic, std::string_view info,
                            std::optional<std::string_view> ephemeralPrivate = std::nullopt);
// Throws HpkeError for a bad encapsulated key.
Context setupBaseRecipient(std::string_view enc, std::string_view recipientPrivate, std::string_view info);

}  // namespace qv::crypto::hpke
