#pragma once

// Ed25519 signatures (RFC 8032) and X25519 agreement (RFC 7748) over OpenSSL's EVP keys. Keys
// are raw 32-byte strings: a private key is its seed (Ed25519) or scalar (X25519), a public key
// its encoded point.

#include <optional>
#include <string>
#include <string_view>

namespace qv::crypto {

// A fresh random Ed25519 seed.
std::string ed25519Generate();
// The public key of a 32-byte seed; none when the seed is not 32 bytes.
std::optional<std::string> ed25519PublicKey(std::string_view seed);
// The 64-byte signature; throws Err when the seed is not 32 bytes.
std::string ed25519Sign(std::string_view seed, std::string_view message);
// False for a key or signature of the wrong length or a point that does not decode.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);
// Whether 32 bytes decode as an Ed25519 public key (a point on the curve).
bool ed25519ValidPublicKey(std::string_view publicKey);

std::optional<std::string> x25519PublicKey(std::string_view privateKey);
// The shared secret; none for bad lengths or an all-zero result (a small-order peer key).
std::optional<std::string> x25519(std::string_view privateKey, std::string_view peerPublicKey);
// The Montgomery u-coordinate of an Ed25519 public key, (1 + y) / (1 - y) mod 2^255 - 19: the
// X25519 public key that belongs to the same secret. None when the key does not decode.
std::optional<std::string> x25519FromEd25519Public(std::string_view edPublicKey);

}  // namespace qv::crypto
