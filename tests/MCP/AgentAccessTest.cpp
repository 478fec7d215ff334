// Agent access: tokens, authorisation, rate buckets, lock-out, the call log and stored forms.

#include <gtest/gtest.h>

#include "MCP/AgentAccess.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

class AgentAccessTest : public ::testing::Test {
 protected:
  std::unique_ptr<AgentAccess> make(bool load = false, std::map<std::string, std::string> env = {}) {
    AgentAccess::Options o;
    o.load = load;
    o.defaults = &defaults;
    o.environment = std::move(env);
    o.clock = clock.clock();
    o.secrets = AgentAccess::Secrets{[this](const std::string& a) -> std::optional<std::string> {
                                       auto it = secrets.find(a);
                                       if (it == secrets.end()) return std::nullopt;
                                       return it->second;
                                     },
                                     [this](const std::optional<std::string>& v, const std::string& a) {
                                       if (v) secrets[a] = *v;
                                       else secrets.erase(a);
                                     }};
    return std::make_unique<AgentAccess>(std::move(o));
  }
  static bool admitted(const AgentAccess::Decision& d) { return std::holds_alternative<AgentPeer>(d); }
  static AgentAccess::Denial denial(const AgentAccess::Decision& d) { return std::get<AgentAccess::Denial>(d); }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  std::map<std::string, std::string> secrets;
  ManualClock clock;
};

TEST_F(AgentAccessTest, TokensAreShownOnceAndKeptAsFingerprints) {
  auto access = make(true);
  const auto [token, secret] = access->createToken("  \n ");
  EXPECT_EQ(token.name, "Agent");
  ASSERT_EQ(secret.size(), 47u);
  EXPECT_EQ(secret.rfind("qvt_", 0), 0u);
  EXPECT_EQ(secret.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(secrets.at(AgentAccess::account(token.id)), crypto::toHex(crypto::sha256(secret)));
  EXPECT_EQ(defaults.string(AgentAccess::tokensKey)->find(secret), std::string::npos);

  // A fresh run reads the list and the fingerprint back.
  auto again = make(true);
  ASSERT_EQ(again->tokens().size(), 1u);
  EXPECT_EQ(again->verify(secret)->id, token.id);

  const auto rotated = access->rotate(token.id);
  ASSERT_TRUE(rotated);
  EXPECT_FALSE(access->verify(secret));
  EXPECT_TRUE(access->verify(*rotated));
  EXPECT_FALSE(access->rotate(Uuid::random()));
  access->revoke(token.id);
  EXPECT_FALSE(access->verify(*rotated));
  EXPECT_TRUE(secrets.empty());
  EXPECT_EQ(access->activity().front().action, "token revoked");
  EXPECT_EQ(access->activity().back().action, "token created");
}

TEST_F(AgentAccessTest, AuthorisesLocalAtOnceAndRemoteByBearerToken) {
  auto access = make();
  const auto [token, secret] = access->createToken("Hermes");
  for (int i = 0; i < 20; ++i) access->authorize(true, "10.0.0.9", "Bearer wrong", clock.now());
  EXPECT_TRUE(admitted(access->authorize(false, "10.0.0.9", std::nullopt, clock.now())));

  struct Case {
    std::optional<std::string> header;
    std::string outcome;  // "ok", or the refusal text
    std::string detail;
  };
  const std::vector<Case> cases = {
      {std::nullopt, AgentAccess::missingToken, "no bearer token"},
      {"Basic abc", AgentAccess::missingToken, "no bearer token"},
      {"Bearer    ", AgentAccess::missingToken, "no bearer token"},
      {"Bearer\t" + secret, AgentAccess::missingToken, "no bearer token"},
      {"Bearer " + secret + "x", AgentAccess::invalidToken, "wrong token"},
      {"  bEaReR   " + secret + "  ", "ok", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string address = "192.168.0." + std::to_string(i);
    const auto d = access->authorize(true, address, cases[i].header, clock.now());
    if (cases[i].outcome == "ok") {
      ASSERT_TRUE(admitted(d));
      EXPECT_EQ(std::get<AgentPeer>(d).name, "Hermes");
      EXPECT_EQ(std::get<AgentPeer>(d).tokenID, token.id);
    } else {
      EXPECT_EQ(denial(d), AgentAccess::Denial(AgentAccess::Unauthorized{cases[i].outcome}));
      EXPECT_EQ(access->activity().front().detail, cases[i].detail);
      EXPECT_EQ(access->activity().front().address, address);
    }
  }
}

TEST_F(AgentAccessTest, LocksOutAnAddressThatKeepsFailing) {
  auto access = make();
  const auto [token, secret] = access->createToken("Hermes");
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(std::holds_alternative<AgentAccess::Unauthorized>(denial(access->authorize(true, "a", "Bearer x", clock.now()))));
  const std::size_t logged = access->activity().size();
  EXPECT_EQ(denial(access->authorize(true, "a", "Bearer " + secret, clock.now())),
            AgentAccess::Denial(AgentAccess::RateLimited{300}));
  EXPECT_EQ(access->activity().size(), logged);
  clock.advance(300);
  EXPECT_TRUE(admitted(access->authorize(true, "a", "Bearer " + secret, clock.now())));
}

TEST_F(AgentAccessTest, RateBucketsBurstThenRefill) {
  auto access = make();
  const auto [token, secret] = access->createToken("Hermes");
  const std::string auth = "Bearer " + secret;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(admitted(access->authorize(true, "a", auth, clock.now())));
  EXPECT_EQ(denial(access->authorize(true, "a", auth, clock.now())), AgentAccess::Denial(AgentAccess::RateLimited{1}));
  clock.advance(0.25);
  EXPECT_TRUE(admitted(access->authorize(true, "a", auth, clock.now())));

  AgentAccessSettings s = access->settings();
  s.requestsPerMinute = 0;
  access->setSettings(s);
  const auto [other, otherSecret] = access->createToken("Slow");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(admitted(access->authorize(true, "b", "Bearer " + otherSecret, clock.now())));
  EXPECT_EQ(denial(access->authorize(true, "b", "Bearer " + otherSecret, clock.now())),
            AgentAccess::Denial(AgentAccess::RateLimited{60}));
}

TEST_F(AgentAccessTest, KeepsTheNewest300EntriesAndRecentPeers) {
  auto access = make();
  AgentPeer peer{AgentPeer::Scope::local, "Local agent", std::nullopt, "127.0.0.1", "local agent"};
  EXPECT_EQ(peer.displayName(), "Local agent");
  peer.clientName = " claude-code ";
  EXPECT_EQ(peer.displayName(), "Local agent (claude-code)");
  for (int i = 0; i < 301; ++i) access->noteCall(peer, "t" + std::to_string(i), true, std::string(300, 'x'));
  EXPECT_EQ(access->activity().size(), 300u);
  EXPECT_EQ(access->activity().front().action, "t300");
  EXPECT_EQ(access->activity().front().detail.size(), 200u);
  ASSERT_EQ(access->connected().size(), 1u);
  EXPECT_EQ(access->connected()[0].calls, 301);
  clock.advance(600);
  EXPECT_TRUE(access->connected().empty());
}

TEST_F(AgentAccessTest, SettingsLoadStrictlyAndTakeTheEnvironment) {
  struct Case {
    std::optional<std::string> stored;
    std::map<std::string, std::string> env;
    AgentAccessSettings expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {}, {false, false, 240, std::nullopt}},
      {R"({"remoteEnabled":true,"shareNotes":true})", {}, {false, false, 240, std::nullopt}},
      {R"({"remoteEnabled":true,"shareNotes":true,"requestsPerMinute":60,"port":9})", {}, {true, true, 60, 9}},
      {std::nullopt, {{"QUORVELLA_AGENT_REMOTE", "true"}, {"QUORVELLA_AGENT_RPM", "+90"}}, {false, false, 90, std::nullopt}},
      {std::nullopt, {{"QUORVELLA_AGENT_REMOTE", "1"}, {"QUORVELLA_AGENT_RPM", "x"}}, {true, false, 240, std::nullopt}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    if (cases[i].stored) defaults.set(AgentAccessSettings::storageKey, *cases[i].stored);
    else defaults.remove(AgentAccessSettings::storageKey);
    EXPECT_EQ(AgentAccessSettings::load(defaults, cases[i].env), cases[i].expected);
  }
  EXPECT_TRUE(AgentAccess::scripted({{"QUORVELLA_E2E", "1"}}));
  EXPECT_FALSE(AgentAccess::scripted({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_DEBUG_WINDOWS", "1"}}));

  // A settings change is saved and announced; a scripted run saves nothing.
  defaults.remove(AgentAccessSettings::storageKey);
  auto access = make();
  int changes = 0;
  access->onChange = [&] { ++changes; };
  AgentAccessSettings s = access->settings();
  access->setSettings(s);
  s.shareNotes = true;
  access->setSettings(s);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(AgentAccessSettings::load(defaults, {}).shareNotes);
  auto scripted = make(false, {{"QUORVELLA_E2E", "1"}});
  s.shareNotes = false;
  scripted->setSettings(s);
  EXPECT_TRUE(AgentAccessSettings::load(defaults, {}).shareNotes);
}

TEST_F(AgentAccessTest, TokenDatesAreStoredAsSecondsSince2001) {
  const AgentToken t{Uuid::random(), "n", instantFromSecondsSince1970(978'307'200 + 10), std::nullopt};
  const json::Json j = t;
  EXPECT_EQ(j["createdAt"], 10.0);
  EXPECT_FALSE(j.contains("lastUsed"));
  EXPECT_EQ(j.get<AgentToken>(), t);
}

}  // namespace
}  // namespace qv::test
