#include "Shared/Foundation/UrlParse.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Texts the parser would abort on are refused by each entry point; every other text is the
// parser's own answer.
TEST(UrlParse, RefusesWhatTrapsTheParserAndPassesTheRest) {
  struct Case {
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {"a:?", false}, {"https:#", false}, {"web+x:\"", false}, {"a: ", false}, {"a:]", false}, {"a:\xed", false},
      {"a:", true},   {"a:x", true},      {"a:/", true},       {"a:?x", true}, {"a:%41", true}, {"https://x.org/?a=1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(urlparse::trapsTheParser(c.text), !c.parses);
    EXPECT_EQ(urlparse::parseUri(c.text).has_value(), c.parses);
    EXPECT_EQ(urlparse::parseAbsoluteUri(c.text).has_value(), c.parses);
    EXPECT_EQ(urlparse::parseUriReference(c.text).has_value(), c.parses);
  }
  // Not a scheme before the colon: the parser's own rules answer.
  EXPECT_FALSE(urlparse::trapsTheParser("1a:?"));
  EXPECT_FALSE(urlparse::trapsTheParser(":?"));
}

}  // namespace
}  // namespace qv
