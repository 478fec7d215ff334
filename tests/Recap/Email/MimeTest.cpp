// The MIME writer: the exact bytes an SMTP server gets.

#include <gtest/gtest.h>

#include "EmailTestSupport.h"
#include "Recap/Email/EmailMessage.h"
#include "Shared/Foundation/Base64.h"
#include "support/ZoneVariable.h"

using namespace qv;
using namespace qv::test;

namespace {

Instant feb3() { return instantFromSecondsSince1970(1770127509); }  // 2026-02-03 14:05:09 UTC

// Cuts a folded header value at each CRLF plus space and returns the pieces in order. A value with
// no fold comes back as one piece.
std::vector<std::string> words(const std::string& folded) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = folded.find("\r\n ", start);
    // On the last piece end is npos, so the count is far too large and substr stops at the end of
    // the text.
    out.push_back(folded.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 3;
  }
  return out;
}

// The byte count of one encoded word's payload.
std::size_t payloadBytes(const std::string& word) {
  // "=?UTF-8?B?" takes 10 characters and the closing "?=" takes 2, so what is left is the base64
  // text alone.
  const std::string b64 = word.substr(10, word.size() - 12);
  // Two padding signs are tested first, because such a text also ends in a single one. "Wm/Dqw=="
  // has 8 characters: 8 / 4 * 3 - 2 = 4 bytes.
  std::size_t pad = b64.size() >= 2 && b64[b64.size() - 2] == '=' ? 2 : (!b64.empty() && b64.back() == '=' ? 1 : 0);
  return b64.size() / 4 * 3 - pad;
}

}  // namespace

TEST(Mime, RendersTheWholeMessageInItsFixedForm) {
  // The message id, the boundary and the time are all passed in, so the whole output can be
  // compared byte for byte.
  const std::string out = MIME::render(sampleMessage(), feb3(), std::string("ID-1"), std::string("B"));
  const std::string expected =
      "From: \"Ann Lee\" <talks@example.org>\r\n"
      "To: <bob@example.com>\r\n"
      "Reply-To: <ann@example.org>\r\n"
      "Subject: Recap: Rust\r\n"
      "Date: Tue, 03 Feb 2026 14:05:09 +0000\r\n"
      "Message-ID: <ID-1@example.org>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Language: en\r\n"
      "List-Unsubscribe: <mailto:ann@example.org?subject=Unsubscribe>\r\n"
      "Content-Type: multipart/alternative; boundary=\"B\"\r\n"
      "\r\n"
      "--B\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\nSGk=\r\n"
      "--B\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\nPHA+SGk8L3A+\r\n"
      "--B--\r\n";
  EXPECT_EQ(out, expected);
}

TEST(Mime, LeavesOutEmptyReplyToButKeepsAnEmptyUnsubscribeAndFlattensHeaders) {
  EmailMessage m = sampleMessage();
  m.replyTo = "";
  m.listUnsubscribe = "";
  // CR and LF each turn into one space, which leaves two spaces before Bcc and keeps the text
  // inside the To line. The lone LF in the language gives one space.
  m.to = "bob@example.com\r\nBcc: eve@example.com";
  m.lang = "de\nX: y";
  m.text.clear();
  const std::string out = MIME::render(m, feb3(), std::string("I"), std::string("B"));
  EXPECT_EQ(out.find("Reply-To"), std::string::npos);
  EXPECT_NE(out.find("\r\nList-Unsubscribe: \r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nTo: <bob@example.com  Bcc: eve@example.com>\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nContent-Language: de X: y\r\n"), std::string::npos);
  // An empty body leaves an empty line before the next delimiter.
  EXPECT_NE(out.find("base64\r\n\r\n\r\n--B\r\n"), std::string::npos);
}

TEST(Mime, MessageIdTakesTheDomainAfterTheLastAt) {
  // With no @ the whole text is the domain. When nothing follows the last @, as in "" and "@@", a
  // fixed local domain stands in.
  struct Case {
    const char* from;
    const char* suffix;
  } cases[] = {{"a@b@example.org", "@example.org>"}, {"noat", "@noat>"}, {"", "@quorvella.local>"}, {"@@", "@quorvella.local>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EmailMessage m = sampleMessage();
    m.fromAddress = c.from;
    // Without an id and a boundary, render makes both itself, so only their shape can be checked.
    const std::string out = MIME::render(m, feb3());
    const std::size_t at = out.find("Message-ID: <");
    const std::string line = out.substr(at, out.find("\r\n", at) - at);
    EXPECT_TRUE(line.ends_with(c.suffix)) << line;
    // A fresh upper-case UUID, and a boundary made of another one.
    EXPECT_EQ(line.size(), std::string("Message-ID: <").size() + 36 + std::string(c.suffix).size());
    EXPECT_NE(out.find("boundary=\"qv-"), std::string::npos);
  }
}

TEST(Mime, EncodedWordsSplitByBytesBetweenCharacters) {
  // Plain ASCII stays as it is at any length. One non-ASCII character or a tab is enough to have
  // the value encoded.
  EXPECT_EQ(MIME::encodedWord(std::string(300, 'a')), std::string(300, 'a'));
  EXPECT_EQ(MIME::encodedWord("a\r\nb"), "a  b");
  EXPECT_EQ(MIME::encodedWord("Caf\xC3\xA9"), "=?UTF-8?B?" + base64Encode("Caf\xC3\xA9") + "?=");
  EXPECT_EQ(MIME::encodedWord("a\tb"), "=?UTF-8?B?" + base64Encode("a\tb") + "?=");

  std::string letters;
  for (int i = 0; i < 100; ++i) letters += "\xC3\xA9";  // é, two bytes each
  const auto w = words(MIME::encodedWord(letters));
  ASSERT_EQ(w.size(), 5u);
  // 100 letters make 200 bytes: four words of 44 and one of 24. 45 bytes would also fit into 72
  // characters (60 of base64 plus 12), but would cut a letter in half.
  const std::size_t sizes[] = {44, 44, 44, 44, 24};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(payloadBytes(w[i]), sizes[i]);
    EXPECT_LE(w[i].size(), 72u);
  }

  // A family emoji (seven scalars, 25 bytes) twice after 40 bytes of text: never cut inside.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  // Neither 40 + 25 nor 25 + 25 bytes fit into one word of 72 characters, so each emoji moves
  // whole to a word of its own.
  const auto e = words(MIME::encodedWord(std::string(40, 'x') + family + family));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(payloadBytes(e[0]), 40u);
  EXPECT_EQ(payloadBytes(e[1]), family.size());
}

TEST(Mime, MailboxQuotesEncodesOrDropsTheName) {
  // A blank name leaves the bare address, and ASCII is quoted with its quotes and backslashes
  // escaped. A tab stays inside the quotes here, although encodedWord encodes it.
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"   ", "<a@b.org>"},
      {"A \"B\" \\C", "\"A \\\"B\\\" \\\\C\" <a@b.org>"},
      {"Ann\tLee", "\"Ann\tLee\" <a@b.org>"},
      {"  Ann\r\n", "\"Ann\" <a@b.org>"},
      {"Zo\xC3\xAB", "=?UTF-8?B?Wm/Dqw==?= <a@b.org>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MIME::mailbox(c.name, "a@b.org"), c.expected);
  }
}

TEST(Mime, Base64LinesAre76Characters) {
  EXPECT_EQ(MIME::base64Lines(""), "");
  // 57 bytes fill exactly one line, with no line break after it. The 58th byte adds CRLF and a
  // padded group of four.
  EXPECT_EQ(MIME::base64Lines(std::string(57, 'x')).size(), 76u);
  const std::string two = MIME::base64Lines(std::string(58, 'x'));
  EXPECT_EQ(two.size(), 76u + 2 + 4);
  EXPECT_EQ(two.substr(76, 2), "\r\n");
}

TEST(Mime, DotStuffingDoublesLeadingDotsAndEndsTheData) {
  // In SMTP a line with a single dot ends the message, so a body line that starts with a dot gets
  // a second one. Bare LF and bare CR become CRLF, and text that already ends in CRLF gets no
  // further line break before the final dot.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "\r\n.\r\n"},
      {".", "..\r\n.\r\n"},
      {"a\r\n.\r\n..b\r\n", "a\r\n..\r\n...b\r\n.\r\n"},
      {"a\nb\rc", "a\r\nb\r\nc\r\n.\r\n"},
      {"x\r\n\r\n", "x\r\n\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MIME::dotStuffed(c.in), c.out);
  }
}

TEST(Mime, DatesAreUtcWhateverTheZone) {
  // This zone is 14 hours ahead of UTC. A date written in local time would read 4 February,
  // 04:05:09.
  test::ZoneVariable zone("Pacific/Kiritimati");
  EXPECT_EQ(MIME::rfc2822(feb3()), "Tue, 03 Feb 2026 14:05:09 +0000");
  EXPECT_EQ(MIME::rfc2822(instantFromSecondsSince1970(0)), "Thu, 01 Jan 1970 00:00:00 +0000");
}
