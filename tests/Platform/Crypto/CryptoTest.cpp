/*
 * Checks the digest, key derivation, encoding and authenticated encryption functions against
 * published or independently computed vectors. Binary values travel as byte strings and are turned
 * into hex only for comparison. The remaining cases cover properties a vector can't show, such as
 * fresh random bytes and the refusal of altered ciphertext.
 */
#include <gtest/gtest.h>

#include "Platform/Crypto/Crypto.h"

using namespace qv::crypto;

// Vectors computed independently with `openssl dgst -sha256 [-hmac KEY]`.
TEST(Crypto, DigestsMatchOpenSslCommandLine) {
  EXPECT_EQ(toHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(toHex(hmacSha256("key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

TEST(Crypto, RandomBytesAreFreshEachCall) {
  auto a = randomBytes(32), b = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two draws of 32 bytes agree by chance once in 2^256, so equality means the generator repeats
  // itself.
  EXPECT_NE(a, b);
  EXPECT_TRUE(randomBytes(0).empty());
}

TEST(Crypto, EncodingsAndComparison) {
  struct Case {
    std::string in, b64;
  } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
  for (const auto& c : cases) EXPECT_EQ(toBase64Url(c.in), c.b64);
  EXPECT_TRUE(constantTimeEquals("secret", "secret"));
  EXPECT_FALSE(constantTimeEquals("secret", "secreT"));
  // Strings of different lengths are unequal even when one begins with the other.
  EXPECT_FALSE(constantTimeEquals("secret", "secrets"));
  EXPECT_TRUE(constantTimeEquals("", ""));
}

namespace {
// Dereferences without a check, so it may be given only well-formed hex.
std::string hexCryptoTest(std::string_view h) { return *fromHex(h); }
}  // namespace

// RFC 5869 appendix A, cases 1 and 3 (no salt, no info), and an empty input key.
TEST(Crypto, HkdfSha256MatchesRfc5869) {
  // The arguments are input key, salt, info and length. 42 bytes need two HMAC blocks of 32, the
  // second cut to 10, so the chaining between blocks is covered too.
  EXPECT_EQ(toHex(hkdfSha256(hexCryptoTest("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), hexCryptoTest("000102030405060708090a0b0c"),
                             hexCryptoTest("f0f1f2f3f4f5f6f7f8f9"), 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(toHex(hkdfSha256(hexCryptoTest("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), "", "", 42)),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  // Extract by hand: PRK = HMAC(salt, ""), then T(1) = HMAC(PRK, info || 0x01).
  const std::string prk = hmacSha256("salt", "");
  // 32 bytes are exactly one block, so the output must equal T(1) uncut.
  EXPECT_EQ(hkdfSha256("", "salt", "info", 32), hmacSha256(prk, std::string("info") + '\x01'));
  EXPECT_NE(hkdfSha256("", "salt", "info", 32), hkdfSha256(std::string(1, '\0'), "salt", "info", 32));
}

// RFC 8439 section 2.8.2.
TEST(Crypto, ChaCha20Poly1305MatchesRfc8439) {
  const std::string key = hexCryptoTest("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const std::string nonce = hexCryptoTest("070000004041424344454647");
  const std::string aad = hexCryptoTest("50515253c0c1c2c3c4c5c6c7");
  const std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
  // The result is the ciphertext followed by the 16-byte tag: 114 bytes of text become 130.
  const std::string sealed = chachaPolySeal(key, nonce, aad, text);
  EXPECT_EQ(toHex(sealed),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b"
            "2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586ce"
            "c64b6116"
            "1ae10b594f09e26a7e902ecbd0600691");
  EXPECT_EQ(chachaPolyOpen(key, nonce, aad, sealed), text);
  // Flips one bit at 0 and 65, both in the ciphertext, and at 129, the tag's last byte. Each must
  // make the opening fail, with no partial text returned.
  for (std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
    std::string changed = sealed;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_EQ(chachaPolyOpen(key, nonce, aad, changed), std::nullopt) << at;
  }
  // The associated data isn't part of the sealed bytes but is covered by the tag, so the opener
  // must supply the same value.
  EXPECT_EQ(chachaPolyOpen(key, nonce, "other", sealed), std::nullopt);
  // 15 bytes are shorter than the tag alone, so the length has to be checked before the tag is
  // split off.
  EXPECT_EQ(chachaPolyOpen(key, nonce, aad, sealed.substr(0, 15)), std::nullopt);
  EXPECT_EQ(chachaPolyOpen(key, nonce, "", chachaPolySeal(key, nonce, "", "")), std::string());
}
