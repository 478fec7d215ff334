// Pure rules of the room engine: ids, slugs and validators, language codes, the ordered map.

#include <gtest/gtest.h>

#include <set>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/EROrdered.h"

using namespace qv::relay;

namespace {

// Exercises the relay's pure rules by direct calls, with no room or socket involved: validators,
// random ids, secret comparison, language normalisation and the ordered map. JSON inputs pass
// through one parsing helper, which records a failure and returns a default value when the text
// does not parse, so the calling test goes on instead of dereferencing an empty result. The
// language tests build up from single codes to JSON values and then to whole lists. No state is
// shared between tests.
ERJ parse(std::string_view text) {
  auto v = ERJSONParser::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : ERJ();
}

TEST(RoomRules, SlugUidAndColourValidators) {
  struct Case {
    std::string text;
    bool slug, uid, colour;
  };
  // The rows sit on both sides of each length limit: 3 and 40 characters for a slug, 8 and 64 for
  // a uid. The kinds overlap, so forty "a"s are both. A slug may start with a digit or hold a
  // double hyphen, but not start with a hyphen.
  const std::vector<Case> cases = {
      {"ab", false, false, false},
      {"abc", true, false, false},
      {std::string(40, 'a'), true, true, false},
      {std::string(41, 'a'), false, true, false},
      {"-abc", false, false, false},
      {"Abc", false, false, false},
      {"ab_c", false, false, false},
      {"1abc", true, false, false},
      {"a--b", true, false, false},
      {"abcdefg", true, false, false},
      {"aB3-_xYz", false, true, false},
      {std::string(64, 'Z'), false, true, false},
      {std::string(65, 'Z'), false, false, false},
      {"abcdefgh!", false, false, false},
      {"#a1B2c3", false, false, true},
      {"a1B2c3", false, false, false},
      {"#a1B2c", false, false, false},
      {"#a1B2cg", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSlug(c.text), c.slug);
    EXPECT_EQ(isUid(c.text), c.uid);
    EXPECT_EQ(isHexColor(c.text), c.colour);
  }
}

TEST(RoomRules, RandomSlugsAreValidSlugsWithTwoDigitNumbers) {
  std::set<std::string> numbers;
  // Enough draws that both ends of the range, 10 and 99, should turn up: a uniform pick among 90
  // numbers misses a given one in 2000 tries about twice in ten billion runs.
  for (int i = 0; i < 2000; ++i) {
    const std::string slug = ERContent::randomSlug();
    ASSERT_TRUE(isSlug(slug)) << slug;
    // Cuts after the last hyphen, so hyphens earlier in the slug do not matter.
    const std::string number = slug.substr(slug.rfind('-') + 1);
    ASSERT_EQ(number.size(), 2u) << slug;
    numbers.insert(number);
  }
  EXPECT_TRUE(numbers.count("10"));
  EXPECT_TRUE(numbers.count("99"));
}

TEST(RoomRules, RidDrawsEveryCharacterOfTheAlphabetAndNothingElse) {
  std::map<char, int> seen;
  constexpr int draws = 57 * 400;
  const std::string id = ERContent::rid(draws);
  ASSERT_EQ(id.size(), static_cast<std::size_t>(draws));
  for (char c : id) ++seen[c];
  EXPECT_EQ(seen.size(), 57u);
  for (const auto& [c, n] : seen) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_NE(ERContent::ridAlphabet.find(c), std::string_view::npos);
    // Uniform draws give about 400 each; the modulo bias of bytes 228-255 would push the first 28
    // characters to about 1.14 times the others.
    EXPECT_GT(n, 280);
    // The standard deviation is near 20, so the limits lie six and seven deviations from 400 and
    // chance alone practically never fails the test.
    EXPECT_LT(n, 540);
  }
  EXPECT_EQ(ERContent::rid(10).size(), 10u);
  EXPECT_NE(ERContent::rid(32), ERContent::rid(32));
}

TEST(RoomRules, SecretsCompareByContent) {
  EXPECT_TRUE(erSecretEquals("0123456789abcdef", "0123456789abcdef"));
  EXPECT_FALSE(erSecretEquals("0123456789abcdef", "0123456789abcdeF"));
  // The shorter secret is a prefix of the longer, so the lengths have to count too.
  EXPECT_FALSE(erSecretEquals("0123456789abcdef", "0123456789abcde"));
  EXPECT_TRUE(erSecretEquals("", ""));
}

TEST(RoomRules, NormLangOfCodes) {
  // Subtags after the region are dropped, as is one that fits neither script nor region, and empty
  // parts are skipped. Lower-casing goes beyond ASCII and depends on position: the last sigma of a
  // word takes its final form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"EN", "en"},          {"en_us", "en-US"},      {"zh-hant-tw", "zh-Hant-TW"}, {"es-419", "es-419"},
      {"de-CH-1996", "de-CH"}, {"sr-Latn-RS-x-foo", "sr-Latn-RS"}, {"x-klingon", "x"}, {"", "en"},
      {"pt_br", "pt-BR"},    {"--en--gb", "en-GB"},    {"ÉN-ü1", "én"}, {"ΣΑΣ", "σας"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(normLang(std::string_view(in)), out);
  }
  // Unlike the empty string, which falls back to "en", separators alone leave no language part and
  // throw.
  for (const char* bad : {"-", "_-_", "--"}) {
    SCOPED_TRACE(bad);
    try {
      normLang(std::string_view(bad));
      ADD_FAILURE() << "no error";
    } catch (const ERJSTypeError& e) {
      EXPECT_STREQ(e.what(), "normLang");
    }
  }
}

TEST(RoomRules, NormLangOfJsonValues) {
  EXPECT_EQ(normLang(nullptr), "en");
  for (const char* falsy : {"0", "false", "null", "\"\""}) {
    const ERJ v = parse(falsy);
    EXPECT_EQ(normLang(&v), "en") << falsy;
  }
  const ERJ s = parse("\"fr_ca\"");
  EXPECT_EQ(normLang(&s), "fr-CA");
  // Empty arrays and objects are truthy, as in JavaScript, so they miss the "en" fallback and
  // throw for not being strings.
  for (const char* truthy : {"true", "3", "[]", "{}"}) {
    const ERJ v = parse(truthy);
    EXPECT_THROW(normLang(&v), ERJSTypeError) << truthy;
  }
}

TEST(RoomRules, NormalizeLangs) {
  const ERJ list = parse(R"(["de","en","DE","fr-fr"])");
  // The default language leads, and duplicates are judged after normalisation: "en" and "DE" both
  // fall away here.
  EXPECT_EQ(normalizeLangs(&list, "en"), (std::vector<std::string>{"en", "de", "fr-FR"}));
  // Falsy elements become "en", not the default passed in, and the second one is dropped as a
  // duplicate.
  const ERJ withFalsy = parse(R"(["de",0,null])");
  EXPECT_EQ(normalizeLangs(&withFalsy, "fr"), (std::vector<std::string>{"fr", "de", "en"}));
  const ERJ null = parse("null");
  EXPECT_EQ(normalizeLangs(&null, "en"), (std::vector<std::string>{"en"}));
  EXPECT_EQ(normalizeLangs(nullptr, "ja"), (std::vector<std::string>{"ja"}));

  ERJ::Array many;
  for (int i = 0; i < 60; ++i) many.emplace_back("l" + std::to_string(i));
  const ERJ sixty(many);
  const auto out = normalizeLangs(&sixty, "en");
  // The cap of 48 counts the default, leaving room for 47 of the sixty codes, l0 to l46.
  ASSERT_EQ(out.size(), 48u);
  EXPECT_EQ(out.front(), "en");
  EXPECT_EQ(out[1], "l0");
  EXPECT_EQ(out.back(), "l46");

  const ERJ text = parse("\"de\"");
  try {
    normalizeLangs(&text, "en");
    ADD_FAILURE() << "no error";
  } catch (const ERJSTypeError& e) {
    EXPECT_STREQ(e.what(), "languages.map");
  }
  // One bad element fails the whole list; it is not skipped.
  const ERJ badElement = parse(R"(["de",true])");
  EXPECT_THROW(normalizeLangs(&badElement, "en"), ERJSTypeError);
}

TEST(RoomRules, OrderedMapKeepsInsertionOrderAndPlaces) {
  EROrdered<int> m;
  m.set("b", 1);
  m.set("a", 2);
  m.set("c", 3);
  m.set("a", 20);  // replaced in place
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(*m.get("a"), 20);
  m.remove("b");
  // Removing an absent key does nothing.
  m.remove("zz");
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(m.get("b"), nullptr);
  std::vector<int> values;
  for (int* v : m.values()) values.push_back(*v);
  EXPECT_EQ(values, (std::vector<int>{20, 3}));
  // A removed key loses its place, so setting it again appends it.
  m.set("b", 5);
  EXPECT_EQ(m.keys().back(), "b");
}

}  // namespace
