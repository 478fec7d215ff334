/*
 * Checks how a signed organisation policy is carried into the application's settings, and when the
 * presenter's own choice survives it. The tests build an AppModel, turn a small JSON policy into a
 * verified ManagedState, pass it to MacOrgPolicy::apply and read the settings back. An ordinary
 * apply records the policy version in the fixture's defaults, so rows in a table depend on the
 * ones before them: a suggested chat value is written when the version is new, a padlocked one
 * even when it is not. Crash reports and branding go through process-wide hooks, which the last
 * test fills and must empty again.
 */
#include <gtest/gtest.h>

#include "App/AppModelFixture.h"
#include "Enterprise/EnterpriseModel.h"
#include "Org/MacOrgPolicy.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Org/OrgCrypto.h"
#include "Shared/Org/PolicyDocument.h"
#include "Shared/Stage/SeriesBranding.h"

namespace qv::org {
namespace {

class MacOrgPolicyTest : public qv::test::AppModelTest {
 protected:
  // Gives nothing both when the key is absent and when its value is not an integer.
  std::optional<std::int64_t> storedVersion() {
    std::optional<nlohmann::json> v = defaults.value(MacOrgPolicy::defaultsVersionKey);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<std::int64_t>();
  }
  // Plays the organisation's signing key: state signs with it and hands its public half to verify.
  DeviceIdentity key = DeviceIdentity::generate();
  // Keeps provider settings in the test's own defaults and answers every keychain lookup with
  // nothing, so stored credentials on the machine play no part.
  std::unique_ptr<EnterpriseModel> enterprise = [this] {
    EnterpriseModel::Environment env;
    env.defaults = &defaults;
    env.keychain = [](std::string_view) { return std::optional<std::string>(); };
    return std::make_unique<EnterpriseModel>(env);
  }();
  void apply(const ManagedState& s, AppModel& app, bool scripted = false) {
    MacOrgPolicy::apply(s, app, defaults, scripted, enterprise.get());
  }
  // policy and locked are pasted in as raw JSON and must parse. For example, version 1 with locked
  // "[]" gives {"version":1,"orgId":"o","policy":...,"locked":[]}.
  ManagedState state(std::int64_t version, const std::string& policy, const std::string& locked) {
    OrgJSON doc = *OrgJSON::parse("{\"version\":" + std::to_string(version) + ",\"orgId\":\"o\",\"policy\":" + policy +
                                  ",\"locked\":" + locked + "}");
    // The argument is evaluated before emplace runs, so the signature covers the document without
    // its "sig" field. The canonical text passed to verify below then includes it.
    doc.asObject()->emplace("sig", base64Encode(key.sign(doc.canonical())));
    return ManagedState(PolicyDocument::verify(doc.canonical(), {key.publicKey()}, "o", std::nullopt), "Riverside", true);
  }
};

// The rows share one app and one stored version. Version 1 is new and turns chat off; 1 again
// leaves the presenter's true; 2 is new and turns it off; 2 again would leave it, but the padlock
// imposes false.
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
    // Sets the starting value afresh, because the previous row may have turned chat off.
    app->updateConfig([&](Config& c) { c.chatPresenter = r.userChat; });
    apply(state(r.version, policy, r.locked), *app);
    EXPECT_EQ(app->config().chatPresenter, r.wantChat) << r.what;
    EXPECT_EQ(storedVersion(), r.version) << r.what;
  }
  EXPECT_EQ(app->recap().settings().defaultRelease, RecapRelease::autoRelease);
  auto* email = dynamic_cast<RecapEmailModel*>(app->recap().email());
  ASSERT_TRUE(email);
  EXPECT_EQ(email->settings().fromName, "Ops");
  EXPECT_EQ(email->settings().fromAddress, "ops@example.org");
}

// "relay" stands for customRelay and "local" for localNetwork. The order of the list counts, since
// its first entry is the replacement and, under a padlock, the one mode left.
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
  // Rises before each row, giving 11 to 14, so no suggested policy is passed over as already
  // applied.
  std::int64_t version = 10;
  for (const Row& r : rows) {
    app->updateConfig([&](Config& c) { c.linkMode = r.before; });
    apply(state(++version, r.policy, r.locked), *app);
    EXPECT_EQ(app->config().linkMode, r.after) << r.what;
  }
}

TEST_F(MacOrgPolicyTest, NoOrganisationOrAScriptedRunLeavesSettingsAlone) {
  auto app = makeModel();
  app->updateConfig([](Config& c) { c.chatPresenter = true; });
  apply(ManagedState::none(), *app);
  EXPECT_TRUE(app->config().chatPresenter);
  EXPECT_FALSE(storedVersion());

  // Taken before the apply, so the check needs no assumption about the default release.
  const RecapRelease before = app->recap().settings().defaultRelease;
  apply(state(3, R"({"recapRelease":"auto","chat":false})", R"(["recapRelease","chat"])"), *app, true);
  EXPECT_EQ(app->recap().settings().defaultRelease, before);
  EXPECT_FALSE(app->config().chatPresenter);  // the presenter's settings still follow the policy
  // Version 3 was applied by a scripted run, which records no version.
  EXPECT_FALSE(storedVersion());
}

// Provider names are matched exactly: "deepgram" is recognised, "Deepgram" is not. An unknown name
// leaves the current provider in place even when providers are padlocked.
TEST_F(MacOrgPolicyTest, ProvidersFollowThePolicyAndUnknownNamesChangeNothing) {
  auto app = makeModel();
  struct Row {
    const char* what;
    const char* policy;
    const char* locked;
    std::int64_t version;
    SpeechProviderKind presenterStt;  // what the presenter picked before the state arrives
    SpeechProviderKind stt;
    TranslationProviderKind mt;
  } rows[] = {
      {"new version: both set", R"({"providers":{"stt":"deepgram","mt":"deepl"}})", "[]", 20, SpeechProviderKind::apple,
       SpeechProviderKind::deepgram, TranslationProviderKind::deepl},
      {"same version, not padlocked: the presenter's pick stays", R"({"providers":{"stt":"deepgram","mt":"deepl"}})",
       "[]", 20, SpeechProviderKind::openai, SpeechProviderKind::openai, TranslationProviderKind::deepl},
      {"padlocked: imposed again", R"({"providers":{"stt":"deepgram","mt":"google"}})", R"(["providers"])", 20,
       SpeechProviderKind::openai, SpeechProviderKind::deepgram, TranslationProviderKind::google},
      {"unknown names: nothing changes", R"({"providers":{"stt":"Deepgram","mt":"babel"}})", R"(["providers"])", 21,
       SpeechProviderKind::apple, SpeechProviderKind::apple, TranslationProviderKind::google},
  };
  for (const Row& r : rows) {
    // Only the speech provider is reset here. The translation provider carries over from the row
    // before, which is why the last row expects google although its policy names "babel".
    EnterpriseSettings s = enterprise->settings();
    s.speechProvider = r.presenterStt;
    enterprise->setSettings(s);
    apply(state(r.version, r.policy, r.locked), *app);
    EXPECT_EQ(enterprise->settings().speechProvider, r.stt) << r.what;
    EXPECT_EQ(enterprise->settings().translationProvider, r.mt) << r.what;
  }
  // A scripted run still writes the providers.
  apply(state(22, R"({"providers":{"stt":"openai"}})", "[]"), *app, true);
  // A real change: the last row left the speech provider at apple.
  EXPECT_EQ(enterprise->settings().speechProvider, SpeechProviderKind::openai);
}

TEST_F(MacOrgPolicyTest, CrashReportsAndBrandingGoThroughTheirHooks) {
  auto app = makeModel();
  struct Row {
    const char* what;
    const char* telemetry;
    const char* locked;
    std::optional<bool> imposed;
  } rows[] = {
      {"off, suggested", R"("off")", "[]", false},
      {"off, padlocked", R"("off")", R"(["telemetry"])", false},
      {"errors, padlocked", R"("errors")", R"(["telemetry"])", true},
      {"errors, suggested: left alone", R"("errors")", "[]", std::nullopt},
      {"no telemetry", "null", R"(["telemetry"])", std::nullopt},
  };
  // An empty result means the setting is left alone. "off" gives false with or without a padlock,
  // while "errors" gives true only under one: a policy may suggest switching reports off, but must
  // padlock them to switch them on.
  for (const Row& r : rows) {
    EXPECT_EQ(MacOrgPolicy::telemetryCrashReports(state(1, std::string(R"({"telemetry":)") + r.telemetry + "}", r.locked)),
              r.imposed)
        << r.what;
  }

  bool crashReports = true;
  int switched = 0;
  std::vector<SeriesBranding> shows(1);
  // A reference to the shared hooks, not a copy. The functions set below capture this test's
  // locals, so they must be removed before the test returns.
  MacOrgPolicy::Hooks& h = MacOrgPolicy::hooks();
  h.crashReportsEnabled = [&] { return crashReports; };
  h.setCrashReports = [&](bool on) {
    crashReports = on;
    ++switched;
  };
  // The result tells the caller whether there was a show to change.
  h.updateBranding = [&](const std::function<void(SeriesBranding&)>& change) {
    if (shows.empty()) return false;
    change(shows.front());
    return true;
  };
  const std::string before = shows.front().background;
  apply(state(30, R"({"telemetry":"off","branding":{"seriesName":"Tuesday Talks","accent":"#12ab9F","background":"navy"}})",
              "[]"),
        *app);
  EXPECT_FALSE(crashReports);
  EXPECT_EQ(shows.front().seriesName, "Tuesday Talks");
  EXPECT_EQ(shows.front().accent, "#12ab9F");
  EXPECT_EQ(shows.front().background, before);  // not a colour the show can draw: skipped
  // The same version again, suggested branding: written once only; crash reports already off.
  shows.front().seriesName = "Mine";
  apply(state(30, R"({"telemetry":"off","branding":{"seriesName":"Tuesday Talks"}})", "[]"), *app);
  EXPECT_EQ(shows.front().seriesName, "Mine");
  // Counts calls of the setter, not changes of value: two applies of "off" made a single call.
  EXPECT_EQ(switched, 1);
  // Padlocked branding is written every time; a scripted run leaves crash reports and branding alone.
  apply(state(30, R"({"branding":{"seriesName":"Tuesday Talks"}})", R"(["branding"])"), *app);
  EXPECT_EQ(shows.front().seriesName, "Tuesday Talks");
  shows.front().seriesName = "Mine";
  // The strongest case for writing, a new version with both keys padlocked, and still neither the
  // name nor the crash reports change, because the run is scripted.
  apply(state(31, R"({"telemetry":"errors","branding":{"seriesName":"Tuesday Talks"}})", R"(["branding","telemetry"])"),
        *app, true);
  EXPECT_EQ(shows.front().seriesName, "Mine");
  EXPECT_FALSE(crashReports);
  // Drops the functions that refer to crashReports, switched and shows before those locals go
  // away.
  h = {};
  EXPECT_TRUE(MacOrgPolicy::isHexColour("#A0b1C2"));
  // A colour is "#" and exactly six hex digits in either case. The list breaks this by a missing
  // "#", five digits, seven digits, a G, an empty string and a lone "#".
  for (const char* bad : {"A0B1C2", "#A0B1C", "#A0B1C2F", "#G0B1C2", "", "#"}) EXPECT_FALSE(MacOrgPolicy::isHexColour(bad)) << bad;
}

}  // namespace
}  // namespace qv::org
