// The relay's HTTP vocabulary, request reader, frame reader and static-file lookup, without sockets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Shared/Relay/ERFrame.h"
#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERHttpReader.h"
#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/ERStaticFiles.h"
#include "Shared/Relay/ERURL.h"
#include "Shared/Relay/ERUtf8.h"
#include "support/TempDir.h"

using namespace qv::relay;

namespace {

// The length comes from the buffer, so a NUL byte in a body or payload survives into the
// comparison.
std::string str(const ERBytes& b) { return std::string(b.begin(), b.end()); }

// Passes pointer and length, so text with a NUL inside reaches the reader whole. To read a
// following message, a test passes the rest itself, starting at `consumed`.
ERHttpParse parseText(const std::string& s) {
  return ERHttpReader::parse(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace

TEST(ERURLTest, SplitsAndNormalisesTargets) {
  struct Row {
    std::string target, pathname, query;
  };
  // Escaped dots count as dots, so "/A/%2E%2E/b" climbs to "/b", while an escaped slash stays
  // "%2F" and does not become a separator. A final ".." or "." leaves a slash at the end. The "?"
  // in "/p#f?x" belongs to the fragment and starts no query. "1a" is no scheme because it starts
  // with a digit, so that target is kept as a path.
  const std::vector<Row> rows = {
      {"/a/./b/../c", "/a/c", ""},     {"/a/b/..", "/a/", ""},       {"/a/b/.", "/a/b/", ""},
      {"/..", "/", ""},                {"", "/", ""},                {"a/b", "/a/b", ""},
      {"//a", "//a", ""},              {"/A/%2E%2E/b", "/b", ""},    {"\\a\\b", "/a/b", ""},
      {"/a b", "/a%20b", ""},          {"/\xC3\xA9", "/%C3%A9", ""}, {"/a%2Fb", "/a%2Fb", ""},
      {"a://h:8787/x?y#z", "/x", "y"}, {"a://h", "/", ""},           {"a://h?x", "/", "x"},
      {"/p#f?x", "/p", ""},            {"/r?to=a://x/y", "/r", "to=a://x/y"},
      {"1a://h/x", "/1a://h/x", ""},    {"://h/x", "/x", ""},         {"/q?", "/q", ""},
      {"/{x}`<>\"", "/%7Bx%7D%60%3C%3E%22", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    const auto [pathname, query] = ERURL::split(row.target);
    EXPECT_EQ(pathname, row.pathname);
    EXPECT_EQ(query, row.query);
  }
}

// The first of two equal names wins. A name without "=" is present with an empty value, which
// differs from nullopt for an absent name. Names are decoded before the comparison, so "x%20y"
// answers to "x y".
TEST(ERURLTest, ReadsQueryParameters) {
  EXPECT_EQ(ERURL::param("a=1&a=2", "a"), "1");
  EXPECT_EQ(ERURL::param("a", "a"), "");
  EXPECT_EQ(ERURL::param("b=1", "a"), std::nullopt);
  EXPECT_EQ(ERURL::param("x%20y=1+2", "x y"), "1 2");
  EXPECT_EQ(ERURL::param("&&a=1&", "a"), "1");
  EXPECT_EQ(ERURL::param("=v", ""), "v");
  // Form decoding keeps a broken escape as written and turns a decoded byte that is not UTF-8 into
  // U+FFFD.
  EXPECT_EQ(ERURL::formDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(ERURL::formDecode("%FF"), "\xEF\xBF\xBD");
}

// Stricter than form decoding: nullopt stands where ECMAScript throws a URIError, and "+" stays a
// plus. Refused are cut-off escapes, a cut-off sequence (%E2%82), an overlong form (%C0%AF), a
// surrogate (%ED%A0%80), a value above U+10FFFF (%F4%90%80%80) and a stray continuation byte
// (%80).
TEST(ERURLTest, DecodesURIComponentsLikeECMAScript) {
  struct Row {
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Row> rows = {
      {"%E2%82%AC", "\xE2\x82\xAC"}, {"%E2%82", std::nullopt}, {"%C0%AF", std::nullopt},
      {"%ED%A0%80", std::nullopt},   {"%", std::nullopt},      {"%4", std::nullopt},
      {"a+b", "a+b"},                {"%2F", "/"},             {"%F4%90%80%80", std::nullopt},
      {"%80", std::nullopt},         {"%e2%82%ac", "\xE2\x82\xAC"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(ERURL::decodeURIComponent(row.in), row.out);
  }
}

TEST(ERPathTest, NormalisesAndJoinsPosixPaths) {
  EXPECT_EQ(ERPath::normalize("/a//b/../c/."), "/a/c");
  EXPECT_EQ(ERPath::normalize("/../x"), "/x");
  // "a" cancels the first ".." and the second stays, because a relative path may climb above its
  // start. Under "/" there is nothing to climb to, so "/../x" drops it.
  EXPECT_EQ(ERPath::normalize("a/../../b"), "../b");
  EXPECT_EQ(ERPath::normalize("./"), "./");
  EXPECT_EQ(ERPath::normalize("/./"), "/");
  EXPECT_EQ(ERPath::normalize(""), ".");
  EXPECT_EQ(ERPath::join("", ""), ".");
  EXPECT_EQ(ERPath::join("/srv/www", ""), "/srv/www");
  EXPECT_EQ(ERPath::join("/srv/www", "/index.html"), "/srv/www/index.html");
  // The joined text is normalised, so ".." climbs out of the first part: "/srv/../etc" becomes
  // "/etc". Staying under a folder therefore needs isInside on the result.
  EXPECT_EQ(ERPath::join("/srv", "../etc"), "/etc");
  EXPECT_TRUE(ERPath::isInside("/srv/www", "/srv/www/a/b"));
  EXPECT_TRUE(ERPath::isInside("/srv/www/", "/srv/www"));
  // The match has to end at a separator: "/srv/www" is a text prefix of "/srv/www2/a" but not its
  // parent.
  EXPECT_FALSE(ERPath::isInside("/srv/www", "/srv/www2/a"));
  EXPECT_FALSE(ERPath::isInside("/srv/www", "/srv"));
}

TEST(ERMimeTest, LooksUpContentTypes) {
  EXPECT_EQ(ERMime::type("app.JS"), (ERMime::Type{"text/javascript;charset=utf-8", false}));
  // Three ways to reach the fallback type: a last extension without a type of its own, no dot at
  // all, and a dot that belongs to a directory.
  for (const char* name : {"archive.tar.gz", "README", "dir.d/file"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ERMime::type(name), (ERMime::Type{"application/octet-stream", true}));
  }
  EXPECT_EQ(ERMime::type("site.webmanifest"), (ERMime::Type{"application/manifest+json", true}));
  EXPECT_EQ(ERMime::type("/x/feed.xml"), (ERMime::Type{"application/xml", true}));
  EXPECT_EQ(ERMime::type("a.woff2"), (ERMime::Type{"font/woff2", false}));
}

TEST(ERResponseTest, SerialisesStatusHeadersAndBody) {
  ERResponse r;
  r.status = 418;
  r.headers = {{"X-A", "1"}, {"X-A", "2"}};
  r.body = {'h', 'i'};
  const std::string full = str(r.serialized(false, false));
  // A find at position 0 tests the start only. It stops before the date, which changes with the
  // clock. Repeated headers stay separate lines in their order.
  EXPECT_EQ(full.rfind("HTTP/1.1 418 Status\r\nX-A: 1\r\nX-A: 2\r\nContent-Length: 2\r\nDate: ", 0), 0u);
  EXPECT_EQ(full.find("Connection"), std::string::npos);
  EXPECT_EQ(full.substr(full.size() - 6), "\r\n\r\nhi");

  // With both flags set the body is left out, yet Content-Length still gives its size of 2. The 27
  // characters compared below are 6 for the end of the date line, 19 for the Connection line and 2
  // for the blank line.
  const std::string head = str(r.serialized(true, true));
  EXPECT_NE(head.find("Content-Length: 2\r\n"), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 27), " GMT\r\nConnection: close\r\n\r\n");

  ERResponse empty;
  const std::string e = str(empty.serialized(false, false));
  EXPECT_NE(e.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(e.substr(e.size() - 4), "\r\n\r\n");
  EXPECT_EQ(ERHTTPDate::format(1748959629), "Tue, 03 Jun 2025 14:07:09 GMT");
  // The second argument replaces only the zone text; the time stays in UTC.
  EXPECT_EQ(ERHTTPDate::format(1748959629, "+0000"), "Tue, 03 Jun 2025 14:07:09 +0000");
}

TEST(ERRequestTest, DecidesKeepAlive) {
  struct Row {
    std::string version;
    std::optional<std::string> connection;
    bool keep;
  };
  const std::vector<Row> rows = {
      {"HTTP/1.0", std::nullopt, false}, {"HTTP/1.0", "Keep-Alive", true},
      {"HTTP/1.1", "Upgrade, Close", false}, {"HTTP/1.1", std::nullopt, true},
      {"HTTP/1.1", ",\t close \t,", false}, {"HTTP/1.1", "closed", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version + " " + row.connection.value_or("-"));
    ERRequest req;
    req.version = row.version;
    if (row.connection) req.headers["connection"] = *row.connection;
    EXPECT_EQ(req.wantsKeepAlive(), row.keep);
  }
}

TEST(ERHttpReaderTest, ParsesRequestsAndRefusesBadOnes) {
  struct Row {
    std::string input;
    ERHttpParse::Kind kind;
    int status;
  };
  using K = ERHttpParse::Kind;
  // Status is 0 unless the kind is failure. A body may hold 1048576 bytes: that length waits for
  // data, and one more is refused with 413 before any body arrives. Twenty nines do not fit in 64
  // bits and count as malformed, hence 400 and not 413. A length list with differing values is
  // refused, as is a header line that starts with a space.
  const std::vector<Row> rows = {
      {"GET  /a   HTTP/1.1\r\nHost: h\r\n\r\n", K::request, 0},
      {"GET /a\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/2\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/1.1\r\nHost: h\r\nnocolon\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/1.1\r\nHost : x\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/1.1\r\nHost: h\r\n Host: x\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\n\r\n", K::failure, 501},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1, 2\r\n\r\nab", K::failure, 400},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: +1\r\n\r\na", K::failure, 400},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 0x1\r\n\r\na", K::failure, 400},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length:\r\n\r\n", K::failure, 400},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999\r\n\r\n", K::failure, 400},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1048577\r\n\r\n", K::failure, 413},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1048576\r\n\r\n", K::wait, 0},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nab", K::wait, 0},
      {"GET /a HTTP/1.1\r\nHost: h\r\n", K::wait, 0},
      {"\r\n\r\n", K::skipped, 0},
      // A value holding NUL, a bare CR or a bare LF; HTTP/1.1 without its Host.
      {std::string("GET /a HTTP/1.1\r\nHost: h\r\nX: a\0b\r\n\r\n", 36), K::failure, 400},
      {"GET /a HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/1.1\r\nHost: h\r\nX: a\nb\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/1.1\r\nX: y\r\n\r\n", K::failure, 400},
      {"GET /a HTTP/1.0\r\n\r\n", K::request, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const auto r = parseText(row.input);
    EXPECT_EQ(r.kind, row.kind);
    EXPECT_EQ(r.status, row.status);
  }
}

TEST(ERHttpReaderTest, KeepsHeadersBodyAndTargetParts) {
  const std::string text =
      "\r\n\r\nPOST /r/../x?q=1 HTTP/1.1\r\nHost: h\r\nX-Two: 1\r\nx-two:\t2 \r\nContent-Length: 3, 3\r\n\r\nabcGET";
  auto r = parseText(text);
  ASSERT_EQ(r.kind, ERHttpParse::Kind::skipped);  // the leading blank lines form a head of their own
  r = parseText(text.substr(r.consumed));
  ASSERT_EQ(r.kind, ERHttpParse::Kind::request);
  EXPECT_EQ(r.request.method, "POST");
  EXPECT_EQ(r.request.target, "/r/../x?q=1");
  EXPECT_EQ(r.request.pathname, "/x");
  EXPECT_EQ(r.request.query, "q=1");
  // The two spellings of the name share one entry. Their values are joined with a comma in order
  // of arrival, after the tab and the trailing space are trimmed.
  EXPECT_EQ(r.request.header("x-two"), "1, 2");
  EXPECT_EQ(str(r.request.body), "abc");
  // Four bytes went with the blank lines, and the final "GET" begins the next request, so it must
  // stay unconsumed. "3, 3" is accepted as a length because both values agree.
  EXPECT_EQ(r.consumed, text.size() - 4 - 3);
}

TEST(ERHttpReaderTest, EnforcesTheHeadLimitExactly) {
  const std::string start = "GET / HTTP/1.1\r\nHost: h\r\nX: ";
  // The limit counts the bytes before the closing blank line, so the filler brings the head to
  // exactly 32768 without those four bytes.
  std::string head = start + std::string(ERHttpReader::maxHead - start.size(), 'a');
  ASSERT_EQ(head.size(), 32768u);
  EXPECT_EQ(parseText(head + "\r\n\r\n").kind, ERHttpParse::Kind::request);
  EXPECT_EQ(parseText(head + "a\r\n\r\n").status, 431);
  // An unfinished head meets the same limit, so a peer that sends no blank line cannot make the
  // buffer grow without end.
  const std::string waiting(32768, 'a');
  EXPECT_EQ(parseText(waiting).kind, ERHttpParse::Kind::wait);
  EXPECT_EQ(parseText(waiting + "a").status, 431);
}

namespace {
// Builds a frame as a client sends it. The first byte is given raw, so a test can set the final
// bit, reserved bits and opcode freely, even to forbidden combinations.
ERBytes clientFrame(std::uint8_t first, const std::string& payload, bool mask = true) {
  ERBytes f{first};
  const std::size_t n = payload.size();
  const std::uint8_t m = mask ? 0x80 : 0;
  // Up to 125 the length sits beside the mask bit; 126 announces two length bytes and 127 eight,
  // high byte first. A payload of 126 bytes gives 0xFE, 0x00, 0x7E.
  if (n <= 125) {
    f.push_back(static_cast<std::uint8_t>(m | n));
  } else if (n <= 65535) {
    f.push_back(m | 126);
    f.push_back(static_cast<std::uint8_t>(n >> 8));
    f.push_back(static_cast<std::uint8_t>(n));
  } else {
    f.push_back(m | 127);
    // Widening first keeps the shift by 56 defined where size_t has 32 bits.
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> s));
  }
  const std::uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
  if (mask) f.insert(f.end(), key, key + 4);
  // The key repeats every four bytes: in "hello" both "h" and "o" are combined with 0x11.
  for (std::size_t i = 0; i < n; ++i) f.push_back(static_cast<std::uint8_t>(payload[i] ^ (mask ? key[i % 4] : 0)));
  return f;
}
}  // namespace

TEST(ERFrameTest, ReadsMaskedClientFramesAndRefusesBadOnes) {
  const ERBytes text = clientFrame(0x81, "hello");
  auto r = ERFrame::parse(text.data(), text.size(), 0);
  ASSERT_EQ(r.kind, ERFrameParse::Kind::frame);
  EXPECT_TRUE(r.fin);
  EXPECT_EQ(r.opcode, 1);
  EXPECT_EQ(str(r.payload), "hello");
  EXPECT_EQ(r.consumed, text.size());
  EXPECT_EQ(ERFrame::parse(text.data(), text.size() - 1, 0).kind, ERFrameParse::Kind::wait);

  // `assembled` is the size already gathered from earlier fragments of the same message; it counts
  // towards the message limit.
  struct Row {
    ERBytes frame;
    std::size_t assembled;
    std::uint16_t code;
  };
  // A 64-bit length with its top bit set is forbidden by the protocol, so this is a protocol error
  // (1002), not an oversized message (1009).
  ERBytes hugeHeader{0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  // In order: no mask, a reserved bit, a fragmented ping, a ping above 125 bytes, and the
  // forbidden length. The last two rows hold only a header, so size is judged before the payload
  // arrives: 0x100001 is 1048577 bytes, and a continuation of 2 on top of the limit less 1 is one
  // byte too many.
  const std::vector<Row> rows = {
      {clientFrame(0x81, "x", false), 0, 1002},
      {clientFrame(0xC1, "x"), 0, 1002},
      {clientFrame(0x09, "x"), 0, 1002},
      {clientFrame(0x89, std::string(126, 'p')), 0, 1002},
      {hugeHeader, 0, 1002},
      {ERBytes{0x81, 0xFF, 0, 0, 0, 0, 0, 0x10, 0, 1}, 0, 1009},
      {ERBytes{0x80, 0xFE, 0x00, 0x02}, ERFrame::maxMessage - 1, 1009},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const auto e = ERFrame::parse(rows[i].frame.data(), rows[i].frame.size(), rows[i].assembled);
    EXPECT_EQ(e.kind, ERFrameParse::Kind::error);
    EXPECT_EQ(e.closeCode, rows[i].code);
  }
  const ERBytes ping = clientFrame(0x89, std::string(125, 'p'));
  EXPECT_EQ(ERFrame::parse(ping.data(), ping.size(), 0).payload.size(), 125u);
}

// Server frames carry no mask, so the overhead is 2, 4 or 10 bytes, and the sizes sit on both
// sides of the switch from 65535 to 65536.
TEST(ERFrameTest, BuildsServerFramesInTheShortestForm) {
  EXPECT_EQ(ERFrame::build(1, ERBytes(125, 'a')).size(), 127u);
  const ERBytes mid = ERFrame::build(2, ERBytes(65535, 'a'));
  EXPECT_EQ(mid[0], 0x82);
  EXPECT_EQ(mid[1], 126);
  EXPECT_EQ(mid.size(), 65535u + 4);
  const ERBytes big = ERFrame::build(2, ERBytes(65536, 'a'));
  EXPECT_EQ(big[1], 127);
  EXPECT_EQ(big.size(), 65536u + 10);
}

TEST(ERUtf8Test, ChecksRepairsAndCutsOnCharacterBoundaries) {
  EXPECT_TRUE(utf8::isValid("a\xC3\xA9\xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(utf8::isValid(bad));
  }
  // The cut-off pair E2 82 becomes one replacement, not two, and the "z" that ended it is kept.
  EXPECT_EQ(utf8::repaired("a\xE2\x82z\xFF"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  // 61 three-byte characters are 183 bytes: the cut keeps 41 whole ones (123 bytes).
  std::string euros;
  for (int i = 0; i < 61; ++i) euros += "\xE2\x82\xAC";
  const std::string cut = utf8::cut(euros, 120, 123);
  EXPECT_EQ(cut.size(), 123u);
  EXPECT_TRUE(utf8::isValid(cut));
  // A four-byte character counts two UTF-16 units and is dropped whole at the unit limit.
  std::string emoji = std::string(119, 'a') + "\xF0\x9F\x98\x80";
  // The byte limit would allow it, 119 + 4 = 123, but the units come to 121.
  EXPECT_EQ(utf8::cut(emoji, 120, 123), std::string(119, 'a'));
  // Here the unit limit strikes before the byte limit, so 120 letters remain.
  EXPECT_EQ(utf8::cut(std::string(122, 'a') + "\xC3\xA9", 120, 123), std::string(120, 'a'));
}

TEST(ERStaticFilesTest, FindsOnlyRegularFilesInsideTheFolder) {
  namespace fs = std::filesystem;
  qv::test::TempDir tmp;
  const fs::path root = fs::path(tmp.path().toStdString()) / "www";
  // The sibling's name begins with the root's name, so a check by text prefix alone would take it
  // for the root.
  const fs::path outside = fs::path(tmp.path().toStdString()) / "www2";
  fs::create_directories(root / "assets");
  fs::create_directories(outside);
  std::ofstream(root / "index.html") << "index";
  std::ofstream(root / "assets" / "app.js") << "js";
  std::ofstream(outside / "secret.txt") << "secret";
  // A link is judged by where it leads: this one leaves the root and is missing, while the alias
  // below stays inside and is found.
  fs::create_symlink(outside / "secret.txt", root / "leak.txt");
  fs::create_symlink(root / "assets" / "app.js", root / "alias.js");
  const std::string dir = ERPath::normalize(root.string());

  using O = ERStaticFile::Outcome;
  struct Row {
    std::string path;
    O outcome;
  };
  // Surplus ".." stops at the root, so "/../../index.html" is still found. Malformed means the
  // path could not be decoded; a decoded NUL is merely missing. Folders are missing too, and "/"
  // is not mapped to index.html here.
  const std::vector<Row> rows = {
      {"/index.html", O::found},          {"/assets/app.js", O::found},
      {"/assets/%61pp.js", O::found},     {"/../../index.html", O::found},
      {"/%2e%2e/www2/secret.txt", O::missing}, {"/..%2Fwww2%2Fsecret.txt", O::missing},
      {"/leak.txt", O::missing},          {"/alias.js", O::found},
      {"/assets/", O::missing},           {"/assets", O::missing},
      {"/index.html%00.png", O::missing}, {"/%E2%82", O::malformed},
      {"/nothing.html", O::missing},      {"/", O::missing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const auto found = ERStaticFiles::lookup(dir, row.path);
    EXPECT_EQ(found.outcome, row.outcome);
  }
  const auto found = ERStaticFiles::lookup(dir, "/assets/app.js");
  EXPECT_EQ(ERStaticFiles::read(found.file), (ERBytes{'j', 's'}));
}

TEST(ERResponseTest, AnswersJsonWithTheCorsHeaders) {
  const ERResponse r = ERResponse::json(ERJ::o({{"ok", true}, {"rooms", 2.0}}), 200);
  EXPECT_EQ(r.status, 200);
  // Vector equality also fixes the order. Content-Length and Date are absent because serialized
  // adds them.
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                           {"Content-Type", "application/json"},
                           {"Access-Control-Allow-Origin", "*"},
                           {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
                           {"Access-Control-Allow-Headers", "content-type"}}));
  EXPECT_EQ(str(r.body), R"({"ok":true,"rooms":2})");
}
