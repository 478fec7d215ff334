/*
 * Tests two Base64 decoders and the encoder. The strict decoder accepts only the one canonical
 * spelling of a byte string, while the other first drops characters outside the alphabet and then
 * applies the same rules. Failure is an empty optional, distinct from the empty string that empty
 * text decodes to.
 */
#include <gtest/gtest.h>

#include "Shared/Foundation/Base64.h"

namespace qv {
namespace {

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // In "QQ==" the second Q is 010000: two bits complete the A and the four left over are zero. The
  // R in "QR==" is 010001, so a one is left over and the text is rejected. The bytes starting with
  // zero need an explicit length, or the string would end at once.
  const std::vector<Case> cases = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"AP8A/w==", std::string("\x00\xff\x00\xff", 4)},
      {"+/+/", std::string("\xfb\xff\xbf")},
      // Non-canonical: the bits the padding leaves over are not zero.
      {"QR==", std::nullopt},
      {"QUJ=", std::nullopt},
      {"QUK=", std::nullopt},
      // Bad length or missing padding.
      {"QUJDR", std::nullopt},
      {"QQ", std::nullopt},
      {"QUI", std::nullopt},
      {"Q===", std::nullopt},
      // Characters outside the standard alphabet, padding out of place.
      {"QU-D", std::nullopt},
      {"QU_D", std::nullopt},
      {"QUJD\n", std::nullopt},
      {"QU D", std::nullopt},
      {"QQ==QUJD", std::nullopt},
      {"Q=I=", std::nullopt},
      {"QUI\xc3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes);
  }
}

TEST(Base64, OtherCharactersCanBeDroppedFirst) {
  EXPECT_EQ(base64DecodeIgnoringOthers("QU\r\nJD QQ =="), "ABCA");
  // Padding is not among the dropped characters, so it still ends the data.
  EXPECT_EQ(base64DecodeIgnoringOthers("QQ==\nQUJD"), std::nullopt) << "padding only at the end";
  EXPECT_EQ(base64DecodeIgnoringOthers("QUJD\nQQ==\n"), "ABCA");
  EXPECT_EQ(base64DecodeIgnoringOthers(" Q U I = "), "AB");
  // The dash is dropped, not read as a URL-safe digit, which leaves "QUJD".
  EXPECT_EQ(base64DecodeIgnoringOthers("QU-JD"), "ABC");
  EXPECT_EQ(base64DecodeIgnoringOthers("QUJDR"), std::nullopt);
  EXPECT_EQ(base64DecodeIgnoringOthers("QR=="), std::nullopt);
  EXPECT_EQ(base64DecodeIgnoringOthers("\n\n"), "");
}

TEST(Base64, EncodingRoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 39 meet each padding case many times.
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
    // Reduced to one byte by the cast, so values above 127 occur too: n = 4 gives 153.
    bytes += static_cast<char>(n * 37 + 5);
  }
}

}  // namespace
}  // namespace qv
