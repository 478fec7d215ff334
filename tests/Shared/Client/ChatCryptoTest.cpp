#include <gtest/gtest.h>

#include <string>

#include "Shared/ChatCrypto.h"

namespace {

bool urlSafe(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

const char* kSecret = "q3Xb9fL0aZ-_sE2wVYkT8mN4pR7uJcH1oDgKiA6eB5M";

// Expected tokens computed independently:
//   printf '%s' "<eventId>:<uid>" | openssl dgst -sha256 -hmac "<secret>" -binary | base64 -w0 | tr '+/' '-_'
//   | tr -d '='
TEST(ChatCrypto, TokensMatchOpenSslCommandLine) {
  struct Case {
    const char* secret;
    const char* eventId;
    const char* uid;
    const char* token;
  } cases[] = {
      {kSecret, "evt-4f2a", "u_123", "EGCRxf0SC2Z5ha4aA8prcb5SsPT4UUjfZFDKbiB6wjc"},
      {kSecret, "evt-4f2a", "u_124", "CmQeXBCT006qRbUSr0CKigx-xeyRP4NN4SFoxCUU86M"},
      {"q3Xb9fL0aZ-_sE2wVYkT8mN4pR7uJcH1oDgKiA6eB5N", "evt-4f2a", "u_123",
       "EoxfyrUpORnzr0WaFc7d_pfN8CNJOeRcdf1bQpvLFuA"},
      // ":" is not escaped: "a:b" + "c" and "a" + "b:c" are the same message.
      {kSecret, "a:b", "c", "9o6GbfJdpA_9NErqgDK2GMGMuo8H0XSpvDwSf27Sj1M"},
      {kSecret, "a", "b:c", "9o6GbfJdpA_9NErqgDK2GMGMuo8H0XSpvDwSf27Sj1M"},
      {kSecret, "", "", "rqNUYLPmUG3LHRP54ux_RGk9fx35fOosSDu57wP1mIg"},
      {kSecret, "evt-4f2a", "", "7cisqofWfvjDGg44zCgin5SVA72rd0aLBCAJMpAQi8o"},
      {kSecret, "evt-4f2a", "Zo\xc3\xab-\xc3\x9cnal", "aoos5gUCRuDrUIc2vI09thnAKAxkbel2o5SjW831UDk"},
      {"short", "talk-x9", "u1", "DEhqYq-OmSvPKzgd6UZCU5V7_A424ROI0Ugtoa3EkQ4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.eventId) + " / " + c.uid);
    EXPECT_EQ(qv::ChatCrypto::token(c.secret, c.eventId, c.uid), c.token);
  }
  // Keyed by the secret's decoded 32 bytes instead (openssl ... -mac HMAC -macopt hexkey:ab75dbf5...0793),
  // the token would be this one; the secret's text is the key.
  EXPECT_NE(qv::ChatCrypto::token(kSecret, "evt-4f2a", "u_123"),
            "Cw-onvxLLqz_rNyTE9uX2O3IGj4T7Or3Diq8FH17lgg");
}

TEST(ChatCrypto, SecretsAre43UrlSafeCharactersAndFresh) {
  const std::string a = qv::ChatCrypto::newSecret(), b = qv::ChatCrypto::newSecret();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_TRUE(urlSafe(a)) << a;
  EXPECT_NE(a, b);
  const std::string t = qv::ChatCrypto::token(a, "evt", "u1");
  EXPECT_EQ(t.size(), 43u);
  EXPECT_TRUE(urlSafe(t)) << t;
  EXPECT_EQ(t, qv::ChatCrypto::token(a, "evt", "u1"));
}

}  // namespace
