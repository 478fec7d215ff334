// The presenter application's own poll records against the relay: what they encode opens and
// translates a poll, and what the relay sends back decodes into them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomFeatureFixture.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

// Adds nothing to the shared fixture and exists to give these tests a suite name of their own;
// rooms, sockets and the movable clock all come from RoomFeatureTest.
class RoomPollWireTest : public RoomFeatureTest {};

TEST_F(RoomPollWireTest, PresenterRecordsRoundTripThroughTheRelay) {
  const std::string token =
      createRoom(R"({"slug":"wire-poll","presenterLang":"en","languages":["en","de"]})");
  auto host = presenter("wire-poll", token);
  auto voter = attendee("wire-poll", "voter-0001", R"("lang":"de")");

  PollFull poll;
  poll.id = "q7";
  poll.type = PollKind::multi;
  poll.question = {{"en", "Which tools?"}, {"de", "Welche Werkzeuge?"}};
  poll.options = {{"x", {{"en", "Hammer"}}}, {"y", {{"en", "Saw"}}}, {"z", {{"en", "Drill"}}}};
  poll.maxChoices = 2;
  poll.duration = 60;
  host->send(PresenterMessage{PresenterMessage::PollOpen{poll}}.encode());
  // The vote names z before x on purpose. The tally below still lists x, y, z in the order of the
  // options and counts one voter in the total, although two choices were made.
  voter->send(R"({"type":"poll.vote","id":"q7","choice":["z","x"]})");
  voter->sync();
  // Half a second lets the tally with the vote go out while staying far inside the poll's 60
  // seconds, so its state is still open.
  clock->advance(500);

  const Frames frames = host->syncOf("poll.tally");
  ASSERT_EQ(frames.size(), 2u);
  const auto decoded = RelayMessage::decode(frames[1]);
  const auto* tally = decoded.as<RelayMessage::PollTally>();
  ASSERT_NE(tally, nullptr);
  EXPECT_EQ(tally->tally.id, "q7");
  EXPECT_EQ(tally->tally.state, "open");
  // The duration is given in seconds and the clock counts milliseconds, so 60 becomes start +
  // 60'000.
  EXPECT_EQ(tally->tally.closesAt, static_cast<double>(RelayTestClock::start + 60'000));
  EXPECT_EQ(tally->tally.total, 1);
  EXPECT_EQ(
      tally->tally.results,
      (std::vector<PollResult>{{"x", std::nullopt, 1}, {"y", std::nullopt, 0}, {"z", std::nullopt, 1}}));

  // A presenter that reconnects restores the poll from its welcome.
  auto again = presenter("wire-poll", token);
  // One welcome decodes into several messages, and the poll with its tally is the second of them.
  const auto restored = RelayMessage::decodeAll(again->last["presenter.welcome"]);
  ASSERT_EQ(restored.size(), 2u);
  const auto* restore = restored[1].as<RelayMessage::PollRestore>();
  ASSERT_NE(restore, nullptr);
  PollFull expected = poll;
  // A restored poll has no duration. Its running time is expressed by openedAt and closesAt
  // instead, and all other fields must equal what was sent.
  expected.duration.reset();
  expected.state = "open";
  expected.openedAt = static_cast<double>(RelayTestClock::start);
  expected.closesAt = static_cast<double>(RelayTestClock::start + 60'000);
  EXPECT_EQ(restore->poll, expected);
  EXPECT_EQ(restore->tally, tally->tally);

  // Word-cloud translations as the application encodes them.
  PollFull cloud;
  cloud.id = "w7";
  cloud.type = PollKind::wordcloud;
  cloud.question = {{"en", "One word"}};
  again->send(PresenterMessage{PresenterMessage::PollOpen{cloud}}.encode());
  voter->send(R"({"type":"poll.vote","id":"w7","choice":"Hammer!"})");
  voter->sync();
  PresenterMessage::PollTranslations words;
  words.id = "w7";
  // The key is written "Hammer" and the vote was "Hammer!", yet both end up at the counted word
  // "hammer", so the German voter gets "der Hammer" in the last update.
  words.words = std::map<std::string, TextMap>{{"de", {{"Hammer", "der Hammer"}}}};
  again->send(PresenterMessage{words}.encode());
  again->send(PresenterMessage{PresenterMessage::PollClose{"w7"}}.encode());
  const Frames closed = again->syncOf("poll.tally");
  const auto final = RelayMessage::decode(closed.back());
  ASSERT_NE(final.as<RelayMessage::PollTally>(), nullptr);
  // This reference points into the decoded message, so `final` has to stay alive for the checks
  // that follow.
  const PollTally& t = final.as<RelayMessage::PollTally>()->tally;
  EXPECT_EQ(t.state, "closed");
  EXPECT_EQ(t.results, (std::vector<PollResult>{{std::nullopt, "hammer", 1}}));
  EXPECT_EQ(t.freeText, (std::vector<PollTally::FreeText>{{"hammer", "de", 1}}));
  EXPECT_EQ(field(voter->syncOf("poll.update").back(), {"poll", "results"}),
            R"([{"word":"der Hammer","count":1}])");
}

}  // namespace
}  // namespace qv::relay::test
