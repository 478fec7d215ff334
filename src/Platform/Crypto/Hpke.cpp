/*
 * Turns an X25519 agreement into an AEAD key and a 12-byte base nonce, then seals and opens
 * messages under them. Both setup functions pass through extractAndExpand and keySchedule, so the
 * two sides hold the same keys only if the DH result, the encapsulated key, the recipient's public
 * key and info all match. After setup the only changing state is the sequence number in each
 * Context, so messages must be opened in the order they were sealed.
 */
#include "Platform/Crypto/Hpke.h"

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Curve25519.h"

namespace qv::crypto::hpke {

HpkeError::~HpkeError() = default;

namespace {

// The suite strings below are built with explicit lengths because their zero bytes would otherwise
// end them early.
constexpr std::string_view version = "HPKE-v1";
// "KEM" || I2OSP(0x0020, 2)
const std::string kemSuite = std::string("KEM") + std::string("\x00\x20", 2);
// "HPKE" || kem 0x0020 || kdf 0x0001 || aead 0x0003
const std::string hpkeSuite = std::string("HPKE") + std::string("\x00\x20\x00\x01\x00\x03", 6);

std::string extract(std::string_view salt, std::string_view ikm) {
  // An empty salt is HashLen zero bytes (RFC 5869); HMAC pads either to the same key block.
  static const std::string zeros(32, '\0');
  return hmacSha256(salt.empty() ? std::string_view(zeros) : salt, ikm);
}

// HKDF-Expand: each block is the HMAC of the previous block, info and a counter that starts at 1.
// A length of 12 takes one 32-byte block and cuts it. The one-byte counter covers HKDF's limit of
// 255 blocks, 8160 bytes.
std::string expand(std::string_view prk, std::string_view info, std::size_t length) {
  std::string out;
  std::string block;
  for (unsigned char counter = 1; out.size() < length; ++counter) {
    block = hmacSha256(prk, block + std::string(info) + std::string(1, static_cast<char>(counter)));
    out += block;
  }
  out.resize(length);
  return out;
}

std::string labeledExtract(const std::string& suite, std::string_view salt, std::string_view label,
                           std::string_view ikm) {
  return extract(salt, std::string(version) + suite + std::string(label) + std::string(ikm));
}

std::string labeledExpand(const std::string& suite, std::string_view prk, std::string_view label,
                          std::string_view info, std::size_t length) {
  std::string labeled;
  // The output length leads as two big-endian bytes, 00 20 for 32 and 00 0C for 12, so a shorter
  // output is not a prefix of a longer one.
  labeled += static_cast<char>((length >> 8) & 0xFF);
  labeled += static_cast<char>(length & 0xFF);
  labeled += std::string(version) + suite + std::string(label) + std::string(info);
  return expand(prk, labeled, length);
}

std::string extractAndExpand(std::string_view dh, std::string_view kemContext) {
  const std::string prk = labeledExtract(kemSuite, "", "eae_prk", dh);
  return labeledExpand(kemSuite, prk, "shared_secret", kemContext, 32);
}

Context keySchedule(std::string_view sharedSecret, std::string_view info) {
  const std::string pskIdHash = labeledExtract(hpkeSuite, "", "psk_id_hash", "");
  const std::string infoHash = labeledExtract(hpkeSuite, "", "info_hash", info);
  const std::string context = std::string(1, '\0') + pskIdHash + infoHash;  // mode_base
  // Here the shared secret is the salt and the input key material is empty, since base mode has no
  // pre-shared key.
  const std::string secret = labeledExtract(hpkeSuite, sharedSecret, "secret", "");
  return Context(labeledExpand(hpkeSuite, secret, "key", context, 32),
                 labeledExpand(hpkeSuite, secret, "base_nonce", context, 12));
}

}  // namespace

// XORs the sequence, big-endian, into the last 8 bytes of the nonce. Sequence 0 gives the base
// nonce itself; 258 (0x0102) flips the last byte by 02 and the one before it by 01.
std::string Context::nonceFor(std::uint64_t sequence) const {
  std::string nonce = baseNonce_;
  for (int i = 0; i < 8; ++i) {
    nonce[nonce.size() - 1 - static_cast<std::size_t>(i)] ^= static_cast<char>((sequence >> (8 * i)) & 0xFF);
  }
  return nonce;
}

std::string Context::seal(std::string_view aad, std::string_view plaintext) {
  std::string out = chachaPolySeal(key_, nonceFor(sequence_), aad, plaintext);
  // Two messages under one key must not share a nonce, so each seal uses up a number.
  ++sequence_;
  return out;
}

std::string Context::open(std::string_view aad, std::string_view ciphertext) {
  std::optional<std::string> out = chachaPolyOpen(key_, nonceFor(sequence_), aad, ciphertext);
  if (!out) throw HpkeError("The sealed message could not be opened.");
  // Reached only after a successful open, so a rejected message leaves the number free for the
  // right one.
  ++sequence_;
  return std::move(*out);
}

std::string deriveKeyPair(std::string_view ikm) {
  const std::string prk = labeledExtract(kemSuite, "", "dkp_prk", ikm);
  return labeledExpand(kemSuite, prk, "sk", "", 32);
}

SenderSetup setupBaseSender(std::string_view recipientPublic, std::string_view info,
                            std::optional<std::string_view> ephemeralPrivate) {
  // A fixed ephemeral key with the same recipient and info repeats the key and the nonces.
  const std::string skE = ephemeralPrivate ? std::string(*ephemeralPrivate) : randomBytes(32);
  std::optional<std::string> pkE = x25519PublicKey(skE);
  std::optional<std::string> dh = x25519(skE, recipientPublic);
  if (!pkE || !dh) throw HpkeError("The recipient's key cannot be sealed to.");
  const std::string shared = extractAndExpand(*dh, *pkE + std::string(recipientPublic));
  return SenderSetup{*pkE, shared, keySchedule(shared, info)};
}

Context setupBaseRecipient(std::string_view enc, std::string_view recipientPrivate, std::string_view info) {
  std::optional<std::string> pkR = x25519PublicKey(recipientPrivate);
  std::optional<std::string> dh = x25519(recipientPrivate, enc);
  if (!pkR || !dh) throw HpkeError("The encapsulated key is not valid.");
  // The encapsulated key comes before the recipient's key, as in setupBaseSender; swapped, the
  // secrets would differ.
  return keySchedule(extractAndExpand(*dh, std::string(enc) + *pkR), info);
}

}  // namespace qv::crypto::hpke
