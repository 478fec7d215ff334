#include <gtest/gtest.h>

#include "Org/MacOrgPolicy.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Org/OrgCrypto.h"
#include "Shared/Org/PolicyDocument.h"
#include "Top/AppModelFixture.h"

namespace qv::org {
namespace {

class MacOrgPolicyTest : public qv::test::AppModelTest {
 protected:
  std::optional<std::int64_t> storedVersion() {
    std::optional<nlohmann::json> v = defaults.value(MacOrgPolicy::defaultsVersionKey);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<std::int64_t>();
  }
  DeviceIdentity key = DeviceIdentity::generate();
  ManagedState state(std::int64_t version, const std::string& policy, const std::string& locked) {
    OrgJSON doc = *OrgJSON::parse("{\"version\":" + std::to_string(version) + ",\"orgId\":\"o\",\"policy\":" + policy +
                                  ",\"locked\":" + locked + "}");
    doc.asObject()->emplace("sig", base64Encode(key.sign(doc.canonical())));
    return ManagedState(PolicyDocument::verify(doc.canonical(), {key.publicKey()}, "o", std::nullopt), "Riverside", true);
  }
};

TEST_F(MacOrgPolicyTest, PadlocksEveryTimeDefaultsOncePerVersion) {
  auto app = makeModel();
  const char* policy = R"({"chat":false,"recapRelease":"auto","emailSender":"\"Ops\" <ops@example.org>","linkModes":["relay","local"]})";
  struct Row {
    const char* what;
    std::string locked;
    std::int64_t version;
    bool userChat;  // what the presenter sets before the state arrives
    bool wantChat;
  } rows[] = {
      {"suggested, first time: written", "[]", 1, true, false},
      {"suggested, same version again: the user's choice stays", "[]", 1, true, true},
      {"suggested, new version: written again", "[]", 2, true, false},
      {"padlocked: imposed every time", R"(["chat"])", 2, true, false},
  };
  for (const Row& r : rows) {
    app->updateConfig([&](Config& c) { c.chatPresenter = r.userChat; });
    MacOrgPolicy::apply(state(r.version, policy, r.locked), *app, defaults, false);
    EXPECT_EQ(app->config().chatPresenter, r.wantChat) << r.what;
    EXPECT_EQ(storedVersion(), r.version) << r.what;
  }
  EXPECT_EQ(app->recap().settings().defaultRelease, RecapRelease::autoRelease);
  auto* email = dynamic_cast<RecapEmailModel*>(app->recap().email());
  ASSERT_TRUE(email);
  EXPECT_EQ(email->settings().fromName, "Ops");
  EXPECT_EQ(email->settings().fromAddress, "ops@example.org");
}

TEST_F(MacOrgPolicyTest, LinkModeFollowsWhatThePolicyAllows) {
  auto app = makeModel();
  struct Row {
    const char* what;
    const char* policy;
    const char* locked;
    LinkMode before, after;
  } rows[] = {
      {"listed mode kept", R"({"linkModes":["relay","local"]})", "[]", LinkMode::localNetwork, LinkMode::localNetwork},
      {"unlisted mode replaced by the first", R"({"linkModes":["relay","local"]})", "[]", LinkMode::publicLink,
       LinkMode::customRelay},
      {"padlocked: only the first", R"({"linkModes":["relay","local"]})", R"(["linkModes"])", LinkMode::localNetwork,
       LinkMode::customRelay},
      {"nothing recognised: anything goes", R"({"linkModes":["ftp"]})", R"(["linkModes"])", LinkMode::publicLink,
       LinkMode::publicLink},
  };
  std::int64_t version = 10;
  for (const Row& r : rows) {
    app->updateConfig([&](Config& c) { c.linkMode = r.before; });
    MacOrgPolicy::apply(state(++version, r.policy, r.locked), *app, defaults, false);
    EXPECT_EQ(app->config().linkMode, r.after) << r.what;
  }
}

TEST_F(MacOrgPolicyTest, NoOrganisationOrAScriptedRunLeavesSettingsAlone) {
  auto app = makeModel();
  app->updateConfig([](Config& c) { c.chatPresenter = true; });
  MacOrgPolicy::apply(ManagedState::none(), *app, defaults, false);
  EXPECT_TRUE(app->config().chatPresenter);
  EXPECT_FALSE(storedVersion());

  const RecapRelease before = app->recap().settings().defaultRelease;
  MacOrgPolicy::apply(state(3, R"({"recapRelease":"auto","chat":false})", R"(["recapRelease","chat"])"), *app, defaults,
                      true);
  EXPECT_EQ(app->recap().settings().defaultRelease, before);
  EXPECT_FALSE(app->config().chatPresenter);  // the presenter's settings still follow the policy
  EXPECT_FALSE(storedVersion());
}

}  // namespace
}  // namespace qv::org
