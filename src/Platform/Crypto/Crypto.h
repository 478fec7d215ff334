#pragma once

// Cryptography over OpenSSL's libcrypto. Byte strings are std::string (raw bytes).

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::crypto {

// Bytes from the operating system's random source. Throws Err when none can be had.
std::string randomBytes(std::size_t count);

std::string sha256(std::string_view data);
// MD5 only where a service names its records by it (a list member's id); never for security.
std::string md5(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

// Equality that takes the same time wherever the first difference lies.
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string toHex(std::string_view bytes);
std::string toBase64Url(std::string_view bytes);  // no padding

}  // namespace qv::crypto
