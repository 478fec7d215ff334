/*
 * Runs a node's runtime and a presenter's server in one process, joined by a real loopback link.
 * The runtime takes audio or events handed to it, has finals translated into the languages the
 * server asks for, and sends them through its client; the server's callbacks collect what arrives.
 * Both ends live on the event loop, so nothing arrives unless a test keeps waiting on it. The
 * server has to be listening before the runtime is built, since the settings contain its port.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Enterprise/Nodes/NodeClient.h"
#include "Enterprise/Nodes/NodeRuntime.h"
#include "Enterprise/Nodes/NodeServer.h"
#include "Enterprise/Providers/AppleSpeechProvider.h"
#include "Enterprise/Providers/TranslationRouter.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using test::runUntil;
using namespace std::chrono_literals;

using Variables = std::map<std::string, std::string>;

struct Segment {
  std::string channel;
  TranscriptEvent event;
  std::map<std::string, std::string> texts;
};

// A presenter's server and one runtime pointed at it.
struct Rig {
  test::TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  ManualClock clock;
  NodeServer server;
  std::vector<Segment> segments;
  std::vector<float> levels;
  std::shared_ptr<TranslationRouter> router = std::make_shared<TranslationRouter>();
  // Holds a pointer to defaults and may read clock, so it is declared after both and destroyed
  // before them.
  std::unique_ptr<NodeRuntime> runtime;
  std::vector<std::string> states;

  explicit Rig(Variables variables, bool manualClock = false) {
    // The languages the presenter wants. With Spanish as the one target, a final should arrive
    // with a text under "es".
    server.targets = [] { return std::vector<std::string>{"es"}; };
    server.onSegment = [this](const std::string& ch, const TranscriptEvent& e, double,
                              const std::map<std::string, std::string>& texts) { segments.push_back({ch, e, texts}); };
    server.onLevel = [this](const std::string&, float level) { levels.push_back(level); };
    server.start(0, "555555");
    EnterpriseSettings s;
    s.nodeName = "Booth";
    s.primaryAddress = "127.0.0.1:" + std::to_string(server.port());
    ChannelConfig floor;
    floor.id = "floor";
    floor.label = "Floor";
    floor.locale = "en_US";
    // A copy of floor that differs in its id and in being disabled, there to show that it is not
    // offered.
    ChannelConfig off = floor;
    off.id = "off";
    off.enabled = false;
    s.channels = {floor, off};
    // A fixed id, so the tests can look the node up in the server's registry.
    variables["QUORVELLA_NODE_ID"] = "booth-1";
    NodeRuntime::Environment env{variables, &defaults, manualClock ? clock.clock() : systemClock()};
    runtime = std::make_unique<NodeRuntime>(s, "555555", env);
    // Set before start, because a failure to open the audio is reported during it.
    runtime->onState = [this](const std::string& text) { states.push_back(text); };
  }
  void start() {
    test::runTask(runtime->start([](SpeechProviderKind) { return std::make_shared<AppleSpeechProvider>(); }, router));
  }
  bool connected() const {
    // There may be no client yet, so that is checked before its state is read.
    return runtime->client() && runtime->client()->state().which == NodeClient::State::Case::connected;
  }
};

TEST(NodeRuntime, CaptionsAWavAndSendsTranslatedFinals) {
  Rig rig(Variables{{"QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV}});
  rig.start();
  ASSERT_TRUE(runUntil([&] { return rig.connected(); }));
  EXPECT_EQ(rig.server.registry().nodes.at("booth-1").channels,
            (std::vector<NodeChannel>{{"floor", "Floor", "en", false}}))
      << "the disabled channel is not offered";
  ASSERT_TRUE(runUntil([&] {
    return std::any_of(rig.segments.begin(), rig.segments.end(),
                       [](const Segment& s) { return s.event.isFinal() && s.texts.count("es"); });
  }));
  EXPECT_FALSE(rig.levels.empty());
  EXPECT_EQ(rig.runtime->health().at("floor").origin, "Ch 1");
  EXPECT_TRUE(rig.runtime->health().at("floor").lastDataAt);
  test::runTask(rig.runtime->stop());
  // Stopping ends the link but keeps the client object, so its state can still be read.
  EXPECT_EQ(rig.runtime->client()->state().which, NodeClient::State::Case::idle);
}

TEST(NodeRuntime, AVolatileWaitsForThePreviousFinalAndLevelsAreThinned) {
  // The missing file keeps recognized speech out of the way: audio fails, the link still comes up,
  // and the test feeds events and levels by hand. Time moves only when the test advances the
  // clock.
  Rig rig(Variables{{"QUORVELLA_AUDIO_FILE", "/nonexistent/file.wav"}}, true);
  rig.start();
  ASSERT_FALSE(rig.states.empty());
  EXPECT_EQ(rig.states.front().rfind("Audio failed: ", 0), 0u) << rig.states.front();
  ASSERT_TRUE(runUntil([&] { return rig.connected(); }));

  ChannelConfig floor;
  floor.id = "floor";
  floor.label = "Floor";
  floor.locale = "en_US";
  // The final waits for its translation; the volatile after it still leaves second.
  rig.runtime->forward(floor, TranscriptEvent::makeFinal("good morning everyone"));
  rig.runtime->forward(floor, TranscriptEvent::makeVolatile("and"));
  ASSERT_TRUE(runUntil([&] { return rig.segments.size() == 2; }));
  EXPECT_EQ(rig.segments[0].event, TranscriptEvent::makeFinal("good morning everyone"));
  // The translation travels with the final, which is why the final has to wait at all.
  EXPECT_TRUE(rig.segments[0].texts.count("es"));
  EXPECT_EQ(rig.segments[1].event, TranscriptEvent::makeVolatile("and"));

  // Levels every 50 ms leave every 0.2 s; a level that is not a number leaves as 0.
  rig.runtime->level("floor", std::nanf(""));
  // Eight steps of 0.05 s reach 0.4 s. Levels leave at 0.2 and 0.4, which with the first makes
  // three.
  for (int i = 0; i < 8; ++i) {
    rig.clock.advance(0.05);
    rig.runtime->level("floor", 0.5f);
  }
  ASSERT_TRUE(runUntil([&] { return rig.levels.size() == 3; }));
  // Gives a fourth level time to show up before the exact list is compared.
  test::runFor(300ms);
  EXPECT_EQ(rig.levels, (std::vector<float>{0.0f, 0.5f, 0.5f}));
}

}  // namespace
}  // namespace qv
