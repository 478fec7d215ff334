/*
 * Checks small pieces of the room engine by direct calls, with no relay or socket: the built-in
 * icebreaker sets, the helpers for a match's pair key and link text, and the reaction counter.
 * JSON is compared as exact text, so member order and punctuation count as much as the values. The
 * tests share no state, and times are passed in as plain numbers, so no clock has to move.
 */
#include <gtest/gtest.h>

#include <string>

#include "Shared/Relay/ERIcebreakers.h"
#include "Shared/Relay/ERJSONWriter.h"
#include "Shared/Relay/ERMatch.h"
#include "Shared/Relay/ERReactions.h"

using qv::relay::ERJ;
using qv::relay::ERMatch;
using qv::relay::ERReactions;
namespace ERJSONWriter = qv::relay::ERJSONWriter;

TEST(RoomIcebreakerText, BuiltInSetsByLanguage) {
  struct Case {
    std::string lang;
    std::string json;
  } cases[] = {
      {"en",
       R"([{"topic":"Your question","prompt":"What made you curious about “Q”?"},)"
       R"({"topic":"The talk","prompt":"What's one idea from “T” you'd actually try this month?"},)"
       R"({"topic":"Real world","prompt":"Where have you run into this problem in your own work or life?"}])"},
      {"fr",
       R"([{"topic":"Ta question","prompt":"Qu'est-ce qui t'a donné envie de demander « Q » ?"},)"
       R"({"topic":"La conférence","prompt":"Quelle idée de « T » essaierais-tu ce mois-ci ?"},)"
       R"({"topic":"En pratique","prompt":"Où as-tu déjà rencontré ce problème ?"}])"},
      // A regional code takes its base language's set.
      {"de-CH",
       R"([{"topic":"Deine Frage","prompt":"Was hat dich an „Q“ neugierig gemacht?"},)"
       R"({"topic":"Der Vortrag","prompt":"Welche Idee aus „T“ würdest du diesen Monat ausprobieren?"},)"
       R"({"topic":"Praxis","prompt":"Wo bist du selbst schon auf dieses Problem gestoßen?"}])"},
      {"ja",
       R"([{"topic":"あなたの質問","prompt":"「Q」に興味を持ったきっかけは？"},)"
       R"({"topic":"今日のトーク","prompt":"「T」の中で、今月さっそく試したいアイデアは？"},)"
       R"({"topic":"実体験","prompt":"この問題に実際に出会ったのはどんな場面でしたか？"}])"},
      {"zh-Hant-TW",
       R"([{"topic":"你的问题","prompt":"是什么让你对“Q”感兴趣？"},)"
       R"({"topic":"这场分享","prompt":"“T”里有哪个想法你这个月就想试试？"},)"
       R"({"topic":"真实经历","prompt":"你在工作或生活中哪里遇到过这个问题？"}])"},
      {"uk",
       R"([{"topic":"Твоє питання","prompt":"Що зацікавило тебе в «Q»?"},)"
       R"({"topic":"Доповідь","prompt":"Яку ідею з «T» ти спробуєш цього місяця?"},)"
       R"({"topic":"Практика","prompt":"Де ти сам стикався з цією проблемою?"}])"},
  };
  // The one-letter question and title make it visible that each language puts its own quotation
  // marks around them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(ERJSONWriter::write(qv::relay::erFallbackIcebreakers(c.lang, "Q", "T")), c.json);
  }
  // Without a set of its own or of its base language: English.
  EXPECT_EQ(qv::relay::erFallbackIcebreakers("pt-BR", "Q", "T"), qv::relay::erFallbackIcebreakers("en", "Q", "T"));
  // Size and difference from English are enough here to show that these codes have sets of their
  // own and don't take the fallback.
  for (const char* lang : {"cs", "es", "th"}) {
    SCOPED_TRACE(lang);
    const ERJ set = qv::relay::erFallbackIcebreakers(lang, "Q", "T");
    ASSERT_EQ(set.arr()->size(), 3u);
    EXPECT_NE(set, qv::relay::erFallbackIcebreakers("en", "Q", "T"));
  }
}

TEST(RoomIcebreakerText, LongQuestionsAreCutTalkTitleIsNot) {
  auto firstPrompt = [](const std::string& q, const std::string& talk = "T") {
    ERJ set = qv::relay::erFallbackIcebreakers("ja", q, talk);
    return std::string(*(*set.arr())[0]["prompt"]->string());
  };
  // Up to 90 units stay whole. From 91 on, 87 units and "…" remain, so 91 and 120 letters are cut
  // to the same length.
  EXPECT_EQ(firstPrompt(std::string(90, 'a')), "「" + std::string(90, 'a') + "」に興味を持ったきっかけは？");
  EXPECT_EQ(firstPrompt(std::string(91, 'a')), "「" + std::string(87, 'a') + "…」に興味を持ったきっかけは？");
  EXPECT_EQ(firstPrompt(std::string(120, 'b')), "「" + std::string(87, 'b') + "…」に興味を持ったきっかけは？");
  // 86 units and then an emoji (two units): the cut drops the half pair.
  EXPECT_EQ(firstPrompt(std::string(86, 'c') + "😀" + std::string(10, 'd')),
            "「" + std::string(86, 'c') + "…」に興味を持ったきっかけは？");
  // At 200 letters the title is far over the question's limit of 90 and still appears whole.
  const std::string longTalk(200, 't');
  ERJ set = qv::relay::erFallbackIcebreakers("ja", "Q", longTalk);
  EXPECT_EQ(*(*set.arr())[1]["prompt"]->string(), "「" + longTalk + "」の中で、今月さっそく試したいアイデアは？");
}

TEST(RoomMatchRecord, PairKeyAndLinkText) {
  // The smaller uid comes first, so a pair has one key whichever side asks.
  EXPECT_EQ(qv::relay::erPairKey("bob", "alice"), "alice|bob");
  EXPECT_EQ(qv::relay::erPairKey("alice", "bob"), "alice|bob");
  ERMatch m;
  EXPECT_EQ(qv::relay::erLinkText(m, "en"), "");
  m.linkTexts = {{"fr", "un"}, {"de", "eins"}};
  EXPECT_EQ(qv::relay::erLinkText(m, "fr"), "un");
  EXPECT_EQ(qv::relay::erLinkText(m, "en"), "eins");  // the smallest code present
}

TEST(RoomReactionCounter, BurstListsTappedKindsInKindOrder) {
  ERReactions r;
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.flushDelay(10'000), 0);
  // Applause is counted first but agree is written first, and kinds without taps are left out. The
  // total is the sum, 2 + 1 = 3.
  r.counts[*qv::relay::erReactionKind("applause")] = 2;
  r.counts[*qv::relay::erReactionKind("agree")] = 1;
  // Kind names match exactly, case included; an unknown one gives an empty result.
  EXPECT_FALSE(qv::relay::erReactionKind("clap"));
  EXPECT_FALSE(qv::relay::erReactionKind("Agree"));
  EXPECT_EQ(ERJSONWriter::write(r.takeBurst(10'000)),
            R"({"type":"reaction.burst","burst":{"counts":{"agree":1,"applause":2},"total":3}})");
  // Taking the burst also clears the counts and notes the time from which the next delay is
  // measured.
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.lastFlush, 10'000);
  // The gap after a burst is 500 ms: 10'000 + 500 - 10'100 leaves 400. Past 10'500 the result
  // stays 0 instead of going negative.
  EXPECT_EQ(r.flushDelay(10'100), 400);
  EXPECT_EQ(r.flushDelay(10'500), 0);
  EXPECT_EQ(r.flushDelay(11'000), 0);
}
