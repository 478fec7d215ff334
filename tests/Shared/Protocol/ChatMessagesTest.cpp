/*
 * Checks the chat wire protocol in both directions: ChatCommand written as JSON, and ChatEvent
 * read from a type name plus a frame of JSON text. The command test runs a table through three
 * ways of encoding and expects the same JSON from them. The event tests decode good frames and
 * check their fields, then feed in bad ones that must give nullopt. Both event tests build frames
 * from the same peer text and frame() helper.
 */
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "Shared/ChatMessages.h"

using namespace qv;
using namespace qv::test;

// Both sides are compared as parsed JSON, so key order does not matter, but a missing or extra key
// fails.
TEST(ChatCommand, EncodesTypeAndExactlyItsKeys) {
  struct Case {
    ChatCommand command;
    const char* json;
  };
  // An unset optional leaves its key out, while false and 0 are real values and are written:
  // Config{true, 0} gives both presenterChat and endsIn. Empty texts and tokens maps are written
  // too, as {}.
  const std::vector<Case> cases = {
      {{ChatCommand::Config{}}, R"({"type":"chat.config"})"},
      {{ChatCommand::Config{std::nullopt, 1800000}}, R"({"type":"chat.config","endsIn":1800000})"},
      {{ChatCommand::Config{false, std::nullopt}}, R"({"type":"chat.config","presenterChat":false})"},
      {{ChatCommand::Config{true, 0}}, R"({"type":"chat.config","presenterChat":true,"endsIn":0})"},
      {{ChatCommand::Translations{"c1", "m1", {{"en", "Hello"}}}},
       R"({"type":"chat.translations","chatId":"c1","messageId":"m1","texts":{"en":"Hello"}})"},
      {{ChatCommand::Message{"c1", "Hi", {}}},
       R"({"type":"chat.message","chatId":"c1","text":"Hi","texts":{}})"},
      {{ChatCommand::Read{"c1", 7}}, R"({"type":"chat.read","chatId":"c1","upTo":7})"},
      {{ChatCommand::Ban{"u2"}}, R"({"type":"chat.ban","uid":"u2"})"},
      {{ChatCommand::Handoff{"https://chat.example/e/x", 3600000, {}}},
       R"({"type":"chat.handoff","url":"https://chat.example/e/x","endsIn":3600000,"tokens":{}})"},
      {{ChatCommand::Handoff{"u", 1, {{"u1", "tok1"}, {"u2", "tok2"}}}},
       R"({"type":"chat.handoff","url":"u","endsIn":1,"tokens":{"u1":"tok1","u2":"tok2"}})"},
      {{ChatCommand::EndAll{}}, R"({"type":"chat.endAll"})"},
      {{ChatCommand::Roster{}}, R"({"type":"chat.roster"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.command.toJson(), parse(c.json));
    EXPECT_EQ(Json(c.command), parse(c.json));
    EXPECT_EQ(parse(c.command.encode()), parse(c.json));
    // Encoding has to be compact. The search covers string values as well, so a case whose text
    // contains a space would fail here even if it were encoded correctly.
    EXPECT_EQ(c.command.encode().find(' '), std::string::npos);
  }
  // Neither command is given a field, so equality has to look at which alternative is held.
  EXPECT_NE((ChatCommand{ChatCommand::EndAll{}}), (ChatCommand{ChatCommand::Roster{}}));
  EXPECT_EQ((ChatCommand{ChatCommand::Read{"c1", 7}}), (ChatCommand{ChatCommand::Read{"c1", 7}}));
}

namespace {

const char* peer = R"({"uid":"u1","name":"Lin","avatar":"fox","color":"#3fa7d6","lang":"de"})";

// Adds only the outer braces; the caller supplies the commas and closes any inner object. This
// lets peer, itself a complete object, be spliced in after a key.
std::string frame(std::string body) { return "{" + body + "}"; }

}  // namespace

TEST(ChatEvent, DecodesEachKnownType) {
  auto translate = ChatEvent::decode(
      "chat.translate",
      R"({"type":"chat.translate","chatId":"c1","messageId":"m1","text":"Hallo","from":"de","to":["en"]})");
  // ASSERT ends the test when decoding fails, so the lines below do not dereference an empty
  // optional.
  ASSERT_TRUE(translate && translate->is<ChatEvent::Translate>());
  EXPECT_EQ(translate->as<ChatEvent::Translate>()->job,
            (ChatTranslateJob{"c1", "m1", "Hallo", "de", {"en"}}));

  auto chat = ChatEvent::decode(
      "chat.presenter", frame(std::string(R"("type":"chat.presenter","chat":{"id":"c1","peer":)") + peer +
                              R"(,"messages":[],"unread":0,"peerReadUpTo":0})"));
  ASSERT_TRUE(chat && chat->is<ChatEvent::PresenterChat>());
  EXPECT_EQ(chat->as<ChatEvent::PresenterChat>()->chat.peer.name, "Lin");

  auto report = ChatEvent::decode(
      "chat.report",
      frame(std::string(R"("type":"chat.report","report":{"chatId":"k3","kind":"peer","reporter":)") + peer +
            R"(,"reported":)" + peer + R"(,"reason":"rude","excerpt":[],"t":987.6})"));
  ASSERT_TRUE(report && report->is<ChatEvent::Report>());
  // The id joins chatId and the time without its fraction: k3 and 987.6 give k3-987.
  EXPECT_EQ(report->as<ChatEvent::Report>()->report.id(), "k3-987");

  auto stats =
      ChatEvent::decode("chat.stats", R"({"type":"chat.stats","chats":2,"messages":9,"handedOff":true})");
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(*stats, (ChatEvent{ChatEvent::Stats{ChatStats{2, 9, std::nullopt, std::nullopt, true}}}));

  auto roster = ChatEvent::decode(
      "chat.roster",
      R"({"type":"chat.roster","roster":{"participants":[],"pairs":[],"chats":[],"blocked":[]}})");
  EXPECT_EQ(roster, (ChatEvent{ChatEvent::Roster{}}));

  auto one = ChatEvent::decode("chat.expire", R"({"type":"chat.expire","chatId":"c1","reason":"blocked"})");
  EXPECT_EQ(one, (ChatEvent{ChatEvent::Expire{"c1", "blocked"}}));
  auto all = ChatEvent::decode("chat.expire", R"({"type":"chat.expire","reason":"ended"})");
  EXPECT_EQ(all, (ChatEvent{ChatEvent::Expire{std::nullopt, "ended"}}));
  // A null chatId decodes like an absent one, to nullopt, and the reason is still kept.
  auto nullId =
      ChatEvent::decode("chat.expire", R"({"type":"chat.expire","chatId":null,"reason":"offline"})");
  EXPECT_EQ(nullId, (ChatEvent{ChatEvent::Expire{std::nullopt, "offline"}}));
}

TEST(ChatEvent, UnknownTypesAndBrokenBodiesGiveNothing) {
  struct Case {
    const char* type;
    std::string frame;
  };
  // The first three bodies hold the two counts chat.stats needs, so only the type name can make
  // them fail: matching is exact, down to a trailing space and letter case. The other rows pair a
  // known type with a bad body. In the chat.presenter row a single message without texts is enough
  // to lose the whole event.
  const std::vector<Case> cases = {
      {"chat.upsert", R"({"type":"chat.upsert","chats":1,"messages":1})"},
      {"chat.stats ", R"({"type":"chat.stats ","chats":1,"messages":1})"},
      {"chat.Stats", R"({"type":"chat.Stats","chats":1,"messages":1})"},
      {"chat.stats", R"({"type":"chat.stats","chats":1})"},
      {"chat.stats", R"({"type":"chat.stats","chats":1,"messages":"1"})"},
      {"chat.translate",
       R"({"type":"chat.translate","chatId":"c1","messageId":"m1","text":"Hallo","from":"de"})"},
      {"chat.expire", R"({"type":"chat.expire","chatId":"c1"})"},
      {"chat.expire", R"({"type":"chat.expire","chatId":5,"reason":"closed"})"},
      {"chat.presenter", frame(std::string(R"("type":"chat.presenter","chat":{"id":"c1","peer":)") + peer +
                               R"(,"messages":[{"id":"m1","seq":1,"fromPresenter":false,"original":"x",)"
                               R"("originalLang":"de","t":1}],"unread":0,"peerReadUpTo":0})")},
      {"chat.report", R"({"type":"chat.report","report":{"chatId":"k3"}})"},
      {"chat.roster", R"({"type":"chat.roster","roster":{"participants":[],"pairs":[],"chats":[]}})"},
      {"chat.roster", R"({"type":"chat.roster"})"},
      {"chat.stats", "not json"},
      {"chat.stats", "[1,2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(ChatEvent::decode(c.type, c.frame), std::nullopt);
  }
}
