/*
 * Fixes the JSON form of the two stream documents and the rules for the stage key that goes into
 * the browser source link. Documents are encoded to text, or decoded from JSON that a test has
 * altered, to show which keys are required and which may be missing. The key tests cover the
 * mapping from bytes to characters, the making of keys, the validity rule and the building of
 * links. They run on tables of inputs with the expected result beside each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Shared/Stage/StageStreamDocuments.h"
#include "Shared/Stage/StageStreamKey.h"

namespace qv {
namespace {

using json::Json;

TEST(StreamDocumentsTest, EmptyStateDocumentHasExactlyFourMembersInOrder) {
  EXPECT_EQ(StreamEncoding::encode(StageStreamStateDoc{}), R"({"attendees":0,"langs":{},"v":1,"visible":{}})");
}

TEST(StreamDocumentsTest, LayoutDocumentWritesItsThirteenKeysSortedAndLeavesOptionalsOut) {
  StageStreamLayoutDoc doc;
  doc.scenes = StageStreamLayoutDoc::Scenes{};
  // The last field is the QR picture. Left empty, its key must be missing from the JSON, not
  // written as null.
  doc.scenes->end.links.push_back({"website", "Site", "https://a.example", "a.example", std::nullopt});
  const Json written = json::parse(StreamEncoding::encode(doc));
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"height", "language", "layouts", "presenterLang", "publicTimer", "safe",
                                            "scenes", "seriesName", "sponsorCount", "sponsorLabel", "theme", "v",
                                            "width"}));
  const Json& end = written["scenes"]["end"];
  EXPECT_FALSE(end.contains("image"));
  EXPECT_FALSE(end["links"][0].contains("png"));
  EXPECT_EQ(end["links"][0]["short"], "a.example");
  EXPECT_DOUBLE_EQ(written["safe"]["top"].get<double>(), 0.05);
}

TEST(StreamDocumentsTest, MapsEncodeTheSameWhateverTheirInsertionOrder) {
  StageStreamStateDoc a, b;
  a.visible["B"] = true;
  a.visible["A"] = false;
  b.visible["A"] = false;
  b.visible["B"] = true;
  EXPECT_EQ(StreamEncoding::encode(a), StreamEncoding::encode(b));
}

TEST(StreamDocumentsTest, DecodingIsStrictWithoutDefaults) {
  StageStreamLayoutDoc layout;
  Json lj = json::encode(layout);
  EXPECT_FALSE(lj.contains("scenes"));
  EXPECT_FALSE(json::decodeAs<StageStreamLayoutDoc>(lj).scenes.has_value());
  lj["v"] = 2;  // carried, not checked
  EXPECT_EQ(json::decodeAs<StageStreamLayoutDoc>(lj).v, 2);
  // A required key must be present even though the struct has a default value for it. Only
  // optional members such as scenes may be missing.
  lj.erase("sponsorCount");
  EXPECT_THROW(json::decodeAs<StageStreamLayoutDoc>(lj), json::DecodingError);

  Json sj = json::encode(StageStreamStateDoc{});
  // An explicit null for an optional member reads the same as a missing key.
  sj["timer"] = nullptr;
  EXPECT_FALSE(json::decodeAs<StageStreamStateDoc>(sj).timer.has_value());
  sj.erase("attendees");
  EXPECT_THROW(json::decodeAs<StageStreamStateDoc>(sj), json::DecodingError);
}

// JSON has no way to write NaN or infinity, so the encoder throws instead of producing text that
// the page can't parse. Both document types are checked, each with a number inside a nested
// struct.
TEST(StreamDocumentsTest, NumberThatIsNotFiniteFailsTheEncoding) {
  StageStreamLayoutDoc doc;
  doc.safe.top = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(StreamEncoding::encode(doc), StreamEncoding::NotFinite);
  StageStreamStateDoc state;
  state.timer = StageStreamStateDoc::Timer{};
  state.timer->remaining = -std::numeric_limits<double>::infinity();
  EXPECT_THROW(StreamEncoding::encode(state), StreamEncoding::NotFinite);
}

// The index is the byte modulo 62, in the order capitals, small letters, digits. 61 gives the last
// character, '9', and 62 starts again at 'A'. 248 is 4 × 62 and gives 'A' too, so 255 lands on
// index 7, 'H'.
TEST(StageStreamKeyTest, BytesMapModuloSixtyTwo) {
  const struct {
    std::uint8_t byte;
    char expected;
  } cases[] = {{0, 'A'}, {62, 'A'}, {61, '9'}, {25, 'Z'}, {26, 'a'}, {248, 'A'}, {255, 'H'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.byte));
    const std::uint8_t b[] = {c.byte};
    EXPECT_EQ(StageStreamKey::fromBytes(b), std::string(1, c.expected));
  }
}

TEST(StageStreamKeyTest, MadeKeysAreValidAndNewAndNoneWithoutASecureSource) {
  const auto a = StageStreamKey::make();
  const auto b = StageStreamKey::make();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_TRUE(StageStreamKey::isValid(*a));
  EXPECT_NE(*a, *b);
  for (char c : *a) EXPECT_NE(StageStreamKey::alphabet.find(c), std::string_view::npos);
  // When the random source reports failure there is no key at all, rather than one made from
  // unfilled bytes.
  EXPECT_FALSE(StageStreamKey::make([](std::span<std::uint8_t>) { return false; }).has_value());
}

// A key has 16 to 128 characters, each an ASCII letter, a digit, '-' or '_'. The last three keys
// are long enough, so it is the space, the dot and the two UTF-8 bytes of an accented letter that
// fail them.
TEST(StageStreamKeyTest, ValidityRule) {
  const struct {
    std::string key;
    bool valid;
  } cases[] = {
      {"", false},
      {std::string(15, 'a'), false},
      {std::string(16, 'a'), true},
      {std::string(128, 'Z'), true},
      {std::string(129, 'Z'), false},
      {"abcDEF0123456789-_", true},
      {"abcdefghijklmno p", false},
      {"abcdefghijklmno.p", false},
      {"abcdefghijklmno\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(StageStreamKey::isValid(c.key), c.valid);
  }
}

// A room path may itself follow another /m/, so the split is made at the last one and whatever
// precedes it stays in the link. Without a marker, or with nothing after it, there is no link.
TEST(StageStreamKeyTest, LinkSplitsTheJoinLinkAtItsLastRoomMarker) {
  const struct {
    std::string join;
    StreamMode mode;
    std::optional<std::string> link;
  } cases[] = {
      {"https://r.example/m/talk", StreamMode::full, "https://r.example/stage/talk/stream?mode=full&key=K"},
      {"https://r.example/m/talk", StreamMode::overlay, "https://r.example/stage/talk/stream?mode=overlay&key=K"},
      {"https://r.example/m/x/m/talk", StreamMode::full, "https://r.example/m/x/stage/talk/stream?mode=full&key=K"},
      {"https://r.example/m/talk/", StreamMode::full, "https://r.example/stage/talk//stream?mode=full&key=K"},
      {"https://r.example/talk", StreamMode::full, std::nullopt},
      {"https://r.example/m/", StreamMode::full, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.join);
    EXPECT_EQ(StageStreamKey::browserSourceURL(c.join, c.mode, "K"), c.link);
  }
}

}  // namespace
}  // namespace qv
