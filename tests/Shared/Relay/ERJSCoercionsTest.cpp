/*
 * Checks the conversions that give JSON values and text the meaning JavaScript would give them:
 * trimming, slicing by UTF-16 units, Number(), truthiness and Object.entries. Many inputs are JSON
 * text that goes through the parser first, and entries are compared after being written back, so a
 * fault in the parser or writer can show up here too. Doubles are compared by bit pattern, because
 * NaN and the sign of zero matter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERJSONWriter.h"

using namespace qv::relay;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a double from its IEEE 754 pattern, so the expected value is exact: 0x4028000000000000 is
// 12.
double bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// Same double, NaN matching NaN and the sign of zero counting.
bool same(double a, double b) {
  // NaN has to be handled first, since its bit patterns vary. The comparison of bits then tells -0
  // from 0, which == would call equal.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A failed parse is recorded, and the test goes on with a default value instead of reading an
// empty optional. ASSERT_TRUE cannot be used here because it returns without a value.
ERJ parseERJ(std::string_view text) {
  auto v = ERJSONParser::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : ERJ();
}

}  // namespace

// Only the two ends are trimmed, so "a b" keeps its inner space. Some literals are split because a
// hex escape swallows every hex digit after it: "\x8B" followed directly by "a" would be read as
// one escape.
TEST(ERJSCoercions, TrimsJavaScriptWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xC2\xA0 x \xEF\xBB\xBF", "x"},
      {"\xC2\x85" "x", "\xC2\x85" "x"},           // U+0085 is not white space
      {"\xE1\xA0\x8E" "x", "\xE1\xA0\x8E" "x"},   // nor is U+180E
      {"\xE3\x80\x80", ""},
      {"", ""},
      {" \t\n\x0B\f\r", ""},
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A" "a b\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F", "a b"},
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},   // U+200B ZERO WIDTH SPACE stays
      {"  \xF0\x9F\x98\x80  ", "\xF0\x9F\x98\x80"},
      {" \xFF ", "\xFF"},                       // a bad byte is not white space
      {"\xC2", "\xC2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(erTrim(c.in), c.out);
  }
}

// The limit counts UTF-16 units, and a character that would be halved is left out. In "a", face,
// "b" the face takes units 2 and 3, so a limit of 2 gives "a" and a limit of 3 gives "a" with the
// face.
TEST(ERJSCoercions, SlicesByUtf16UnitsWithoutHalvingPairs) {
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  } cases[] = {
      {"a" + face + "b", 2, "a"},
      {"a" + face + "b", 3, "a" + face},
      {"a" + face + "b", 4, "a" + face + "b"},
      {"a" + face + "b", 1, "a"},
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"ééé", 2, "éé"},
      {"€€", 1, "€"},
      {face + face, 3, face},
      {face, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " / " + std::to_string(c.n));
    EXPECT_EQ(erSlice(c.in, c.n), c.out);
  }
  EXPECT_EQ(erUtf16Length("a" + face + "é€"), 5u);
  std::string s = "untouched";
  // Equal data pointers show that the result refers to the bytes of `s` and copies nothing, so it
  // must not outlive the string.
  EXPECT_EQ(erSlice(s, 100).data(), s.data());
}

// Trimming comes before slicing: "  hello  " cut to 3 gives "hel", where the other order would
// leave just "h". Values that are not strings are not converted; they give empty text, as a null
// pointer does.
TEST(ERJSCoercions, CleansOnlyStrings) {
  ERJ padded = parseERJ("\"  hello  \"");
  EXPECT_EQ(erClean(&padded, 3), "hel");
  EXPECT_EQ(erClean(&padded, 10), "hello");
  ERJ face = parseERJ("\" a\xF0\x9F\x98\x80 \"");
  EXPECT_EQ(erClean(&face, 2), "a");
  for (const char* other : {"5", "true", "null", "[\"a\"]", "{\"a\":\"b\"}"}) {
    SCOPED_TRACE(other);
    ERJ v = parseERJ(other);
    EXPECT_EQ(erClean(&v, 10), "");
  }
  EXPECT_EQ(erClean(nullptr, 10), "");
}

// Expected values are JavaScript's Number(text).
TEST(ERJSCoercions, TextToNumberAsJavaScriptDoes) {
  // Blank text is 0, but anything left over after a number makes it NaN, and a radix prefix takes
  // no sign. Long hex values round to the nearest double: 0x20000000000001 is 2^53 + 1, a tie that
  // goes to the even 2^53, while 0x200000000000018 is 2^57 + 24 and rounds up to 2^57 + 32.
  struct Case {
    std::string in;
    double out;
  } cases[] = {
      {" 12 ", bits(0x4028000000000000ULL)},  // 12
      {"", bits(0x0000000000000000ULL)},  // 0
      {"   ", bits(0x0000000000000000ULL)},  // 0
      {"0x1F", bits(0x403f000000000000ULL)},  // 31
      {"0X1f", bits(0x403f000000000000ULL)},  // 31
      {"0b101", bits(0x4014000000000000ULL)},  // 5
      {"0o17", bits(0x402e000000000000ULL)},  // 15
      {"0b2", kNaN},  // NaN
      {"0x", kNaN},  // NaN
      {"-0x1", kNaN},  // NaN
      {"1e", kNaN},  // NaN
      {".5", bits(0x3fe0000000000000ULL)},  // 0.5
      {"5.", bits(0x4014000000000000ULL)},  // 5
      {"+.5e1", bits(0x4014000000000000ULL)},  // 5
      {"Infinity", kInf},  // Infinity
      {"+Infinity", kInf},  // Infinity
      {"-Infinity", -kInf},  // -Infinity
      {"infinity", kNaN},  // NaN
      {"inf", kNaN},  // NaN
      {"1_000", kNaN},  // NaN
      {"1,5", kNaN},  // NaN
      {"\xC2\xA0" "12\xE3\x80\x80" "", bits(0x4028000000000000ULL)},  // 12
      {"00012", bits(0x4028000000000000ULL)},  // 12
      {"-0", bits(0x8000000000000000ULL)},  // 0
      {"+0", bits(0x0000000000000000ULL)},  // 0
      {"-", kNaN},  // NaN
      {"+", kNaN},  // NaN
      {".", kNaN},  // NaN
      {"e5", kNaN},  // NaN
      {"1e5", bits(0x40f86a0000000000ULL)},  // 100000
      {"1E-5", bits(0x3ee4f8b588e368f1ULL)},  // 0.00001
      {"1e+5", bits(0x40f86a0000000000ULL)},  // 100000
      {"-.5", bits(0xbfe0000000000000ULL)},  // -0.5
      {"0x1g", kNaN},  // NaN
      {"0xffffffffffffffff", bits(0x43f0000000000000ULL)},  // 18446744073709552000
      {"0b111111111111111111111111111111111111111111111111111111111111", bits(0x43b0000000000000ULL)},  // 1152921504606847000
      {"0o777777777777777777777", bits(0x43e0000000000000ULL)},  // 9223372036854776000
      {"0x20000000000001", bits(0x4340000000000000ULL)},  // 9007199254740992
      {"0x200000000000018", bits(0x4380000000000001ULL)},  // 144115188075855900
      {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kInf},  // Infinity
      {"1e400", kInf},  // Infinity
      {"-1e400", -kInf},  // -Infinity
      {"1e-400", bits(0x0000000000000000ULL)},  // 0
      {"12abc", kNaN},  // NaN
      {"0.0000001", bits(0x3e7ad7f29abcaf48ULL)},  // 1e-7
      {"\xEF\xBB\xBF" "7\xEF\xBB\xBF" "", bits(0x401c000000000000ULL)},  // 7
      {"\xE2\x80\xA8" "1\xE2\x80\xA9" "", bits(0x3ff0000000000000ULL)},  // 1
      {"\xC2\x85" "7", kNaN},  // NaN
      {"\xE1\xA0\x8E" "7", kNaN},  // NaN
      {" \t\n\x0B\f\r1", bits(0x3ff0000000000000ULL)},  // 1
      {"9007199254740993", bits(0x4340000000000000ULL)},  // 9007199254740992
      {"0x1.5", kNaN},  // NaN
      {"0b", kNaN},  // NaN
      {"0o", kNaN},  // NaN
      {"00x1", kNaN},  // NaN
      {"0X", kNaN},  // NaN
      {"++1", kNaN},  // NaN
      {"1e1.5", kNaN},  // NaN
      {" 0x10 ", bits(0x4030000000000000ULL)},  // 16
      {"0XABCDEF", bits(0x416579bde0000000ULL)},  // 11259375
      {"0o8", kNaN},  // NaN
      {"0B11", bits(0x4008000000000000ULL)},  // 3
      {"1.5e-7", bits(0x3e8421f5f40d8376ULL)},  // 1.5e-7
      {"123456789012345678901234567890", bits(0x45f8ee90ff6c373eULL)},  // 1.2345678901234568e+29
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // EXPECT_EQ would fail each NaN row and accept the wrong sign of zero; the predicate form
    // still prints both values on failure.
    EXPECT_PRED2(same, erJSNumber(c.in), c.out);
  }
}

TEST(ERJSCoercions, ValueToNumberAsJavaScriptDoes) {
  // An array is converted through its text, with elements joined by commas. [1,2] becomes "1,2"
  // and so NaN, [null] becomes empty text and so 0, and [[" 8 "]] ends as 8. The number -0 is
  // written "0" on the way and loses its sign, while the string in ["-0"] keeps it.
  struct Case {
    std::string json;
    double out;
  } cases[] = {
      {"[]", 0},          {"[\"7\"]", 7},    {"[[\" 8 \"]]", 8}, {"[1,2]", kNaN},   {"{}", kNaN},
      {"true", 1},        {"false", 0},      {"null", 0},        {"[null]", 0},     {"[true]", kNaN},
      {"[{}]", kNaN},     {"[[]]", 0},       {"[[[]]]", 0},      {"[5]", 5},        {"[-0]", 0},
      {"-0", -0.0},       {"\" 0x10 \"", 16}, {"\"\"", 0},       {"\"abc\"", kNaN}, {"2.5", 2.5},
      {"[\"\"]", 0},      {"[[1,2]]", kNaN}, {"[\"-0\"]", -0.0}, {"[1e400]", kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    ERJ v = parseERJ(c.json);
    EXPECT_PRED2(same, erJSNumber(&v), c.out);
  }
  // An absent value is NaN, like undefined, whereas JSON null is 0. The cast selects the overload
  // that takes a pointer.
  EXPECT_TRUE(std::isnan(erJSNumber(static_cast<const ERJ*>(nullptr))));
  ERJ nan(kNaN);
  EXPECT_TRUE(std::isnan(erJSNumber(&nan)));
}

TEST(ERJSCoercions, TruthinessAsJavaScriptDoes) {
  // Text is falsy only when empty, so "0", "false" and a single space are truthy, as are empty
  // arrays and objects. 5e-324 is the smallest positive double and rules out any tolerance around
  // zero.
  struct Case {
    ERJ value;
    bool truthy;
  } cases[] = {
      {ERJ(""), false},       {ERJ("0"), true},          {ERJ("false"), true},    {ERJ(" "), true},
      {ERJ(0), false},        {ERJ(-0.0), false},        {ERJ(kNaN), false},      {ERJ(1), true},
      {ERJ(-1), true},        {ERJ(kInf), true},         {ERJ(5e-324), true},     {ERJ(ERJ::Array{}), true},
      {ERJ(ERObj{}), true},   {ERJ(nullptr), false},     {ERJ(true), true},       {ERJ(false), false},
  };
  for (const auto& c : cases) {
    // The writer turns NaN and infinity into null, so the trace shows null for those rows.
    SCOPED_TRACE(ERJSONWriter::write(c.value));
    EXPECT_EQ(c.value.truthy(), c.truthy);
    EXPECT_EQ(ERJ::truthy(&c.value), c.truthy);
  }
  EXPECT_FALSE(ERJ::truthy(nullptr));
}

TEST(ERJSCoercions, EntriesAsObjectEntriesGivesThem) {
  // Writes the pairs as one JSON text, which checks keys, values and order in a single comparison.
  auto text = [](const std::vector<std::pair<std::string, ERJ>>& entries) {
    ERJ::Array pairs;
    for (const auto& [k, v] : entries) pairs.push_back(ERJ(ERJ::Array{ERJ(k), v}));
    return ERJSONWriter::write(ERJ(std::move(pairs)));
  };
  // Text is split by UTF-16 units, so the emoji gives two entries, and each half is written as
  // U+FFFD. Object keys that are array indices come first: "3" precedes "b" and "a", which keep
  // their own order. Numbers, booleans and null have no entries.
  struct Case {
    std::string json, entries;
  } cases[] = {
      {"\"ab\"", R"([["0","a"],["1","b"]])"},
      {"\"\xF0\x9F\x98\x80\"", "[[\"0\",\"\xEF\xBF\xBD\"],[\"1\",\"\xEF\xBF\xBD\"]]"},
      {"\"é€\"", R"([["0","é"],["1","€"]])"},
      {"\"\"", "[]"},
      {R"(["x","y"])", R"([["0","x"],["1","y"]])"},
      {R"({"b":1,"3":[2],"a":null})", R"([["3",[2]],["b",1],["a",null]])"},
      {"5", "[]"},
      {"true", "[]"},
      {"null", "[]"},
      {"{}", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    ERJ v = parseERJ(c.json);
    EXPECT_EQ(text(erEntries(&v)), c.entries);
  }
  EXPECT_TRUE(erEntries(nullptr).empty());
  // Twelve elements reach a key of two digits.
  ERJ many = parseERJ("[0,1,2,3,4,5,6,7,8,9,10,11]");
  EXPECT_EQ(erEntries(&many)[11].first, "11");
}

TEST(ERJSCoercions, TypeErrorCarriesItsText) {
  try {
    // Catching by the standard base shows that a general handler also receives this error and its
    // text.
    throw ERJSTypeError("normLang");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "normLang");
  }
}
