#pragma once

// The fixed inputs of every companion key derivation. The phone application uses the same values;
// changing one unpairs every phone.

#include <cstddef>
#include <string_view>

namespace qv::companion::constants {

// SPAKE2: w = HKDF(code, spakeSalt, spakeInfo, 40 bytes) mod the group order.
inline constexpr std::string_view spakeSalt = "quorvella.spake2.v1";
inline constexpr std::string_view spakeInfo = "w";
inline constexpr std::string_view spakePhone = "quorvella-phone";  // party A
inline constexpr std::string_view spakeHost = "quorvella-host";    // party B

// Local link: the TLS pre-shared key is HKDF(Ke, pskSalt, pskLabel, 32 bytes); pskLabel is the identity.
inline constexpr std::string_view pskSalt = "quorvella.companion.psk.v1";
inline constexpr std::string_view pskLabel = "quorvella-companion-v1";

// Relay: pair id = HKDF(room slug, relaySalt, pairLabel, 16 bytes) in hex; master key =
// HKDF(Ke, relaySalt, masterLabel, 32 bytes), then one key per direction.
inline constexpr std::string_view relaySalt = "quorvella.companion.relay.v1";
inline constexpr std::string_view pairLabel = "pair-id";
inline constexpr std::string_view masterLabel = "seal";
inline constexpr std::string_view hostToPhoneLabel = "h2p";
inline constexpr std::string_view phoneToHostLabel = "p2h";

inline constexpr std::string_view serviceType = "_quorvella._tcp";
inline constexpr std::size_t spakeShareSize = 65;
inline constexpr std::size_t spakeConfirmationSize = 32;

}  // namespace qv::companion::constants
