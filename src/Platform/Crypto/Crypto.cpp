/*
 * Wraps OpenSSL calls in functions that take byte views and return strings. Failures of the
 * library become Err, while input that may well be wrong, such as a sealed text with a false tag
 * or malformed hex, gives nothing. Both directions of the cipher share one routine, and HKDF with
 * an empty key borrows the HMAC function for its first step. Library objects sit in unique_ptr, so
 * they are freed on a throw as well.
 */
#include "Platform/Crypto/Crypto.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "Shared/Foundation/Err.h"

namespace qv::crypto {

std::string randomBytes(std::size_t count) {
  std::string out(count, '\0');
  // The length is passed as an int, so count must fit in one; for 0 the generator is not asked.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    throw Err("The system's random number generator failed.");
  }
  return out;
}

namespace {

// The digest of data; name is the algorithm's for the error.
std::string digest(std::string_view data, const EVP_MD* algorithm, const char* name) {
  // The buffer fits the largest digest OpenSSL has; len comes back as the real size, 32 for
  // SHA-256 and 16 for MD5, and only that much is returned.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, algorithm, nullptr) != 1) {
    throw Err(std::string(name) + " could not be computed.");
  }
  return std::string(reinterpret_cast<char*>(md), len);
}

}  // namespace

std::string sha256(std::string_view data) { return digest(data, EVP_sha256(), "SHA-256"); }
std::string sha512(std::string_view data) { return digest(data, EVP_sha512(), "SHA-512"); }
std::string md5(std::string_view data) { return digest(data, EVP_md5(), "MD5"); }

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len)) {
    throw Err("HMAC-SHA256 could not be computed.");
  }
  return std::string(reinterpret_cast<char*>(md), len);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // A difference in length shows at once; only the contents are compared in constant time. The
  // empty case returns early, so the comparison gets no null pointer from empty views.
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string toHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // unsigned char keeps the index within 0 to 15; a signed byte above 0x7F would give a negative
  // one. 0xA7 becomes "a7".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xf]);
  }
  return out;
}

std::string toBase64Url(std::string_view bytes) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes from the top: "Man" is 0x4D616E,
    // giving 19, 22, 5, 46 and so "TWFu".
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(table[(v >> 18) & 63]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(table[(v >> 6) & 63]);
    out.push_back(table[v & 63]);
  }
  // The rest is filled up with zero bits and no '=' follows: one byte gives two characters ("M" is
  // "TQ"), two bytes give three ("Ma" is "TWE").
  if (bytes.size() - i == 1) {
    unsigned v = at(i) << 16;
    out.push_back(table[(v >> 18) & 63]);
    out.push_back(table[(v >> 12) & 63]);
  } else if (bytes.size() - i == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(table[(v >> 18) & 63]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(table[(v >> 6) & 63]);
  }
  return out;
}

}  // namespace qv::crypto

namespace qv::crypto {

namespace {

// One deleter for three types; the overload picks the matching free function.
struct KdfDeleter {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Drops const because several OpenSSL parameters lack it. Writing through the result is allowed
// only where the view is over a string the function owns, as with out.
unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(s.data()));
}

// Runs one ChaCha20-Poly1305 pass; false when the cipher refuses (a wrong tag on opening).
bool chachaPoly(bool encrypt, std::string_view key, std::string_view nonce, std::string_view aad, std::string_view in,
                std::string& out, std::string& tag) {
  // The tag is output when sealing and input when opening, where it must hold 16 bytes. A wrong
  // key or nonce size throws instead of returning false, as it is a caller's mistake and not a
  // refused message.
  if (key.size() != 32 || nonce.size() != 12) throw Err("ChaCha20-Poly1305 needs a 32-byte key and a 12-byte nonce.");
  std::unique_ptr<EVP_CIPHER_CTX, KdfDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw Err("ChaCha20-Poly1305 is not available.");
  const int enc = encrypt ? 1 : 0;
  // The order counts: the nonce length can be set only once the cipher is chosen, and must be set
  // before the nonce is read.
  if (EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce), enc) != 1)
    throw Err("ChaCha20-Poly1305 could not be set up.");
  int len = 0;
  // A null output marks the bytes as additional data, authenticated but not encrypted. They have
  // to go in before the text.
  if (!aad.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &len, bytesOf(aad), static_cast<int>(aad.size())) != 1)
    return false;
  out.assign(in.size(), '\0');
  if (!in.empty() &&
      EVP_CipherUpdate(ctx.get(), bytesOf(out), &len, bytesOf(in), static_cast<int>(in.size())) != 1)
    return false;
  // The final call does the comparison, so the expected tag must be in place before it. Until that
  // call succeeds, out holds unverified plaintext, which is why chachaPolyOpen drops it on false.
  if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) != 1) return false;
  unsigned char last[16];
  if (EVP_CipherFinal_ex(ctx.get(), last, &len) != 1) return false;
  if (encrypt) {
    tag.assign(16, '\0');
    // The tag covers everything fed in, so it can be read only after the final call.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag.data()) != 1) return false;
  }
  return true;
}

}  // namespace

// SHA-256 limits the output to 255 blocks of 32 bytes, 8160 in all; a larger length ends in the
// Err of the derive step.
std::string hkdfSha256(std::string_view key, std::string_view salt, std::string_view info, std::size_t length) {
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx) throw Err("HKDF is not available.");
  // OpenSSL refuses an empty input key, which HKDF allows: then the extract step is done here
  // and the KDF only expands.
  const std::string prk = key.empty() ? hmacSha256(salt.empty() ? std::string(32, '\0') : std::string(salt), "") : "";
  int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  // Either branch fills at most five of the six slots, end mark included. The entries point at
  // mode, prk and the caller's views without copying, so these must live until the derive call.
  OSSL_PARAM params[6];
  OSSL_PARAM* p = params;
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
  if (key.empty()) {
    *p++ = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, bytesOf(prk), prk.size());
  } else {
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, bytesOf(key), key.size());
    if (!salt.empty()) *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytesOf(salt), salt.size());
  }
  if (!info.empty()) *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, bytesOf(info), info.size());
  *p = OSSL_PARAM_construct_end();
  std::string out(length, '\0');
  if (EVP_KDF_derive(ctx.get(), bytesOf(out), out.size(), params) != 1) throw Err("HKDF could not be computed.");
  return out;
}

std::string chachaPolySeal(std::string_view key, std::string_view nonce, std::string_view aad,
                           std::string_view plaintext) {
  std::string out, tag;
  if (!chachaPoly(true, key, nonce, aad, plaintext, out, tag)) throw Err("ChaCha20-Poly1305 sealing failed.");
  // The result is 16 bytes longer than the plaintext; chachaPolyOpen relies on the tag being last.
  return out + tag;
}

std::optional<std::string> chachaPolyOpen(std::string_view key, std::string_view nonce, std::string_view aad,
                                          std::string_view sealed) {
  // Too short to hold a tag. Exactly 16 bytes is valid and stands for an empty plaintext; 20 bytes
  // are 4 of text and 16 of tag.
  if (sealed.size() < 16) return std::nullopt;
  std::string out;
  std::string tag(sealed.substr(sealed.size() - 16));
  if (!chachaPoly(false, key, nonce, aad, sealed.substr(0, sealed.size() - 16), out, tag)) return std::nullopt;
  return out;
}

// Empty text gives an empty string, not nothing. "aF" gives 10 * 16 + 15 = 175; one bad character
// discards the whole result.
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace qv::crypto
