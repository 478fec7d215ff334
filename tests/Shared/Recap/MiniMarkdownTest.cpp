/*
 * Checks the small Markdown renderer from character escaping through inline spans to whole blocks.
 * Its italic scanner is also run beside an ICU regular expression, which acts as the reference, on
 * a fixed table and on 4000 generated strings. A change to the italic rule therefore has to be
 * made in both the scanner and the pattern here.
 */
#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

#include "Shared/MiniMarkdown.h"

namespace qv {
namespace {

using MiniMarkdown::escape;
using MiniMarkdown::html;
using MiniMarkdown::inlineHTML;

// The italic rule as the regular-expression engine with look-around gives it.
std::string italicsByRegex(const std::string& text) {
  // ICU calls do nothing once status holds a failure, so the single check after replaceAll also
  // covers a pattern that did not compile.
  UErrorCode status = U_ZERO_ERROR;
  // The matcher keeps references to both texts.
  const icu::UnicodeString pattern(u"(?<![\\*\\w])\\*(?!\\s)(.+?)\\*(?!\\w)");
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  // No flags are set, so the dot does not match a line end: in "*a\n*b*" the first star finds no
  // partner and only b becomes italic.
  icu::RegexMatcher matcher(pattern, input, 0, status);
  icu::UnicodeString out = matcher.replaceAll(icu::UnicodeString(u"<em>$1</em>"), status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string s;
  out.toUTF8String(s);
  return s;
}

TEST(MiniMarkdown, EscapesTheFiveCharactersAndNothingElse) {
  EXPECT_EQ(escape("a & b < c > d \" e ' f"), "a &amp; b &lt; c &gt; d &quot; e &#39; f");
  EXPECT_EQ(escape("plain\ntext ü"), "plain\ntext ü");
  // Entities already in the input are treated as plain text, so escaping twice changes the output;
  // escape each text once.
  EXPECT_EQ(escape("&amp;"), "&amp;amp;");
}

TEST(MiniMarkdown, InlineSpans) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"**one** and **two**", "<strong>one</strong> and <strong>two</strong>"},
      {"an *emphasised* word", "an <em>emphasised</em> word"},
      {"run `make`", "run <code>make</code>"},
      {"2*3*4 stays", "2*3*4 stays"},
      {"a * b* no", "a * b* no"},
      {"`a *b* c`", "<code>a <em>b</em> c</code>"},
      {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {"_under_ [link](https://x)", "_under_ [link](https://x)"},
      {"**unclosed", "**unclosed"},
      {"*é* and *ü*x", "<em>é</em> and *ü*x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(inlineHTML(c.in), c.out);
  }
}

TEST(MiniMarkdown, ItalicScannerAgreesWithTheRegularExpressionOnATable) {
  // ICU's \w also covers combining marks and the zero-width joiners, so U+0301 or U+200C right
  // after the closing star prevents the italics.
  const std::vector<std::string> cases = {
      "*a*",       "**",        "***",       "*a**b*",    "x*a*",     "_*a*",      "*a*_",      "* a*",
      "*a *",      "*a\n*b*",   "*\u00a0a*", "*a*\u0301", "\u0301*a*", "*ab*cd*",  "*a* *b*",   "a**b*c*",
      "*1*2",      "*\u200d*",  "**a*",      "*a***",     "*日本*語",  "語*日本*",  "*\u2028*",  "*x*\u200c",
      "*",         "",          "*a*b*c*",   "(*a*)",     "*-*",       "*a*.",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(MiniMarkdown::detail::italics(c), italicsByRegex(c));
  }
}

TEST(MiniMarkdown, ItalicScannerAgreesWithTheRegularExpressionOnRandomText) {
  const std::vector<std::string> alphabet = {"*", "*", "*", "a", "b", " ", "\n", "_", "1", "é", "\u0301",
                                             "\u00a0", "日", ".", "\u200d", "\u2029", "\t"};
  // The standard fixes the output of mt19937 for a given seed, and taking remainders avoids the
  // distribution classes, whose results differ between libraries; a failing round can be repeated
  // anywhere.
  std::mt19937 random(20260217);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(text);
    ASSERT_EQ(MiniMarkdown::detail::italics(text), italicsByRegex(text));
  }
}

TEST(MiniMarkdown, Blocks) {
  struct Case {
    const char* name;
    std::string in;
    std::string block;
    std::string out;
  };
  // One # gives h3, two or four give h4, and five, or one with no space after it, stay text. CR
  // and LF each end a line, so CR LF leaves an empty line that closes the open paragraph or list,
  // which is why "- a\r\n- b" makes two lists.
  const std::vector<Case> cases = {
      {"paragraph and lists", "Intro line\n- one\n- two\n\n1. first", " data-b",
       "<p data-b>Intro line</p>\n<ul>\n<li data-b>one</li>\n<li data-b>two</li>\n</ul>\n<ol>\n<li data-b>first</li>\n</ol>"},
      {"heading levels", "# Top\n## Two\n#### Four\n##### Five\n#Tight", "",
       "<h3>Top</h3>\n<h4>Two</h4>\n<h4>Four</h4>\n<p>##### Five #Tight</p>"},
      {"list then text closes the list", "- item\nafter", "", "<ul>\n<li>item</li>\n</ul>\n<p>after</p>"},
      {"bullet then number switches lists", "* a\n2) b", "",
       "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>"},
      {"bare markers are text", "-\n1.", "", "<p>- 1.</p>"},
      {"CR LF leaves an empty line between", "one\r\ntwo", "", "<p>one</p>\n<p>two</p>"},
      {"CR LF between items", "- a\r\n- b", "", "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>"},
      {"lines join with spaces and trim", "  one \n\ttwo  ", "", "<p>one two</p>"},
      {"bullet sign", "\u2022 dot", "", "<ul>\n<li>dot</li>\n</ul>"},
      {"html stays text", "<img src=x onerror=alert(1)>", "", "<p>&lt;img src=x onerror=alert(1)&gt;</p>"},
      {"empty", "", " data-b", ""},
      {"paragraph separator ends a line", "a\u2029b", "", "<p>a b</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html(c.in, c.block), c.out);
  }
}

}  // namespace
}  // namespace qv
