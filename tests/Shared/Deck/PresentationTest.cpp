// The plain-text presentation: its slides as agents get them, the character cut, its coding.

#include <gtest/gtest.h>

#include "Shared/Presentation.h"

using namespace qv;

namespace {

// Here unit may be several bytes long, so count is a number of characters and not of bytes.
std::string repeated(const std::string& unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

}  // namespace

TEST(Presentation, CutCountsCharactersAndNeverSplitsOne) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"short text unchanged", "Hello", "Hello"},
      {"empty text", "", ""},
      {"ASCII cut", repeated("a", 2000), repeated("a", 1500)},
      {"exactly the limit", repeated("a", 1500), repeated("a", 1500)},
      {"two-byte letters counted once", repeated("é", 2000), repeated("é", 1500)},
      {"more bytes than the limit but few characters", repeated("é", 1500), repeated("é", 1500)},
      {"four-byte emoji", repeated("🗺", 1600), repeated("🗺", 1500)},
      // e + combining acute accent is one character of two code points
      {"combining marks stay with their letter", repeated("e\xCC\x81", 1501), repeated("e\xCC\x81", 1500)},
      {"a cut after a long ASCII run lands before a multi-byte character", repeated("a", 1499) + "éé",
       repeated("a", 1499) + "é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table spells the limit out as 1500, so changing agentTextLimit means changing the cases.
    // 1500 times "é" is 3000 bytes and still comes back whole, which a cut by bytes would fail.
    EXPECT_EQ(cutToCharacters(c.text, Presentation::agentTextLimit), c.expected);
  }
}

TEST(Presentation, SlidesForAgentsAreNumberedFromOneAndCut) {
  // Five slides but two notes: the result must have one entry per slide, whatever the number of
  // notes.
  const Presentation p{"talk.pdf", {"One", "", repeated("x", 2000), "Four", "Five"}, {"a", "b"}};
  const json::Json slides = p.mcpSlides();
  ASSERT_EQ(slides.size(), 5u);
  for (std::size_t i = 0; i < slides.size(); ++i) EXPECT_EQ(slides[i]["slide"], i + 1);
  // An empty slide keeps its place; dropping it would shift the numbers of those after it.
  EXPECT_EQ(slides[1]["text"], "");
  EXPECT_EQ(slides[2]["text"], repeated("x", 1500));
  // No slides give an empty array, not null.
  EXPECT_EQ(Presentation{}.mcpSlides(), json::Json::array());
}

TEST(Presentation, CodesItsThreeFieldsAllRequired) {
  const Presentation p{"talk.pdf", {"One", ""}, {"note"}};
  const json::Json j = p;
  // Keys come out in alphabetical order, so notes stands before slides although the record holds
  // them the other way round.
  EXPECT_EQ(j.dump(), R"({"fileName":"talk.pdf","notes":["note"],"slides":["One",""]})");
  EXPECT_EQ(json::decodeAs<Presentation>(j), p);
  for (const char* key : {"fileName", "slides", "notes"}) {
    SCOPED_TRACE(key);
    // A fresh copy each time, so exactly one key is missing.
    json::Json missing = j;
    missing.erase(key);
    EXPECT_THROW(json::decodeAs<Presentation>(missing), json::DecodingError);
  }
}
