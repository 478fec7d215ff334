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
  EXPECT_FALSE(constantTimeEquals("secret", "secrets"));
  EXPECT_TRUE(constantTimeEquals("", ""));
}
