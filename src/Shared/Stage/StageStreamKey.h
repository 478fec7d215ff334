#pragma once

// The browser-source key (what admits a browser source to a room's stream documents) and the
// browser-source link made from the join link. The key is held in memory only, never stored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Shared/Stage/StageStreamDocuments.h"

namespace qv::StageStreamKey {

inline constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t length = 32;

// Fills the bytes from a cryptographically secure source; false when it can't.
using RandomSource = bool (*)(std::span<std::uint8_t> bytes);

// OpenSSL's generator, else the kernel's getrandom.
bool secureRandom(std::span<std::uint8_t> bytes);

// Each byte b becomes the alphabet's character at b mod 62.
std::string fromBytes(std::span<const std::uint8_t> bytes);

// A new 32-character key; none when no secure random source answers (then there is no link).
std::optional<std::string> make(RandomSource random = &secureRandom);

// 16 to 128 bytes, each an ASCII letter, a digit, "-" or "_".
bool isValid(std::string_view key);

// The join link's base (before its last "/m/"), "/stage/", the room part, "/stream?mode=", the
// mode and "&key=" with the key; none without "/m/" or with nothing after it.
std::optional<std::string> browserSourceURL(std::string_view joinURL, StreamMode mode, std::string_view key);

}  // namespace qv::StageStreamKey
