/*
 * Checks Uuid parsing, random creation and JSON coding, which all meet in one textual form: 32 hex
 * digits grouped 8-4-4-4-12, read in either case and written in upper case.
 */
#include <gtest/gtest.h>

#include <set>

#include "Shared/Foundation/Uuid.h"

namespace qv {
namespace {

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
  auto lower = Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  auto upper = Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  // Ends the test on failure, since the lines below dereference both results.
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ(lower->string(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(lower->bytes()[0], 0x0A);
  EXPECT_EQ(lower->bytes()[15], 0x4D);
}

TEST(Uuid, RejectsAnythingButTheTextualForm) {
  // Several rows have the right length of 36 and fail on content: an underscore for a hyphen, the
  // letter g, a brace, a shifted hyphen, a leading space.
  for (const char* text : {"", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4",
                           "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d0", "0a1b2c3d-4e5f-4a6b-8c7d_9e0f1a2b3c4d",
                           "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g", "{a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}",
                           "0a1b2c3-d4e5f-4a6b-8c7d-9e0f1a2b3c4d", " 0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Uuid::parse(text));
  }
}

TEST(Uuid, RandomIdsAreVersionFourAndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    Uuid id = Uuid::random();
    // The high four bits of byte 6 hold the version; the top two bits of byte 8 hold the variant,
    // binary 10.
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    EXPECT_EQ(Uuid::parse(id.string()), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_TRUE(Uuid().isNil());
}

TEST(Uuid, JsonIsTheTextualForm) {
  Uuid id = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  json::Json j = id;
  EXPECT_EQ(j, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(json::decodeAs<Uuid>(j), id);
  EXPECT_THROW(json::decodeText<Uuid>("\"nope\""), json::DecodingError);
  EXPECT_THROW(json::decodeText<Uuid>("12"), json::DecodingError);
}

}  // namespace
}  // namespace qv
