#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERJSONWriter.h"

using qv::relay::erArrayIndex;
using qv::relay::ERJ;
using qv::relay::ERJSONParser;
using qv::relay::ERObj;
namespace ERJSONWriter = qv::relay::ERJSONWriter;

namespace {

std::vector<std::string> keysOf(const ERObj& o) {
  std::vector<std::string> keys;
  for (const auto& k : o.keys()) keys.push_back(k);
  return keys;
}

}  // namespace

TEST(ERJ, ArrayIndexKeys) {
  struct Case {
    std::string key;
    std::optional<std::uint32_t> index;
  } cases[] = {
      {"0", 0u},          {"1", 1u},        {"42", 42u},       {"4294967294", 4294967294u},
      {"4294967295", {}}, {"9999999999", {}}, {"10000000000", {}}, {"01", {}},
      {"+1", {}},         {"1.0", {}},      {"-0", {}},        {" 1", {}},
      {"1 ", {}},         {"", {}},         {"a", {}},         {"00", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(erArrayIndex(c.key), c.index);
  }
}

TEST(ERJ, ObjectKeepsJavaScriptKeyOrder) {
  struct Case {
    std::vector<std::string> inserted;
    std::vector<std::string> order;
  } cases[] = {
      {{"b", "2", "a", "1"}, {"1", "2", "b", "a"}},
      {{"10", "9", "01", "4294967295", "4294967294"}, {"9", "10", "4294967294", "01", "4294967295"}},
      {{"z", "y", "x"}, {"z", "y", "x"}},
      {{"3", "1", "2", "0"}, {"0", "1", "2", "3"}},
  };
  for (const auto& c : cases) {
    ERObj o;
    for (std::size_t i = 0; i < c.inserted.size(); ++i) o.set(c.inserted[i], ERJ(static_cast<double>(i)));
    EXPECT_EQ(keysOf(o), c.order);
  }
}

TEST(ERJ, SettingAnExistingKeyKeepsItsPlace) {
  ERObj o;
  o.set("a", 1);
  o.set("b", 2);
  o.set("7", 3);
  o.set("a", 4);
  o.set("7", 5);
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{"7", "a", "b"}));
  EXPECT_EQ(o.indexCount(), 1u);
  EXPECT_EQ(*o["a"], ERJ(4));
  EXPECT_EQ(*o["7"], ERJ(5));
  EXPECT_EQ(o["c"], nullptr);
}

// Past a handful of members lookups go through a table of positions, which must follow the
// members when index keys are inserted in front of them.
TEST(ERJ, LargeObjectsStayConsistent) {
  ERObj o;
  std::vector<std::string> expectedNamed, expectedIndex;
  for (int i = 0; i < 200; ++i) {
    std::string named = "k" + std::to_string(i);
    o.set(named, i);
    expectedNamed.push_back(named);
    if (i % 3 == 0) {
      // Descending indices: every one goes to the front.
      std::string idx = std::to_string(1000 - i);
      o.set(idx, -i);
      expectedIndex.insert(expectedIndex.begin(), idx);
    }
  }
  std::vector<std::string> expected = expectedIndex;
  expected.insert(expected.end(), expectedNamed.begin(), expectedNamed.end());
  ASSERT_EQ(keysOf(o), expected);
  EXPECT_EQ(o.indexCount(), expectedIndex.size());
  for (int i = 0; i < 200; ++i) {
    const ERJ* v = o["k" + std::to_string(i)];
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, ERJ(i));
    if (i % 3 == 0) {
      const ERJ* w = o[std::to_string(1000 - i)];
      ASSERT_NE(w, nullptr) << i;
      EXPECT_EQ(*w, ERJ(-i));
    }
  }
  EXPECT_EQ(o["k200"], nullptr);
  o.set("k5", "replaced");
  EXPECT_EQ(o.entries()[expectedIndex.size() + 5].second, ERJ("replaced"));

  ERObj copy = o;
  copy.set("k0", false);
  copy.set("new", true);
  EXPECT_EQ(*o["k0"], ERJ(0));
  EXPECT_EQ(o["new"], nullptr);
  EXPECT_EQ(*copy["new"], ERJ(true));
  EXPECT_EQ(*copy["k199"], ERJ(199));
}

// Parsed objects are built in one step; the result must be what setting each pair in turn gives.
TEST(ERJ, BulkBuiltObjectsMatchSettingEachPair) {
  for (int count : {3, 8, 9, 40, 300}) {
    SCOPED_TRACE(count);
    std::vector<ERObj::Member> pairs;
    for (int i = 0; i < count; ++i) {
      // Descending indices, names, non-canonical numbers and repeats of earlier keys.
      std::string key;
      switch (i % 5) {
        case 0: key = std::to_string(count * 2 - i); break;
        case 1: key = "n" + std::to_string(i); break;
        case 2: key = "0" + std::to_string(i); break;
        case 3: key = i > 5 ? "n" + std::to_string(i - 2) : "x"; break;
        default: key = i > 10 ? std::to_string(count * 2 - i + 4) : "4294967295"; break;
      }
      pairs.emplace_back(key, ERJ(i));
    }
    ERObj oneByOne;
    std::string text = "{";
    for (const auto& [k, v] : pairs) {
      oneByOne.set(k, v);
      text += (text.size() > 1 ? ",\"" : "\"") + k + "\":" + ERJSONWriter::write(v);
    }
    text += "}";
    ERObj bulk = ERObj::fromPairs(std::vector<ERObj::Member>(pairs));
    EXPECT_EQ(keysOf(bulk), keysOf(oneByOne));
    EXPECT_EQ(bulk.indexCount(), oneByOne.indexCount());
    EXPECT_TRUE(bulk == oneByOne);
    auto parsed = ERJSONParser::parse(text);
    ASSERT_TRUE(parsed && parsed->isObj());
    EXPECT_TRUE(*parsed->obj() == oneByOne);
    for (const auto& [k, v] : oneByOne.entries()) {
      ASSERT_NE(bulk[k], nullptr) << k;
      EXPECT_EQ(*bulk[k], v);
    }
  }
}

TEST(ERJ, BuildsObjectsFromFieldsInOrder) {
  std::optional<std::string> none;
  std::optional<std::string> name = "Ada";
  ERJ o = ERJ::o({{"b", 1}, {"10", 2}, {"x", std::nullopt}, {"2", 3}, {"n", nullptr}, {"name", name}, {"none", none}});
  EXPECT_EQ(ERJSONWriter::write(o), R"({"2":3,"10":2,"b":1,"n":null,"name":"Ada"})");

  std::optional<bool> flag = false, noFlag;
  std::optional<double> at = 1.5;
  std::optional<std::int64_t> count = 3;
  EXPECT_EQ(ERJSONWriter::write(ERJ::o({{"flag", flag}, {"noFlag", noFlag}, {"at", at}, {"count", count}})),
            R"({"flag":false,"at":1.5,"count":3})");

  ERJ source = ERJ::o({{"y", "why"}});
  EXPECT_EQ(ERJSONWriter::write(ERJ::o({{"y", source["y"]}, {"z", source["z"]}})), R"({"y":"why"})");
  static_assert(!std::is_constructible_v<ERJ, const ERJ*>);

  ERJ repeated = ERJ::o({{"a", 1}, {"b", 2}, {"a", 3}});
  EXPECT_EQ(ERJSONWriter::write(repeated), R"({"a":3,"b":2})");

  EXPECT_EQ(ERJSONWriter::write(ERJ::strs({"x", "y"})), R"(["x","y"])");
  std::vector<std::string> list = {"é", ""};
  EXPECT_EQ(ERJSONWriter::write(ERJ::strs(list)), R"(["é",""])");
}

TEST(ERJ, KeySubscriptIsAbsentUnlessAnObjectHoldsTheKey) {
  ERJ obj = ERJ::o({{"a", 1}, {"n", nullptr}});
  ASSERT_NE(obj["a"], nullptr);
  EXPECT_EQ(*obj["a"], ERJ(1));
  ASSERT_NE(obj["n"], nullptr);
  EXPECT_TRUE(obj["n"]->isNull());
  EXPECT_EQ(obj["b"], nullptr);
  for (const ERJ& v : {ERJ(ERJ::Array{ERJ(1)}), ERJ("a"), ERJ(nullptr), ERJ(1), ERJ(true)}) {
    EXPECT_EQ(v["a"], nullptr);
    EXPECT_EQ(v["0"], nullptr);
  }
  EXPECT_EQ(ERJ("text").string(), std::optional<std::string_view>("text"));
  EXPECT_EQ(ERJ(1).string(), std::nullopt);
  EXPECT_EQ(ERJ(nullptr).string(), std::nullopt);
}

TEST(ERJ, CopiesAreIndependent) {
  ERJ a = *ERJSONParser::parse(R"({"list":[1,{"x":"y"}],"s":"text"})");
  ERJ b = a;
  b.obj()->find("list")->arr()->push_back(ERJ(2));
  (*b.obj()->find("list")->arr())[1].obj()->set("x", "changed");
  b.obj()->set("s", "other");
  EXPECT_EQ(ERJSONWriter::write(a), R"({"list":[1,{"x":"y"}],"s":"text"})");
  EXPECT_EQ(ERJSONWriter::write(b), R"({"list":[1,{"x":"changed"},2],"s":"other"})");
}

TEST(ERJ, Equality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ERJ a, b;
    bool equal;
  } cases[] = {
      {ERJ(true), ERJ(true), true},
      {ERJ(true), ERJ(false), false},
      {ERJ(0.0), ERJ(-0.0), true},
      {ERJ(nan), ERJ(nan), false},
      {ERJ(1), ERJ("1"), false},
      {ERJ(nullptr), ERJ(nullptr), true},
      {ERJ(nullptr), ERJ(false), false},
      {ERJ("é"), ERJ("e\xCC\x81"), true},  // precomposed and combining forms
      {ERJ("\xE2\x84\xAB"), ERJ("\xC3\x85"), true},  // ANGSTROM SIGN and A WITH RING
      {ERJ("e"), ERJ("é"), false},
      {ERJ("ab"), ERJ("ab"), true},
      {*ERJSONParser::parse("[1,[2]]"), *ERJSONParser::parse("[1,[2]]"), true},
      {*ERJSONParser::parse("[1,[2]]"), *ERJSONParser::parse("[1,[3]]"), false},
      {*ERJSONParser::parse("[1]"), *ERJSONParser::parse("[1,1]"), false},
      {*ERJSONParser::parse(R"({"a":1,"b":2})"), *ERJSONParser::parse(R"({"a":1,"b":2})"), true},
      {*ERJSONParser::parse(R"({"a":1,"b":2})"), *ERJSONParser::parse(R"({"b":2,"a":1})"), false},
      {*ERJSONParser::parse(R"({"2":1,"1":2})"), *ERJSONParser::parse(R"({"1":2,"2":1})"), true},
      {*ERJSONParser::parse(R"({"a":[]})"), *ERJSONParser::parse(R"({"a":{}})"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ERJSONWriter::write(c.a) + " vs " + ERJSONWriter::write(c.b));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}
