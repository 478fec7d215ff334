/*
 * Checks how the enterprise model ties nodes into the rest of the application, using real clients
 * on loopback. Changing the settings starts or stops the node server; a client that pairs with it
 * turns into a source, a channel row and an owner, and its finals reach the log and the
 * translation router. Other tests cover the renewal of the pairing code after failed attempts and
 * the mode in which the model is itself a node. The fixture supplies defaults and keychain and has
 * to outlive the model made from it.
 */
#include <gtest/gtest.h>

#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/Nodes/NodeClient.h"
#include "Enterprise/Nodes/NodeRuntime.h"
#include "Enterprise/Nodes/NodeServer.h"
#include "Enterprise/Providers/TranslationRouter.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using test::runUntil;

struct Fixture {
  test::TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  // Stands in for the system keychain. An account that is not in the map reads as absent.
  std::map<std::string, std::string> keychain;

  std::unique_ptr<EnterpriseModel> make() {
    EnterpriseModel::Environment env;
    env.variables = {{"QUORVELLA_NODE_CODE", "135790"}};
    // The model gets a pointer to defaults and a lookup that captures the fixture, so each test
    // declares its fixture before its model.
    env.defaults = &defaults;
    env.keychain = [this](std::string_view account) -> std::optional<std::string> {
      auto it = keychain.find(std::string(account));
      if (it == keychain.end()) return std::nullopt;
      return it->second;
    };
    return std::make_unique<EnterpriseModel>(env);
  }
};

void acceptNodes(EnterpriseModel& model, bool accept, bool runAsNode = false) {
  // Starts from the current settings, so everything but the two flags is kept. Leaving out
  // runAsNode switches that mode off.
  EnterpriseSettings s = model.settings();
  s.acceptNodes = accept;
  s.runAsNode = runAsNode;
  model.setSettings(s);
}

// A model accepting nodes with its node server listening; none when the server did not start.
std::unique_ptr<EnterpriseModel> acceptingNodes(Fixture& f) {
  auto model = f.make();
  acceptNodes(*model, true);
  // The server can exist before it listens, and until then its port reads 0, which a client could
  // not use.
  if (!model->nodeServer() || !runUntil([&] { return model->nodeServerPort() != 0; })) return nullptr;
  return model;
}

TEST(NodeWiring, NodeChannelsBecomeSourcesRowsLogLinesAndRememberedTranslations) {
  Fixture f;
  auto model = acceptingNodes(f);
  ASSERT_TRUE(model);

  // Code and port both come from the model, as a person would read them off the presenter.
  NodeClient node("n1", "Booth", {{"floor", "Floor", "en", false}}, model->pairingCode(),
                  "127.0.0.1:" + std::to_string(model->nodeServerPort()));
  node.start();
  ASSERT_TRUE(runUntil([&] { return node.state().which == NodeClient::State::Case::connected; }));
  ASSERT_TRUE(model->nodeSources.count("floor"));
  // Presence is tested first because at throws for a missing channel; the row must also have taken
  // the node's name as its origin.
  ASSERT_TRUE(runUntil([&] { return model->channels().count("floor") && model->channels().at("floor").origin == "Booth"; }));
  const ChannelHealth& row = model->channels().at("floor");
  EXPECT_TRUE(row.isNode);
  EXPECT_EQ(row.recognizer, RecognizerState::remote("node"));
  EXPECT_EQ(model->owners(), (std::map<std::string, std::string>{{"floor", "n1"}}));
  ASSERT_EQ(model->nodes().size(), 1u);
  EXPECT_EQ(model->nodes()[0].name, "Booth");

  std::vector<TranscriptEvent> events;
  std::vector<float> levels;
  auto& source = *model->nodeSources.at("floor");
  // The handlers are in place before the node sends anything, so no event or level goes uncounted.
  source.onEvent = [&](const TranscriptEvent& e) { events.push_back(e); };
  source.onLevel = [&](float level, Instant) { levels.push_back(level); };

  node.sendSegment("floor", TranscriptEvent::makeVolatile("hel"), {}, 5000);
  // The translation is sent along with the final. It ends up in the router under the source text,
  // so "hello" can be looked up there without translating it again.
  node.sendSegment("floor", TranscriptEvent::makeFinal("hello"), {{"es", "hola"}}, 6000);
  node.sendLevel("floor", 0.5f);
  ASSERT_TRUE(runUntil([&] { return events.size() == 2 && levels.size() == 1; }));
  EXPECT_EQ(events[1], TranscriptEvent::makeFinal("hello"));
  ASSERT_EQ(model->log().size(), 1u) << "only finals are logged";
  EXPECT_EQ(model->log()[0].text, "hello");
  EXPECT_EQ(model->log()[0].label, "Floor");
  EXPECT_EQ(model->router().pre().at("hello").at("es"), "hola");
  EXPECT_FLOAT_EQ(model->channels().at("floor").level, 0.5f);
  // A node's level sets the row's level but leaves its peak hold at zero.
  EXPECT_EQ(model->channels().at("floor").peakHold, 0.0f);
  EXPECT_TRUE(model->channels().at("floor").lastDataAt);

  // Turning nodes off stops the server; the node's rows and sources stay.
  acceptNodes(*model, false);
  EXPECT_EQ(model->nodeServer(), nullptr);
  // The client learns of the stop from its link ending and reports it as a failure.
  ASSERT_TRUE(runUntil([&] { return node.state().which == NodeClient::State::Case::failed; }));
  EXPECT_TRUE(model->nodeSources.count("floor"));
  node.stop();
}

TEST(NodeWiring, FiveWrongCodesGiveTheServerANewCode) {
  Fixture f;
  auto model = acceptingNodes(f);
  ASSERT_TRUE(model);
  double now = 1'000'000;
  // Replaces the server's time with a variable, so the minute's wait can be skipped by adding to
  // it.
  model->nodeServer()->nowMs = [&] { return now; };
  int renewed = 0;
  QObject::connect(model.get(), &EnterpriseModel::pairingCodeChanged, [&] { ++renewed; });
  const std::string first = model->pairingCode();
  const std::string address = "127.0.0.1:" + std::to_string(model->nodeServerPort());

  // Five nodes with wrong codes, each tried once.
  for (int i = 0; i < 5; ++i) {
    NodeClient guesser("g" + std::to_string(i), "Guesser", {{"floor", "Floor", "en", false}}, "00000" + std::to_string(i),
                       address);
    guesser.start();
    ASSERT_TRUE(runUntil([&] { return guesser.state().which == NodeClient::State::Case::failed; }));
    // Still 0 after each of the first four failures and 1 after the fifth, at i = 4.
    EXPECT_EQ(renewed, i == 4 ? 1 : 0);
  }
  const std::string second = model->pairingCode();
  EXPECT_NE(second, first);
  EXPECT_EQ(second.size(), 6u);
  EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](char c) { return c >= '0' && c <= '9'; }));

  // Once pairing may start again, only the new code pairs.
  now += 60'001;
  // The time is now 60,001 ms on, just past the minute. The old code is therefore judged and found
  // wrong, where a moment earlier the client would have been told to wait.
  NodeClient stale("s", "Stale", {{"floor", "Floor", "en", false}}, first, address);
  stale.start();
  ASSERT_TRUE(runUntil([&] { return stale.state().text() == std::string(nodeTexts::pairingFailed); }));
  stale.stop();
  NodeClient booth("n1", "Booth", {{"floor", "Floor", "en", false}}, second, address);
  booth.start();
  ASSERT_TRUE(runUntil([&] { return booth.state().which == NodeClient::State::Case::connected; }));
  // The stale attempt was one failure after the renewal, far from the five that would bring
  // another.
  EXPECT_EQ(renewed, 1);
  booth.stop();
}

TEST(NodeWiring, NoServerForANodeAndOneRuntimeAtATime) {
  Fixture f;
  auto model = f.make();
  // Both flags are set, and running as a node wins: no server is started.
  acceptNodes(*model, true, true);
  EXPECT_EQ(model->nodeServer(), nullptr);

  model->startNodeMode();
  NodeRuntime* first = model->nodeRuntime();
  ASSERT_NE(first, nullptr);
  model->startNodeMode();
  // A second start while a runtime exists changes nothing, which the same pointer shows.
  EXPECT_EQ(model->nodeRuntime(), first);
  ASSERT_TRUE(runUntil([&] { return !model->nodeClientState().empty(); }));
  test::runTask(model->stopNodeMode());
  EXPECT_EQ(model->nodeRuntime(), nullptr);
  EXPECT_EQ(model->nodeClientState(), "");
  // Stopping with no runtime left is allowed and leaves the state empty.
  test::runTask(model->stopNodeMode());
  EXPECT_EQ(model->nodeClientState(), "");
}

}  // namespace
}  // namespace qv
