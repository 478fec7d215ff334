// The attendee channel over loopback: the welcome a socket gets, the profile and how it is
// cleaned, and what a profile change tells the room.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomFeatureFixture.h"

using namespace qv::relay;
using namespace qv::relay::test;

namespace {

using Frames = std::vector<std::string>;

class RoomAttendeeTest : public RoomFeatureTest {
 protected:
  void SetUp() override {
    RoomFeatureTest::SetUp();
    token = createTalk("att-room", "Att");
    host = presenter("att-room", token);
  }

  std::unique_ptr<RoomSocket> join(const std::string& uid) {
    auto s = attendee("att-room", uid);
    s->noise = {};
    return s;
  }

  // The "you" of the welcome that answers a profile update.
  std::string profileAfter(RoomSocket& s, const std::string& profileJson) {
    s.send(R"({"type":"profile.update","profile":)" + profileJson + "}");
    for (const auto& f : s.sync())
      if (f.rfind(R"({"type":"welcome")", 0) == 0) return field(f, {"you"});
    return "no welcome";
  }

  std::string token;
  std::unique_ptr<RoomSocket> host;
};

TEST_F(RoomAttendeeTest, WelcomeOfAnAttendeeWithoutProfile) {
  auto s = join("nobody-001");
  const std::string relay = field(s->last["welcome"], {"relay"});
  EXPECT_EQ(s->last["welcome"],
            R"({"type":"welcome","room":{"slug":"att-room","title":"Att","presenterName":"Pat","presenterLang":"en",)"
            R"("languages":["en","de"],"llmEnabled":false,"live":true,"attendeeCount":0,"chat":)" +
                field(s->last["welcome"], {"room", "chat"}) +
                R"(},"you":null,"segments":[],"questions":[],"meet":{"likers":[],"matches":[]},"replies":[],"relay":)" +
                relay + "}");
  EXPECT_EQ(field(relay, {"protocolVersion"}), "2");
  // "ping" is answered before any profile exists (a sync waits for that "pong").
  EXPECT_EQ(s->sync(), Frames{});
}

// A phone is told the size of a large frame just before it, so a slow link is not taken for a
// dead one while it comes; small frames, and other roles' sockets, get no notice.
TEST_F(RoomAttendeeTest, ALargeFrameToAPhoneIsAnnouncedWithItsSize) {
  auto asker = attendee("att-room", "asker-0001", R"("name":"Ann")");
  for (int i = 0; i < 40; ++i) {
    asker->send(R"({"type":"question.ask","text":"Question )" + std::to_string(100 + i) + " " + std::string(260, 'q') +
                "\"}");
    clock->advance(8000);
  }
  asker->sync();
  const std::string path = "/ws?v=2&room=att-room&uid=late-00001&secret=secret-of-late-00001-0123456789";
  RoomSocket late(port, path);
  late.noise = {};
  const Frames frames = late.sync();
  ASSERT_GE(frames.size(), 2u);
  ASSERT_EQ(field(frames[1], {"type"}), "welcome");
  const std::size_t welcome = frames[1].size();
  ASSERT_GT(welcome, ERCore::incomingNoticeBytes);
  ASSERT_LT(welcome, 65536u);
  // The frame's size: its text and a four-byte head.
  EXPECT_EQ(frames[0], R"({"type":"incoming","bytes":)" + std::to_string(welcome + 4) + "}");
  for (std::size_t i = 2; i < frames.size(); ++i) EXPECT_NE(field(frames[i], {"type"}), "incoming") << frames[i];

  RoomSocket second(port, "/ws?v=2&role=presenter&room=att-room&token=" + token);
  second.noise = {};
  const Frames presenterFrames = second.sync();
  ASSERT_FALSE(presenterFrames.empty());
  EXPECT_GT(presenterFrames[0].size(), ERCore::incomingNoticeBytes);
  for (const auto& f : presenterFrames) EXPECT_NE(field(f, {"type"}), "incoming");
}

TEST_F(RoomAttendeeTest, ProfilesAreCleanedFieldByField) {
  auto s = join("alice-0001");
  const std::string defaults = R"({"uid":"alice-0001","name":"","avatar":"blob","color":"#45c2f9","lang":"en"})";
  struct Row {
    const char* name;
    std::string profile;
    std::string you;
  };
  const std::string emojiCut = std::string(31, 'n') + "\xF0\x9F\x98\x80";  // the emoji would straddle unit 32
  const std::vector<Row> rows = {
      {"missing", "null", defaults},
      {"not an object", "\"Alice\"", defaults},
      {"everything",
       R"({"name":" Alice ","avatar":"fox","color":"#aBcDeF","lang":"DE","contact":"a@b.c","tagline":"Hi",)"
       R"("spotMe":"red hat","pollPeers":true})",
       R"({"uid":"alice-0001","name":"Alice","avatar":"fox","color":"#aBcDeF","lang":"de","contact":"a@b.c",)"
       R"("tagline":"Hi","spotMe":"red hat","pollPeers":true})"},
      {"a language the room lacks", R"({"lang":"fr_FR"})", defaults},
      {"five hex digits", R"({"color":"#abcde"})", defaults},
      {"a colour name", R"({"color":"red"})", defaults},
      {"a number as colour", R"({"color":123})", defaults},
      {"pollPeers not true", R"({"pollPeers":"yes","contact":"   "})", defaults},
      {"pollPeers one", R"({"pollPeers":1,"tagline":7})", defaults},
      {"a long name", R"({"name":")" + std::string(40, 'n') + R"("})",
       R"({"uid":"alice-0001","name":")" + std::string(32, 'n') + R"(","avatar":"blob","color":"#45c2f9","lang":"en"})"},
      {"half a pair at the cut", R"({"name":")" + emojiCut + R"("})",
       R"({"uid":"alice-0001","name":")" + std::string(31, 'n') + R"(","avatar":"blob","color":"#45c2f9","lang":"en"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(profileAfter(*s, row.profile), row.you);
  }

  // A code that cannot be normalised changes nothing and answers nothing.
  profileAfter(*s, R"({"name":"Kept","lang":"de"})");
  s->send(R"({"type":"profile.update","profile":{"name":"Lost","lang":"--"}})");
  EXPECT_EQ(s->sync(), Frames{});
  auto again = join("alice-0001");
  EXPECT_EQ(field(again->last["welcome"], {"you", "name"}), "Kept");
  EXPECT_EQ(field(again->last["welcome"], {"you", "lang"}), "de");
}

TEST_F(RoomAttendeeTest, AProfileUpdateRewelcomesEverySocketAndTellsTheRoom) {
  auto one = join("alice-0001");
  auto two = join("alice-0001");
  auto other = join("bob-000002");
  host->noise = {};
  host->sync();

  auto types = [](const Frames& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(field(f, {"type"}));
    return out;
  };
  using Types = std::vector<std::string>;
  one->send(R"({"type":"profile.update","profile":{"name":"Alice","lang":"en"}})");
  EXPECT_EQ(types(one->sync()), (Types{"welcome", "room.update"}));
  EXPECT_EQ(types(two->sync()), (Types{"welcome", "room.update"}));
  EXPECT_EQ(types(other->sync()), (Types{"room.update"}));
  const Frames p = host->sync();
  EXPECT_EQ(types(p), (Types{"room.update", "stats"}));
  EXPECT_EQ(p.at(1), R"({"type":"stats","attendees":1,"byLang":{"en":1}})");
  EXPECT_EQ(field(p.at(0), {"room", "attendeeCount"}), "1");

  // The same language again: no room broadcast, statistics all the same.
  one->send(R"({"type":"profile.update","profile":{"name":"Alicia","lang":"en"}})");
  EXPECT_EQ(types(one->sync()), (Types{"welcome"}));
  EXPECT_EQ(types(other->sync()), Types{});
  EXPECT_EQ(types(host->sync()), (Types{"stats"}));

  // A new language is news for the room.
  one->send(R"({"type":"profile.update","profile":{"name":"Alicia","lang":"de"}})");
  one->sync();
  EXPECT_EQ(types(other->sync()), (Types{"room.update"}));
  EXPECT_EQ(host->sync().at(1), R"({"type":"stats","attendees":1,"byLang":{"de":1}})");
}

TEST_F(RoomAttendeeTest, AProfileChangeRedrawsTheAuthorsQuestionCards) {
  auto alice = join("alice-0001");
  auto bob = join("bob-000002");
  profileAfter(*alice, R"({"name":"Alice","lang":"en"})");
  profileAfter(*bob, R"({"name":"Bob","lang":"en"})");
  alice->send(R"({"type":"question.ask","text":"Who asked?"})");
  alice->sync();
  bob->sync();
  profileAfter(*alice, R"({"name":"Alice B","avatar":"cat","lang":"en"})");
  const Frames b = bob->syncOf("question.upsert");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(field(b[0], {"question", "author"}),
            R"({"uid":"alice-0001","name":"Alice B","avatar":"cat","color":"#45c2f9"})");
}

TEST_F(RoomAttendeeTest, AWelcomeReplaysTheLastEightyCaptionsInTheAttendeesLanguage) {
  for (int id = 1; id <= 100; ++id)
    host->send(R"({"type":"segment","id":)" + std::to_string(id) + R"(,"final":true,"source":"s)" +
               std::to_string(id) + R"(","texts":{"de":"d)" + std::to_string(id) + R"("}})");
  // A volatile segment without a German text has no German view and is skipped.
  host->send(R"({"type":"segment","id":101,"final":false,"source":"partial"})");
  host->sync();
  auto s = join("hans-00001");
  profileAfter(*s, R"({"name":"Hans","lang":"de"})");
  const std::string welcome = s->last["welcome"];
  EXPECT_EQ(field(welcome, {"segments", "0", "id"}), "21");
  EXPECT_EQ(field(welcome, {"segments", "79", "text"}), "d100");
  EXPECT_EQ(field(welcome, {"segments", "80"}), "");
}

}  // namespace

// ---- room state coalesced at the relay's own gap ----------------------------------------------

namespace {

class RoomStateTest : public RoomFeatureTest {
 protected:
  RoomStateTest() { stateGapMs = 250; }
  void SetUp() override {
    RoomFeatureTest::SetUp();
    token = createRoom(R"({"slug":"state-room","presenterLang":"en","languages":["en","de"]})");
    host = presenter("state-room", token);
    host->noise = {};
  }
  std::unique_ptr<RoomSocket> join(const std::string& uid, const std::string& lang = "en") {
    auto s = attendee("state-room", uid, R"("name":")" + uid + R"(","lang":")" + lang + "\"");
    s->noise = {};
    return s;
  }
  static Frames ofType(const Frames& frames, const std::string& type) {
    Frames out;
    for (const auto& f : frames)
      if (field(f, {"type"}) == type) out.push_back(f);
    return out;
  }
  std::string token;
  std::unique_ptr<RoomSocket> host;
};

}  // namespace

TEST_F(RoomStateTest, JoinsWithinTheGapShareOneUpdateThatCarriesTheLatestState) {
  clock->advance(1000);  // past the gap of the presenter's own arrival
  host->sync();
  auto first = join("ann-000001");
  // The first change goes out at once.
  Frames h = host->sync();
  ASSERT_EQ(ofType(h, "room.update").size(), 1u);
  EXPECT_EQ(field(ofType(h, "room.update")[0], {"room", "attendeeCount"}), "1");
  EXPECT_EQ(ofType(h, "stats").size(), 1u);
  // Three more within the gap: nothing yet, to anyone.
  std::vector<std::unique_ptr<RoomSocket>> more;
  for (const char* uid : {"bob-000002", "cid-000003", "dan-000004"}) more.push_back(join(uid));
  EXPECT_TRUE(ofType(host->sync(), "room.update").empty());
  EXPECT_TRUE(ofType(first->sync(), "room.update").empty());
  EXPECT_EQ(clock->pending(), 2u);  // one room update, one statistics push
  // At the end of the gap one update each, with the latest state.
  clock->advance(250);
  h = host->sync();
  ASSERT_EQ(ofType(h, "room.update").size(), 1u);
  EXPECT_EQ(field(ofType(h, "room.update")[0], {"room", "attendeeCount"}), "4");
  ASSERT_EQ(ofType(h, "stats").size(), 1u);
  EXPECT_EQ(ofType(h, "stats")[0], R"({"type":"stats","attendees":4,"byLang":{"en":4}})");
  const Frames f = ofType(first->sync(), "room.update");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(field(f[0], {"room", "attendeeCount"}), "4");
  // A quiet gap later, a change goes out at once again.
  clock->advance(1000);
  auto late = join("eve-000005");
  EXPECT_EQ(field(ofType(host->sync(), "room.update").at(0), {"room", "attendeeCount"}), "5");
}

TEST_F(RoomStateTest, ALateJoinersWelcomeIsCompleteWhileAnUpdateWaits) {
  auto a = join("ann-000001");
  auto b = join("bob-000002");  // its room update waits for the gap
  auto c = attendee("state-room", "cid-000003");
  EXPECT_EQ(field(c->last["welcome"], {"room", "attendeeCount"}), "2");
  EXPECT_EQ(field(b->last["welcome"], {"you", "name"}), "bob-000002");
}

TEST_F(RoomStateTest, ALanguageToggledManyTimesSendsOneUpdatePerGap) {
  auto toggler = join("ann-000001");
  auto watcher = join("bob-000002");
  clock->advance(1000);  // the joins' update goes out...
  clock->advance(250);   // ...and its gap passes
  host->sync();
  watcher->sync();
  for (int i = 0; i < 200; ++i)
    toggler->send(std::string(R"({"type":"profile.update","profile":{"lang":")") + (i % 2 ? "en" : "de") + "\"}}");
  EXPECT_EQ(ofType(watcher->sync(), "room.update").size(), 1u);
  clock->advance(250);
  EXPECT_EQ(ofType(watcher->sync(), "room.update").size(), 1u);
  EXPECT_EQ(ofType(host->sync(), "stats").back(), R"({"type":"stats","attendees":2,"byLang":{"en":2}})");
}
