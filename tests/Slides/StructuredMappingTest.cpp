// Deck JSON bodies as structured slide blocks, and dark-art drawings.

#include <gtest/gtest.h>

#include "Slides/StructuredMapping.h"

using namespace qv;
using Kind = SlideBlock::Kind;

namespace {

RichText::Run plain(std::string t) { return {std::move(t), std::nullopt, std::nullopt, std::nullopt, std::nullopt}; }
RichText::Run bold(std::string t) { return {std::move(t), true, std::nullopt, std::nullopt, std::nullopt}; }
RichText para(std::vector<RichText::Run> runs) { return RichText{std::move(runs)}; }

SlideBlock text(std::vector<RichText> paragraphs) {
  SlideBlock b;
  b.kind = Kind::text;
  b.paragraphs = std::move(paragraphs);
  return b;
}

// Every item becomes one paragraph holding a single plain run. `levels` stays empty for a flat
// list and is filled only when items are nested, so {0, 1} means the second item sits one level
// below the first.
SlideBlock list(std::vector<std::string> items, std::optional<std::vector<std::int64_t>> levels, bool ordered) {
  SlideBlock b;
  b.kind = Kind::list;
  for (auto& i : items) b.paragraphs.push_back(para({plain(i)}));
  b.levels = std::move(levels);
  b.ordered = ordered;
  return b;
}

SlideBlock code(std::string c) {
  SlideBlock b;
  b.kind = Kind::code;
  b.code = std::move(c);
  return b;
}

}  // namespace

// Each body is compared with the full block list, so block order and run boundaries count as much
// as the text.
TEST(StructuredMapping, ReadsBodiesIntoBlocks) {
  RichText::Run linked = plain("t");
  linked.link = "https://x.org/";
  struct Case {
    std::string body;
    std::vector<SlideBlock> expected;
  };
  // Neighbouring runs of the same style merge, "x" and "y" into "xy", but a line break starts a
  // new run that opens with the newline. Spaces are trimmed at a paragraph's ends and kept beside
  // inner tags, and a paragraph of spaces gives no block. Each paragraph inside a list item
  // becomes an item of its own. A list is put out when it ends, so a code block inside it comes
  // first, and an item outside any list follows the paragraph after it.
  const std::vector<Case> cases = {
      {"", {}},
      {"<p>One</p><p>Two</p>", {text({para({plain("One")}), para({plain("Two")})})}},
      {"<p>a <b>b</b> c</p>", {text({para({plain("a "), bold("b"), plain(" c")})})}},
      {"<p><b>x</b><b>y</b></p>", {text({para({bold("xy")})})}},
      {"<p>Line1<br>Line2</p>", {text({para({plain("Line1"), plain("\nLine2")})})}},
      {"<ul><li>A<ul><li>B</li></ul></li></ul>", {list({"A", "B"}, std::vector<std::int64_t>{0, 1}, false)}},
      {"<ol><li>A</li><li>B</li></ol>", {list({"A", "B"}, std::nullopt, true)}},
      {"<ul><li><p>A</p><p>B</p></li></ul>", {list({"A", "B"}, std::nullopt, false)}},
      {"<ul>x<li>y</li></ul>", {list({"xy"}, std::nullopt, false)}},
      {"<p>T</p><ul><li>I</li></ul><p>U</p>",
       {text({para({plain("T")})}), list({"I"}, std::nullopt, false), text({para({plain("U")})})}},
      {"<code class=\"block\">a\nb</code>", {code("a\nb")}},
      {"<ul><li>x<code class=\"block\">c</code></li></ul>", {code("c"), list({"x"}, std::nullopt, false)}},
      {"<li>A</li><p>B</p>", {text({para({plain("B")})}), list({"A"}, std::nullopt, false)}},
      {"<a href=\"https://x.org/\">t</a>", {text({para({linked})})}},
      {"<p> \n </p>", {}},
      {"<p>  x  </p>", {text({para({plain("x")})})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(StructuredMapping::blocks(c.body), c.expected);
  }
}

TEST(StructuredMapping, MakesCoversAndPutsTheMediumLast) {
  JSONDeck::Slide s;
  s.title = "Hello";
  s.segment = "Intro";
  s.bodyHTML = "<p>x</p>";
  const SlideMediaRef media{SlideMediaRef::Kind::svg, "media/a.svg", "media/a.png", std::nullopt, 1.6, std::nullopt};
  // A slide is a cover only at index 0 and without a medium; the next checks change one condition
  // at a time.
  EXPECT_TRUE(StructuredMapping::slide(s, 0, std::nullopt).cover);
  EXPECT_FALSE(StructuredMapping::slide(s, 1, std::nullopt).cover);
  const StructuredSlide withMedia = StructuredMapping::slide(s, 0, media);
  EXPECT_FALSE(withMedia.cover);
  EXPECT_EQ(withMedia.kicker, "Intro");
  // One block from the body and one for the medium. The count is asserted because `back()` on an
  // empty list is undefined.
  ASSERT_EQ(withMedia.blocks.size(), 2u);
  EXPECT_EQ(withMedia.blocks.back().media, media);
  EXPECT_EQ(withMedia.builds(), 0);
}

// Only fills on text elements count, so a white rectangle alone proves nothing. Two light texts of
// three are enough, with either quote style and either letter case, but one of two is not. The
// grey #999999 and the colour name "white" don't count as light.
TEST(StructuredMapping, TellsDarkArtByItsTextFills) {
  EXPECT_TRUE(StructuredMapping::isDarkArt(R"(<svg><text x="1" fill="#fff">a</text><text fill='#FFF'>b</text><text fill="#000000">c</text></svg>)"));
  EXPECT_FALSE(StructuredMapping::isDarkArt(R"(<svg><text fill="#fff">a</text><text fill="#000">b</text></svg>)"));
  EXPECT_FALSE(StructuredMapping::isDarkArt(R"(<svg><rect fill="#fff"/></svg>)"));
  EXPECT_FALSE(StructuredMapping::isDarkArt(R"(<svg><text fill="#999999">a</text></svg>)"));
  EXPECT_FALSE(StructuredMapping::isDarkArt(R"(<svg><text fill="white">a</text></svg>)"));
}
