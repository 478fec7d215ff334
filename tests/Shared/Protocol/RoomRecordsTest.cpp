/*
 * Checks the room, question, author and reply records in both directions. Relay fixtures are
 * decoded, compared field by field and encoded again, and altered copies show which missing, null
 * or mistyped members fail and at which path. A recurring rule is that an absent optional differs
 * from one holding false or an empty list, both in equality and in the JSON written. The last
 * tests cover the text helpers for names, reply texts and author labels.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <unordered_set>

#include "ProtocolTestSupport.h"
#include "Shared/RoomRecords.h"

using namespace qv;
using namespace qv::test;

// Removing "chat" from the fixture leaves the required keys only, so each optional member has to
// come out empty and stay out of the encoded object.
TEST(RoomInfo, RelayRoomDecodesWithAbsentOptionalsAndEncodesOnlyWhatItHolds) {
  auto minimal = without(relayRoom(), "/chat");
  auto room = json::decodeAs<RoomInfo>(minimal);
  EXPECT_EQ(room.slug, "rust-meetup");
  EXPECT_EQ(room.languages, (std::vector<std::string>{"en", "de", "es"}));
  EXPECT_EQ(room.attendeeCount, 12);
  // An optional in a condition tests for presence, not for its value, so a stored false would fail
  // this check as well.
  EXPECT_FALSE(room.qaOpen || room.moderation || room.threadsLocked || room.anonymousOff);
  EXPECT_FALSE(room.chat.has_value());
  EXPECT_FALSE(room.recapEmail.has_value());
  Json back = room;
  // The key list makes a stray null or default easy to spot in the failure output.
  EXPECT_EQ(keysOf(back), "attendeeCount,languages,live,llmEnabled,presenterLang,presenterName,slug,title");
  EXPECT_EQ(back, minimal);

  auto full =
      with(with(with(relayRoom(), "/qaOpen", true), "/moderation", true), "/recapEmail", Json::object());
  auto fullRoom = json::decodeAs<RoomInfo>(full);
  EXPECT_EQ(fullRoom.qaOpen, true);
  EXPECT_EQ(fullRoom.moderation, true);
  EXPECT_EQ(fullRoom.chat, (ChatRoomState{true, std::nullopt, std::nullopt, std::nullopt}));
  // An empty object still counts as an offer: the optional holds a value whose newsletter is
  // unset, and it is written back as {} instead of vanishing.
  EXPECT_EQ(fullRoom.recapEmail, RecapEmailOfferInfo{});
  EXPECT_EQ(Json(fullRoom), full);
}

// An offer without the newsletter key and one with it set to true must not compare equal, or a
// change between them could go unnoticed.
TEST(RoomInfo, RecapEmailOfferTellsNewsletterApart) {
  auto plain = json::decodeAs<RoomInfo>(with(relayRoom(), "/recapEmail", Json::object()));
  auto news = json::decodeAs<RoomInfo>(with(relayRoom(), "/recapEmail", parse(R"({"newsletter":true})")));
  EXPECT_EQ(plain.recapEmail->newsletter, std::nullopt);
  EXPECT_EQ(news.recapEmail->newsletter, true);
  EXPECT_NE(plain, news);
}

// Types are strict: 12.5 is no count, "true" and 1 are no booleans. An optional member that is
// present is checked just as strictly, so an empty "chat" object fails at chat.presenter although
// leaving "chat" out is fine.
TEST(RoomInfo, RequiredKeysMissingNullOrMistypedFail) {
  expectFailurePaths<RoomInfo>({
      {without(relayRoom(), "/attendeeCount"), "attendeeCount"},
      {without(relayRoom(), "/slug"), "slug"},
      {without(relayRoom(), "/live"), "live"},
      {with(relayRoom(), "/title", nullptr), "title"},
      {with(relayRoom(), "/llmEnabled", "true"), "llmEnabled"},
      {with(relayRoom(), "/attendeeCount", 12.5), "attendeeCount"},
      {with(relayRoom(), "/languages", parse(R"(["en",2])")), "languages[1]"},
      {with(relayRoom(), "/qaOpen", 1), "qaOpen"},
      {with(relayRoom(), "/chat", Json::object()), "chat.presenter"},
      {with(relayRoom(), "/recapEmail", parse(R"({"newsletter":"yes"})")), "recapEmail.newsletter"},
  });
  // Optional keys may be null, and unknown keys are ignored.
  auto nulls = with(with(relayRoom(), "/qaOpen", nullptr), "/chat", nullptr);
  EXPECT_EQ(failurePath<RoomInfo>(with(nulls, "/somethingNew", 5)), std::nullopt);
  EXPECT_EQ(json::decodeAs<RoomInfo>(nulls), json::decodeAs<RoomInfo>(without(relayRoom(), "/chat")));
}

// Times are milliseconds since the Unix epoch, held as floating point, but whole values have to be
// written without a fraction.
TEST(QuestionFull, RelayQuestionRoundTripsWithWholeMillisecondTimes) {
  auto q = json::decodeAs<QuestionFull>(relayQuestion());
  EXPECT_EQ(q.author.lang, "de");
  EXPECT_EQ(q.anonymous, false);
  ASSERT_TRUE(q.replies.has_value());
  ASSERT_EQ(q.replies->size(), 1u);
  EXPECT_EQ(q.replies->front().presenter, true);
  EXPECT_EQ(q.replies->front().asker, std::nullopt);
  EXPECT_EQ(q.createdAt, 1700000000000.0);

  // Dividing by 1000 turns milliseconds into the seconds gmtime_r expects: 1700000000000 becomes
  // 1700000000, which is 2023-11-14 22:13:20 UTC. Using UTC keeps the result independent of the
  // machine's time zone.
  std::time_t seconds = static_cast<std::time_t>(q.createdAt / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  EXPECT_EQ(utc.tm_year + 1900, 2023);
  EXPECT_EQ(utc.tm_mon + 1, 11);
  EXPECT_EQ(utc.tm_mday, 14);
  // Packs the time of day into one number: 22 * 10000 + 13 * 100 + 20 = 221320.
  EXPECT_EQ(utc.tm_hour * 10000 + utc.tm_min * 100 + utc.tm_sec, 221320);

  Json back = q;
  EXPECT_EQ(back, relayQuestion());
  // Needs the comma right after the digits, so a trailing .0 would fail. The reply's own createdAt
  // ends in 5000 and cannot satisfy the search by accident.
  EXPECT_NE(json::dump(back).find("\"createdAt\":1700000000000,"), std::string::npos);
  EXPECT_EQ(json::decodeAs<QuestionFull>(back), q);

  auto merged =
      with(with(with(relayQuestion(), "/mergedIds", parse(R"(["q2","q3"])")), "/answeredAt", 1700000100000.5),
           "/pending", true);
  auto m = json::decodeAs<QuestionFull>(merged);
  EXPECT_EQ(m.mergedIds, (std::vector<std::string>{"q2", "q3"}));
  // Fractions of a millisecond have to survive, so times must not be rounded to integers on the
  // way in or out.
  EXPECT_EQ(m.answeredAt, 1700000100000.5);
  EXPECT_EQ(Json(m), merged);
}

// Callers that use value_or(false) see no difference between an unset and a false "pending", yet
// the records are unequal and a held false is written back. Code that compares questions to detect
// changes will therefore treat the two as different.
TEST(QuestionFull, AbsentAndEmptyOrFalseOptionalsAreUnequal) {
  auto noReplies = json::decodeAs<QuestionFull>(without(relayQuestion(), "/replies"));
  auto emptyReplies = json::decodeAs<QuestionFull>(with(relayQuestion(), "/replies", Json::array()));
  EXPECT_FALSE(noReplies.replies.has_value());
  EXPECT_EQ(emptyReplies.replies, std::vector<ReplyFull>{});
  EXPECT_NE(noReplies, emptyReplies);

  auto notPending = json::decodeAs<QuestionFull>(with(relayQuestion(), "/pending", false));
  auto unset = json::decodeAs<QuestionFull>(relayQuestion());
  EXPECT_FALSE(notPending.pending.value_or(false));
  EXPECT_FALSE(unset.pending.value_or(false));
  EXPECT_NE(notPending, unset);
  EXPECT_EQ(Json(notPending)["pending"], false);
}

// A fault at any depth fails the question as a whole; a bad reply is not skipped. The path shows
// where it happened, for example replies[0].hidden.
TEST(QuestionFull, BrokenNestedRecordsFailTheQuestion) {
  expectFailurePaths<QuestionFull>({
      {without(relayQuestion(), "/id"), "id"},
      {without(relayQuestion(), "/answered"), "answered"},
      {without(relayQuestion(), "/texts"), "texts"},
      {with(relayQuestion(), "/likes", 3.25), "likes"},
      {with(relayQuestion(), "/createdAt", "1700000000000"), "createdAt"},
      {without(relayQuestion(), "/author/color"), "author.color"},
      {with(relayQuestion(), "/author/name", nullptr), "author.name"},
      {with(relayQuestion(), "/texts/en", 4), "texts.en"},
      {without(relayQuestion(), "/replies/0/hidden"), "replies[0].hidden"},
      {with(relayQuestion(), "/replies/0/asker", "no"), "replies[0].asker"},
      {with(relayQuestion(), "/mergedInto", 7), "mergedInto"},
  });
  // Author's language is optional; the whole author object is not.
  EXPECT_EQ(failurePath<QuestionFull>(without(relayQuestion(), "/author/lang")), std::nullopt);
  EXPECT_EQ(failurePath<QuestionFull>(with(relayQuestion(), "/author", nullptr)), "author");
}

// Only names made up entirely of horizontal space, or empty ones, become "Guest". Other names are
// returned as they are: "  Lin " keeps its spaces, and a lone newline is not horizontal space, so
// it stays.
TEST(Author, DisplayNameFallsBackToGuestOnlyForBlankNames) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"", "Guest"},
      {"  ", "Guest"},
      {"\t \t", "Guest"},
      {"\u3000\u00a0", "Guest"},  // ideographic and no-break spaces are horizontal space too
      {"  Lin ", "  Lin "},
      {"\n", "\n"},
      {"Lin", "Lin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((Author{"u1", c.name, "fox", "#999999", std::nullopt}.displayName()), c.shown);
  }
}

// The two copies of a collapse into one entry, while the author without a language remains
// separate, which makes 2. Hash and equality have to cover the same fields for this to hold.
TEST(Author, HashesAndComparesOverAllFields) {
  Author a{"u1", "Lin", "fox", "#3fa7d6", "de"};
  Author noLang = a;
  noLang.lang.reset();
  std::unordered_set<Author> set{a, a, noLang};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_NE(a, noLang);
}

// The map deliberately holds a different "de" text to prove that the original wins for its own
// language. "en" is looked up in the map, and "fr", found in neither, falls back to the original.
TEST(ReplyFull, TextPrefersTheOriginalInItsOwnLanguage) {
  ReplyFull r;
  r.original = "Gute Frage";
  r.originalLang = "de";
  r.texts = {{"de", "something else"}, {"en", "Good question"}};
  EXPECT_EQ(r.text("de"), "Gute Frage");
  EXPECT_EQ(r.text("en"), "Good question");
  EXPECT_EQ(r.text("fr"), "Gute Frage");
}

// The presenter flag is considered first, so a reply marked as both presenter and asker is
// labelled "You". For an asker, an empty uid gives "Anonymous asker" even when a name is present,
// while an empty name with a uid gives "Guest (asker)". Flags that are false act like unset ones,
// leaving just the display name.
TEST(ReplyFull, AuthorLabel) {
  struct Case {
    std::optional<bool> presenter;
    std::optional<bool> asker;
    std::string uid;
    std::string name;
    std::string label;
  } cases[] = {
      {true, true, "u1", "Lin", "You"},
      {true, std::nullopt, "", "Ada", "You"},
      {std::nullopt, true, "u1", "Lin", "Lin (asker)"},
      {std::nullopt, true, "u1", "", "Guest (asker)"},
      {std::nullopt, true, "", "Lin", "Anonymous asker"},
      {false, false, "u1", " ", "Guest"},
      {std::nullopt, std::nullopt, "u2", "Sam", "Sam"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReplyFull r;
    r.presenter = c.presenter;
    r.asker = c.asker;
    r.author = Author{c.uid, c.name, "fox", "#999999", std::nullopt};
    EXPECT_EQ(r.authorLabel(), c.label);
  }
}
