/*
 * Checks how frames from the relay are decoded into RelayMessage values. Small builders produce
 * valid JSON records, and the tests wrap them in a typed frame, then remove or replace single
 * members to reach the edge cases. The frames go through decode, which throws on failure, and
 * decodeAll, which returns a list that is empty on failure and can hold two messages for a
 * welcome. The separate hello function reads the relay's version record from a welcome, whatever
 * the state of the rest of the frame.
 */
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "Shared/RelayMessage.h"

using namespace qv;
using namespace qv::test;

namespace {

// The smallest complete hello. The hello test removes "impl" from it to make a broken one.
Json helloJson() {
  return parse(
      R"({"protocolVersion":2,"minProtocolVersion":1,"capabilities":["transcript","stage"],"impl":"relay"})");
}

// Has no maxChoices or duration and still decodes, so those two are optional in a poll. Removing
// "options" is what makes it malformed further down.
Json pollJson() {
  return parse(R"({"id":"p1","type":"single","question":{"en":"Tabs or spaces?"},
    "options":[{"id":"o1","texts":{"en":"Tabs"}},{"id":"o2","texts":{"en":"Spaces"}}],"state":"open",
    "openedAt":1700000000000})");
}

// Uses the same poll id as pollJson, and its counts add up to the total, 1 + 2 = 3, so the pair
// describes one running poll.
Json tallyJson() {
  return parse(R"({"id":"p1","state":"open","total":3,"results":[{"optionId":"o1","count":1},
    {"optionId":"o2","count":2}]})");
}

Json jobJson() {
  return parse(R"({"matchId":"m1","question":{"id":"q1","text":"Why?","lang":"en"},
    "people":[{"uid":"u1","name":"Lin","lang":"de"},{"uid":"u2","name":"Guest","lang":"en"}],"langs":["de","en"]})");
}

// A welcome frame as the relay writes it: room, questions, pending jobs and its hello.
Json welcomeJson() {
  Json j = Json::object();
  j["type"] = "presenter.welcome";
  j["room"] = relayRoom();
  j["questions"] = Json::array({relayQuestion()});
  j["pendingJobs"] = Json::array({jobJson()});
  j["relay"] = helloJson();
  return j;
}

// The body is taken by value, so shared fixtures stay unchanged. The type is written last and
// would replace one already in the body. With no body the frame holds only its type, which is how
// the tests build frames that lack their required members.
Json typed(const char* type, Json body = Json::object()) {
  body["type"] = type;
  return body;
}

// Dumps the frame first because the decoder takes text, so these tests cover parsing as well.
std::vector<RelayMessage> decodeAll(const Json& frame) { return RelayMessage::decodeAll(json::dump(frame)); }

// Builds the welcome with the same record decoders the frames go through, so comparing against it
// checks how the welcome is put together, not how each record is read. Passing false leaves both
// lists empty, to match a frame with empty arrays.
RelayMessage::Welcome expectedWelcome(bool withQuestionAndJob = true) {
  RelayMessage::Welcome w;
  w.room = json::decodeAs<RoomInfo>(relayRoom());
  if (withQuestionAndJob) {
    w.questions = {json::decodeAs<QuestionFull>(relayQuestion())};
    w.pendingJobs = {json::decodeAs<IcebreakerJob>(jobJson())};
  }
  return w;
}

}  // namespace

// Each frame holds one message, so decode and decodeAll have to agree on it. The welcome is left
// to its own test because it can yield two.
TEST(RelayMessage, DecodesEveryKnownType) {
  auto question = json::decodeAs<QuestionFull>(relayQuestion());
  auto room = json::decodeAs<RoomInfo>(relayRoom());
  struct Case {
    Json frame;
    RelayMessage expected;
  };
  // For question.pending, a missing replyId and a null one both give an empty optional, while "r1"
  // is kept. A replyId of another type, such as 3, makes the frame fail, as the dropped frames
  // show.
  const std::vector<Case> cases = {
      {typed("room.update", {{"room", relayRoom()}}), {RelayMessage::RoomUpdate{room}}},
      {typed("question.new", {{"question", relayQuestion()}}), {RelayMessage::QuestionNew{question}}},
      {typed("question.state", {{"question", relayQuestion()}}), {RelayMessage::QuestionState{question}}},
      {typed("question.remove", {{"id", "q1"}}), {RelayMessage::QuestionRemove{"q1"}}},
      {typed("icebreakers.needed", {{"job", jobJson()}}),
       {RelayMessage::IcebreakersNeeded{json::decodeAs<IcebreakerJob>(jobJson())}}},
      {typed("stats", parse(R"({"attendees":3,"byLang":{"de":2,"en":1}})")),
       {RelayMessage::Stats{3, {{"de", 2}, {"en", 1}}}}},
      {typed("stats", parse(R"({"attendees":0,"byLang":{}})")), {RelayMessage::Stats{0, {}}}},
      {typed("poll.tally", {{"tally", tallyJson()}}),
       {RelayMessage::PollTally{json::decodeAs<PollTally>(tallyJson())}}},
      {typed("question.pending", {{"question", relayQuestion()}}),
       {RelayMessage::QuestionPending{question, {}}}},
      {typed("question.pending", {{"question", relayQuestion()}, {"replyId", "r1"}}),
       {RelayMessage::QuestionPending{question, "r1"}}},
      {typed("question.pending", {{"question", relayQuestion()}, {"replyId", nullptr}}),
       {RelayMessage::QuestionPending{question, {}}}},
      {typed("reaction.burst", parse(R"({"burst":{"counts":{"agree":2,"applause":1},"total":3}})")),
       {RelayMessage::ReactionBurst{{{{"agree", 2}, {"applause", 1}}, 3}}}},
      {typed("error", {{"message", "stage layout rejected"}}),
       {RelayMessage::Error{"stage layout rejected"}}},
      {typed(
           "recap.email",
           parse(R"({"email":"lin@example.org","lang":"de","newsletter":true,"consentVersion":"2024-01"})")),
       {RelayMessage::RecapEmail{{"lin@example.org", "de", true, "2024-01"}}}},
      {typed("chat.expire", {{"reason", "expired"}}),
       {RelayMessage::Chat{{ChatEvent::Expire{std::nullopt, "expired"}}}}},
      {typed("chat.stats", parse(R"({"chats":1,"messages":2})")),
       {RelayMessage::Chat{{ChatEvent::Stats{{1, 2, std::nullopt, std::nullopt, std::nullopt}}}}}},
      // Extra members are ignored everywhere.
      {typed("question.remove", {{"id", "q1"}, {"by", "presenter"}, {"at", 1}}),
       {RelayMessage::QuestionRemove{"q1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(c.frame));
    EXPECT_EQ(RelayMessage::decode(json::dump(c.frame)), c.expected);
    EXPECT_EQ(decodeAll(c.frame), std::vector<RelayMessage>{c.expected});
  }
}

// An unknown type still yields one message, Other, which sets it apart from a failed frame, which
// yields none. Matching is case-sensitive, so "Stats" is unknown although "stats" is not.
// PollRestore has no frame type of its own: "pollRestore" ends up as Other, and the real one comes
// out of a welcome.
TEST(RelayMessage, UnknownTypesAreOther) {
  const std::vector<Json> frames = {
      typed("Stats", parse(R"({"attendees":3,"byLang":{}})")),
      typed("question.NEW", {{"question", relayQuestion()}}),
      typed("chat", {{"reason", "ended"}}),
      typed("chat.upsert", {{"reason", "ended"}}),
      typed("chat.stats", parse(R"({"chats":1})")),  // a chat body that fails is other, not dropped
      typed("pollRestore", {{"poll", pollJson()}}),
      typed("presenter.hello"),
      typed(""),
  };
  for (const auto& frame : frames) {
    SCOPED_TRACE(json::dump(frame));
    EXPECT_EQ(decodeAll(frame), std::vector<RelayMessage>{RelayMessage{RelayMessage::Other{}}});
  }
}

// A failure anywhere in a frame loses all of it; no partly filled message comes out. A type that
// is missing, null or a number is a failure, whereas an empty string is merely an unknown type.
// The recap.email fields belong at the top level of the frame, so the row that nests them under
// "recap" fails too.
TEST(RelayMessage, FramesThatFailAreDroppedWhole) {
  // Held as text and not as Json, because entries such as "" and "not json" could not be stored as
  // parsed values.
  const std::vector<std::string> frames = {
      "",
      "not json",
      "[1,2]",
      "\"presenter.welcome\"",
      R"({"room":{}})",
      R"({"type":null})",
      R"({"type":5})",
      json::dump(without(welcomeJson(), "/pendingJobs")),
      json::dump(with(welcomeJson(), "/questions", nullptr)),
      json::dump(without(welcomeJson(), "/room/live")),
      json::dump(without(welcomeJson(), "/questions/0/author")),
      json::dump(without(welcomeJson(), "/pendingJobs/0/question/lang")),
      json::dump(typed("stats", parse(R"({"attendees":3.5,"byLang":{}})"))),
      json::dump(typed("stats", parse(R"({"attendees":"3","byLang":{}})"))),
      json::dump(typed("stats", parse(R"({"attendees":3,"byLang":{"de":1.5}})"))),
      json::dump(typed("stats", parse(R"({"attendees":3})"))),
      json::dump(typed("room.update")),
      json::dump(typed("question.new", {{"question", without(relayQuestion(), "/likes")}})),
      json::dump(typed("question.remove", {{"id", 1}})),
      json::dump(typed("question.pending", {{"question", relayQuestion()}, {"replyId", 3}})),
      json::dump(typed("icebreakers.needed", {{"job", without(jobJson(), "/question/lang")}})),
      json::dump(typed("poll.tally", {{"tally", without(tallyJson(), "/results")}})),
      json::dump(typed("reaction.burst", parse(R"({"burst":{"counts":{"agree":2}}})"))),
      json::dump(typed("error")),
      json::dump(typed("recap.email", parse(R"({"recap":{"email":"a@b","lang":"de","newsletter":true,
        "consentVersion":"1"}})"))),
      json::dump(typed("recap.email",
                       parse(R"({"email":"a@b","lang":"de","newsletter":"yes","consentVersion":"1"})"))),
  };
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame);
    // The same failure shows up differently in the two functions: decodeAll swallows it and
    // returns an empty list, decode throws a DecodingError.
    EXPECT_TRUE(decodeAll(frame).empty());
    EXPECT_THROW(RelayMessage::decode(frame), json::DecodingError);
  }
}

// A poll inside a welcome becomes a second message, PollRestore, placed after the welcome. The
// order matters because the lists are compared element by element.
TEST(RelayMessage, WelcomeCarriesItsRunningPoll) {
  auto poll = json::decodeAs<PollFull>(pollJson());
  auto tally = json::decodeAs<PollTally>(tallyJson());
  RelayMessage welcome{expectedWelcome()};
  struct Case {
    const char* name;
    Json frame;
    std::vector<RelayMessage> expected;
  };
  // The poll decides whether there is a PollRestore: a tally without a poll, or beside a null one,
  // is ignored. An absent or null tally gives a restore without a tally, but a malformed tally
  // cancels the restore even when the poll is good. In none of these rows does the welcome itself
  // suffer, unlike when "questions" or "pendingJobs" is broken.
  const std::vector<Case> cases = {
      {"no poll", welcomeJson(), {welcome}},
      {"poll and tally",
       with(with(welcomeJson(), "/poll", pollJson()), "/pollTally", tallyJson()),
       {welcome, RelayMessage{RelayMessage::PollRestore{poll, tally}}}},
      {"poll alone",
       with(welcomeJson(), "/poll", pollJson()),
       {welcome, RelayMessage{RelayMessage::PollRestore{poll, {}}}}},
      {"poll, null tally",
       with(with(welcomeJson(), "/poll", pollJson()), "/pollTally", nullptr),
       {welcome, RelayMessage{RelayMessage::PollRestore{poll, {}}}}},
      {"tally alone", with(welcomeJson(), "/pollTally", tallyJson()), {welcome}},
      {"null poll", with(with(welcomeJson(), "/poll", nullptr), "/pollTally", tallyJson()), {welcome}},
      {"malformed poll", with(welcomeJson(), "/poll", without(pollJson(), "/options")), {welcome}},
      {"malformed tally",
       with(with(welcomeJson(), "/poll", pollJson()), "/pollTally", without(tallyJson(), "/total")),
       {welcome}},
      {"empty arrays",
       with(with(welcomeJson(), "/questions", Json::array()), "/pendingJobs", Json::array()),
       {RelayMessage{expectedWelcome(false)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeAll(c.frame), c.expected);
  }
}

// The hello is read by its own function and is not part of the decoded welcome, so a caller that
// needs both has to pass the same text to each.
TEST(RelayMessage, HelloComesOnlyFromWelcomes) {
  auto hello = json::decodeAs<RelayHello>(helloJson());
  EXPECT_EQ(RelayMessage::hello(json::dump(welcomeJson())), hello);
  EXPECT_EQ(RelayMessage::hello(json::dump(without(welcomeJson(), "/relay"))), std::nullopt);
  EXPECT_EQ(RelayMessage::hello(json::dump(with(welcomeJson(), "/relay", nullptr))), std::nullopt);
  // The hello does not depend on the body, and a broken hello leaves the welcome intact.
  auto brokenBody = without(welcomeJson(), "/pendingJobs");
  EXPECT_EQ(RelayMessage::hello(json::dump(brokenBody)), hello);
  // The same text that just gave a hello yields no messages, so a hello alone does not prove that
  // the welcome was usable.
  EXPECT_TRUE(decodeAll(brokenBody).empty());
  auto brokenHello = without(welcomeJson(), "/relay/impl");
  EXPECT_EQ(RelayMessage::hello(json::dump(brokenHello)), std::nullopt);
  // Compares with the full welcome, question and job included, to show that only the hello was
  // lost.
  EXPECT_EQ(decodeAll(brokenHello), std::vector<RelayMessage>{RelayMessage{expectedWelcome()}});

  // Each frame but the last carries a valid relay record under the wrong type, a differently cased
  // type or no type. The last is not JSON at all, and hello has to answer that with nullopt
  // instead of throwing. The elements of the braced list must share one type, hence the explicit
  // std::string.
  for (const auto& frame : {json::dump(typed("room.update", {{"room", relayRoom()}, {"relay", helloJson()}})),
                            json::dump(typed("Presenter.welcome", {{"relay", helloJson()}})),
                            json::dump(Json{{"relay", helloJson()}}), std::string("garbage")}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(RelayMessage::hello(frame), std::nullopt);
  }
}

// Paths start at the root of the frame, not at the record that failed: members are joined with
// dots and array positions stand in brackets, as in questions[0].replies[0].id. Map keys count as
// members, so a bad count for "de" is reported as byLang.de.
TEST(RelayMessage, DecodeFailuresNameThePathInTheFrame) {
  struct Case {
    Json frame;
    const char* path;
  };
  const std::vector<Case> cases = {
      {without(welcomeJson(), "/room/live"), "room.live"},
      {without(welcomeJson(), "/questions/0/replies/0/id"), "questions[0].replies[0].id"},
      {typed("stats", parse(R"({"attendees":3,"byLang":{"de":"2"}})")), "byLang.de"},
      {parse(R"({"kind":"stats"})"), "type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A try block is used because the path has to be read from the caught exception, which
    // EXPECT_THROW does not hand over.
    try {
      RelayMessage::decode(json::dump(c.frame));
      // Reached only when decode returns normally; without it, a frame that wrongly decoded would
      // pass unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& e) {
      EXPECT_EQ(e.path(), c.path);
    }
  }
}
