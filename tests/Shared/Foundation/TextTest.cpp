#include <gtest/gtest.h>

#include "Shared/Foundation/Text.h"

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
  EXPECT_EQ(qv::canonicalForm("e\u0301"), "\u00e9");
  EXPECT_EQ(qv::canonicalForm("\u00e9"), "\u00e9");
  EXPECT_EQ(qv::canonicalForm("plain"), "plain");
  EXPECT_EQ(qv::canonicalForm(""), "");
  EXPECT_EQ(qv::canonicalForm("a\xff"), "a\xff");
}
