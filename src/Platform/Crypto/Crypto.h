#pragma once

// Cryptography over OpenSSL's libcrypto. Byte strings are std::string (raw bytes).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::crypto {

// Bytes from the operating system's random source. Throws Err when none can be had.
std::string randomBytes(std::size_t count);

std::string sha256(std::string_view data);
std::string sha512(std::string_view data);
// MD5 only where a service names its records by it (a list member's id); never for security.
std::string md5(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

// HKDF with SHA-256 (RFC 5869): length bytes from the input key material, salt and info.
std::string hkdfSha256(std::string_view key, std::string_view salt, std::string_view info, std::size_t length);

// ChaCha20-Poly1305 (RFC 8439) with a 32-byte key and a 12-byte nonce. Sealing gives the
// ciphertext followed by the 16-byte tag; opening gives nothing when the tag does not match.
std::string chachaPolySeal(std::string_view key, std::string_view nonce, std::string_view aad, std::string_view plaintext);
std::optional<std::string> chachaPolyOpen(std::string_view key, std::string_view nonce, std::string_view aad,
                                          std::string_view sealed);

// Equality that takes the same time wherever the first difference lies.
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string toHex(std::string_view bytes);
// Bytes of lower- or upper-case hexadecimal text; nothing when it is not.
std::optional<std::string> fromHex(std::string_view hex);
std::string toBase64Url(std::string_view bytes);  // no padding

}  // namespace qv::crypto
