// The body HTML sanitiser, its tokenizer and the text operations beside it.

#include <gtest/gtest.h>

#include "Slides/DeckSanitizer.h"
#include "Slides/HTMLTokenizer.h"

using namespace qv;
using Token = HTMLTokenizer::Token;

// Checks the body sanitiser, the tokenizer and the text helpers against tables of input and exact
// output. Bodies go through the whole sanitiser, while the tokenizer is also read on its own as a
// token list, which shows how broken markup is split. Link rules appear twice, once inside bodies,
// where a refused target leaves a bare a element, and once on the URL check alone.
TEST(DeckSanitizer, CutsBodiesDownToTheAllowList) {
  struct Case {
    std::string input, expected;
  };
  // Output tags are balanced: a closing tag first closes what is open inside it, and a stray one
  // is dropped. An li does not end the one before it, so unclosed items nest. Script and object go
  // with their content, and nested objects are counted, which keeps "hidden" out; embed has no
  // content, so "after" stays. A code element gets the block class for a newline in its text but
  // not for a br.
  const std::vector<Case> cases = {
      {"<P CLASS='x' onclick='y'>Hi</P>", "<p>Hi</p>"},
      {"<p>Hello <script>alert(1)</script>world</p>", "<p>Hello world</p>"},
      {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
      {"<b>open", "<b>open</b>"},
      {"<ul><li>One<li>Two</ul>", "<ul><li>One<li>Two</li></li></ul>"},
      {"a < b & c", "a &lt; b &amp; c"},
      {"a<3", "a&lt;3"},
      {"<p", "&lt;p"},
      {"&copy; &bogus; &#169; &", "&copy; &bogus; &#169; &amp;"},
      {"<br/> x </br>", "<br> x "},
      {"<p/>", "<p></p>"},
      {"<span style='color:red'>t</span>", "<span>t</span>"},
      {"<p title='x>y'>z", "<p>z</p>"},
      {"<embed src=x>after", "after"},
      {"<object><object></object>hidden</object>shown", "shown"},
      {"<!DOCTYPE html><!-- c -->text", "text"},
      {"x<!-- never closed", "x"},
      {"<a href='javascript:alert(1)'>x</a>", "<a>x</a>"},
      {"<code>a\nb</code>", "<code class=\"block\">a\nb</code>"},
      {"<code>a<br>b</code>", "<code>a<br>b</code>"},
      {"<a href='http://x.org'>x</a>", "<a>x</a>"},
      {"<a href='//x.org'>x</a>", "<a>x</a>"},
      {"<a href='https://u:p@x.org'>x</a>", "<a>x</a>"},
      {"<a HREF='https://x.org/?a=1&amp;b=2'>x</a>", "<a href=\"https://x.org/?a=1&amp;b=2\">x</a>"},
      {"<a href='https://x.org/\"onmouseover=\"x'>x</a>", "<a>x</a>"},
      // A scheme and one character that ends its empty path: refused, never handed to the URL parser.
      {"<a href='https:?'>x</a>", "<a>x</a>"},
      {"<ScRiPt>evil()</sCrIpT>ok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DeckSanitizer::html(c.input), c.expected);
  }
}

TEST(HTMLTokenizer, ReadsForgivingly) {
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string input;
    std::vector<Token> expected;
  };
  // A < that starts no tag opens a new text token, so a<3 gives two. An unquoted value runs up to
  // the > and takes the slash with it, which leaves the img not self-closing. A CDATA opening is
  // read as a comment that ends at the first >.
  const std::vector<Case> cases = {
      {"a<3", {Token::makeText("a"), Token::makeText("<3")}},
      {"<img src=a.png/>", {Token::makeOpen("img", Attrs{{"src", "a.png/"}}, false)}},
      {"<br/>", {Token::makeOpen("br", {}, true)}},
      {"</p class=x>", {Token::makeClose("p")}},
      {"<p title='x>y'>", {Token::makeOpen("p", Attrs{{"title", "x>y"}}, false)}},
      {"<a b c=1 d>", {Token::makeOpen("a", Attrs{{"b", ""}, {"c", "1"}, {"d", ""}}, false)}},
      {"<?xml version='1.0'?>z", {Token::makeComment(), Token::makeText("z")}},
      {"<![CDATA[a>b]]>", {Token::makeComment(), Token::makeText("b]]>")}},
      {"<über x>", {Token::makeOpen("über", Attrs{{"x", ""}}, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(HTMLTokenizer(c.input).all(), c.expected);
  }
}

TEST(DeckSanitizer, DecodesAndEscapesCharacterReferences) {
  EXPECT_EQ(DeckSanitizer::decodeEntities("&#x41;&#66;&amp;&nbsp;"), "AB&\u00A0");
  // What names no valid character stays as typed: D800 is a surrogate, 110000 is one past the last
  // code point, and the long decimal must not wrap round to a valid one.
  for (const char* same : {"&#xD800;", "&#;", "&#x;", "&nosuch;", "AT&T", "&#x110000;", "&#99999999999;"})
    EXPECT_EQ(DeckSanitizer::decodeEntities(same), same) << same;
  // NUL never comes back out of a reference.
  EXPECT_EQ(DeckSanitizer::decodeEntities("a&#0;b&#x0;"), "a\uFFFDb\uFFFD");
  const std::string letters31(31, 'a');
  const std::string letters32(32, 'a');
  struct Case {
    std::string input, expected;
  };
  // The form decides, not a list of names: & stays when 1 to 31 name characters and a semicolon
  // follow, so &y; is kept. With no name, or with 32 characters, it becomes &amp;.
  const std::vector<Case> escapes = {
      {"x&y;", "x&y;"},
      {"x&;y", "x&amp;;y"},
      {"&" + letters31 + ";", "&" + letters31 + ";"},
      {"&" + letters32 + ";", "&amp;" + letters32 + ";"},
      {"\"'<>", "\"'&lt;&gt;"},
      {"", ""},
  };
  for (const Case& c : escapes) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DeckSanitizer::escapeText(c.input), c.expected);
    // Escaping a second time changes nothing, because &amp; and &lt; themselves have the form that
    // is kept.
    EXPECT_EQ(DeckSanitizer::escapeText(c.expected), c.expected);
  }
}

TEST(DeckSanitizer, AcceptsOnlyHttpsLinkTargets) {
  EXPECT_EQ(DeckSanitizer::httpsURL("  https://example.com/a \n"), "https://example.com/a");
  EXPECT_TRUE(DeckSanitizer::httpsURL("HTTPS://example.com"));
  // A user name is refused with or without a password, as are an empty host, a space in the host
  // and a quote anywhere.
  for (const char* bad : {"http://example.com", "https://", "https:///x", "https://u:p@example.com", "https://u@example.com",
                          "https://exa mple.com", "example.com", "", "https:\"", "https://example.com/\"x"})
    EXPECT_FALSE(DeckSanitizer::httpsURL(bad)) << bad;
}

TEST(DeckSanitizer, TurnsBodiesIntoPlainTextAndBack) {
  struct Case {
    std::string input, expected;
  };
  // Runs of spaces collapse and empty lines are dropped, so three br elements between paragraphs
  // still give a single newline.
  const std::vector<Case> plain = {
      {"<p>Hello   <b>world</b></p><p>Next</p>", "Hello world\nNext"},
      {"<ul><li>One</li><li>Two</li></ul>", "\u2022 One\n\u2022 Two"},
      {"Line1<br>Line2", "Line1\nLine2"},
      {"a &amp; b", "a & b"},
      {"<p>a</p><br><br><br><p>b</p>", "a\nb"},
  };
  for (const Case& c : plain) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DeckSanitizer::plainText(c.input), c.expected);
  }
  // A blank line separates paragraphs and a single newline becomes br, with \r\n read as one
  // newline. Input of whitespace alone gives no empty p.
  const std::vector<Case> html = {
      {"First\nsecond\r\n\r\nNew", "<p>First<br>second</p><p>New</p>"},
      {"a < b", "<p>a &lt; b</p>"},
      {"\n\n  \n\n", ""},
  };
  for (const Case& c : html) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DeckSanitizer::htmlFromPlain(c.input), c.expected);
  }
}
