/*
 * Makes and checks Ed25519 signatures and agrees on X25519 secrets through OpenSSL's raw keys, and
 * converts Ed25519 public keys to X25519 with big-number arithmetic. Keys are 32 raw bytes and
 * signatures 64. A key of another size becomes a null pointer, which the public functions turn
 * into nothing, false or an Err. Checking an Ed25519 key is the conversion itself: a key that
 * cannot be converted is not valid.
 */
#include "Platform/Crypto/Curve25519.h"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "Platform/Crypto/Crypto.h"
#include "Shared/Foundation/Err.h"

namespace qv::crypto {

namespace {

// This and the next four deleters let unique_ptr free OpenSSL objects, so the many early returns
// below need no cleanup.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BnCtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

const unsigned char* uc(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Null for a wrong size or when OpenSSL refuses the key; callers have to test for it.
Pkey privateKey(int type, std::string_view raw) {
  if (raw.size() != 32) return nullptr;
  return Pkey(EVP_PKEY_new_raw_private_key(type, nullptr, uc(raw), raw.size()));
}

Pkey publicKey(int type, std::string_view raw) {
  if (raw.size() != 32) return nullptr;
  return Pkey(EVP_PKEY_new_raw_public_key(type, nullptr, uc(raw), raw.size()));
}

std::optional<std::string> rawPublic(const Pkey& key) {
  if (!key) return std::nullopt;
  std::string out(32, '\0');
  // Goes in as the room available and comes back as the bytes written.
  std::size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &len) != 1 || len != 32) {
    return std::nullopt;
  }
  return out;
}

// Little-endian bytes to and from a BIGNUM.
Bn fromLittleEndian(std::string bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return Bn(BN_bin2bn(uc(bytes), static_cast<int>(bytes.size()), nullptr));
}

std::optional<std::string> toLittleEndian(const BIGNUM* n) {
  std::string out(32, '\0');
  // Pads to the full 32 bytes; a small number would otherwise come out shorter, and the reversal
  // would misplace its bytes.
  if (BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()), 32) != 32) return std::nullopt;
  std::reverse(out.begin(), out.end());
  return out;
}

// Whether y (below p) with the given sign of x names a point of edwards25519: x^2 =
// (y^2 - 1) / (d y^2 + 1) must have a square root, and x = 0 must not carry a sign.
bool onCurve(const BIGNUM* y, bool xNegative, const BIGNUM* p, BN_CTX* ctx) {
  Bn d(BN_new()), t(BN_new()), y2(BN_new()), num(BN_new()), den(BN_new()), x2(BN_new()), e(BN_new());
  if (!d || !t || !y2 || !num || !den || !x2 || !e) return false;
  // d = -121665 / 121666 mod p
  BN_set_word(t.get(), 121666);
  if (!BN_mod_inverse(t.get(), t.get(), p, ctx)) return false;
  BN_set_word(d.get(), 121665);
  if (BN_mod_mul(d.get(), d.get(), t.get(), p, ctx) != 1) return false;
  // p - d is the negative modulo p; d is not zero here, so the result stays below p.
  if (BN_sub(d.get(), p, d.get()) != 1) return false;
  if (BN_mod_sqr(y2.get(), y, p, ctx) != 1) return false;
  // From here t holds 1, not the inverse: it serves both sums below and still gives p - 1 for the
  // exponent.
  BN_one(t.get());
  if (BN_mod_sub(num.get(), y2.get(), t.get(), p, ctx) != 1) return false;
  if (BN_mod_mul(den.get(), d.get(), y2.get(), p, ctx) != 1 || BN_mod_add(den.get(), den.get(), t.get(), p, ctx) != 1) {
    return false;
  }
  // The denominator has an inverse for every y, because -1 / d is not a square modulo p.
  if (!BN_mod_inverse(den.get(), den.get(), p, ctx)) return false;
  if (BN_mod_mul(x2.get(), num.get(), den.get(), p, ctx) != 1) return false;
  // x is 0 only for y = 1 and y = p - 1; 0 has no negative, so a set sign bit is a false encoding.
  if (BN_is_zero(x2.get())) return !xNegative;
  // Euler's criterion: x2^((p - 1) / 2) == 1 for a square.
  if (BN_sub(e.get(), p, t.get()) != 1 || BN_rshift1(e.get(), e.get()) != 1) return false;
  if (BN_mod_exp(t.get(), x2.get(), e.get(), p, ctx) != 1) return false;
  return BN_is_one(t.get());
}

}  // namespace

// Any 32 bytes serve as a seed; OpenSSL derives the signing scalar from them by hashing.
std::string ed25519Generate() { return randomBytes(32); }

std::optional<std::string> ed25519PublicKey(std::string_view seed) {
  return rawPublic(privateKey(EVP_PKEY_ED25519, seed));
}

std::string ed25519Sign(std::string_view seed, std::string_view message) {
  Pkey key = privateKey(EVP_PKEY_ED25519, seed);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::string sig(64, '\0');
  std::size_t len = sig.size();
  // No digest is named because Ed25519 does its own hashing, which is also why the message goes in
  // whole in a single call.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, uc(message), message.size()) != 1 ||
      len != 64) {
    throw Err("The Ed25519 signature could not be made.");
  }
  return sig;
}

bool ed25519Verify(std::string_view publicKeyBytes, std::string_view message, std::string_view signature) {
  if (signature.size() != 64) return false;
  Pkey key = publicKey(EVP_PKEY_ED25519, publicKeyBytes);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 and the negative error codes both count as not verified.
  return EVP_DigestVerify(ctx.get(), uc(signature), signature.size(), uc(message), message.size()) == 1;
}

bool ed25519ValidPublicKey(std::string_view key) {
  // OpenSSL takes any 32 bytes as a raw key; the point is only decoded on use, so decode it here.
  return x25519FromEd25519Public(key).has_value();
}

std::optional<std::string> x25519PublicKey(std::string_view privateKeyBytes) {
  return rawPublic(privateKey(EVP_PKEY_X25519, privateKeyBytes));
}

std::optional<std::string> x25519(std::string_view privateKeyBytes, std::string_view peerPublicKey) {
  Pkey own = privateKey(EVP_PKEY_X25519, privateKeyBytes);
  Pkey peer = publicKey(EVP_PKEY_X25519, peerPublicKey);
  if (!own || !peer) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  std::string out(32, '\0');
  std::size_t len = out.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) != 1 || len != 32) {
    return std::nullopt;
  }
  // A peer point of small order gives all zeros whatever the private key, so such a secret would
  // be known to anyone.
  if (std::all_of(out.begin(), out.end(), [](char c) { return c == 0; })) return std::nullopt;
  return out;
}

std::optional<std::string> x25519FromEd25519Public(std::string_view edPublicKey) {
  if (edPublicKey.size() != 32) return std::nullopt;
  std::string yBytes(edPublicKey);
  // The top bit of the last byte is the sign of x and not part of y: 0x83 means 0x03 with the sign
  // set. The sign is read later from edPublicKey, which is unchanged.
  yBytes[31] = static_cast<char>(static_cast<unsigned char>(yBytes[31]) & 0x7F);
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  Bn p(BN_new()), one(BN_new()), num(BN_new()), den(BN_new()), u(BN_new());
  Bn y = fromLittleEndian(yBytes);
  if (!ctx || !p || !one || !num || !den || !u || !y) return std::nullopt;
  // p = 2^255 - 19
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  // The 19 values from p to 2^255 - 1 would repeat smaller ones; refusing them leaves one encoding
  // of y, and onCurve needs y below p.
  if (BN_cmp(y.get(), p.get()) >= 0) return std::nullopt;  // not a canonical encoding
  BN_one(one.get());
  if (!onCurve(y.get(), (static_cast<unsigned char>(edPublicKey[31]) & 0x80) != 0, p.get(), ctx.get())) {
    return std::nullopt;
  }
  // The map is u = (1 + y) / (1 - y) modulo p. For the Ed25519 base point, y = 4/5 gives (9/5) /
  // (1/5) = 9, the X25519 base point.
  if (BN_mod_add(num.get(), one.get(), y.get(), p.get(), ctx.get()) != 1 ||
      BN_mod_sub(den.get(), one.get(), y.get(), p.get(), ctx.get()) != 1) {
    return std::nullopt;
  }
  // Happens for y = 1, the neutral point, which has no u; ed25519ValidPublicKey therefore refuses
  // it too.
  if (BN_is_zero(den.get())) return std::nullopt;
  if (!BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get())) return std::nullopt;
  if (BN_mod_mul(u.get(), num.get(), den.get(), p.get(), ctx.get()) != 1) return std::nullopt;
  return toLittleEndian(u.get());
}

}  // namespace qv::crypto
