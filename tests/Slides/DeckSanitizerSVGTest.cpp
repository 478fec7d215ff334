// The SVG sanitiser: refusals, the allow-list, local references and CSS.

#include <gtest/gtest.h>

#include "Slides/DeckSanitizer.h"

using namespace qv;
using DeckSanitizer::SVGError;

namespace {

// Runs SVG markup through the sanitiser to check what it refuses by throwing, what it drops from a
// document it accepts and what it adds to the root. This helper turns the thrown error into its
// kind for the refusal table and fails the test if the markup is accepted. The allow-list table
// looks for substrings in the cleaned markup, compares the number of removals and then cleans the
// result a second time, which must be a no-op.
SVGError::Case refusal(const std::string& markup) {
  try {
    DeckSanitizer::svg(markup);
  } catch (const SVGError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "accepted: " << markup;
  // The failure is already recorded here, so the test fails even where the caller expects notSVG.
  return SVGError::Case::notSVG;
}

const std::string png = "data:image/png;base64,iVBORw0KGgo=";

}  // namespace

TEST(DeckSanitizerSVG, RefusesWhatItCannotVouchFor) {
  // The two tags take 5 + 6 = 11 characters, so the padding makes exactly 1500000 bytes, the
  // largest size accepted. One space inserted at offset 5, just after the opening tag, goes over
  // it.
  std::string big = "<svg>" + std::string(1500000 - 11, ' ') + "</svg>";
  ASSERT_EQ(big.size(), 1500000u);
  EXPECT_NO_THROW(DeckSanitizer::svg(big));
  big.insert(5, " ");
  try {
    DeckSanitizer::svg(big);
    FAIL();
  } catch (const SVGError& e) {
    EXPECT_EQ(e.kind(), SVGError::Case::tooLarge);
    // Sizes are given in whole units of 1024 bytes, rounded down: 1500001 / 1024 is 1464.8, so the
    // size and the limit both read 1464.
    EXPECT_EQ(e.description(), "is 1464 KB; inline SVG is limited to 1464 KB");
  }
  struct Case {
    const char* name;
    std::string markup;
    SVGError::Case expected;
  };
  // The doctype check ignores case and also covers entity declarations, even one inside a comment.
  // It comes out as doctype rather than malformed or notSVG.
  const std::vector<Case> cases = {
      {"doctype", "<!doctype svg><svg/>", SVGError::Case::doctype},
      {"entity in a comment", "<svg><!-- <!ENTITY x 'y'> --></svg>", SVGError::Case::doctype},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><svg>&xxe;</svg>",
       SVGError::Case::doctype},
      {"billion laughs",
       "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]><svg>&lol2;</svg>",
       SVGError::Case::doctype},
      {"html root", "<html><body/></html>", SVGError::Case::notSVG},
      {"unclosed", "<svg>\n<g>\n</svg>", SVGError::Case::malformed},
      {"two roots", "<svg/><svg/>", SVGError::Case::malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.markup), c.expected);
  }
  try {
    // The table covers that this markup is refused; here only the start of the message is
    // compared, because the line number after it is left open.
    DeckSanitizer::svg("<svg>\n<g>\n</svg>");
  } catch (const SVGError& e) {
    EXPECT_EQ(e.description().rfind("isn't well-formed SVG (XML error at line ", 0), 0u) << e.description();
  }
  // Text without any element may count as either kind. If nothing is thrown the lambda returns
  // tooLarge, which the check below rejects.
  const auto textOnly = [] {
    try {
      DeckSanitizer::svg("just text");
    } catch (const SVGError& e) {
      return e.kind();
    }
    return SVGError::Case::tooLarge;
  }();
  EXPECT_TRUE(textOnly == SVGError::Case::notSVG || textOnly == SVGError::Case::malformed);
}

TEST(DeckSanitizerSVG, KeepsOnlyAllowedElementsAttributesAndLocalReferences) {
  struct Case {
    const char* name;
    std::string markup;
    // Every string in present must occur in the cleaned markup and none in absent may; removed is
    // the exact count.
    std::vector<std::string> present, absent;
    std::int64_t removed;
  };
  // A dropped element counts once together with its content, so a and foreignObject make 2
  // although a p goes too. A dropped attribute counts 1, while comments and processing
  // instructions vanish uncounted. A style attribute is dropped whole when one value is refused.
  // References count as local only in the form url(#g) or #a, and CSS escapes are seen through:
  // u\72l reads as url.
  const std::vector<Case> cases = {
      {"script and handler",
       "<svg><script>alert(1)</script><rect onclick=\"x()\" fill=\"url(#g)\"/></svg>",
       {"fill=\"url(#g)\""}, {"script", "onclick"}, 2},
      {"external image href", "<svg><image href=\"https://x.org/a.png\"/></svg>", {"<image"}, {"https"}, 1},
      {"embedded image href", "<svg><image href=\"" + png + "\"/></svg>", {png}, {}, 0},
      {"local use", "<svg><use href=\"#a\"/></svg>", {"href=\"#a\""}, {}, 0},
      {"use with a paren", "<svg><use href=\"#a(\"/></svg>", {"<use"}, {"href"}, 1},
      {"xlink href", "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><use xlink:href=\"https://x\"/></svg>", {}, {"https"}, 1},
      {"script scheme", "<svg><rect fill=\"  JavaScript:alert(1)\"/></svg>", {"<rect"}, {"fill="}, 1},
      {"style import", "<svg><style>@import url(x.css);</style></svg>", {}, {"<style", "@import"}, 1},
      {"style attribute url", "<svg><rect style=\"fill:url(https://x.org/p)\"/></svg>", {}, {"style="}, 1},
      {"style attribute colours", "<svg><rect style=\"fill:#f00;stroke:red\"/></svg>", {"style=\"fill:#f00;stroke:red\""}, {}, 0},
      {"a and foreignObject", "<svg><a><rect/></a><foreignObject><p>x</p></foreignObject></svg>", {}, {"<a", "foreign", "<p"}, 2},
      {"comments and PIs", "<svg><!-- c --><?pi x?><rect/></svg>", {"<rect"}, {"<!--", "<?pi"}, 0},
      {"handler on style", "<svg><style onload=\"x()\">rect{fill:red}</style></svg>", {"rect{fill:red}"}, {"onload"}, 1},
      {"css escape", "<svg><rect style=\"fill:u\\72l(https://x)\"/></svg>", {}, {"style="}, 1},
      {"image-set", "<svg><rect style=\"fill:image-set('https://x' 1x)\"/></svg>", {}, {"style="}, 1},
      {"unclosed url", "<svg><rect fill=\"url(https://x.org/p\"/></svg>", {}, {"fill="}, 1},
      {"animation", "<svg><animate attributeName=\"href\" to=\"javascript:x\"/></svg>", {}, {"animate"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clean = DeckSanitizer::svg(c.markup);
    for (const std::string& p : c.present) EXPECT_NE(clean.markup.find(p), std::string::npos) << clean.markup;
    for (const std::string& a : c.absent) EXPECT_EQ(clean.markup.find(a), std::string::npos) << clean.markup;
    EXPECT_EQ(clean.removed, c.removed) << clean.markup;
    // Cleaning again changes nothing.
    const auto again = DeckSanitizer::svg(clean.markup);
    EXPECT_EQ(again.markup, clean.markup);
    EXPECT_EQ(again.removed, 0);
  }
}

TEST(DeckSanitizerSVG, AddsTheDefaultFontAndNamespace) {
  const auto bare = DeckSanitizer::svg("<svg/>").markup;
  EXPECT_NE(bare.find("font-family=\"-apple-system, 'Helvetica Neue', Helvetica, Arial, sans-serif\""), std::string::npos);
  EXPECT_NE(bare.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  // A font-family on the root wins, and the default list is then not added.
  const auto own = DeckSanitizer::svg("<svg font-family=\"serif\"/>").markup;
  EXPECT_NE(own.find("font-family=\"serif\""), std::string::npos);
  EXPECT_EQ(own.find("Helvetica"), std::string::npos);
  // The prefix already binds the SVG namespace, so no default one is added. The search text has =
  // right after xmlns and so does not match xmlns:s=.
  const auto prefixed = DeckSanitizer::svg("<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"/>").markup;
  EXPECT_EQ(prefixed.find("xmlns=\""), std::string::npos);
}
