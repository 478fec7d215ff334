/*
 * Tests the JSON reader and the canonical writer, whose single byte form is what signatures are
 * made over. The first test sends texts through both and compares the bytes, the second checks how
 * numbers are told apart and which texts are refused, and the third builds values in code and
 * expects the same bytes as from parsed ones.
 */
#include <gtest/gtest.h>

#include "Shared/Org/OrgJSON.h"

namespace qv::org {
namespace {

// A text that does not parse is reported and gives an empty string, so the table goes on to its
// other rows.
std::string canon(std::string_view json) {
  std::optional<OrgJSON> v = OrgJSON::parse(json);
  EXPECT_TRUE(v) << json;
  return v ? v->canonical() : std::string();
}

TEST(OrgJSON, CanonicalGoldenTable) {
  // The number rows mark where the form changes: "0.0001" stays plain but "0.00001" becomes
  // "1e-5", and "1e20" is written in full but "1e21" becomes "1e+21". Integers that fit 64 bits
  // never pass through a double, or 9007199254740993, which is 2^53 + 1, would lose its last
  // digit.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b":1,"a":2,"B":3})", R"({"B":3,"a":2,"b":1})"},
      // U+1F600 (surrogate D83D) sorts before U+FB01 although its scalar is larger.
      {"{\"x\xEF\xAC\x81\":1,\"x\xF0\x9F\x98\x80\":2}", "{\"x\xF0\x9F\x98\x80\":2,\"x\xEF\xAC\x81\":1}"},
      {R"({"ab":1,"a":2})", R"({"a":2,"ab":1})"},
      {"\"\\t\\n\\\"\\\\\\u001f/\x7f\xC3\xA9\"", "\"\\t\\n\\\"\\\\\\u001f/\x7f\xC3\xA9\""},
      {R"("\u0008\u000c\r\u0001\/")", R"("\b\f\r\u0001/")"},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"1.0", "1"},
      {"100.0", "100"},
      {"-0.0", "0"},
      {"-3.0", "-3"},
      {"0.5", "0.5"},
      {"0.0001", "0.0001"},
      {"0.00012", "0.00012"},
      {"0.00001", "1e-5"},
      {"-0.00001", "-1e-5"},
      {"1.5e-7", "1.5e-7"},
      {"1e-7", "1e-7"},
      {"5e-324", "5e-324"},
      {"1e21", "1e+21"},
      {"1.5e300", "1.5e+300"},
      {"0.1", "0.1"},
      {"-12.75", "-12.75"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"123456.789", "123456.789"},
      {"9007199254740993", "9007199254740993"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      // One past int64 is a double: whole and below 1e21, written with all its digits.
      {"9223372036854775808", "9223372036854775808"},
      {"1e20", "100000000000000000000"},
      {"[[],{},[null,true,false]]", "[[],{},[null,true,false]]"},
      {" { \"z\" : [ 1 , 2 ] ,\n\t\"y\":\"\" } ", R"({"y":"","z":[1,2]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(canon(c.in), c.out) << c.in;
}

TEST(OrgJSON, ReaderKeepsIntegersApartAndRejectsWhatHasNoSingleReading) {
  EXPECT_TRUE(OrgJSON::parse("9007199254740993")->asInt());
  EXPECT_TRUE(OrgJSON::parse("1.0")->asDouble());
  EXPECT_TRUE(OrgJSON::parse("true")->asBool());
  // The spelling decides the kind, so these differ as values although both are written as 1.
  EXPECT_NE(*OrgJSON::parse("1"), *OrgJSON::parse("1.0"));
  // The order of members plays no part in equality.
  EXPECT_EQ(*OrgJSON::parse(R"({"a":1,"b":2})"), *OrgJSON::parse(R"({"b":2,"a":1})"));
  const char* bad[] = {
      R"({"a":1,"a":2})",   // duplicate key
      "\"\xC3\"",           // cut UTF-8
      "\"\xC0\xAF\"",       // overlong
      "\"\xED\xA0\x80\"",   // encoded surrogate
      R"("\ud83d")",        // lone high surrogate
      R"("\ude00")",        // lone low surrogate
      "\"a\nb\"",           // raw control character
      "1e400",              // beyond double
      "01", "1.", ".5", "+1", "-", "[1,]", "{\"a\"}", "nul", "1 2", "", "[", "\"\\x\"", "NaN",
  };
  for (const char* b : bad) EXPECT_FALSE(OrgJSON::parse(b)) << b;
  // Well-formed JSON, refused for its depth alone.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_FALSE(OrgJSON::parse(deep));
  // 513 arrays put the innermost at depth 512, the deepest allowed; one more is refused.
  EXPECT_TRUE(OrgJSON::parse(std::string(513, '[') + std::string(513, ']')));
  EXPECT_FALSE(OrgJSON::parse(std::string(514, '[') + std::string(514, ']')));
  EXPECT_FALSE(OrgJSON::parse("\xEF\xBB\xBF{}"));  // a byte-order mark
  // Without a decimal point this is an integer, so the sign of the zero is lost.
  EXPECT_EQ(*OrgJSON::parse("-0"), OrgJSON(0));
  // Too large for a signed 64-bit integer, so it is read as a double, which rounds it up to 2^64.
  EXPECT_EQ(*OrgJSON::parse("18446744073709551615"), OrgJSON(18446744073709551615.0));
  EXPECT_EQ(*OrgJSON::parse(" [\"\\u00e9\",{\"k\":null}] "),
            OrgJSON(OrgJSON::Array{OrgJSON("\xC3\xA9"), OrgJSON(OrgJSON::Object{{"k", OrgJSON(nullptr)}})}));
}

TEST(OrgJSON, SameObjectAlwaysGivesTheSameBytes) {
  OrgJSON::Object o;
  // Inserted before "a" and written after it: the output follows key order, not insertion order.
  o.emplace("b", OrgJSON(OrgJSON::Array{1, 2.5, "x"}));
  o.emplace("a", OrgJSON(nullptr));
  const OrgJSON v(o);
  EXPECT_EQ(v.canonical(), R"({"a":null,"b":[1,2.5,"x"]})");
  // Reading the output and writing it again changes nothing, so a document can be stored in this
  // form and still match its signature.
  EXPECT_EQ(v.canonical(), OrgJSON::parse(v.canonical())->canonical());
}

}  // namespace
}  // namespace qv::org
