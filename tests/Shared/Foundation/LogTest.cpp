/*
 * Checks that logged text stays on one line: control characters, backslashes and the separator
 * U+2028 become visible escapes, while other UTF-8 such as é passes unchanged.
 */
#include <gtest/gtest.h>

#include "Shared/Foundation/Log.h"

TEST(Log, EscapesEverythingThatCouldStartAnotherLine) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"two\nlines", "two\\nlines"},
      {"cr\r\nlf", "cr\\r\\nlf"},
      {"tab\there", "tab\\there"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"esc\x1b[31m", "esc\\x1b[31m"},
      {"line\xE2\x80\xA8sep", "line\\u2028sep"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(qv::escapeLogText(c.in), c.out);
  }
}

TEST(Log, WritesOnePrefixedLine) {
  testing::internal::CaptureStderr();
  // The text after the newline imitates a log prefix; with the newline escaped, it stays inside
  // the first entry.
  qv::log("hello\nquorvella: forged");
  qv::logError("bad");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "quorvella: hello\\nquorvella: forged\nquorvella error: bad\n");
}
