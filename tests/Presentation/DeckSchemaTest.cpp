// The published deck JSON Schema.

#include <gtest/gtest.h>

#include "Presentation/DeckSchema.h"

using namespace qv;

TEST(DeckSchema, IsSortedPrettyJsonWithTheDocumentedEntries) {
  const std::string text = DeckSchema::json();
  const std::vector<std::string> keys = {"\"$id\"", "\"$schema\"", "\"description\"", "\"properties\"",
                                         "\"required\"", "\"title\"", "\"type\""};
  std::size_t last = 0;
  for (const std::string& k : keys) {
    // The newline and exactly two spaces match top-level keys only; a nested "type" or
    // "description" is indented further. Rising positions then prove the sorted order.
    const std::size_t at = text.find("\n  " + k);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last) << k;
    last = at;
  }
  EXPECT_EQ(text.find("\\/"), std::string::npos);
  const auto& s = DeckSchema::schema();
  // The version may be given as the number 1 or as the text "1".
  EXPECT_EQ(s["properties"]["version"]["enum"], json::Json::parse(R"([1,"1"])"));
  const std::string svg = s["properties"]["slides"]["items"]["properties"]["media"]["properties"]["inlineSvg"]["description"];
  // The size limit is part of the published text, so changing the limit means changing this line.
  EXPECT_NE(svg.find("well-formed XML, up to 1464 KB). Removed: script"), std::string::npos);
}
