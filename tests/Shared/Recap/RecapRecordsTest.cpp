/*
 * Checks the records a recap is stored in and the readers that turn JSON and poll records into
 * them. Artifacts are taken through encodePayload and decodePayload and must come back equal,
 * while branding and polls accept loose input and fall back to defaults or partial data. A poll
 * can come from a PollRecord or from JSON of several shapes, and both routes end in the same
 * RecapPoll type.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Shared/RecapRecords.h"
#include "Shared/SessionRecords.h"

namespace qv {
namespace {

TEST(RecapRecords, ArtifactJsonKeepsOptionalKeysOutAndReadsNullAsAbsent) {
  RecapArtifact a{"extractive", RecapArtifact::Status::draft, {{"en", "Hi"}}, instantFromReferenceDate(100), {}, {}, {}, {}, {}, {}};
  const std::string text = encodePayload(a);
  // Keys come out in alphabetical order and unset members are left out, so the stored text can be
  // compared exactly.
  EXPECT_EQ(text, R"({"generatedAt":100,"source":"extractive","status":"draft","summaries":{"en":"Hi"}})");
  EXPECT_EQ(decodePayload<RecapArtifact>(text), a);
  EXPECT_EQ(decodePayload<RecapArtifact>(
                R"({"generatedAt":100,"source":"extractive","status":"draft","summaries":{"en":"Hi"},"releasedAt":null,"note":null,"links":null})"),
            a);
  a.releasedAt = instantFromReferenceDate(200.5);
  a.note = "n";
  a.links = std::vector<RecapLink>{{"T", "https://x"}};
  EXPECT_EQ(decodePayload<RecapArtifact>(encodePayload(a)), a);
  // The made summaries and an unfinished release survive a save and a launch.
  a.summaries["es"] = "Hola";
  a.setMade("es", MadeSummary{"Hola", "Hi", "DeepL"});
  a.releasing = instantFromReferenceDate(300);
  const std::string withMade = encodePayload(a);
  EXPECT_NE(withMade.find(R"("made":{"es":{"by":"DeepL","follows":"Hi","text":"Hola"}})"), std::string::npos) << withMade;
  EXPECT_EQ(decodePayload<RecapArtifact>(withMade), a);
  // isMade() compares the current summary with the recorded text: both are "Hola" here, and
  // editing the summary is enough to end the match without touching the record.
  EXPECT_TRUE(a.isMade("es"));
  a.summaries["es"] = "Hola a todos";  // the presenter's own now
  EXPECT_FALSE(a.isMade("es"));
  a.setMade("es", std::nullopt);
  // Empty, not none: what is left is known to be the presenter's, not taken for a recap stored
  // before this was recorded.
  ASSERT_TRUE(a.made);
  EXPECT_TRUE(a.made->empty());
  // Stored before this was recorded: nothing is known to be made here, so all is the presenter's.
  a.made.reset();
  a.adoptUnrecorded();
  ASSERT_TRUE(a.made);
  EXPECT_TRUE(a.made->empty());
  EXPECT_FALSE(a.isMade("es"));
  a.setMade("es", MadeSummary{"otra", "Hi", ""});
  a.summaries["es"] = "otra";
  a.adoptUnrecorded();  // recorded already: nothing changes
  EXPECT_TRUE(a.isMade("es"));
  // An unknown status, a missing source or a link without its address makes the whole artifact
  // unreadable; nothing is filled in with a default.
  for (const char* bad : {R"({"generatedAt":1,"source":"s","status":"published","summaries":{}})",
                          R"({"generatedAt":1,"status":"draft","summaries":{}})",
                          R"({"generatedAt":1,"source":"s","status":"draft","summaries":{},"links":[{"title":"x"}]})"}) {
    EXPECT_FALSE(decodePayload<RecapArtifact>(bad)) << bad;
  }
}

TEST(RecapRecords, ReleaseAndBranding) {
  EXPECT_EQ(recapReleaseFromString("auto"), RecapRelease::autoRelease);
  EXPECT_EQ(recapReleaseFromString("review"), RecapRelease::review);
  EXPECT_EQ(recapReleaseFromString("Auto"), std::nullopt);
  // No text, text that is not JSON and a value of the wrong type all give the default colours.
  EXPECT_EQ(RecapBranding::from(std::nullopt), RecapBranding{});
  EXPECT_EQ(RecapBranding::from(std::string("not json")), RecapBranding{});
  EXPECT_EQ(RecapBranding::from(std::string(R"({"primary":3})")), RecapBranding{});
  RecapBranding accentOnly;
  accentOnly.accent = "#123456";
  EXPECT_EQ(RecapBranding::from(std::string(R"({"accent":"#123456","logo":"x"})")), accentOnly);
}

TEST(RecapRecords, GenericJsonReaders) {
  const json::Json object = json::Json::parse(R"({"a":null,"b":1})");
  ASSERT_TRUE(jsonvalue::first(object, {"a", "b"}));
  // A null counts as missing, so the search moves on from "a" to "b"; input that is not an object
  // gives a null pointer.
  EXPECT_EQ(*jsonvalue::first(object, {"a", "b"}), json::Json(1));
  EXPECT_EQ(jsonvalue::first(json::Json::parse("[1]"), {"a"}), nullptr);
  struct Case {
    const char* json;
    std::optional<std::string> text;
    std::optional<double> number;
  };
  // Whole numbers lose their fraction as text, so 7.0 reads as "7". A string is a number only when
  // all of it parses, so one space before or after is enough to refuse it, and booleans give
  // neither form.
  const std::vector<Case> cases = {
      {"7.0", "7", 7}, {"7.25", "7.25", 7.25}, {"-12.0", "-12", -12}, {"1e15", "1e+15", 1e15},
      {"true", std::nullopt, std::nullopt}, {R"("12.5")", "12.5", 12.5}, {R"("12.5 ")", "12.5 ", std::nullopt},
      {R"(" 1")", " 1", std::nullopt}, {"null", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const json::Json v = json::Json::parse(c.json);
    EXPECT_EQ(jsonvalue::string(v), c.text);
    EXPECT_EQ(jsonvalue::number(v), c.number);
  }
  EXPECT_EQ(jsonvalue::encode(json::Json::parse(R"({"b":"a/b","a":true})")), R"({"a":true,"b":"a/b"})");
}

PollRecord record(PollKind kind) {
  PollRecord r;
  r.poll.id = "p";
  r.poll.type = kind;
  r.tally.state = "open";
  return r;
}

TEST(RecapPolls, FromStoredRecords) {
  PollRecord single = record(PollKind::single);
  single.poll.question = {};
  single.poll.options = {{"o1", {{"de", "Ja"}, {"fr", "Oui"}}}, {"o2", {}}};
  single.tally.results = {PollResult{std::nullopt, std::string("Ja"), 9}, PollResult{std::string("o2"), {}, 4}};
  const RecapPoll a = RecapPoll::fromRecord(single);
  EXPECT_EQ(a.question, "");
  EXPECT_EQ(a.closed, false);
  ASSERT_EQ(a.options.size(), 2u);
  EXPECT_EQ(a.options[0].label, "Ja");  // the smaller of the two texts
  EXPECT_EQ(a.options[0].votes, 0);     // a result without an option id never counts
  EXPECT_EQ(a.options[1].label, "o2");
  EXPECT_EQ(a.options[1].votes, 4);

  PollRecord cloud = record(PollKind::wordcloud);
  cloud.tally.state = "closed";
  cloud.hidden = std::vector<std::string>{"foo"};
  // Each label is the text, else the option id, else "?". Hidden "foo" is dropped, and the rest
  // keep their order, not sorted by votes (2, 1, 5).
  cloud.tally.results = {PollResult{{}, std::string("foo"), 3}, PollResult{{}, std::string("bar"), 2},
                         PollResult{std::string("4"), {}, 1}, PollResult{{}, {}, 5}};
  const RecapPoll b = RecapPoll::fromRecord(cloud);
  EXPECT_EQ(b.closed, true);
  ASSERT_EQ(b.options.size(), 3u);
  EXPECT_EQ(b.options[0], (RecapPoll::Option{"bar", {}, 2}));
  EXPECT_EQ(b.options[1].label, "4");
  EXPECT_EQ(b.options[2].label, "?");
}

TEST(RecapPolls, FromOtherShapes) {
  struct Case {
    const char* payload;
    // None stands for input that is no poll: an array, an object without a known key, or text that
    // is not JSON.
    std::optional<RecapPoll> poll;
  };
  auto poll = [](std::optional<std::string> id, std::string q, std::vector<RecapPoll::Option> options,
                 std::optional<bool> closed = std::nullopt) {
    RecapPoll p;
    p.id = std::move(id);
    p.question = std::move(q);
    p.options = std::move(options);
    p.closed = closed;
    return p;
  };
  // Votes are looked up beside the options, so "results" outside "poll" is ignored. A list is
  // matched by position and an object by option id, label or index: {"7":2}, {"Yes":4} and {"0":9}
  // each reach the only option. A fraction is cut, 2.9 to 2, and 1e30, too large for an integer,
  // counts as 0. "closed" as a string leaves the state unset.
  const std::vector<Case> cases = {
      {R"({"poll":{"question":"Pick","options":["A","B"]},"results":[9],"x":1})",
       poll({}, "Pick", {{"A", {}, 0}, {"B", {}, 0}})},
      {R"({"poll":{"question":"Pick","options":["A","B"],"results":[3,4]}})", poll({}, "Pick", {{"A", {}, 3}, {"B", {}, 4}})},
      {R"({"title":"Q","choices":[{"label":"Yes","count":"5"}]})", poll({}, "Q", {{"Yes", {}, 5}})},
      {R"({"text":"Q","options":[{"id":7,"text":"Seven"}],"counts":{"7":2}})", poll({}, "Q", {{"Seven", {}, 2}})},
      {R"({"prompt":"Q","options":["Yes"],"tally":{"Yes":4}})", poll({}, "Q", {{"Yes", {}, 4}})},
      {R"({"prompt":"Q","options":["Yes"],"tally":{"0":9}})", poll({}, "Q", {{"Yes", {}, 9}})},
      {R"({"question":"Q","options":[{"x":1}],"votes":[2.9]})", poll({}, "Q", {{"Option 1", {}, 2}})},
      {R"({"question":"Q","options":[{"n":1e30}],"id":12,"closed":"true"})", poll(std::string("12"), "Q", {{"Option 1", {}, 0}})},
      {R"({"question":{"text":"Nested","texts":{"de":"Verschachtelt"}},"ended":true})", poll({}, "Nested", {}, true)},
      {"[1,2]", std::nullopt},
      {R"({"other":1})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    std::optional<RecapPoll> got = RecapPoll::decode(c.payload);
    // The texts are left out of the table and checked once below, where a number becomes text and
    // a list is dropped.
    if (got) got->texts.clear();
    EXPECT_EQ(got, c.poll);
  }
  EXPECT_EQ(RecapPoll::decode(R"({"question":{"text":"N","texts":{"de":"V","n":2,"x":[]}}})")->texts,
            (TextMap{{"de", "V"}, {"n", "2"}}));
}

}  // namespace
}  // namespace qv
