// Reaction taps and their bursts, end to end over loopback sockets with a hand-driven clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomFeatureFixture.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

std::string burst(const std::string& counts, int total) {
  return R"({"type":"reaction.burst","burst":{"counts":{)" + counts + R"(},"total":)" + std::to_string(total) + "}}";
}

std::string tap(const std::string& kind) { return R"({"type":"reaction.send","kind":")" + kind + R"("})"; }

class RoomReactionsTest : public RoomFeatureTest {
 protected:
  void SetUp() override {
    RoomFeatureTest::SetUp();
    const std::string token = createRoom(R"({"slug":"claps","title":"Claps"})");
    host = presenter("claps", token);
    alice = attendee("claps", "alice-0001", R"("name":"Alice")");
    bob = attendee("claps", "bob-00001", R"("name":"Bob")");
    carol = attendee("claps", "carol-001");  // no profile: receives bursts, cannot tap
    setSegment(true);
  }

  void setSegment(bool open) {
    host->send(std::string(R"({"type":"qa.segment","open":)") + (open ? "true" : "false") + "}");
    syncAll();
  }

  // Every socket's frames since the last sync, presenter first.
  std::vector<Frames> syncAll() { return {host->sync(), alice->sync(), bob->sync(), carol->sync()}; }

  std::unique_ptr<RoomSocket> host, alice, bob, carol;
};

TEST_F(RoomReactionsTest, FirstTapGoesOutAtOnceLaterOnesGatherIntoTheNextBurst) {
  alice->send(tap("agree"));
  alice->sync();
  // A quiet room sends the first tap without waiting, to every attendee and the presenter.
  clock->advance(0);
  const Frames first{burst(R"("agree":1)", 1)};
  EXPECT_EQ(syncAll(), (std::vector<Frames>{first, first, first, first}));

  clock->advance(100);
  bob->send(tap("applause"));
  bob->sync();
  clock->advance(150);
  alice->send(tap("funny"));
  alice->send(tap("funny"));  // 0 ms later: too fast, not counted
  alice->sync();
  clock->advance(249);
  EXPECT_EQ(syncAll(), (std::vector<Frames>{{}, {}, {}, {}}));
  // 500 ms after the first burst.
  clock->advance(1);
  const Frames second{burst(R"("funny":1,"applause":1)", 2)};
  EXPECT_EQ(syncAll(), (std::vector<Frames>{second, second, second, second}));
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(RoomReactionsTest, OneAttendeeCountsOnceEvery250Milliseconds) {
  struct Step {
    std::int64_t wait;
    std::string message;
  } steps[] = {
      {0, tap("metoo")},
      {249, tap("metoo")},  // too soon after the counted one
      {1, tap("metoo")},    // 250 ms after it
      {250, R"({"type":"reaction.send","kind":5})"},
      {0, tap("clap")},
      {0, R"({"type":"reaction.send"})"},
      {0, tap("insightful")},  // the malformed ones did not count as taps
  };
  for (const auto& s : steps) {
    clock->advance(s.wait);
    alice->send(s.message);
    EXPECT_EQ(alice->syncOf("toast"), Frames{});
  }
  clock->advance(1'000);
  EXPECT_EQ(bob->sync(), (Frames{burst(R"("metoo":1)", 1), burst(R"("insightful":1,"metoo":1)", 2)}));
}

TEST_F(RoomReactionsTest, ClosedSegmentOrLockedThreadsRefuseTaps) {
  setSegment(false);
  alice->send(tap("agree"));
  EXPECT_EQ(alice->sync(), Frames{R"({"type":"toast","kind":"error","message":"reactions closed"})"});
  // Without a profile there is no answer at all.
  carol->send(tap("agree"));
  EXPECT_EQ(carol->sync(), Frames{});

  // Locking stops new taps, but the burst already collected still goes out.
  setSegment(true);
  alice->send(tap("agree"));
  alice->sync();
  clock->advance(100);
  bob->send(tap("funny"));
  bob->sync();
  host->send(R"({"type":"room.config","threadsLocked":true})");
  host->sync();
  clock->advance(300);
  alice->send(tap("agree"));
  EXPECT_EQ(alice->sync(), (Frames{burst(R"("agree":1)", 1),
                                   R"({"type":"toast","kind":"error","message":"reactions closed"})"}));
  clock->advance(200);
  EXPECT_EQ(carol->sync(), (Frames{burst(R"("agree":1)", 1), burst(R"("funny":1)", 1)}));
}

TEST_F(RoomReactionsTest, ClosingTheSegmentSendsPendingTapsBeforeTheClosedRoom) {
  alice->send(tap("applause"));
  alice->sync();
  clock->advance(50);
  bob->send(tap("agree"));
  bob->sync();
  carol->sync();
  carol->noise.erase("room.update");
  host->send(R"({"type":"qa.segment","open":false})");
  host->sync();
  const Frames frames = carol->sync();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], burst(R"("agree":1)", 1));
  EXPECT_EQ(frames[1].rfind(R"({"type":"room.update")", 0), 0u);
  EXPECT_EQ(frames[1].find("qaOpen"), std::string::npos);
  EXPECT_EQ(clock->pending(), 0u);
  // Nothing is left to send when the half second is over.
  clock->advance(1'000);
  EXPECT_EQ(carol->sync(), Frames{});
}

}  // namespace
}  // namespace qv::relay::test
