/*
 * Exercises the JSON field tables end to end: sample records declare their keys through the coding
 * macros, and the tests encode them to text, decode text back and check the errors thrown on the
 * way. The records and their codings share one namespace, while the tests sit in the library's own
 * and name the samples from there. The list rejectedKeys is shared state: Noted appends to it
 * during tolerant reads, so a test that inspects it has to clear it first.
 */
#include <gtest/gtest.h>

#include "Shared/Foundation/JsonFields.h"

namespace sample {

using qv::json::Json;

enum class Kind { talk, panel };
// The strings follow the order of the enumerators; the round trip below expects Kind::talk to be
// written as "talk".
constexpr qv::json::EnumNames<Kind, 2> kindNames{{"talk", "panel"}};

struct Segment {
  std::string title;
  double minutes = 0;
  std::optional<Kind> kind;
  bool operator==(const Segment&) const = default;
};

struct Plan {
  std::string name;
  std::vector<Segment> segments;
  std::optional<Segment> opener;
  Json extra;                     // raw: the key must be there, null is a value
  int port = 8787;                // absent or null keeps the default
  std::string theme = "light";    // anything unreadable keeps the default
  bool draft = false;             // written only when true
  bool operator==(const Plan&) const = default;
};

// Within a table, R names the record being coded. Finite makes encode throw on a NaN in minutes,
// and the message given to named becomes the problem text of the DecodingError, as for the kind
// "keynote".
QV_JSON_CODING(Segment,
    req("title", &R::title),
    req("minutes", &R::minutes, qv::json::Finite{}),
    opt("kind", &R::kind, named(kindNames, "is not a known kind")))

QV_JSON_CODING(Plan,
    req("name", &R::name),
    req("segments", &R::segments),
    opt("opener", &R::opener),
    present("extra", &R::extra),
    def("port", &R::port),
    tol("theme", &R::theme),
    flag("draft", &R::draft))

struct Ping {
  double at = 0;
  bool operator==(const Ping&) const = default;
};

// The tag is a constant that no member holds: it is written with every Ping and must match on
// reading, or decoding fails.
QV_JSON_CODING(Ping,
    tag("type", "ping"),
    req("at", &R::at, qv::json::Fractional{}))

// Keys whose present values a tolerant field could not read.
inline std::vector<std::string> rejectedKeys;
// Passed as a field's coding, it has its rejected hook called with the key. The hook is const and
// the struct holds no data, so the key goes to the namespace-level list.
struct Noted : qv::json::Plain {
  void rejected(std::string_view key) const { rejectedKeys.emplace_back(key); }
};

// Most defaults are non-empty, so a field reset to its default can be told from one that was
// merely emptied: steps goes back to {1}, not to {}.
struct Draft {
  std::string title = "Untitled";
  std::vector<int> steps{1};
  std::optional<std::string> blob;
  std::string kind = "talk";
  bool operator==(const Draft&) const = default;
};

// The fresh form leaves the target alone until the whole record has been read. title is tolerant
// without Noted, so an unreadable title is dropped unreported, unlike steps or kind.
QV_JSON_FRESH_CODING(Draft,
    tol("title", &R::title),
    tol("steps", &R::steps, Noted{}),
    opt("blob", &R::blob, qv::json::Base64Bytes{}),
    tol("kind", &R::kind, Noted{}))

}  // namespace sample

namespace qv::json {
namespace {

using sample::Kind;
using sample::Plan;
using sample::Segment;

TEST(JsonFields, WritesEveryRuleAndReadsItBack) {
  Plan plan;
  plan.name = "Launch";
  plan.segments = {{"Intro", 2.5, Kind::talk}, {"Q&A", 10, std::nullopt}};
  plan.extra = nullptr;
  plan.port = 9000;
  const std::string text = dump(encode(plan));
  // Keys sorted, no optional written as null, the false flag left out, a whole double as an integer.
  EXPECT_EQ(text,
            R"({"extra":null,"name":"Launch","port":9000,"segments":[{"kind":"talk","minutes":2.5,"title":"Intro"},)"
            R"({"minutes":10,"title":"Q&A"}],"theme":"light"})");
  // The text holds neither opener nor draft, so equality also shows that their absence reads back
  // as nullopt and false.
  EXPECT_EQ(decodeText<Plan>(text), plan);

  plan.draft = true;
  plan.opener = Segment{"Hello", 1, Kind::panel};
  EXPECT_EQ(decodeText<Plan>(dump(encode(plan))), plan);
  EXPECT_EQ(encode(plan)["draft"], Json(true));
}

TEST(JsonFields, AbsentNullAndDefaults) {
  struct Case {
    const char* text;
    int port;
    std::string theme;
    bool hasOpener;
    Json extra;
  };
  // name, segments and extra stand in every row, because leaving one out would throw before any
  // default could be checked.
  const std::vector<Case> cases = {
      {R"({"name":"a","segments":[],"extra":null})", 8787, "light", false, nullptr},
      {R"({"name":"a","segments":[],"extra":{"k":1},"port":null,"theme":null,"opener":null})", 8787, "light", false,
       Json{{"k", 1}}},
      {R"({"name":"a","segments":[],"extra":0,"port":1,"theme":"dark","opener":{"title":"x","minutes":1}})", 1,
       "dark", true, 0},
      // Tolerant: a mistyped value keeps the default instead of failing the record.
      {R"({"name":"a","segments":[],"extra":0,"theme":42})", 8787, "light", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Plan plan = decodeText<Plan>(c.text);
    EXPECT_EQ(plan.port, c.port);
    EXPECT_EQ(plan.theme, c.theme);
    EXPECT_EQ(plan.opener.has_value(), c.hasOpener);
    EXPECT_EQ(plan.extra, c.extra);
    EXPECT_FALSE(plan.draft);
  }
}

TEST(JsonFields, StrictErrorsNameThePath) {
  struct Case {
    const char* text;
    const char* path;
    const char* problem;
  };
  // Each row breaks a single rule, so only one path can be right. Paths join keys with a dot and
  // count array elements from zero: the third segment without a title gives segments[2].title. A
  // null and a missing name have different problem texts, while extra fails only when its key is
  // absent.
  const std::vector<Case> cases = {
      {R"({"segments":[],"extra":null})", "name", "is missing"},
      {R"({"name":null,"segments":[],"extra":null})", "name", "is null"},
      {R"({"name":"a","segments":[]})", "extra", "is missing"},
      {R"({"name":"a","segments":[],"extra":null,"port":"x"})", "port",
       "is a string where a whole number is expected"},
      {R"({"name":"a","segments":[],"extra":null,"port":1.5})", "port", "is a fraction where a whole number is expected"},
      {R"({"name":"a","extra":null,"segments":[{"title":"a","minutes":1},{"title":"b","minutes":1},{"minutes":1}]})",
       "segments[2].title", "is missing"},
      {R"({"name":"a","extra":null,"segments":[],"opener":{"title":"a","minutes":1,"kind":"keynote"}})",
       "opener.kind", "is not a known kind"},
      {R"({"name":"a","extra":null,"segments":[],"opener":[]})", "opener",
       "is an array where an object is expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      decodeText<Plan>(c.text);
      // Reached only when nothing was thrown; without it, a row that decodes would pass unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.problem(), c.problem);
    }
  }
}

TEST(JsonFields, NonFiniteNumberNamesItsField) {
  Plan plan;
  // The NaN sits in a nested segment, yet the encoding error carries just the key, "minutes", and
  // no path such as the decoding errors give.
  plan.segments = {{"Intro", std::nan(""), std::nullopt}};
  try {
    encode(plan);
    ADD_FAILURE() << "encoded";
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.field(), "minutes");
    EXPECT_STREQ(e.what(), "The data could not be written: \"minutes\" is not a finite number.");
  }
}

TEST(JsonFields, TagAndFractionalNumber) {
  // Fractional writes the whole value 5 as 5.0, where the Finite minutes of a Segment turn 10 into
  // 10. Reading is looser and takes a plain 5.
  EXPECT_EQ(dump(encode(sample::Ping{5})), R"({"at":5.0,"type":"ping"})");
  EXPECT_EQ(decodeText<sample::Ping>(R"({"type":"ping","at":5})").at, 5);
  // The tag is missing, different, then not a string. at is valid in all three, so the error must
  // come from type.
  for (const char* text : {R"({"at":5})", R"({"type":"pong","at":5})", R"({"type":1,"at":5})"}) {
    SCOPED_TRACE(text);
    try {
      decodeText<sample::Ping>(text);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), "type");
    }
  }
}

TEST(JsonFields, FreshRecordReplacesTheTargetOnlyWhenRead) {
  // Every member starts away from its default, so anything left over from the target would show in
  // the comparison.
  sample::Draft draft{"Kept", {7, 8}, "\x01\xff", "panel"};
  // Missing keys take the record's defaults, not the target's old values.
  from_json(parse(R"({"blob":"AQ=="})"), draft);
  // "AQ==" is Base64 for the single byte 0x01: A and Q stand for the bits 000000 010000, whose
  // first eight make 00000001.
  EXPECT_EQ(draft, (sample::Draft{"Untitled", {1}, std::string("\x01"), "talk"}));
  EXPECT_EQ(dump(encode(draft)), R"({"blob":"AQ==","kind":"talk","steps":[1],"title":"Untitled"})");

  const sample::Draft before = draft;
  // The title is readable but the strict blob is not. A reader that filled the target field by
  // field could leave "New" behind.
  EXPECT_THROW(from_json(parse(R"({"title":"New","blob":"not base64!"})"), draft), DecodingError);
  EXPECT_EQ(draft, before);
}

TEST(JsonFields, ATolerantFieldNotesWhatItDropped) {
  sample::rejectedKeys.clear();
  const auto draft = decodeText<sample::Draft>(R"({"steps":[1,"two"],"kind":null,"title":5})");
  // One unreadable element is enough for the whole key steps to be noted, and the field ends equal
  // to its default {1}.
  EXPECT_EQ(draft.steps, std::vector<int>{1});
  // Only a coding that asks is told; a null is no value, not a loss.
  EXPECT_EQ(sample::rejectedKeys, std::vector<std::string>{"steps"});
}

TEST(JsonFields, AnIntegerIsNoFractionAndFitsSixtyFourBits) {
  const Integer integer;
  std::int64_t out = 0;
  integer.read(parse("-7"), out);
  EXPECT_EQ(out, -7);
  EXPECT_EQ(dump(integer.write(5)), "5");
  // 5.0 is refused although its value is whole, because it is written as a fraction; the second
  // text is a string; the third is 2^64 - 1, above the largest std::int64_t, 9223372036854775807.
  for (const char* text : {"5.0", "\"5\"", "18446744073709551615"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(integer.read(parse(text), out), DecodingError);
  }
}

TEST(JsonFields, OneFieldReadsAlone) {
  sample::Draft draft;
  // The last argument picks the one table entry to read, so title keeps its default although the
  // text offers another value.
  readOneField(parse(R"({"kind":"panel","title":"Skipped"})"), draft, qvJsonFields(&draft), "kind");
  EXPECT_EQ(draft.kind, "panel");
  EXPECT_EQ(draft.title, "Untitled");
}

struct Marker {
  bool operator==(const Marker&) const = default;
};
QV_JSON_CODING(Marker)

TEST(JsonFields, AnEmptyTableCodesAnObject) {
  EXPECT_EQ(dump(encode(Marker{})), "{}");
  // Any two Markers are equal, so what counts here is that an unknown key does not make decoding
  // throw.
  EXPECT_EQ(decodeText<Marker>(R"({"other":1})"), Marker{});
  EXPECT_THROW(decodeText<Marker>("[]"), DecodingError);
}

}  // namespace
}  // namespace qv::json
