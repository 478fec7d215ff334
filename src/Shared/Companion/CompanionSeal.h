#pragma once

// End-to-end sealing of companion frames through the relay: the pair id the relay sees, the
// per-handshake session keys, and sealed frames (kind byte 3, 8-byte sequence number, ChaCha20-
// Poly1305 ciphertext and tag, the 9-byte header authenticated) with replays refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::companion {

struct CompanionSeal {
  enum class Failure { malformed, replayed, authentication };

  struct Session {
    std::string sendKey;
    std::string recvKey;
    std::uint64_t sendSeq = 0;
    std::uint64_t recvSeq = 0;

    // Both ends' sessions from the key exchange's key and the two hello nonces (16 bytes each).
    static Session host(std::string_view exchangeKey, std::string_view phoneNonce, std::string_view hostNonce);
    static Session phone(std::string_view exchangeKey, std::string_view phoneNonce, std::string_view hostNonce);

    std::string seal(std::string_view plaintext);
    // Throws Failure; a failed open leaves the session as it was.
    std::string open(std::string_view frame);
  };

  // The relay's name for a room's pairing: 32 lower-case hex digits derived from the room slug.
  static std::string pairId(std::string_view roomSlug);
  // One local-link frame (type, payload) when the bytes are exactly one.
  static std::optional<std::pair<std::uint8_t, std::string>> unframe(std::string_view bytes);

  static constexpr std::size_t overhead = 25;
};

}  // namespace qv::companion
