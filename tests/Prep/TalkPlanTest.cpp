/*
 * Takes TalkPlan through its JSON form in both directions and checks merge patches, equality and
 * problem texts. Most cases start from a JSON literal, go through decode or parse to a plan, and
 * come back through jsonObject or the encoder, so a field that is lost, invented or misnamed shows
 * up as an unequal document. A failed decode throws a DecodingError that carries a path, while
 * parse returns a result that tests true with a plan or false with a list of problems. mergePatch
 * works on plain JSON before a plan exists; its result is then handed to parse. The tests share no
 * state, apart from two of the fixture files being read by name.
 */
#include <gtest/gtest.h>

#include "Prep/TalkPlan.h"
#include "PlanTestSupport.h"

namespace qv {
namespace {

using json::Json;
using test::js;
using test::readFixture;

// A plan made in code starts with its format and version set. Resetting both leaves an empty
// object, which shows that a new plan sets no other field. The expected text also fixes the
// encoder's layout: two-space indent and no newline at the end.
TEST(TalkPlanCoding, APlanMadeInCodeWritesOnlyItsFormatAndVersion) {
  EXPECT_EQ(TalkPlan::encoder().encode(TalkPlan{}),
            "{\n  \"format\": \"quorvella-plan\",\n  \"schema_version\": 1\n}");
  TalkPlan bare;
  bare.format.reset();
  bare.schemaVersion.reset();
  EXPECT_EQ(bare.jsonObject(), Json::object());
}

// Decoding must not fall back on the defaults that a plan made in code has, or a document without
// a format would gain one when written back.
TEST(TalkPlanCoding, ReadingFillsInNothingAndNullReadsAsAbsent) {
  TalkPlan empty = TalkPlan::decode(Json::object());
  EXPECT_FALSE(empty.format);
  EXPECT_FALSE(empty.schemaVersion);
  EXPECT_FALSE(empty.talk);
  // The comparison is with a decoded empty object, not with TalkPlan{}, which carries a format and
  // version and so would differ.
  EXPECT_EQ(TalkPlan::decode(js(R"({"talk": null})")), empty);

  TalkPlan p = TalkPlan::decode(js(R"({"talk": {"meetup_name": "bkk"}, "timer": {"segments": [{"name": "Intro", "minutes": 5}]}})"));
  ASSERT_TRUE(p.talk);
  EXPECT_EQ(p.talk->meetupName, "bkk");
  EXPECT_FALSE(p.talk->title);
  EXPECT_EQ(p.timer->segments->at(0).kind, std::nullopt);
  // The segment's keys stand in another order than in the input, because objects compare by key
  // and not by position.
  EXPECT_EQ(p.jsonObject(), js(R"({"talk": {"meetup_name": "bkk"}, "timer": {"segments": [{"minutes": 5, "name": "Intro"}]}})"));
}

// Writing depends on whether a field is present, not on its value. An encoder that skipped empty
// objects, false or 0 would lose a choice such as "auto_advance": false, and the document would no
// longer match.
TEST(TalkPlanCoding, PresentButEmptyStaysPresentAndFalseIsWritten) {
  const char* doc = R"({"talk": {"venue": {}}, "join": {"show_wifi_code": false}, "stage": {"public_timer": false},
                        "timer": {"alerts": {}, "auto_advance": false}, "deck": {"slide_count": 0}})";
  TalkPlan p = TalkPlan::decode(js(doc));
  EXPECT_EQ(p.talk->venue, TalkPlan::Venue{});
  EXPECT_EQ(p.jsonObject(), js(doc));
}

TEST(TalkPlanCoding, WholeAndFractionalMinutesReadAsNumbers) {
  // The number is pasted in as raw text, so "10" and "10.0" reach the JSON parser as an integer
  // and a fraction. The lambda returns minutes by value, since the decoded plan is a temporary
  // that is gone when the call ends.
  auto minutes = [](const char* m) {
    return TalkPlan::decode(js(std::string(R"({"timer": {"segments": [{"name": "A", "minutes": )") + m + "}]}}"))
        .timer->segments->at(0)
        .minutes;
  };
  EXPECT_EQ(minutes("2.5"), 2.5);
  EXPECT_EQ(minutes("10"), minutes("10.0"));
}

// These go through parse, so each document has to pass the checks as well as the decoder before it
// is written back. Empty containers such as "stage": {} and "seeds": [] must survive the trip too.
TEST(TalkPlanCoding, SectionsWriteBackExactlyWhatTheyRead) {
  for (const char* doc : {
           R"({"stage": {}})",
           R"({"stage": {"scenes": {"end_screen": {"links": [{"url": "https://example.com/a"}]}}}})",
           R"({"stage": {"cues": [{"name": "Two", "when": {"kind": "minutes_into_segment", "minutes": 5, "segment": 2},
               "then": [{"kind": "hide", "element": "join_qr"}, {"kind": "flash", "element": "timer", "seconds": 2.5}]}]}})",
           R"({"polls": [{"kind": "scale", "question": "How was it?"}], "qa": {"chat_hours": 4}})",
           R"({"icebreakers": {"enabled": true, "seeds": []}, "recap": {"release": "review"}})",
           R"({"languages": {"spoken": "th_TH", "audience": ["th", "en"]}, "glossary": {"do_not_translate": ["Quorvella"]}})",
       }) {
    SCOPED_TRACE(doc);
    auto r = TalkPlan::parse(js(doc), {});
    ASSERT_TRUE(r) << r.error.errorDescription();
    EXPECT_EQ(r.plan->jsonObject(), js(doc));
  }
  TalkPlan link = TalkPlan::decode(js(R"({"stage": {"scenes": {"end_screen": {"links": [{"url": "https://e.com"}]}}}})"));
  const auto& l = link.stage->scenes->endScreen->links->at(0);
  // This asks whether the optionals hold anything: a qr that had been read as false would still
  // count as present and fail here.
  EXPECT_FALSE(l.kind || l.label || l.qr);
}

// Calls decode directly, so that the checks in parse can't answer first. A path joins keys with
// dots and puts list positions in brackets from zero, and for a missing field it ends in the name
// that was expected. The last rows are wrong values instead: 2.5 for a whole number, a text for a
// switch, and 1e308, which no integer field can hold.
TEST(TalkPlanCoding, AMissingRequiredFieldOrAWrongTypeFailsDecodingAtItsPath) {
  struct Row {
    const char* doc;
    const char* path;
  };
  const std::vector<Row> rows{
      {R"({"stage": {"scenes": {"end_screen": {"links": [{"kind": "website"}]}}}})", "stage.scenes.end_screen.links[0].url"},
      {R"({"stage": {"cues": [{"then": []}]}})", "stage.cues[0].when"},
      {R"({"stage": {"cues": [{"when": {"kind": "qa_closed"}, "then": [{}]}]}})", "stage.cues[0].then[0].kind"},
      {R"({"polls": [{"kind": "single"}]})", "polls[0].question"},
      {R"({"icebreakers": {"seeds": [{"topic": "A"}]}})", "icebreakers.seeds[0].prompt"},
      {R"({"stage": {"scenes": {"qr_first_minutes": 2.5}}})", "stage.scenes.qr_first_minutes"},
      {R"({"qa": {"moderation": "yes"}})", "qa.moderation"},
      {R"({"deck": {"slide_count": 1e308}})", "deck.slide_count"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    try {
      TalkPlan::decode(js(row.doc));
      // Reached only when decode didn't throw; without it, a row that decodes would pass
      // unnoticed. An exception of another type leaves the loop and fails the test.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& e) {
      EXPECT_EQ(e.path(), row.path);
    }
  }
}

TEST(TalkPlanCoding, RealFilesReadAndWriteBackByteForByte) {
  for (const char* name : {"full.quorvella-plan", "minimal.quorvella-plan"}) {
    SCOPED_TRACE(name);
    const std::string text = readFixture(name);
    ASSERT_FALSE(text.empty());
    auto result = TalkPlan::parse(json::parse(text), {});
    ASSERT_TRUE(result) << result.error.errorDescription();
    // Compares text, not JSON values, so the fixtures must be kept in the encoder's own layout.
    // Reindenting one or reordering its keys by hand breaks this.
    EXPECT_EQ(TalkPlan::encoder().encode(*result.plan), text);
  }
  // The full file keeps its offset, its plain slashes and its UTF-8 as written.
  const std::string full = readFixture("full.quorvella-plan");
  // These look at the fixture itself. The loop has shown that the output equals it, so they hold
  // for the written text as well, and they keep the file from losing the cases it is there for.
  EXPECT_NE(full.find("\"starts_at\": \"2026-10-14T19:00:00+07:00\""), std::string::npos);
  EXPECT_NE(full.find("https://chat.whatsapp.com/"), std::string::npos);
  EXPECT_EQ(full.find("\\/"), std::string::npos);
}

// JSON has no way to write infinity or NaN. The encoder throws, while jsonObject returns an empty
// object without throwing; the default format is missing from it too, so nothing is written in
// part.
TEST(TalkPlanCoding, ANonFiniteNumberFailsWritingAndGivesAnEmptyObject) {
  TalkPlan p;
  p.timer = TalkPlan::TimerPlan{};
  p.timer->segments = std::vector<TalkPlan::Segment>{{"Intro", std::numeric_limits<double>::infinity(), {}}};
  EXPECT_THROW(TalkPlan::encoder().encode(p), TalkPlan::WriteError);
  EXPECT_EQ(p.jsonObject(), Json::object());
  // NaN is tried separately because it compares unequal to everything, itself included, so a check
  // that only compares with infinity would let it through.
  p.timer->segments->at(0).minutes = std::nan("");
  EXPECT_THROW(TalkPlan::encoder().encode(p), TalkPlan::WriteError);
}

TEST(TalkPlanEquality, TextsCompareUnderCanonicalEquivalenceAndListsByOrder) {
  TalkPlan a, b;
  a.talk = TalkPlan::Talk{};
  b.talk = TalkPlan::Talk{};
  a.talk->title = "Caf\u00e9";   // composed
  b.talk->title = "Cafe\u0301";  // decomposed
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.talk->title, "Cafe\u0301");  // stored as given

  TalkPlan c, d;
  // Both lists hold the same two polls, so only their order can make the plans differ. The braces
  // fill the fields by position, kind and question first, and leave the other four empty.
  c.polls = {{"single", "Q1?", {}, {}, {}, {}}, {"scale", "Q2?", {}, {}, {}, {}}};
  d.polls = {{"scale", "Q2?", {}, {}, {}, {}}, {"single", "Q1?", {}, {}, {}, {}}};
  EXPECT_NE(c, d);

  TalkPlan g, h;
  g.icebreakers = TalkPlan::IcebreakersPlan{true, std::vector<TalkPlan::Seed>{{"A", "Why A?"}, {"B", "Why B?"}}};
  h.icebreakers = TalkPlan::IcebreakersPlan{true, std::vector<TalkPlan::Seed>{{"B", "Why B?"}, {"A", "Why A?"}}};
  EXPECT_NE(g, h);

  TalkPlan e, f;
  e.languages = TalkPlan::Languages{{}, std::vector<std::string>{"th", "ja"}};
  f.languages = TalkPlan::Languages{{}, std::vector<std::string>{"ja", "th"}};
  EXPECT_NE(e, f);
  TalkPlan absent;
  absent.talk = TalkPlan::Talk{};
  TalkPlan emptyTitle = absent;
  emptyTitle.talk->title = "";
  // An absent title and an empty one are different values, which matters because the empty one is
  // written out.
  EXPECT_NE(absent, emptyTitle);
}

TEST(TalkPlanProblems, ErrorDescriptionCountsAndListsProblems) {
  // An empty path stands for the plan as a whole, and then the text has no "path: " in front.
  EXPECT_EQ((PlanProblem{"", "whole"}.description()), "whole");
  EXPECT_EQ((PlanProblem{"talk.title", "must not be empty"}.description()), "talk.title: must not be empty");
  // Only a count of 1 takes the singular, so zero reads "0 problems". The heading's newline is
  // there even when no line follows, while the last problem gets none after it.
  EXPECT_EQ(PlanValidationError{}.errorDescription(), "The plan has 0 problems:\n");
  EXPECT_EQ((PlanValidationError{{{"", "bad"}}}.errorDescription()), "The plan has 1 problem:\n- bad");
  EXPECT_EQ((PlanValidationError{{{"a", "x"}, {"b", "y"}}}.errorDescription()), "The plan has 2 problems:\n- a: x\n- b: y");
}

// RFC 7396, Appendix A, and the cases of a plan's own patches.
TEST(TalkPlanMergePatch, FollowsTheRfcExamples) {
  struct Row {
    const char* target;
    const char* patch;
    const char* result;
  };
  // The rows show three rules at work. A null in the patch removes the key, even inside an object
  // the patch creates: {} with {"a":{"b":null,"c":1}} gives {"a":{"c":1}}. A list is replaced
  // whole, never merged. A target that isn't an object counts as an empty one once the patch is an
  // object, so 5 with {} gives {}. A null already in the target stays if the patch doesn't name
  // it.
  const std::vector<Row> rows{
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", R"({})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"a":"foo"})", "null", "null"},
      {R"({"a":"foo"})", R"("bar")", R"("bar")"},
      {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
      // A plan's own patches.
      {R"({"format":"quorvella-plan","talk":{"title":"A"}})", R"({"talk":null})", R"({"format":"quorvella-plan"})"},
      {R"({"format":"quorvella-plan"})", R"({"talk":{"title":"B"}})", R"({"format":"quorvella-plan","talk":{"title":"B"}})"},
      {R"({"polls":[{"kind":"scale","question":"How?"}]})", R"({"polls":[]})", R"({"polls":[]})"},
      {R"({"x":1})", R"({})", R"({"x":1})"},
      {R"(5)", R"({})", R"({})"},
      {R"({})", R"({"a":{"b":null,"c":1}})", R"({"a":{"c":1}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.target) + " + " + row.patch);
    EXPECT_EQ(TalkPlan::mergePatch(js(row.target), js(row.patch)), js(row.result));
  }
  // With no target at all the patch is applied to an empty object, so the inner null is dropped
  // here too and not stored.
  EXPECT_EQ(TalkPlan::mergePatch(std::nullopt, js(R"({"a":{"b":null}})")), js(R"({"a":{}})"));
}

TEST(TalkPlanMergePatch, OutsideJsonNestsAtMost128Levels) {
  std::string deep;
  // Far past the limit, so the parser has to give up on depth with its ordinary error rather than
  // follow the nesting to the end.
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 100000; ++i) deep += "}";
  EXPECT_THROW(json::parse(deep), json::DecodingError);

  std::string ok;
  // Exactly 128 objects, the deepest text that is accepted. mergePatch then has to walk all of
  // them, down to the null in the innermost. One list around the same text makes 129 levels and is
  // refused, so lists count as levels too.
  for (int i = 0; i < 128; ++i) ok += "{\"a\":";
  ok += "null";
  for (int i = 0; i < 128; ++i) ok += "}";
  Json patch = json::parse(ok);
  Json merged = TalkPlan::mergePatch(Json::object(), patch);
  EXPECT_TRUE(merged.is_object());
  EXPECT_THROW(json::parse("[" + ok + "]"), json::DecodingError);
  // Brackets inside a string are plain text, and the escaped quote doesn't end it: the value comes
  // back with one bare quote before "]]".
  EXPECT_EQ(json::parse(R"({"s": "[[[[{{{{\"]]"})").at("s"), "[[[[{{{{\"]]");
}

TEST(TalkPlanParse, ChecksBeforeDecodingAndReportsEveryProblem) {
  auto empty = TalkPlan::parse(Json::object(), {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty.plan->format);
  EXPECT_FALSE(empty.plan->schemaVersion);

  // An unknown key is a problem of its own and names its full path, so a misspelt field is
  // reported instead of being dropped silently.
  auto unknown = TalkPlan::parse(js(R"({"talk": {"title": "A", "colour": "red"}})"), {});
  ASSERT_FALSE(unknown);
  ASSERT_EQ(unknown.error.problems.size(), 1u);
  EXPECT_EQ(unknown.error.problems[0].path, "talk.colour");

  auto nullTalk = TalkPlan::parse(js(R"({"talk": null})"), {});
  ASSERT_TRUE(nullTalk);
  EXPECT_FALSE(nullTalk.plan->talk);

  // The checks let a null through; the decoder then names the field.
  for (const char* doc : {R"({"timer": {"segments": [{"name": "Intro", "minutes": null}]}})",
                          R"({"polls": [{"kind": null, "question": "Which one?"}]})",
                          R"({"stage": {"scenes": {"end_screen": {"links": [{"url": null}]}}}})"}) {
    SCOPED_TRACE(doc);
    auto r = TalkPlan::parse(js(doc), {});
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error.problems.size(), 1u);
    // The path is empty because the decoder's whole message becomes one problem of the plan. That
    // is why the description goes straight from "- " to "Couldn't read the plan" with no path
    // between.
    EXPECT_EQ(r.error.problems[0].path, "");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(r.error.problems[0].message.rfind("Couldn't read the plan: ", 0), 0u);
    EXPECT_EQ(r.error.errorDescription().rfind("The plan has 1 problem:\n- Couldn't read the plan: ", 0), 0u);
  }
  auto r = TalkPlan::parse(js(R"({"timer": {"segments": [{"name": "Intro", "minutes": null}]}})"), {});
  EXPECT_EQ(r.error.problems[0].message, "Couldn't read the plan: \"timer.segments[0].minutes\" is null.");
}

TEST(TalkPlanParse, APatchOverTheCurrentPlanIsReadWithItsChecks) {
  TalkPlan current;
  current.talk = TalkPlan::Talk{};
  current.talk->title = "Old";
  // The target is the current plan's own JSON, so what the patch leaves out is carried over: the
  // title stays "Old", and the format comes from the plan made in code, since parse adds none.
  Json merged = TalkPlan::mergePatch(current.jsonObject(), js(R"({"talk": {"presenter": "Ana"}, "polls": []})"));
  auto r = TalkPlan::parse(merged, {});
  ASSERT_TRUE(r) << r.error.errorDescription();
  EXPECT_EQ(r.plan->talk->title, "Old");
  EXPECT_EQ(r.plan->talk->presenter, "Ana");
  // The empty list in the patch arrives as a present, empty list, which is not the same as no
  // polls field.
  EXPECT_EQ(r.plan->polls, std::vector<TalkPlan::PollPlan>{});
  EXPECT_EQ(r.plan->format, "quorvella-plan");
}

}  // namespace
}  // namespace qv
