/*
 * Checks, without sockets or processes, the parts that nodes and the presenter build on: messages
 * as lines of JSON, the cutting of a byte stream back into messages, the clock offset estimate and
 * the registry that decides which node owns a channel. What NodeMsg writes is what LineFramer
 * takes in, so their tests share the same lines. The registry is given the time as an argument, so
 * seconds of silence cost no waiting. Its records change through add, touch and heartbeat, while
 * ownership moves when reassign is called and returns the changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Enterprise/Nodes/ClockSync.h"
#include "Enterprise/Nodes/NodeMsg.h"
#include "Enterprise/Nodes/NodeRegistry.h"
#include "Enterprise/Providers/ProviderError.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {
namespace {

// The smallest useful message. Fields left unset do not appear in its line.
NodeMsg ping(double t0) {
  NodeMsg m;
  m.type = "ping";
  m.t0 = t0;
  return m;
}

TEST(NodeMsg, LinesAreCompactSortedAndRoundTrip) {
  NodeMsg seg;
  seg.type = "seg";
  seg.ch = "floor";
  seg.final = true;
  seg.text = "Hola \"a\"/b";
  // Given as fr, de and expected as de, fr: the inner keys are sorted like the outer ones.
  seg.texts = std::map<std::string, std::string>{{"fr", "x"}, {"de", "y"}};
  seg.t = 1700000000123.25;
  EXPECT_EQ(seg.line(),
            R"({"ch":"floor","final":true,"t":1700000000123.25,"text":"Hola \"a\"/b","texts":{"de":"y","fr":"x"},"type":"seg"})"
            "\n");

  NodeMsg pong;
  pong.type = "pong";
  pong.t0 = 1.5;
  pong.t1 = 0.1;
  pong.t2 = 3;
  EXPECT_EQ(pong.line(), "{\"t0\":1.5,\"t1\":0.1,\"t2\":3,\"type\":\"pong\"}\n");

  NodeMsg hello;
  hello.type = "hello";
  hello.nodeId = "n1";
  hello.name = "Booth";
  hello.version = 1;
  // The hello is checked by the round trip alone, which covers the nested channel records and both
  // values of the backup flag.
  hello.channels = std::vector<NodeChannel>{{"floor", "Floor", "en", false}, {"es", "Spanish", "es", true}};
  NodeMsg level;
  level.type = "level";
  level.ch = "floor";
  // A float has to be written as a float: widened to double first, 0.7f would come out as
  // 0.699999988079071.
  level.level = 0.7f;
  EXPECT_EQ(level.line(), "{\"ch\":\"floor\",\"level\":0.7,\"type\":\"level\"}\n");

  NodeMsg hb;
  hb.type = "hb";
  // Zero is a value and is written; only an unset field is left out.
  hb.offsetMs = 0;
  hb.rttMs = 0;
  hb.status = std::map<std::string, std::string>{{"floor", "Apple listening"}};
  EXPECT_EQ(hb.line(), "{\"offsetMs\":0,\"rttMs\":0,\"status\":{\"floor\":\"Apple listening\"},\"type\":\"hb\"}\n");

  for (const NodeMsg& m : {seg, pong, hello, level, hb}) {
    SCOPED_TRACE(m.type);
    const std::string line = m.line();
    // decode takes a line without its line feed, as LineFramer cuts it.
    EXPECT_EQ(NodeMsg::decode(std::string_view(line).substr(0, line.size() - 1)), m);
  }
}

TEST(NodeMsg, NumbersKeepTheirShortestForm) {
  // Whole, large and tiny numbers too, where a general JSON writer picks other digits.
  const std::vector<std::pair<double, const char*>> times = {
      {1e5, "1e+05"}, {1.7e12, "1.7e+12"}, {1e-4, "1e-04"}, {-0.0, "-0"}, {123456.5, "123456.5"}};
  // The shorter notation wins: 1e5 takes five characters as 1e+05 against six as 100000, while
  // 123456.5 stays plain. Negative zero keeps its sign.
  for (const auto& [t0, text] : times) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ping(t0).line(), std::string(R"({"t0":)") + text + R"(,"type":"ping"})" "\n");
  }
  // The same rule for floats: 16777216 is eight characters, shorter than 1.6777216e+07.
  const std::vector<std::pair<float, const char*>> levels = {{1e-5f, "1e-05"}, {16777216.f, "16777216"},
                                                             {3.4e38f, "3.4e+38"}};
  for (const auto& [value, text] : levels) {
    SCOPED_TRACE(text);
    NodeMsg level;
    level.type = "level";
    level.level = value;
    EXPECT_EQ(level.line(), std::string(R"({"level":)") + text + R"(,"type":"level"})" "\n");
  }
}

// JSON has no form for NaN or infinity. The bare line feed reads as an empty line, which
// LineFramer skips, so the stream stays intact and only this message is lost.
TEST(NodeMsg, NonFiniteNumbersGiveABareLineFeed) {
  NodeMsg level;
  level.type = "level";
  level.ch = "floor";
  level.level = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(level.line(), "\n");
  EXPECT_EQ(ping(std::numeric_limits<double>::infinity()).line(), "\n");
}

TEST(NodeMsg, DecodingIgnoresUnknownKeysAndNeedsAStringType) {
  EXPECT_EQ(NodeMsg::decode(R"({"type":"ping","t0":5,"extra":[1]})"), ping(5));
  // In order: no type, a type that is not a string, a root that is not an object, no JSON at all,
  // a channel without its backup flag, a number that fits a double but not a float, and one that
  // fits neither.
  for (const char* bad : {R"({"t0":5})", R"({"type":3})", "[1]", "nonsense",
                          R"({"type":"hello","nodeId":"a","channels":[{"id":"c","label":"C","lang":"en"}]})",
                          R"({"type":"level","ch":"c","level":1e300})", R"({"type":"level","level":1e999})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(NodeMsg::decode(bad), json::DecodingError);
  }
}

TEST(LineFramer, CutsLinesAcrossChunks) {
  const std::string a = ping(1).line(), b = ping(2).line(), c = ping(3).line();
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::size_t> counts;  // messages per push
  };
  // In the first case the first push yields two messages and holds five bytes of the third until
  // the next. In the second a complete message still waits for its line feed.
  const std::vector<Case> cases = {
      {"two lines and a half", {a + b + c.substr(0, 5), c.substr(5)}, {2, 1}},
      {"line feed split off", {a.substr(0, a.size() - 1), "\n"}, {0, 1}},
      {"empty lines", {"\n\n" + a + "\n"}, {1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LineFramer framer;
    for (std::size_t i = 0; i < k.chunks.size(); ++i) EXPECT_EQ(framer.push(k.chunks[i]).size(), k.counts[i]) << i;
    EXPECT_TRUE(framer.buffer().empty());
  }
}

TEST(LineFramer, LimitsTheUnfinishedLine) {
  LineFramer framer;
  // 262,144 bytes without a line feed are just allowed; the single byte pushed next goes over.
  EXPECT_TRUE(framer.push(std::string(262'144, 'x')).empty());
  try {
    framer.push("x");
    FAIL() << "accepted 262,145 bytes";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.which(), ProviderError::Case::badResponse);
    EXPECT_STREQ(e.what(), "Unexpected response from the provider");
  }
  // A long line whose line feed arrives in the same push is still cut and decoded.
  LineFramer longLine;
  NodeMsg seg;
  seg.type = "seg";
  // Longer than the limit, but finished within its push: the limit is for what is left over after
  // cutting.
  seg.text = std::string(300'000, 'a');
  EXPECT_EQ(longLine.push(seg.line()).size(), 1u);
}

TEST(LineFramer, ABadLineFailsTheWholePushAndKeepsLaterLines) {
  LineFramer framer;
  const std::string good = ping(1).line();
  // push throws instead of returning, so the good ping before the bad line is not handed out
  // either. The four bytes after the bad line stay buffered for the next push.
  EXPECT_THROW(framer.push(good + "{bad}\n" + ping(2).line().substr(0, 4)), json::DecodingError);
  EXPECT_EQ(framer.buffer(), ping(2).line().substr(0, 4));
}

TEST(NodeTexts, PingScheduleRolesAndChannels) {
  std::vector<int> ticks;
  for (int n = 1; n <= 30; ++n) {
    if (nodePingOnTick(n)) ticks.push_back(n);
  }
  // The first four ticks, then every tenth.
  EXPECT_EQ(ticks, (std::vector<int>{1, 2, 3, 4, 10, 20, 30}));
  // Roles come out sorted by channel, while channels keep the order given and mark a backup.
  EXPECT_EQ(nodeRolesText({{"b", "standby"}, {"a", "active"}}), "a=active,b=standby");
  EXPECT_EQ(nodeChannelsText({{"floor", "", "", false}, {"es", "", "", true}}), "floor,es(backup)");
}

TEST(ClockSync, KeepsEightSamplesAndPicksTheOldestShortestDelay) {
  ClockSync clock;
  // Without a sample the time passes through unchanged.
  EXPECT_EQ(clock.primaryTime(1000), 1000);
  EXPECT_FALSE(clock.best());
  // Presenter 1,000 ms ahead, 20 ms each way, no handling time.
  clock.add(0, 1020, 1020, 40);
  // The offset is the mean of both directions, ((1020 - 0) + (1020 - 40)) / 2 = 1000. The delay is
  // the round trip less the handling time, 40 - 0 = 40.
  EXPECT_EQ(clock.best(), (ClockSync::Sample{1000, 40}));

  ClockSync picks;
  picks.samples = {{10, 4}, {12, 3}, {11, 3}};
  // Two samples share the shortest delay of 3, and the earlier one, with offset 12, wins.
  EXPECT_EQ(picks.best(), (ClockSync::Sample{12, 3}));
  EXPECT_EQ(picks.primaryTime(1000), 1012);
  picks.samples.push_back({-5, -1});  // clocks stepped during an exchange
  // A negative delay is not filtered out; it simply counts as the shortest.
  EXPECT_EQ(picks.best(), (ClockSync::Sample{-5, -1}));

  ClockSync many;
  for (int i = 1; i <= 11; ++i) many.add(0, i, i, 0);  // offset i, delay 0
  ASSERT_EQ(many.samples.size(), 8u);
  // Eleven samples go in and eight stay, so offsets 1 to 3 have dropped off the front.
  EXPECT_EQ(many.samples.front().offset, 4);
  EXPECT_EQ(many.samples.back().offset, 11);
}

// ---- registry -------------------------------------------------------------------------------

constexpr double s = 1000;  // one second in milliseconds

// The id serves as label too, and the last flag tells a main channel from a backup one.
NodeChannel main(const std::string& id) { return {id, id, "en", false}; }
NodeChannel backup(const std::string& id) { return {id, id, "en", true}; }
using Change = NodeRegistry::Change;

TEST(NodeRegistry, FailsOverAfterFiveSecondsAndHandsBackToTheMainNode) {
  NodeRegistry r;
  r.add("A", "Alpha", "h:1", {main("C")}, 0);
  // A Change reads channel, old owner, new owner, and whether the old owner was lost.
  EXPECT_EQ(r.reassign(0), (std::vector<Change>{{"C", std::nullopt, "A", false}}));
  r.add("B", "Beta", "h:2", {backup("C")}, 0.5 * s);
  EXPECT_TRUE(r.reassign(0.5 * s).empty());
  // Stamped ahead of the times used below, so Beta counts as alive in each of them.
  r.touch("B", 6 * s);
  // A closed connection does not move the channel by itself. Silence since Alpha's last message at
  // 0 decides, and it has to be more than 5 s: 5.000 keeps the owner, 5.001 does not.
  r.markDisconnected("A");
  EXPECT_TRUE(r.reassign(4 * s).empty()) << "4 s silent";
  EXPECT_TRUE(r.reassign(5 * s).empty()) << "exactly 5 s silent";
  EXPECT_EQ(r.reassign(5.001 * s), (std::vector<Change>{{"C", "A", "B", true}}));
  EXPECT_EQ(nodeChangeLine(r, {"C", "A", "B", true}), "FAILOVER C Alpha -> Beta");
  // An owner id the registry does not know is written as nobody.
  EXPECT_EQ(nodeChangeLine(r, {"C", std::nullopt, "gone", false}), "ASSIGN C -> nobody");
  EXPECT_EQ(nodeFailoverMessage(r, {"C", "A", "B", true}), "Alpha dropped. C is now captioned by Beta.");
  // A new hello makes Alpha live again, and a live main node takes precedence over the backup that
  // owns the channel.
  r.add("A", "Alpha", "h:1", {main("C")}, 6 * s);
  EXPECT_EQ(r.reassign(6 * s), (std::vector<Change>{{"C", "B", "A", false}}));
  EXPECT_EQ(nodeChangeLine(r, {"C", "B", "A", false}), "HANDOVER C Beta -> Alpha");
  EXPECT_EQ(r.role("C", "A"), "active");
  EXPECT_EQ(r.role("C", "B"), "standby");
}

TEST(NodeRegistry, OwnershipRules) {
  struct Case {
    const char* name;
    std::function<std::vector<Change>(NodeRegistry&)> run;
    std::vector<Change> expected;
  };
  // Each case gets a fresh registry and returns the changes to compare; where two steps matter,
  // their changes are joined into one list.
  const std::vector<Case> cases = {
      {"a live main owner keeps the channel from a lower id",
       [](NodeRegistry& r) {
         r.add("B", {}, "", {main("C")}, 0);
         r.reassign(0);
         r.add("A", {}, "", {main("C")}, 0);
         return r.reassign(0);
       },
       {}},
      {"ids compare as strings: 10 before 2",
       [](NodeRegistry& r) {
         r.add("2", {}, "", {main("C")}, 0);
         r.add("10", {}, "", {main("C")}, 0);
         return r.reassign(0);
       },
       {{"C", std::nullopt, "10", false}}},
      {"the only node goes silent, then returns",
       [](NodeRegistry& r) {
         r.add("A", {}, "", {main("C")}, 0);
         r.reassign(0);
         // With nobody to take over, the channel is left without an owner and the change counts as
         // a failover. The return is a plain assignment from nobody.
         auto lost = r.reassign(5.5 * s);
         r.touch("A", 7 * s);
         auto back = r.reassign(7 * s);
         lost.insert(lost.end(), back.begin(), back.end());
         return lost;
       },
       {{"C", "A", std::nullopt, true}, {"C", std::nullopt, "A", false}}},
      {"an owner that drops the channel from its hello keeps it while alive",
       [](NodeRegistry& r) {
         r.add("B", {}, "", {main("C")}, 0);
         r.reassign(0);
         r.add("A", {}, "", {main("C")}, 0);
         // B's second hello offers D in place of C, yet B goes on owning C. At 6.5 s it has been
         // silent for 5.5 s, so C passes to A, and D, which A does not offer, to nobody.
         r.add("B", {}, "", {main("D")}, 1 * s);
         auto kept = r.reassign(1 * s);
         r.touch("A", 6.5 * s);
         auto moved = r.reassign(6.5 * s);
         kept.insert(kept.end(), moved.begin(), moved.end());
         return kept;
       },
       {{"D", std::nullopt, "B", false}, {"C", "B", "A", true}, {"D", "B", std::nullopt, true}}},
      {"a dead owner goes to the lowest live main, else the lowest backup",
       [](NodeRegistry& r) {
         r.add("Z", {}, "", {main("C"), main("D")}, 0);
         r.reassign(0);
         // B has the lower id but is a backup, so C goes to M. D has no live main node and falls
         // to B.
         r.add("B", {}, "", {backup("C"), backup("D")}, 6 * s);
         r.add("M", {}, "", {main("C")}, 6 * s);
         return r.reassign(6 * s);
       },
       {{"C", "Z", "M", true}, {"D", "Z", "B", true}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NodeRegistry r;
    EXPECT_EQ(k.run(r), k.expected);
  }
}

TEST(NodeRegistry, RecordsChannelsAndHeartbeats) {
  NodeRegistry r;
  r.add("B", std::nullopt, "h:2", {main("X")}, 0);
  r.add("A", "Alpha", "h:1", {NodeChannel{"X", "From A", "de", true}, main("Y")}, 0);
  // Both nodes offer X. The record of the lower id is used, although B was added first and A
  // offers X as a backup.
  EXPECT_EQ(r.channels(), (std::vector<NodeChannel>{{"X", "From A", "de", true}, main("Y")}));
  EXPECT_EQ(r.nodes.at("B").name, "B");

  NodeMsg hb;
  hb.type = "hb";
  hb.offsetMs = 12.5;
  r.heartbeat("A", hb);
  // A heartbeat from an unknown id is dropped and adds no record, as the size check below shows.
  r.heartbeat("nobody", hb);
  EXPECT_EQ(r.nodes.at("A").offsetMs, 12.5);
  // This heartbeat carried no round trip time, so the field keeps its starting value.
  EXPECT_EQ(r.nodes.at("A").rttMs, 0);
  EXPECT_EQ(r.nodes.size(), 2u);
  // A new hello replaces the record whole.
  r.add("A", "Alpha", "h:1", {}, 1 * s);
  EXPECT_EQ(r.nodes.at("A").offsetMs, 0);

  NodeRegistry full;
  for (std::size_t i = 0; i < NodeRegistry::maxNodes; ++i) EXPECT_TRUE(full.add(std::to_string(i), {}, "", {}, 0));
  EXPECT_FALSE(full.add("new", {}, "", {}, 0));
  // The limit is on distinct ids, so a node already known can reconnect to a full registry.
  EXPECT_TRUE(full.add("7", {}, "", {}, 0)) << "a known id still says hello again";
}

}  // namespace
}  // namespace qv
