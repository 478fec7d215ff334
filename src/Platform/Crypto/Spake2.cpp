/*
 * Runs one side of a password-authenticated exchange: the constructor makes the blinded share,
 * receive() removes the peer's blind and derives the keys, and confirmation() and confirms()
 * exchange proof that both sides got the same result. A password first goes through
 * passwordScalar() to become w. Between calls only byte strings are kept, and each step that needs
 * the curve builds its own Group. An empty tt_ means that receive() has not yet succeeded.
 */
#include "Platform/Crypto/Spake2.h"

#include <cstdint>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "Platform/Crypto/Crypto.h"
#include "Shared/Foundation/Err.h"

namespace qv::crypto {

namespace {

// RFC 9382 section 6: the P-256 points M and N, compressed.
constexpr std::string_view pointM = "02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f";
constexpr std::string_view pointN = "03d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49";

// One deleter for all the OpenSSL handles here. Big numbers are cleared as they are freed because
// they can hold the secret scalar or w.
struct Free {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using GroupPtr = std::unique_ptr<EC_GROUP, Free>;
using PointPtr = std::unique_ptr<EC_POINT, Free>;
using BnPtr = std::unique_ptr<BIGNUM, Free>;
using CtxPtr = std::unique_ptr<BN_CTX, Free>;

void check(int ok) {
  if (ok != 1) throw Err("The SPAKE2 key exchange could not be computed.");
}

// Takes raw and owning pointers alike; an owning one is moved in and back out, so ownership passes
// through.
template <class T>
T need(T p) {
  if (!p) throw Err("The SPAKE2 key exchange could not be computed.");
  return p;
}

const unsigned char* bytesOfSpake2(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

BnPtr bn(std::string_view bigEndian) {
  return BnPtr(need(BN_bin2bn(bytesOfSpake2(bigEndian), static_cast<int>(bigEndian.size()), nullptr)));
}

// Pads on the left to 32 bytes, so a scalar with leading zeros keeps the fixed width that the
// constructor and the transcript rely on. A value too wide for 32 bytes throws.
std::string scalarBytes(const BIGNUM* v) {
  std::string out(32, '\0');
  check(BN_bn2binpad(v, reinterpret_cast<unsigned char*>(out.data()), 32) == 32 ? 1 : 0);
  return out;
}

// The length-prefixed field of the transcript: 8-byte little-endian length, then the bytes.
void appendField(std::string& tt, std::string_view field) {
  // A 65-byte point is preceded by 41 00 00 00 00 00 00 00. An empty field still adds eight zero
  // bytes, and the lengths keep "ab", "c" apart from "a", "bc".
  std::uint64_t n = field.size();
  for (int i = 0; i < 8; ++i) {
    tt.push_back(static_cast<char>(n & 0xff));
    n >>= 8;
  }
  tt.append(field);
}

}  // namespace

struct Spake2::Group {
  GroupPtr group{need(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1))};
  CtxPtr ctx{need(BN_CTX_new())};

  // Null, not an exception, for octets that are no usable point, so receive() can turn a bad peer
  // message into false; constant() makes the same null an Err.
  PointPtr point(std::string_view octets) const {
    PointPtr p(need(EC_POINT_new(group.get())));
    if (EC_POINT_oct2point(group.get(), p.get(), bytesOfSpake2(octets), octets.size(), ctx.get()) != 1) return nullptr;
    if (EC_POINT_is_at_infinity(group.get(), p.get()) == 1) return nullptr;
    if (EC_POINT_is_on_curve(group.get(), p.get(), ctx.get()) != 1) return nullptr;
    return p;
  }
  PointPtr constant(std::string_view hex) const { return need(point(*fromHex(hex))); }
  std::string encode(const EC_POINT* p) const {
    std::string out(65, '\0');
    check(EC_POINT_point2oct(group.get(), p, POINT_CONVERSION_UNCOMPRESSED,
                             reinterpret_cast<unsigned char*>(out.data()), out.size(), ctx.get()) == 65
              ? 1
              : 0);
    return out;
  }
  // g*base + s*p
  PointPtr mul(const BIGNUM* g, const EC_POINT* p, const BIGNUM* s) const {
    PointPtr r(need(EC_POINT_new(group.get())));
    // A null g leaves out the base term, which is how receive() multiplies a point alone.
    check(EC_POINT_mul(group.get(), r.get(), g, p, s, ctx.get()));
    return r;
  }
};

std::string Spake2::passwordScalar(std::string_view bytes) {
  Group g;
  BnPtr v = bn(bytes);
  BnPtr r(need(BN_new()));
  // Bytes below the order keep their value: 01 02 becomes thirty zero bytes, then 01 02.
  check(BN_nnmod(r.get(), v.get(), EC_GROUP_get0_order(g.group.get()), g.ctx.get()));
  return scalarBytes(r.get());
}

Spake2::Spake2(Role role, std::string_view idA, std::string_view idB, std::string_view w,
               std::optional<std::string_view> random, std::string_view aad)
    : role_(role), idA_(idA), idB_(idB), w_(w), aad_(aad) {
  if (w.size() != 32) throw Err("The SPAKE2 password scalar must be 32 bytes.");
  Group g;
  const BIGNUM* order = EC_GROUP_get0_order(g.group.get());
  BnPtr secret(need(BN_new()));
  if (random) {
    BnPtr given = bn(*random);
    check(BN_nnmod(secret.get(), given.get(), order, g.ctx.get()));
  } else {
    // The range starts at zero, and a zero secret would make the share w*M or w*N, which depends
    // on the password alone.
    do {
      check(BN_priv_rand_range(secret.get(), order));
    } while (BN_is_zero(secret.get()));
  }
  secret_ = scalarBytes(secret.get());
  const PointPtr blind = g.constant(role == Role::A ? pointM : pointN);
  BnPtr wn = bn(w_);
  // x*P + w*M (or y*P + w*N)
  const PointPtr share = g.mul(secret.get(), blind.get(), wn.get());
  message_ = g.encode(share.get());
}

Spake2::~Spake2() {
  OPENSSL_cleanse(secret_.data(), secret_.size());
  OPENSSL_cleanse(ke_.data(), ke_.size());
}

bool Spake2::receive(std::string_view peerMessage) {
  // Shares are encoded in 65 bytes, and the peer's goes into the transcript exactly as received.
  if (peerMessage.size() != 65) return false;
  Group g;
  const PointPtr peer = g.point(peerMessage);
  if (!peer) return false;
  // The peer's constant, not our own: A removes N and B removes M.
  const PointPtr blind = g.constant(role_ == Role::A ? pointN : pointM);
  BnPtr wn = bn(w_);
  BnPtr secret = bn(secret_);
  // K = secret * (peer - w*blind); the cofactor of P-256 is 1.
  PointPtr unblinded = g.mul(nullptr, blind.get(), wn.get());
  // Negating w*N and adding the peer's y*P + w*N leaves y*P, so both sides reach x*y*P. A
  // different password leaves another point, which is no error here and shows only in confirms().
  check(EC_POINT_invert(g.group.get(), unblinded.get(), g.ctx.get()));
  check(EC_POINT_add(g.group.get(), unblinded.get(), peer.get(), unblinded.get(), g.ctx.get()));
  const PointPtr k = g.mul(nullptr, unblinded.get(), secret.get());
  // The peer sent exactly its blind, so K would be the identity whatever our secret is.
  if (EC_POINT_is_at_infinity(g.group.get(), k.get()) == 1) return false;

  // A's share goes first whatever our role is, or the two transcripts would hash differently.
  const std::string& pA = role_ == Role::A ? message_ : std::string(peerMessage);
  const std::string& pB = role_ == Role::A ? std::string(peerMessage) : message_;
  std::string tt;
  appendField(tt, idA_);
  appendField(tt, idB_);
  appendField(tt, pA);
  appendField(tt, pB);
  appendField(tt, g.encode(k.get()));
  appendField(tt, w_);
  const std::string hash = sha256(tt);
  // The first half of the 32-byte hash is the shared key; the second half feeds the confirmation
  // keys, so these are not derived from the shared key itself.
  ke_ = hash.substr(0, 16);
  const std::string keys = hkdfSha256(hash.substr(16), "", "ConfirmationKeys" + aad_, 32);
  kcA_ = keys.substr(0, 16);
  kcB_ = keys.substr(16);
  // Set last, since a filled transcript is what lets confirmation() and confirms() proceed.
  tt_ = std::move(tt);
  return true;
}

std::string Spake2::confirmation() const {
  if (tt_.empty()) throw Err("The SPAKE2 exchange has not finished.");
  return hmacSha256(role_ == Role::A ? kcA_ : kcB_, tt_);
}

bool Spake2::confirms(std::string_view peerConfirmation) const {
  if (tt_.empty()) return false;
  // Checks with the other role's key, so our own confirmation sent back to us does not pass.
  return constantTimeEquals(hmacSha256(role_ == Role::A ? kcB_ : kcA_, tt_), peerConfirmation);
}

}  // namespace qv::crypto
