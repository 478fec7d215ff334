/*
 * Table-driven checks of the Unicode text helpers: blankness, composition, trimming, splitting,
 * grapheme clusters, replacement and number formatting. Many rows hold bytes that are not valid
 * UTF-8, and the helpers treat them differently: the trims and canonicalForm keep them, whereas
 * firstGraphemes puts U+FFFD in their place when it has to cut.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Shared/Foundation/Text.h"

// Empty text counts as blank. Bytes that form no character do not, such as the cut-off \xe2\x80
// behind a space.
TEST(Text, HorizontalBlankIsTabsAndSpaceSeparatorsOnly) {
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {
      {"", true},      {" ", true},          {"\t\t", true}, {"\u00a0\u2003\u3000", true},
      {"\n", false},   {" \r ", false},      {" a ", false}, {"\u200b", false},  // zero-width space is not Zs
      {"\xff", false}, {" \xe2\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qv::isHorizontallyBlank(c.text), c.blank);
  }
}

TEST(Text, CanonicalFormComposesAndKeepsInvalidText) {
  // The letter e and the combining acute U+0301 compose into the single code point U+00E9, which
  // then maps to itself.
  EXPECT_EQ(qv::canonicalForm("e\u0301"), "\u00e9");
  EXPECT_EQ(qv::canonicalForm("\u00e9"), "\u00e9");
  EXPECT_EQ(qv::canonicalForm("plain"), "plain");
  EXPECT_EQ(qv::canonicalForm(""), "");
  EXPECT_EQ(qv::canonicalForm("a\xff"), "a\xff");
}

TEST(Text, TrimHorizontalSpaceKeepsLineBreaks) {
  struct Case {
    std::string text, trimmed;
  };
  // In "\n x" the space stays, because the line break in front of it has already ended the trim.
  const std::vector<Case> cases{
      {"  a b \t", "a b"}, {"\u00a0x\u2003", "x"}, {"x\n", "x\n"}, {"\n x", "\n x"}, {" \t ", ""}, {"", ""},
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::trimHorizontalSpace(c.text), c.trimmed) << c.text;
}

// Every White_Space character at either end goes, line breaks and the wide spaces included;
// a zero-width space and invalid bytes are text and stop the trim.
TEST(Text, TrimmedWhitespaceAndNewlinesTakesUnicodeWhiteSpace) {
  struct Case {
    std::string text, trimmed;
  };
  // U+3000 is E3 80 80 in UTF-8, so \xe3\x80 and \x80 are fragments of it. The trim takes whole
  // characters only and leaves such fragments standing.
  const std::vector<Case> cases{
      {" \t\r\n a b \n", "a b"},         {"\u00a0\u3000x\u2028\u0085", "x"}, {"\u200bx\u200b", "\u200bx\u200b"},
      {"\n\xff\n", "\xff"},               {" \xe3\x80", "\xe3\x80"},         {"\u3000\x80", "\x80"},
      {"\u2003\v\f", ""},                 {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::trimmedWhitespaceAndNewlines(c.text), c.trimmed) << c.text;
}

TEST(Text, TrimmedOfTakesOnlyTheGivenBytes) {
  struct Case {
    std::string text, bytes, trimmed;
  };
  // bytes is a set, not a sequence to match: " \t" removes spaces and tabs in any order. U+00A0 is
  // encoded as C2 A0, and neither byte is in the set, so it stays.
  const std::vector<Case> cases{
      {" \ta\t ", " \t", "a"}, {"\n a \n", " \t", "\n a \n"}, {"\v\fa b\f", " \t\f\v", "a b"},
      {" \t ", " \t", ""},     {"", " ", ""},                {"\u00a0a", " ", "\u00a0a"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::trimmedOf(c.text, c.bytes), c.trimmed) << c.text;
}

TEST(Text, PiecesBetweenLeaveOutEmptyPieces) {
  struct Case {
    std::string text, separators;
    std::vector<std::string> pieces;
  };
  // Each character of separators splits on its own: "-_" cuts "zh-Hant_TW" at both marks.
  const std::vector<Case> cases{
      {"zh-Hant_TW", "-_", {"zh", "Hant", "TW"}}, {"--en--", "-", {"en"}}, {"a  b ", " ", {"a", "b"}},
      {"", "-", {}},                              {"---", "-", {}},       {"plain", "-", {"plain"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::piecesBetween(c.text, c.separators), c.pieces) << c.text;
}

TEST(Text, GraphemesAreUserPerceivedCharacters) {
  struct Row {
    std::string text;
    std::size_t count;
    std::string firstTwo;
  };
  // A CRLF pair is one grapheme, so "ab\r\nc" counts four. Flags are pairs of regional indicators,
  // so the four in a row make two graphemes.
  for (const Row& r : std::vector<Row>{
           {"", 0, ""},
           {"ab\r\nc", 4, "ab"},
           {"a\r\n", 2, "a\r\n"},
           {"👍🏽ab", 3, "👍🏽a"},
           {"\xFF\xFE"
            "b",
            3, "\uFFFD\uFFFD"},    // cut: invalid bytes replaced
           {"a\xFF", 2, "a\xFF"},  // no more than two: unchanged
           {"e\u0301te", 3, "e\u0301t"},
           {"🇩🇪🇫🇷x", 3, "🇩🇪🇫🇷"},
           {"👩‍👩‍👧x", 2, "👩‍👩‍👧x"},
       }) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(qv::graphemeCount(r.text), r.count);
    EXPECT_EQ(qv::firstGraphemes(r.text, 2), r.firstTwo);
    // The views cover the original bytes without replacing any, so joining them restores even the
    // invalid rows exactly.
    std::string rejoined;
    for (std::string_view g : qv::graphemeViews(r.text)) rejoined += g;
    EXPECT_EQ(rejoined, r.text);
    EXPECT_EQ(qv::graphemeViews(r.text).size(), r.count);
  }
  // Past the limit counting stops one over it; ASCII is counted whole.
  EXPECT_EQ(qv::graphemeCount("ééééé", 2), 3u);
  EXPECT_EQ(qv::graphemeCount("aaaaa", 2), 5u);
  EXPECT_EQ(qv::firstGraphemes("e\u0301t", 0), "");
}

TEST(Text, GraphemeBoundariesOfUtf16AreCodeUnitOffsets) {
  struct Row {
    std::u16string text;
    std::vector<int32_t> boundaries;
  };
  // Boundaries include 0 and the text's length, so n clusters give n + 1 entries and empty text
  // gives {0}. The family is three emoji of two code units each and two joiners: 3 * 2 + 2 = 8.
  for (const Row& r : std::vector<Row>{
           {u"", {0}},
           {u"ab\r\nc", {0, 1, 2, 4, 5}},
           {u"e\u0301te\u0301\u0302", {0, 2, 3, 6}},  // combining marks stay on their letter
           {u"👩‍👩‍👧x", {0, 8, 9}},                      // a ZWJ family is one cluster
           {u"👍🏽🇩🇪", {0, 4, 8}},
           {u"a\xD800" u"b\xDC00", {0, 1, 2, 3, 4}},  // lone surrogates: one each
           {u"\uFFFD\u0301x", {0, 2, 3}},              // what invalid UTF-8 becomes takes marks too
       }) {
    SCOPED_TRACE(testing::PrintToString(r.boundaries));
    EXPECT_EQ(qv::graphemeBoundaries(r.text), r.boundaries);
  }
}

TEST(Text, ReplaceAllGoesOnAfterWhatItWroteEraseAllStartsOver) {
  std::string text = "{a}{a}-{b}";
  // The replacement contains the pattern, so a scan that went back over its own output would never
  // end.
  qv::replaceAll(text, "{a}", "{a}{a}");
  EXPECT_EQ(text, "{a}{a}{a}{a}-{b}");
  qv::replaceAll(text, "", "x");
  EXPECT_EQ(text, "{a}{a}{a}{a}-{b}");
  EXPECT_EQ(qv::erasedAll("hthttp://tp://host", "http://"), "host");
  EXPECT_EQ(qv::erasedAll("slide12.xml", ".xml"), "slide12");
  EXPECT_EQ(qv::erasedAll("abc", ""), "abc");
}

TEST(Text, OneDecimalEdges) {
  // The value rounds to zero but keeps its sign.
  EXPECT_EQ(qv::oneDecimal(-0.04), "-0.0");
  EXPECT_EQ(qv::oneDecimal(std::numeric_limits<double>::quiet_NaN()), "nan");
  // Written out whole, however large.
  const std::string big = qv::oneDecimal(1e300);
  // 1e300 has 301 digits before the point, and ".0" makes 303. The lowest double below has a sign,
  // 309 digits and ".0", which makes 312.
  EXPECT_EQ(big.size(), 303u);
  EXPECT_TRUE(big.starts_with("1000000000000000052")) << big;
  EXPECT_TRUE(big.ends_with(".0")) << big;
  EXPECT_EQ(qv::oneDecimal(-std::numeric_limits<double>::max()).size(), 312u);
}
