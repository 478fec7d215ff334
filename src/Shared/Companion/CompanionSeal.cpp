/*
 * Derives one key per direction from a handshake and uses the pair to seal and open numbered
 * frames. Both ends run the same derivation and differ just in which key they send with, so each
 * opens what the other seals. The sequence number in the header is authenticated and also forms
 * the cipher's nonce, so a number must not repeat under one key.
 */
#include "Shared/Companion/CompanionSeal.h"

#include "Platform/Crypto/Crypto.h"
#include "Shared/Companion/CompanionConstants.h"

namespace qv::companion {

namespace {

struct Keys {
  std::string hostToPhone, phoneToHost;
};

// The nonces are the salt of the second step, so a repeated exchange key still gives new keys when
// the nonces differ. Both ends must join them phone first.
Keys directionKeys(std::string_view exchangeKey, std::string_view phoneNonce, std::string_view hostNonce) {
  const std::string master = crypto::hkdfSha256(exchangeKey, constants::relaySalt, constants::masterLabel, 32);
  const std::string salt = std::string(phoneNonce) + std::string(hostNonce);
  return {crypto::hkdfSha256(master, salt, constants::hostToPhoneLabel, 32),
          crypto::hkdfSha256(master, salt, constants::phoneToHostLabel, 32)};
}

std::string header(std::uint64_t seq) {
  std::string h(9, '\0');
  h[0] = 3;
  // Big-endian: seq 258 puts 1 in h[7] and 2 in h[8].
  for (int i = 0; i < 8; ++i) h[static_cast<std::size_t>(8 - i)] = static_cast<char>((seq >> (8 * i)) & 0xff);
  return h;
}

std::string nonceOf(std::string_view header) { return std::string(4, '\0') + std::string(header.substr(1, 8)); }

}  // namespace

CompanionSeal::Session CompanionSeal::Session::host(std::string_view exchangeKey, std::string_view phoneNonce,
                                                    std::string_view hostNonce) {
  Keys k = directionKeys(exchangeKey, phoneNonce, hostNonce);
  return {std::move(k.hostToPhone), std::move(k.phoneToHost), 0, 0};
}

CompanionSeal::Session CompanionSeal::Session::phone(std::string_view exchangeKey, std::string_view phoneNonce,
                                                     std::string_view hostNonce) {
  Keys k = directionKeys(exchangeKey, phoneNonce, hostNonce);
  return {std::move(k.phoneToHost), std::move(k.hostToPhone), 0, 0};
}

std::string CompanionSeal::Session::seal(std::string_view plaintext) {
  // Counts before use: the first frame carries 1 and so passes the receiver's check against its
  // initial 0.
  const std::string h = header(++sendSeq);
  return h + crypto::chachaPolySeal(sendKey, nonceOf(h), h, plaintext);
}

std::string CompanionSeal::Session::open(std::string_view frame) {
  if (frame.size() <= 24 || static_cast<unsigned char>(frame[0]) != 3) throw Failure::malformed;
  std::uint64_t seq = 0;
  for (std::size_t i = 1; i <= 8; ++i) seq = (seq << 8) | static_cast<unsigned char>(frame[i]);
  // Gaps pass, reordering does not: after 5, frame 7 opens and a later 6 is refused.
  if (seq <= recvSeq) throw Failure::replayed;
  const std::string_view h = frame.substr(0, 9);
  auto plain = crypto::chachaPolyOpen(recvKey, nonceOf(h), h, frame.substr(9));
  if (!plain) throw Failure::authentication;
  // Moves on after authentication, so a forged high number cannot shut out genuine frames.
  recvSeq = seq;
  return std::move(*plain);
}

std::string CompanionSeal::pairId(std::string_view roomSlug) {
  return crypto::toHex(crypto::hkdfSha256(roomSlug, constants::relaySalt, constants::pairLabel, 16));
}

std::optional<std::pair<std::uint8_t, std::string>> CompanionSeal::unframe(std::string_view bytes) {
  if (bytes.size() < 5) return std::nullopt;
  // 64 bits wide, so adding 5 to a length of 0xffffffff cannot wrap.
  std::uint64_t length = 0;
  for (std::size_t i = 1; i <= 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
  if (bytes.size() != length + 5) return std::nullopt;
  return std::make_pair(static_cast<std::uint8_t>(bytes[0]), std::string(bytes.substr(5)));
}

}  // namespace qv::companion
