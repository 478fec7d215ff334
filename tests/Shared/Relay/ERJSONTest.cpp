/*
 * Holds the JSON parser and writer to the behaviour of JSON.parse, JSON.stringify and String(x).
 * Accepted texts are parsed and written back, so one table covers both directions, while
 * properties that the written text loses, such as the sign of zero, are checked on the parsed
 * value. Other tests cover refused input, repair of bad UTF-8, the nesting limit, string escapes
 * and key order. The number tests also parse the written text again and expect the same double.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERJSONWriter.h"

using qv::relay::erJSNumberString;
using qv::relay::ERJ;
using qv::relay::ERJSONParser;
namespace ERJSONWriter = qv::relay::ERJSONWriter;

namespace {

std::string roundTrip(std::string_view text) {
  auto v = ERJSONParser::parse(text);
  return v ? ERJSONWriter::write(*v) : std::string("<none>");
}

// Puts all openings before all closings, leaving the innermost container empty: a depth of 2 with
// brackets gives "[[]]".
std::string nested(int depth, std::string_view open, std::string_view close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// Arrays and objects in turn, depth containers open around a 1.
std::string mixed(int depth) {
  // The second loop runs backwards so that each closing mark fits the container opened last: a
  // depth of 3 gives [{"a":[1]}].
  std::string s;
  for (int i = 0; i < depth; ++i) s += i % 2 ? "{\"a\":" : "[";
  s += "1";
  for (int i = depth - 1; i >= 0; --i) s += i % 2 ? "}" : "]";
  return s;
}

}  // namespace

// Expected texts are what JSON.stringify(JSON.parse(input)) gives, except that an unpaired
// surrogate becomes U+FFFD because relay texts are UTF-8.
TEST(ERJSONParser, AcceptsWhatJsonParseAccepts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" 1 ", "1"},
      {"-0", "0"},
      {"1E+2", "100"},
      {R"("\u00e9")", "\"é\""},
      {R"("\u00E9")", "\"é\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\ud83d")", "\"\xEF\xBF\xBD\""},
      {R"("\ude00\ud83d")", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {R"("\ud83dx")", "\"\xEF\xBF\xBDx\""},
      {R"("a\ud83d\u0041")", "\"a\xEF\xBF\xBD" "A\""},
      {R"("\ud83d\n")", "\"\xEF\xBF\xBD\\n\""},
      {R"("\ud83d\ud83d\ude00")", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
      {R"("\/")", R"("/")"},
      {R"("\\")", R"("\\")"},
      {R"("\b\f\n\r\t\"")", R"("\b\f\n\r\t\"")"},
      {R"("caf\u00e9 \u20ac")", "\"café €\""},
      {"\"plain é\"", "\"plain é\""},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"( [ 1 , { "a" : [ ] } ] )", R"([1,{"a":[]}])"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"0", "0"},
      {"-0.0e-0", "0"},
      {"123.456e-2", "1.23456"},
      {"[0,-1,2.5,1e2]", "[0,-1,2.5,100]"},
      {"9007199254740993", "9007199254740992"},
      {"0.1", "0.1"},
      {R"({"":""})", R"({"":""})"},
      {"\t\r\n 5\n", "5"},
      {"[[[]]]", "[[[]]]"},
      {R"({"b":1,"2":2,"a":3,"1":4})", R"({"1":4,"2":2,"b":1,"a":3})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"10":1,"9":2,"01":3,"4294967295":4,"4294967294":5})",
       R"({"9":2,"10":1,"4294967294":5,"01":3,"4294967295":4})"},
      {"\"\xE2\x80\xA8\xE2\x80\xA9\"", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      // Beyond the range of a double: the results JavaScript gives.
      {"1e400", "null"},
      {"[-1e400]", "[null]"},
      {"1e-400", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(roundTrip(c.in), c.out);
  }
  // Writing turns -0 into "0" and infinity into null, so the table above cannot see these values;
  // they are checked on the number itself. A negative number too small for a double still keeps
  // its sign as -0.
  auto negativeZero = ERJSONParser::parse("-0");
  ASSERT_TRUE(negativeZero && negativeZero->isNum());
  EXPECT_TRUE(std::signbit(*negativeZero->number()));
  EXPECT_TRUE(ERJSONParser::parse("1e400")->number() == std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::signbit(*ERJSONParser::parse("-1e-400")->number()));
  // A parsed null is a filled optional holding a null value, which is distinct from the empty
  // optional that reports a refused text.
  auto null = ERJSONParser::parse("null");
  ASSERT_TRUE(null.has_value());
  EXPECT_TRUE(null->isNull());
}

// Every one of these makes JSON.parse throw.
TEST(ERJSONParser, RejectsWhatJsonParseRejects) {
  // Beside broken structure, the rows cover numbers with a missing digit, a leading zero or a plus
  // sign, and control characters written raw inside a string. The no-break space is refused here,
  // although the JavaScript trimming of text does count it as white space.
  const char* cases[] = {
      "[1,]", "{\"a\":1,}", "01", "1.", ".5", "+1", "-", "1e", "1e+", "NaN", "Infinity", "-Infinity",
      R"("\x41")", "\"a\tb\"", "\"a\nb\"", "{a:1}", "'a'", "[1 2]", "1 2", "", "   ", "tru", "nul", "True",
      "nulll", "[,1]", "{\"a\"}", "{\"a\":}", "{,}", "\"abc", "[", "{", "[1]]", R"("\u12")", R"("\u12G4")",
      R"("\u")", R"("\'")", R"("\0")", "\"\\", "-01", "0x10", "1.e3", "[1,,2]", R"({"a":1 "b":2})", "{1:2}",
      "\xC2\xA0" "1", "1\xC2\xA0", "/* */1", "\"a\x01\"", "{\"a\":1,",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(ERJSONParser::parse(c).has_value());
  }
  // A plain C string would end at the NUL and hide it: the first text would be read as a valid
  // "1". The explicit lengths keep the NUL in the input, once after the value and once inside a
  // string.
  EXPECT_FALSE(ERJSONParser::parse(std::string_view("1\0", 2)).has_value());
  EXPECT_FALSE(ERJSONParser::parse(std::string_view("\"a\0\"", 4)).has_value());
}

// Bad bytes inside a string become U+FFFD one maximal subpart at a time, as TextDecoder does.
TEST(ERJSONParser, ReplacesInvalidUtf8InStrings) {
  // A subpart is the longest start of a sequence that could still have become valid. F0 9F 98
  // lacks only its last byte and gives one replacement. In ED A0 80 the second byte is already
  // impossible after ED, so each of the three bytes is replaced on its own.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80\x80", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"\xE2(\xA1", "\xEF\xBF\xBD(\xEF\xBF\xBD"},
      {"\xF8\x88\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto plain = ERJSONParser::parse("\"" + c.bytes + "\"");
    // ASSERT_TRUE ends the test here, because the next line reads the optional.
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->string(), c.text);
    // The same bytes around an escape take the slow path.
    auto escaped = ERJSONParser::parse("\"" + c.bytes + "\\n" + c.bytes + "\"");
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(escaped->string(), c.text + "\n" + c.text);
  }
}

// The limit is on containers open at the same time: 511 are accepted and 512 refused, whether they
// are arrays, objects or a mix of both.
TEST(ERJSONParser, LimitsContainersOpenAtOnce) {
  EXPECT_TRUE(ERJSONParser::parse(nested(511, "[", "]")).has_value());
  EXPECT_FALSE(ERJSONParser::parse(nested(512, "[", "]")).has_value());
  std::string objects511, objects512;
  for (int i = 0; i < 511; ++i) objects511 += "{\"a\":";
  // The copy has to be taken while `objects511` holds only openings. After the next line it would
  // already contain the value and the closing braces.
  objects512 = objects511 + "{\"a\":";
  objects511 += "1" + std::string(511, '}');
  objects512 += "1" + std::string(512, '}');
  EXPECT_TRUE(ERJSONParser::parse(objects511).has_value());
  EXPECT_FALSE(ERJSONParser::parse(objects512).has_value());
  EXPECT_TRUE(ERJSONParser::parse(mixed(511)).has_value());
  EXPECT_FALSE(ERJSONParser::parse(mixed(512)).has_value());
  // A thousand arrays side by side leave at most two containers open at once, so they pass. This
  // shows that the count goes down again when a container closes.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += i ? ",[]" : "[]";
  wide += "]";
  EXPECT_TRUE(ERJSONParser::parse(wide).has_value());
  // Far past the limit, the parse ends without exhausting the stack.
  EXPECT_FALSE(ERJSONParser::parse(std::string(1'000'000, '[')).has_value());
}

// Expected texts are JavaScript's String(x) for each double, given by its bits.
TEST(ERJSONWriter, WritesNumbersAsJavaScriptDoes) {
  // Bit patterns fix each input exactly, so neighbouring doubles can be told apart: the one ending
  // in 33 is "0.3" and the next, ending in 34, is "0.30000000000000004". The text uses the fewest
  // digits that still identify the double. Exponent form begins at 1e+21 and below 0.000001: the
  // double just under 1e21 is written as 999999999999999900000, and 1e-7 has an exponent.
  struct Case {
    std::uint64_t bits;
    std::string text;
  } cases[] = {
      {0x3ff8000000000000ULL, "1.5"},
      {0x4059000000000000ULL, "100"},
      {0x444b1ae4d6e2ef50ULL, "1e+21"},
      {0x441aabdf2145b430ULL, "123000000000000000000"},
      {0x3eb0c6f7a0b5ed8dULL, "0.000001"},
      {0x3e7ad7f29abcaf48ULL, "1e-7"},
      {0x3e8421f5f40d8376ULL, "1.5e-7"},
      {0x3fb999999999999aULL, "0.1"},
      {0x40fe240c9fbe76c9ULL, "123456.789"},
      {0xbdf12e0be826d695ULL, "-2.5e-10"},
      {0x4340000000000000ULL, "9007199254740992"},
      {0x0000000000000001ULL, "5e-324"},
      {0x8000000000000001ULL, "-5e-324"},
      {0x7fefffffffffffffULL, "1.7976931348623157e+308"},
      {0xffefffffffffffffULL, "-1.7976931348623157e+308"},
      {0x0010000000000000ULL, "2.2250738585072014e-308"},
      {0x433ff973cafa8000ULL, "9000000000000000"},
      {0x433ff973cafa7fffULL, "8999999999999999"},
      {0xc33ff973cafa8000ULL, "-9000000000000000"},
      {0x433ff973cafa7fffULL, "8999999999999999"},
      {0x4340000000000000ULL, "9007199254740992"},
      {0x43e0000000000000ULL, "9223372036854776000"},
      {0x43f0000000000000ULL, "18446744073709552000"},
      {0x4415af1d78b58c40ULL, "100000000000000000000"},
      {0x444b1ae4d6e2ef50ULL, "1e+21"},
      {0x444b1ae4d6e2ef4fULL, "999999999999999900000"},
      {0x3c36b082c2148b8eULL, "1.23e-18"},
      {0x3eb4b3fd5942cd96ULL, "0.000001234"},
      {0x3e808ffde1023e12ULL, "1.234e-7"},
      {0x3fd5555555555555ULL, "0.3333333333333333"},
      {0xbfd5555555555555ULL, "-0.3333333333333333"},
      {0x3ea65e9f80f29211ULL, "6.666666666666666e-7"},
      {0x4011666666666666ULL, "4.35"},
      {0x3fd3333333333333ULL, "0.3"},
      {0x3fd3333333333334ULL, "0.30000000000000004"},
      {0x54b249ad2594c37dULL, "1e+100"},
      {0x2b31482fe620c5d2ULL, "1.2345678901234567e-100"},
      {0x4039000000000000ULL, "25"},
      {0xc039000000000000ULL, "-25"},
      {0x430c6bf526340004ULL, "1000000000000000.5"},
      {0x432fffffffffffffULL, "4503599627370495.5"},
      {0x3fe0000000000000ULL, "0.5"},
      {0xbfe0000000000000ULL, "-0.5"},
      {0x43e56a95319d63e1ULL, "12345678901234567000"},
      {0x3ee4f8b588e368f1ULL, "0.00001"},
      {0x400921f9f01b866eULL, "3.14159"},
      {0x44dfe185ca57c517ULL, "6.02214076e+23"},
      {0x3c07a4da290c1653ULL, "1.602176634e-19"},
      {0x40590001a36e2eb2ULL, "100.0001"},
      {0x4045000000000001ULL, "42.00000000000001"},
      {0x412e848000000000ULL, "1000000"},
      {0x416312d000000000ULL, "10000000"},
      {0xbeb0c6f7a0b5ed8dULL, "-0.000001"},
      {0x445b1ae4d6e2ef50ULL, "2e+21"},
      {0x445c75d6ae6e4814ULL, "2.1e+21"},
      {0xa7b82dc471b53800ULL, "-2.3970443033307095e-117"},
      {0xfef212b792e8e800ULL, "-3.098479487524041e+303"},
      {0x2c35f38804c5f300ULL, "1.0276885515063829e-95"},
      {0xd3d94cf501631f00ULL, "-8.444028501085777e+95"},
      {0xcb3cc6c498813b40ULL, "-2.756235116477806e+54"},
      {0x3bd7d4d5925d3580ULL, "2.0185967296268558e-20"},
      {0xdf0df36030005800ULL, "-7.65939810479359e+149"},
      {0x786b526ccc418700ULL, "1.1547238973603267e+272"},
      {0x478157796260c300ULL, "2.881383465113046e+36"},
      {0xdeea6fad62062f00ULL, "-1.6901589382734785e+149"},
      {0xd1d866b0cb7b8b40ULL, "-1.8961330496084397e+86"},
      {0x515ff48246575e80ULL, "9.69971932071789e+83"},
      {0xf914d9dea112ec00ULL, "-1.80477909857491e+275"},
      {0x39ad59be14aec700ULL, "7.235470840561267e-31"},
      {0xd1a5d73b056d0300ULL, "-2.12146673080896e+85"},
      {0xd8b8eccd08ef6f00ULL, "-2.5141635729290643e+119"},
      {0x96d8e6de0e60ca40ULL, "-1.3012899068291524e-198"},
      {0x664b98cc534fb500ULL, "5.863097979756926e+184"},
      {0x61dc8399cb6f4900ULL, "2.5656464496640125e+163"},
      {0xf1b08bb8de62ed00ULL, "-4.3096704689805055e+239"},
      {0x407a32f842b3e940ULL, "419.1856104877261"},
      {0x0168012502680800ULL, "7.00078107388613e-302"},
      {0x6af4b0df5b92b840ULL, "1.6607206556838557e+207"},
      {0x7ab844274434fb00ULL, "1.4095424073512607e+283"},
      {0x9d021ccc2e31c700ULL, "-5.999162321822992e-169"},
      {0x8dd7d7bb325c0b00ULL, "-5.5870033503830246e-242"},
      {0xa9e5bf2ae7601700ULL, "-7.407742510506725e-107"},
      {0xf447f6ce220c9340ULL, "-1.3726101319001415e+252"},
      {0xe800c6702e80d200ULL, "-9.566952791634925e+192"},
      {0xa3cb36e84c42d200ULL, "-2.925176303612283e-136"},
      {0x3ec6c3696066a91eULL, "0.0000027135999999999997"},
      {0x4290c97eb1000000ULL, "4614400000000"},
      {0x3ebfc862d3e1735fULL, "0.0000018943999999999998"},
      {0x4301307fc9480000ULL, "604800000000000"},
      {0x3d9b873b92064f8cULL, "6.2592e-12"},
      {0x44aee656cc02b4a7ULL, "7.295999999999999e+22"},
      {0x3e092af653d8e2ddULL, "7.3248e-10"},
      {0x3d74d4430fbb7b89ULL, "1.184e-12"},
      {0x3e78cec77729bf12ULL, "9.2416e-8"},
      {0x3f864840e1719f80ULL, "0.01088"},
  };
  for (const auto& c : cases) {
    double x = std::bit_cast<double>(c.bits);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(erJSNumberString(x), c.text);
    // Finite numbers must come out the same through the general writer as through the number
    // function.
    EXPECT_EQ(ERJSONWriter::write(ERJ(x)), c.text);
    auto back = ERJSONParser::parse(c.text);
    ASSERT_TRUE(back.has_value());
    // Comparing bits is possible because the table holds no zero; -0 would be written "0" and come
    // back with another pattern.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*back->number()), c.bits);
  }
}

// Every finite double reads back exactly from its text.
TEST(ERJSONWriter, NumberTextReadsBackExactly) {
  // A fixed starting value makes the run repeat the same sequence, so a failure can be reproduced.
  // It must not be zero, because the shifts and exclusive-ors below would then give zero each
  // time.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double x = std::bit_cast<double>(state);
    // Patterns with all exponent bits set are infinities or NaN, which have no JSON number. They
    // are about one in 2048, so some ten of the 20000 rounds are skipped.
    if (!std::isfinite(x)) continue;
    std::string text = erJSNumberString(x);
    auto back = ERJSONParser::parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    double y = *back->number();
    // Zero is the exception to an exact return: both zeros are written "0", so the parsed value
    // must be the positive one.
    EXPECT_TRUE(x == y && (x != 0 || !std::signbit(y))) << text;
    ++checked;
  }
  // Fails if the loop skipped far more values than expected and therefore tested little.
  EXPECT_GT(checked, 19000);
}

// The number function follows String(x) and can return "NaN" or "Infinity", which are not JSON.
// The writer has to put null in their place, both in arrays and as object values.
TEST(ERJSONWriter, WritesSpecialNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(erJSNumberString(nan), "NaN");
  EXPECT_EQ(erJSNumberString(inf), "Infinity");
  EXPECT_EQ(erJSNumberString(-inf), "-Infinity");
  EXPECT_EQ(erJSNumberString(-0.0), "0");
  EXPECT_EQ(erJSNumberString(0.0), "0");
  EXPECT_EQ(ERJSONWriter::write(ERJ(ERJ::Array{ERJ(nan), ERJ(inf), ERJ(-inf), ERJ(-0.0)})), "[null,null,null,0]");
  EXPECT_EQ(ERJSONWriter::write(ERJ::o({{"n", nan}})), R"({"n":null})");
}

TEST(ERJSONWriter, EscapesStringsAsJsonStringifyDoes) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {std::string("\x01\x1F\"\\/é\xE2\x80\xA8", 10), "\"\\u0001\\u001f\\\"\\\\/é\xE2\x80\xA8\""},
      {std::string("\0", 1), R"("\u0000")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x0B\x1B\x7F", "\"\\u000b\\u001b\x7F\""},
      {"\xE2\x80\xA9 \xF0\x9F\x98\x80", "\"\xE2\x80\xA9 \xF0\x9F\x98\x80\""},
      {"", R"("")"},
      // Bytes that are not UTF-8 never reach the wire: a lone surrogate half (as WTF-8) is
      // escaped as JSON.stringify escapes it, a pair written as halves is the character,
      // anything else bad is U+FFFD.
      {"a\xED\xA0\xBD" "b", R"("a\ud83db")"},
      {"\xED\xB8\x80", R"("\ude00")"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\"\xF0\x9F\x98\x80\""},
      {"x\xFFy\xC3", "\"x\xEF\xBF\xBDy\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The text already in `out` shows that writeString appends and does not clear the string,
    // which lets a larger document be built in one buffer.
    std::string out = "prefix";
    ERJSONWriter::writeString(c.text, out);
    EXPECT_EQ(out, "prefix" + c.json);
  }
  // The order matters as much as the digits, because a table like this is indexed by the value of
  // four bits.
  EXPECT_EQ(ERJSONWriter::hex, "0123456789abcdef");
}

// The key "1" is given third but written first, because it is an array index; the other keys keep
// the order in which they were given. Empty containers have no inner space, and there is none
// after commas or colons.
TEST(ERJSONWriter, WritesCompactTextInKeyOrder) {
  ERJ v = ERJ::o({{"type", "toast"},
                  {"list", ERJ::Array{ERJ(1), ERJ(true), ERJ(nullptr), ERJ("s"), ERJ(ERJ::Array{}), ERJ::o({})}},
                  {"1", 0.5},
                  {"nested", ERJ::o({{"k", -3}})}});
  EXPECT_EQ(ERJSONWriter::write(v), R"({"1":0.5,"type":"toast","list":[1,true,null,"s",[],{}],"nested":{"k":-3}})");
  std::string out = "x";
  // The form with an output argument must append exactly what the other form returns, leaving the
  // leading "x" in place.
  ERJSONWriter::write(v, out);
  EXPECT_EQ(out, "x" + ERJSONWriter::write(v));
}
