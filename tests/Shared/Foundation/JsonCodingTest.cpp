/*
 * Tests the JSON layer through sample records whose from_json and to_json use Reader and Writer.
 * Inner and Outer are strict: a bad field throws a DecodingError that carries its path. Settings
 * is tolerant and keeps its defaults instead. The remaining tests cover number and text output,
 * parse failures and the mapping between enums and names.
 */
#include <gtest/gtest.h>

#include "Shared/Foundation/JsonCoding.h"

namespace sample {

struct Inner {
  std::string name;
  // Three states: absent, false and true. Absent must survive a round trip without turning into
  // false.
  std::optional<bool> flag;
  bool operator==(const Inner&) const = default;
};

// Found by argument-dependent lookup, so these functions must stay in the namespace of their type.
void from_json(const qv::json::Json& j, Inner& v) {
  qv::json::Reader in(j);
  in.req("name", v.name);
  // Absent or null leaves the optional empty, but a value of the wrong type still throws.
  in.opt("flag", v.flag);
}

void to_json(qv::json::Json& j, const Inner& v) {
  qv::json::Writer out(j);
  out.put("name", v.name);
  // Writes no key at all for an empty optional, whereas put() always writes one.
  out.opt("flag", v.flag);
}

struct Outer {
  std::int64_t count = 0;
  double at = 0;
  std::vector<Inner> items;
  std::map<std::string, std::string> texts;
  std::optional<std::vector<std::string>> tags;
  bool operator==(const Outer&) const = default;
};

void from_json(const qv::json::Json& j, Outer& v) {
  qv::json::Reader in(j);
  in.req("count", v.count);
  in.req("at", v.at);
  // Each element goes through the from_json of Inner, and its failures surface with the index in
  // the path, such as items[1].name.
  in.req("items", v.items);
  in.req("texts", v.texts);
  in.opt("tags", v.tags);
}

void to_json(qv::json::Json& j, const Outer& v) {
  qv::json::Writer out(j);
  out.put("count", v.count);
  out.put("at", v.at);
  out.put("items", v.items);
  out.put("texts", v.texts);
  out.opt("tags", v.tags);
}

// The member initializers are the fallback values, since tol() leaves a field alone when its value
// cannot be read.
struct Settings {
  std::string title = "Untitled";
  int port = 8787;
  Inner inner{"default", std::nullopt};
};

void from_json(const qv::json::Json& j, Settings& v) {
  qv::json::Reader in(j);
  in.tol("title", v.title);
  in.tol("port", v.port);
  in.tol("inner", v.inner);
}

}  // namespace sample

using qv::json::DecodingError;

TEST(JsonCoding, StrictRecordsRoundTripAndLeaveOutAbsentOptionals) {
  // The null tags must read as absent and the unknown key extra must be ignored.
  auto v = qv::json::decodeText<sample::Outer>(
      R"({"count":3,"at":1700000000000,"items":[{"name":"a"},{"name":"b","flag":false}],"texts":{"en":"hi"},"tags":null,"extra":1})");
  EXPECT_EQ(v.count, 3);
  EXPECT_EQ(v.at, 1700000000000.0);
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_FALSE(v.items[0].flag.has_value());
  EXPECT_EQ(v.items[1].flag, std::optional<bool>(false));
  EXPECT_NE(v.items[0], (sample::Inner{"a", false}));  // absent flag differs from false
  EXPECT_FALSE(v.tags.has_value());
  qv::json::Json back = v;
  EXPECT_EQ(qv::json::dump(back["items"][0]), R"({"name":"a"})");
  EXPECT_FALSE(back.contains("tags"));
  // Equality after a second decoding covers the fields not checked one by one.
  EXPECT_EQ(qv::json::decodeAs<sample::Outer>(back), v);
}

TEST(JsonCoding, StrictFailuresNameThePath) {
  // The large count is one above the greatest 64-bit signed integer and must fail, not wrap. The
  // path is empty when the document itself is at fault: an array in place of the object, or text
  // that breaks off.
  struct Case {
    const char* text;
    const char* path;
  } cases[] = {
      {R"({"at":1,"items":[],"texts":{}})", "count"},
      {R"({"count":null,"at":1,"items":[],"texts":{}})", "count"},
      {R"({"count":"3","at":1,"items":[],"texts":{}})", "count"},
      {R"({"count":3.5,"at":1,"items":[],"texts":{}})", "count"},
      {R"({"count":9223372036854775808,"at":1,"items":[],"texts":{}})", "count"},
      {R"({"count":1,"at":"x","items":[],"texts":{}})", "at"},
      {R"({"count":1,"at":1,"items":[{"name":"a"},{"flag":true}],"texts":{}})", "items[1].name"},
      {R"({"count":1,"at":1,"items":[{"name":"a","flag":1}],"texts":{}})", "items[0].flag"},
      {R"({"count":1,"at":1,"items":[],"texts":{"en":2}})", "texts.en"},
      {R"({"count":1,"at":1,"items":[],"texts":{},"tags":[1]})", "tags[0]"},
      {R"([1,2])", ""},
      {R"({"count":1,)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      qv::json::decodeText<sample::Outer>(c.text);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_NE(std::string(e.what()).find("could not be read"), std::string::npos);
    }
  }
}

TEST(JsonCoding, WholeNumbersWrittenAsFractionsAreIntegers) {
  // 3.0 is accepted for an integer because nothing is lost, unlike the 3.5 rejected above.
  auto v = qv::json::decodeText<sample::Outer>(R"({"count":3.0,"at":2,"items":[],"texts":{}})");
  EXPECT_EQ(v.count, 3);
  EXPECT_EQ(v.at, 2.0);
}

TEST(JsonCoding, TolerantDocumentsKeepDefaultsForWhatFails) {
  // Each of the three fields fails in its own way: a number for text, text for a number, and an
  // inner object without its required name.
  auto s = qv::json::decodeText<sample::Settings>(R"({"title":5,"port":"x","inner":{"flag":true}})");
  EXPECT_EQ(s.title, "Untitled");
  EXPECT_EQ(s.port, 8787);
  EXPECT_EQ(s.inner.name, "default");  // a nested value that fails takes its default whole
  auto t = qv::json::decodeText<sample::Settings>(R"({"title":"Talk","port":9000,"inner":{"name":"x"}})");
  EXPECT_EQ(t.title, "Talk");
  EXPECT_EQ(t.port, 9000);
  EXPECT_EQ(t.inner.name, "x");
  auto u = qv::json::decodeText<sample::Settings>(R"({"port":70000})");
  // Only the type is checked: 70000 is beyond the range of port numbers but fits an int, so it is
  // kept.
  EXPECT_EQ(u.port, 70000);
}

TEST(JsonCoding, PresenceTellsAbsentFromNull) {
  auto j = qv::json::parse(R"({"a":null,"b":1})");
  qv::json::Reader in(j);
  EXPECT_EQ(in.presence("a"), qv::json::Presence::null);
  EXPECT_EQ(in.presence("b"), qv::json::Presence::present);
  EXPECT_EQ(in.presence("c"), qv::json::Presence::absent);
}

TEST(JsonCoding, DumpKeepsSlashesAndReplacesInvalidText) {
  // The byte 0xFF is not valid UTF-8. It comes out as the replacement character U+FFFD, so one bad
  // string does not make the whole dump fail.
  qv::json::Json j = {{"url", "https://a/b"}, {"bad", std::string("\xff")}};
  EXPECT_EQ(qv::json::dump(j), "{\"bad\":\"\xEF\xBF\xBD\",\"url\":\"https://a/b\"}");
}

TEST(JsonCoding, WholeDoublesAreWrittenWithoutAFraction) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1700000000000.0, "1700000000000"}, {0.0, "0"}, {-3.0, "-3"}, {987.6, "987.6"},
      {9007199254740992.0, "9.007199254740992e+15"},  // beyond 2^53 a double stays a double
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qv::json::dump(qv::json::encode(c.value)), c.text);
    // The short form reads back as the same double, so a field of type double has to accept JSON
    // integers.
    EXPECT_EQ(qv::json::decodeAs<double>(qv::json::parse(c.text)), c.value);
  }
  qv::json::Json j;
  qv::json::Writer out(j);
  // Optional fields must take the same whole-number form as plain ones.
  out.opt("at", std::optional<double>(1700000000000.0));
  EXPECT_EQ(qv::json::dump(j), R"({"at":1700000000000})");
}

TEST(JsonCoding, TextThatIsNoJsonValueFailsWithADecodingError) {
  // A number beyond a double is the JSON library's range error, not its syntax error.
  for (const char* text : {"1e999", R"({"size":-1E+400})", "[1,", "", "\"\\ud800\""}) {
    SCOPED_TRACE(text);
    // Numbers out of range, broken-off text, empty text and a lone surrogate must all arrive as
    // the same exception type, so callers need to catch only one.
    EXPECT_THROW((void)qv::json::parse(text), qv::json::DecodingError);
  }
}

using qv::json::Json;

namespace {
enum class Size { small, medium, large };
// The names stand in the order of the enumerators. A new size needs its name at the same place and
// a higher count.
constexpr qv::json::EnumNames<Size, 3> sizeNames{{"small", "medium", "large"}};
}  // namespace

TEST(JsonCoding, EnumNamesServeBothDirections) {
  for (Size s : {Size::small, Size::medium, Size::large}) {
    EXPECT_EQ(sizeNames.find(sizeNames[s]), s);
    EXPECT_EQ(qv::json::decodeName(Json(std::string(sizeNames[s])), sizeNames, "is not a size"), s);
  }
  // Names match exactly, including upper and lower case.
  EXPECT_EQ(sizeNames.find("Small"), std::nullopt);
  EXPECT_EQ(sizeNames.find(""), std::nullopt);
}

TEST(JsonCoding, UnknownNamesFailAsTheReaderSays) {
  using Quote = qv::json::UnknownName::Quote;
  // The reader supplies the wording, and Quote decides whether and how the offending name is
  // appended. An empty name still shows its quotation marks.
  struct Case {
    Json value;
    qv::json::UnknownName unknown;
    const char* problem;
  } cases[] = {
      {Json("huge"), {"is not a size"}, "is not a size"},
      {Json("huge"), {"is not a size", Quote::parenthesized}, "is not a size (\"huge\")"},
      {Json("huge"), {"holds the unknown value", Quote::bare}, "holds the unknown value \"huge\""},
      {Json(""), {"is not a size", Quote::parenthesized}, "is not a size (\"\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    try {
      (void)qv::json::decodeName(c.value, sizeNames, c.unknown);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.problem(), c.problem);
    }
  }
  // A value that is no string fails as any string field does, whatever the reader says of names.
  for (Json notText : {Json(1), Json(nullptr), Json::array()}) {
    try {
      (void)qv::json::decodeName(notText, sizeNames, "is not a size");
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      std::string text;
      // Takes the expected message from decoding a plain string, so the test holds whatever that
      // wording is.
      try {
        (void)qv::json::decodeAs<std::string>(notText);
      } catch (const DecodingError& plain) {
        text = plain.problem();
      }
      EXPECT_EQ(e.problem(), text);
    }
  }
}
