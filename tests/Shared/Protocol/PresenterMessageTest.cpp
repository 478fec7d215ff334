/*
 * Checks the JSON that PresenterMessage values turn into by comparing them with frames written out
 * by hand. One table runs its messages through toJson, the conversion to Json and encode, and two
 * smaller tests cover number formatting and the absence of nulls. Frames are only written here,
 * never decoded back into messages. The expected texts are parsed before the table compares them,
 * so their line breaks and key order carry no meaning.
 */
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "Shared/PresenterMessage.h"

using namespace qv;
using namespace qv::test;

namespace {

using M = PresenterMessage;

// Leaves openedAt unset, so the poll.open frame in the table has no such key. The poll is returned
// by value, which lets the times test set openedAt on its own copy without touching the table's
// expectation.
PollFull openingPoll() {
  PollFull poll;
  poll.id = "p1a2b3c4d";
  poll.type = PollKind::multi;
  poll.question = {{"en", "Which talks?"}};
  poll.options = {{"o1", {{"en", "Rust"}}}, {"o2", {{"en", "Go"}}}};
  poll.maxChoices = 2;
  poll.duration = 60;
  poll.state = "open";
  return poll;
}

}  // namespace

// An empty optional leaves its key out, while a held false or an empty container is still written.
// QuestionModerate{"q1", false, false, true} yields all three flags, but {"q1", std::nullopt,
// true, std::nullopt} yields only "pinned". Members are filled by position, so inserting or
// reordering a field in a message struct means going through these rows again.
TEST(PresenterMessage, EncodesEachCaseAsItsFrame) {
  struct Case {
    PresenterMessage message;
    const char* json;
  };
  // RoomConfig and QaSettings share the type "room.config", and with nothing set both shrink to
  // the same frame. RecapEmailOffer writes "newsletter" only when both of its flags are true:
  // {false, true} gives just "open":false.
  const std::vector<Case> cases = {
      {{M::Segment{7, true, "Hello everyone", {{"de", "Hallo zusammen"}}, "Ada", "en"}},
       R"({"type":"segment","id":7,"final":true,"source":"Hello everyone","texts":{"de":"Hallo zusammen"},
          "speaker":"Ada","lang":"en"})"},
      {{M::Segment{8, false, "Hel", {}, std::nullopt, std::nullopt}},
       R"({"type":"segment","id":8,"final":false,"source":"Hel","texts":{}})"},
      {{M::Segment{7, true, "Hello", {{"es", "Hola"}}, std::nullopt, "en", true}},
       R"({"type":"segment","id":7,"final":true,"source":"Hello","texts":{"es":"Hola"},"lang":"en","update":true})"},
      {{M::QuestionTranslations{"q1", {{"en", "How does it scale?"}}}},
       R"({"type":"question.translations","id":"q1","texts":{"en":"How does it scale?"}})"},
      {{M::QuestionModerate{"q1", std::nullopt, true, std::nullopt}},
       R"({"type":"question.moderate","id":"q1","pinned":true})"},
      {{M::QuestionModerate{"q1", false, false, true}},
       R"({"type":"question.moderate","id":"q1","answered":false,"pinned":false,"hidden":true})"},
      {{M::IcebreakersResult{"m1", {{"de", {{"Skalierung", "Was ging zuerst kaputt?"}}}}, std::nullopt}},
       R"({"type":"icebreakers.result","matchId":"m1",
          "icebreakers":{"de":[{"topic":"Skalierung","prompt":"Was ging zuerst kaputt?"}]}})"},
      {{M::IcebreakersResult{"m1", {}, "agent timed out"}},
       R"({"type":"icebreakers.result","matchId":"m1","icebreakers":{},"error":"agent timed out"})"},
      {{M::RoomConfig{}}, R"({"type":"room.config"})"},
      {{M::RoomConfig{"Talk", "Ada", "en", std::vector<std::string>{"en", "de"}, false, std::nullopt, std::nullopt}},
       R"({"type":"room.config","title":"Talk","presenterName":"Ada","presenterLang":"en","languages":["en","de"],
          "llmEnabled":false})"},
      {{M::RoomConfig{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}},
       R"({"type":"room.config","ended":true})"},
      {{M::RoomConfig{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::vector<std::string>{"th"}}},
       R"({"type":"room.config","untranslated":["th"]})"},
      {{M::PollOpen{openingPoll()}},
       R"({"type":"poll.open","poll":{"id":"p1a2b3c4d","type":"multi","question":{"en":"Which talks?"},
          "options":[{"id":"o1","texts":{"en":"Rust"}},{"id":"o2","texts":{"en":"Go"}}],"maxChoices":2,
          "duration":60,"state":"open"}})"},
      {{M::PollClose{"p1"}}, R"({"type":"poll.close","id":"p1"})"},
      {{M::PollTranslations{"p1", std::nullopt, std::nullopt}}, R"({"type":"poll.translations","id":"p1"})"},
      {{M::PollTranslations{"p1", std::map<std::string, TextMap>{{"rost", {{"en", "rust"}}}},
                            std::vector<std::string>{"spam"}}},
       R"({"type":"poll.translations","id":"p1","words":{"rost":{"en":"rust"}},"hidden":["spam"]})"},
      {{M::QaSegment{true}}, R"({"type":"qa.segment","open":true})"},
      {{M::QaSegment{false}}, R"({"type":"qa.segment","open":false})"},
      {{M::QaSettings{}}, R"({"type":"room.config"})"},
      {{M::QaSettings{true, std::nullopt, false}},
       R"({"type":"room.config","moderation":true,"anonymous":false})"},
      {{M::QuestionReply{"q1", ""}}, R"({"type":"question.reply","id":"q1","text":""})"},
      {{M::ReplyTranslations{"q1", "r1", {{"de", "Gute Frage"}}}},
       R"({"type":"reply.translations","questionId":"q1","replyId":"r1","texts":{"de":"Gute Frage"}})"},
      {{M::ReplyHide{"q1", "r1", false}},
       R"({"type":"reply.hide","questionId":"q1","replyId":"r1","hidden":false})"},
      {{M::QuestionMerge{"q1", {"q2", "q3"}}},
       R"({"type":"question.merge","targetId":"q1","mergedIds":["q2","q3"]})"},
      {{M::QuestionMerge{"q1", {}}}, R"({"type":"question.merge","targetId":"q1","mergedIds":[]})"},
      {{M::QuestionApprove{"q1", std::nullopt}}, R"({"type":"question.approve","id":"q1"})"},
      {{M::QuestionApprove{"q1", "r2"}}, R"({"type":"question.approve","id":"q1","replyId":"r2"})"},
      {{M::QuestionReject{"q1", std::nullopt}}, R"({"type":"question.reject","id":"q1"})"},
      {{M::QuestionReject{"q1", "r2"}}, R"({"type":"question.reject","id":"q1","replyId":"r2"})"},
      {{M::StageLayout{"obs", parse(R"({"zones":[{"kind":"captions"}],"version":1})")}},
       R"({"type":"stage.layout","key":"obs","layout":{"zones":[{"kind":"captions"}],"version":1}})"},
      {{M::StageState{parse(R"({"captions":"Hello","poll":null})")}},
       R"({"type":"stage.state","state":{"captions":"Hello","poll":null}})"},
      {{M::Chat{{ChatCommand::Read{"c1", 4}}}}, R"({"type":"chat.read","chatId":"c1","upTo":4})"},
      {{M::Chat{{ChatCommand::EndAll{}}}}, R"({"type":"chat.endAll"})"},
      {{M::RecapEmailOffer{true, true}}, R"({"type":"recap.email.offer","open":true,"newsletter":true})"},
      {{M::RecapEmailOffer{true, false}}, R"({"type":"recap.email.offer","open":true})"},
      {{M::RecapEmailOffer{false, true}}, R"({"type":"recap.email.offer","open":false})"},
      {{M::Ping{}}, R"({"type":"ping"})"},
  };
  for (const auto& c : cases) {
    // The expectations sit in a loop and share their line numbers, so the trace is what tells
    // which row failed.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.message.toJson(), parse(c.json));
    // The implicit conversion to Json has to agree with toJson, since a message may also be
    // embedded in other JSON that way.
    EXPECT_EQ(Json(c.message), parse(c.json));
    std::string text = c.message.encode();
    EXPECT_EQ(parse(text), parse(c.json));
    // Parsing and dumping the expectation normalises the raw string, so this comparison is byte
    // for byte: encode has to use the same key order and spacing as json::dump.
    EXPECT_EQ(text, json::dump(parse(c.json)));  // compact
  }
}

TEST(PresenterMessage, SegmentIdIsAnIntegerAndPollTimesAreWhole) {
  // The two last braces are empty optionals for speaker and lang, and update keeps its default.
  // None of the three appears in the text below.
  M segment{M::Segment{12, true, "x", {}, {}, {}}};
  // A plain string comparison fixes what parsed comparisons hide: keys come out sorted, "final"
  // before "id", and 12 has no decimal point.
  EXPECT_EQ(segment.encode(), R"({"final":true,"id":12,"source":"x","texts":{},"type":"segment"})");
  auto poll = openingPoll();
  poll.openedAt = 1700000000000;
  M open{M::PollOpen{poll}};
  // The comma is part of the check. It has to follow the last digit directly, so 1700000000000.0
  // or an exponent form would not match. It is there because "options" sorts after "openedAt" in
  // the poll object.
  EXPECT_NE(open.encode().find("\"openedAt\":1700000000000,"), std::string::npos);
}

TEST(PresenterMessage, RoomConfigFramesNeverCarryNull) {
  // Each message sets some optionals and leaves others empty, so a writer that emitted null for
  // the empty ones would be caught.
  for (const auto& m : {M{M::RoomConfig{std::nullopt, "Ada", std::nullopt, std::nullopt, true, std::nullopt, std::nullopt}},
                        M{M::QaSettings{std::nullopt, true, std::nullopt}}}) {
    Json j = m.toJson();
    // On a mutable Json, operator[] inserts a missing key as null. A frame without a type would
    // thus fail here and again in the null check below.
    EXPECT_EQ(j["type"], "room.config");
    for (const auto& [key, value] : j.items()) EXPECT_FALSE(value.is_null()) << key;
    // Counting keys catches extra members that are not null. RoomConfig holds a presenter name and
    // the LLM flag, so 3 with the type; QaSettings holds one flag, so 2.
    EXPECT_EQ(j.size(), 2u + (m.is<M::RoomConfig>() ? 1u : 0u));
  }
}
