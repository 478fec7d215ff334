/*
 * Checks the JSON form of polls, tallies, reactions and icebreaker jobs, along with the string
 * names of the two enums and the text fallbacks of PollFull. Valid objects are decoded, inspected
 * and usually encoded back to compare with the input. Broken variants are made by changing one
 * value, and the test expects the path of that value, or nullopt where decoding should succeed.
 * relayPoll() and relayJob() supply the base objects, so editing them changes both the success and
 * the failure cases.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "ProtocolTestSupport.h"
#include "Shared/PollRecords.h"

using namespace qv;
using namespace qv::test;

namespace {

// Leaves out duration, which the round trip relies on: it must decode to nullopt and stay out of
// the encoded poll.
Json relayPoll() {
  return parse(R"({"id":"p1a2b3c4d","type":"multi","question":{"en":"Which talks?","de":"Welche Vorträge?"},
    "options":[{"id":"o1","texts":{"en":"Rust"}},{"id":"o2","texts":{"en":"Go"}}],
    "maxChoices":2,"state":"open","openedAt":1700000000000,"closesAt":1700000060000})");
}

// Only the first person has a tagline, so one job covers the optional key both present and absent.
Json relayJob() {
  return parse(R"({"matchId":"m9","question":{"id":"q1","text":"Wie skaliert das?","lang":"de",
    "presenterText":"How does it scale?"},"people":[{"uid":"u1","name":"Lin","lang":"de","tagline":"Rustacean"},
    {"uid":"u2","name":"Guest","lang":"es"}],"langs":["de","es"]})");
}

}  // namespace

TEST(PollKind, StringsAndOrder) {
  const char* names[] = {"single", "multi", "scale", "wordcloud"};
  // The size check must stop the test before the loop, because names has four entries and a longer
  // kind list would read past its end. Comparing by index also pins the order of the kinds, so a
  // new one needs its name at the same position here.
  ASSERT_EQ(allPollKinds.size(), 4u);
  for (std::size_t i = 0; i < allPollKinds.size(); ++i) {
    EXPECT_EQ(toString(allPollKinds[i]), names[i]);
    EXPECT_EQ(pollKindFromString(names[i]), allPollKinds[i]);
    EXPECT_EQ(Json(allPollKinds[i]), names[i]);
    EXPECT_EQ(json::decodeAs<PollKind>(Json(names[i])), allPollKinds[i]);
  }
  // Only the two choice kinds have options; scale and wordcloud do not.
  EXPECT_TRUE(hasOptions(PollKind::single));
  EXPECT_TRUE(hasOptions(PollKind::multi));
  EXPECT_FALSE(hasOptions(PollKind::scale));
  EXPECT_FALSE(hasOptions(PollKind::wordcloud));
  // Names must match exactly: a capital letter or an added hyphen gives nullopt, not the nearest
  // kind.
  EXPECT_EQ(pollKindFromString("Single"), std::nullopt);
  EXPECT_EQ(pollKindFromString("word-cloud"), std::nullopt);
}

TEST(ReactionKind, StringsAndOrder) {
  const char* names[] = {"agree", "insightful", "funny", "metoo", "applause"};
  ASSERT_EQ(allReactionKinds.size(), 5u);
  for (std::size_t i = 0; i < allReactionKinds.size(); ++i) {
    EXPECT_EQ(toString(allReactionKinds[i]), names[i]);
    EXPECT_EQ(reactionKindFromString(names[i]), allReactionKinds[i]);
    EXPECT_EQ(json::decodeAs<ReactionKind>(Json(names[i])), allReactionKinds[i]);
  }
  EXPECT_EQ(reactionKindFromString("love"), std::nullopt);
  // An unknown name is reported in two ways: the string lookup returns nullopt, while JSON
  // decoding throws DecodingError.
  EXPECT_THROW(json::decodeAs<ReactionKind>(Json("love")), json::DecodingError);
}

TEST(PollFull, RelayPollRoundTrips) {
  auto poll = json::decodeAs<PollFull>(relayPoll());
  EXPECT_EQ(poll.type, PollKind::multi);
  EXPECT_EQ(poll.maxChoices, 2);
  EXPECT_EQ(poll.duration, std::nullopt);
  EXPECT_EQ(poll.closesAt, 1700000060000.0);
  ASSERT_EQ(poll.options.size(), 2u);
  EXPECT_EQ(poll.options[1], (PollFull::Option{"o2", {{"en", "Go"}}}));
  // Comparing whole objects also shows that the unset duration is not written back as null.
  EXPECT_EQ(Json(poll), relayPoll());
}

TEST(PollFull, OnlyTheFiveRequiredKeysComeBackAsFive) {
  // options is required even for a scale poll, but it may be empty. The unknown key extra is
  // ignored on decoding and lost on encoding, so the last comparison removes it from the input
  // first.
  auto minimal =
      parse(R"({"id":"p1","type":"scale","question":{"en":"How was it?"},"options":[],"extra":true})");
  auto poll = json::decodeAs<PollFull>(minimal);
  EXPECT_FALSE(poll.maxChoices || poll.duration || poll.state || poll.openedAt || poll.closesAt);
  EXPECT_EQ(keysOf(Json(poll)), "id,options,question,type");
  EXPECT_EQ(Json(poll), without(minimal, "/extra"));
}

TEST(PollFull, MalformedPollsFail) {
  // Each row changes one value, so the path points at that change alone. An optional key may be
  // absent, but a wrong type is still an error: 2.5 for maxChoices, "60" for duration and false
  // for state all fail instead of being read as unset.
  expectFailurePaths<PollFull>({
      {with(relayPoll(), "/type", "ranking"), "type"},
      {with(relayPoll(), "/type", "MULTI"), "type"},
      {with(relayPoll(), "/type", 1), "type"},
      {without(relayPoll(), "/options"), "options"},
      {without(relayPoll(), "/question"), "question"},
      {without(relayPoll(), "/options/1/texts"), "options[1].texts"},
      {with(relayPoll(), "/maxChoices", 2.5), "maxChoices"},
      {with(relayPoll(), "/duration", "60"), "duration"},
      {with(relayPoll(), "/state", false), "state"},
  });
}

TEST(PollFull, TextFallbacksPickTheAlphabeticallyFirstText) {
  PollFull poll;
  // The languages and texts sort in opposite orders, which tells the two apart. For the missing
  // "de" the answer is "Alpha question" from zz, so the fallback compares texts, not language
  // codes.
  poll.question = {{"aa", "Beta question"}, {"zz", "Alpha question"}};
  // o1 appears twice and only the later one has an en text. Asking for en must still stop at the
  // first o1 and fall back to Apple, the smaller of its two texts.
  poll.options = {{"o1", {{"aa", "Banana"}, {"zz", "Apple"}}}, {"o2", {}}, {"o1", {{"en", "Shadowed"}}}};
  EXPECT_EQ(poll.questionText("zz"), "Alpha question");
  EXPECT_EQ(poll.questionText("aa"), "Beta question");
  EXPECT_EQ(poll.questionText("de"), "Alpha question");
  EXPECT_EQ(PollFull{}.questionText("en"), "");

  EXPECT_EQ(poll.optionText("o1", "aa"), "Banana");
  EXPECT_EQ(poll.optionText("o1", "en"), "Apple");  // the first option with that id wins
  // With no text to show, the id itself is returned, both for an option without texts and for an
  // id that is not in the poll.
  EXPECT_EQ(poll.optionText("o2", "en"), "o2");
  EXPECT_EQ(poll.optionText("o9", "en"), "o9");

  // Texts are ordered in composed form: "e" with a combining acute is "é" (U+00E9), which sorts after "f".
  PollFull accents;
  // Compared as raw bytes, the decomposed form begins with a plain "e" and would sort before "f",
  // so this case fails without composing first.
  accents.question = {{"a", "f"}, {"b", "e\u0301"}};
  EXPECT_EQ(accents.questionText("x"), "f");
  // Once composed, the first text is a prefix of the second and so sorts before it. By raw bytes
  // the second would win, since it starts with a plain "e".
  accents.question = {{"a", "\u00e9"}, {"b", "e\u0301z"}};
  EXPECT_EQ(accents.questionText("x"), "\u00e9");
}

TEST(PollTally, DecodesClosedTalliesAndWordClouds) {
  auto closed = json::decodeAs<PollTally>(parse(
      R"({"id":"p1","state":"closed","total":5,"results":[{"optionId":"o1","count":3},{"optionId":"o2","count":2}]})"));
  EXPECT_EQ(closed.state, "closed");
  // An absent freeText stays unset instead of becoming an empty list, so callers must check it
  // before use.
  EXPECT_FALSE(closed.freeText.has_value());
  EXPECT_EQ(closed.results[0], (PollResult{"o1", std::nullopt, 3}));

  auto cloudJson = parse(R"({"id":"p2","state":"open","closesAt":1700000060000,"total":2,
    "results":[{"word":"rust","count":2}],"freeText":[{"text":"Rust!","lang":"en","count":1},
    {"text":"rust","lang":"de","count":1}]})");
  auto cloud = json::decodeAs<PollTally>(cloudJson);
  // Guards the access through the optional on the next line.
  ASSERT_TRUE(cloud.freeText.has_value());
  EXPECT_EQ(cloud.freeText->at(1), (PollTally::FreeText{"rust", "de", 1}));
  EXPECT_EQ(Json(cloud), cloudJson);

  // Only count is required in a result. One with neither optionId nor word still decodes, and
  // neither key is added on encoding.
  auto nameless = json::decodeAs<PollResult>(parse(R"({"count":4})"));
  EXPECT_FALSE(nameless.optionId || nameless.word);
  EXPECT_EQ(keysOf(Json(nameless)), "count");

  // The paths name the innermost missing key, with list positions counted from 0, so a fault in
  // the first result reads results[0].count.
  EXPECT_EQ(failurePath<PollTally>(parse(R"({"id":"p1","state":"open","results":[]})")), "total");
  EXPECT_EQ(failurePath<PollTally>(parse(R"({"id":"p1","state":"open","total":1,"results":[{"word":"x"}]})")),
            "results[0].count");
  EXPECT_EQ(failurePath<PollTally>(parse(
                R"({"id":"p1","state":"open","total":1,"results":[],"freeText":[{"text":"x","count":1}]})")),
            "freeText[0].lang");

  // The third result has the same text and count but holds "o1" as the word, not as the optionId,
  // so it stays distinct and the set holds 2.
  std::unordered_set<PollResult> results{
      {"o1", std::nullopt, 3}, {"o1", std::nullopt, 3}, {std::nullopt, "o1", 3}};
  EXPECT_EQ(results.size(), 2u);
}

TEST(ReactionBurst, CountsAndTotalAreRequired) {
  auto burst = json::decodeAs<ReactionBurst>(parse(R"({"counts":{"agree":2,"applause":1},"total":3})"));
  EXPECT_EQ(burst.counts, (std::map<std::string, std::int64_t>{{"agree", 2}, {"applause", 1}}));
  EXPECT_EQ(burst.total, 3);
  EXPECT_EQ(failurePath<ReactionBurst>(parse(R"({"counts":{"agree":2}})")), "total");
  // Inside a map the path uses the entry's key, giving counts.agree. The string "2" is not
  // converted to a number.
  EXPECT_EQ(failurePath<ReactionBurst>(parse(R"({"counts":{"agree":"2"},"total":2})")), "counts.agree");
  // A kind this client does not know still counts; the burst keys are plain strings.
  EXPECT_EQ(failurePath<ReactionBurst>(parse(R"({"counts":{"love":1},"total":1})")), std::nullopt);
}

TEST(IcebreakerJob, RelayJobDecodesAndRefusesWhatIsMissing) {
  auto job = json::decodeAs<IcebreakerJob>(relayJob());
  // id() is the matchId, not the id of the question, which is q1 here.
  EXPECT_EQ(job.id(), "m9");
  EXPECT_EQ(job.question.presenterText, "How does it scale?");
  EXPECT_EQ(job.people[0].tagline, "Rustacean");
  EXPECT_EQ(job.people[1].tagline, std::nullopt);
  EXPECT_EQ(Json(job), relayJob());

  EXPECT_EQ(failurePath<IcebreakerJob>(without(relayJob(), "/question/lang")), "question.lang");
  EXPECT_EQ(failurePath<IcebreakerJob>(without(relayJob(), "/people/1/uid")), "people[1].uid");
  EXPECT_EQ(failurePath<IcebreakerJob>(without(relayJob(), "/langs")), "langs");
  // nullopt from failurePath means that decoding succeeded, so presenterText is optional, unlike
  // lang in the same question.
  EXPECT_EQ(failurePath<IcebreakerJob>(without(relayJob(), "/question/presenterText")), std::nullopt);

  auto other = json::decodeAs<IcebreakerJob>(with(relayJob(), "/langs", parse(R"(["de"])")));
  // Two jobs with the same matchId share an id even when their contents differ, while equality
  // compares the contents too. Matching ids therefore do not prove that a job is unchanged.
  EXPECT_EQ(other.id(), job.id());
  EXPECT_NE(other, job);
}

TEST(Icebreaker, BothFieldsRequired) {
  auto ib = json::decodeAs<Icebreaker>(parse(R"({"topic":"Scaling","prompt":"What broke first?"})"));
  EXPECT_EQ(ib, (Icebreaker{"Scaling", "What broke first?"}));
  EXPECT_EQ(failurePath<Icebreaker>(parse(R"({"topic":"Scaling"})")), "prompt");
}
