#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QNetworkAccessManager>

#include <atomic>

#include "OrgTestService.h"
#include "Platform/Crypto/Hpke.h"
#include "Shared/Org/OrgManager.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"

namespace qv::org {
namespace {

using test::OrgTestService;
using Phase = OrgManager::Phase;

// A vault that outlives the manager, for restarts.
class SharedVault : public OrgVault {
 public:
  explicit SharedVault(std::shared_ptr<MemoryVault> v) : v_(std::move(v)) {}
  std::optional<std::string> data(std::string_view key) override { return v_->data(key); }
  void set(const std::optional<std::string>& bytes, std::string_view key) override { v_->set(bytes, key); }

 private:
  std::shared_ptr<MemoryVault> v_;
};

// The organisation's side: its signing key, the policy it serves and the secrets it seals.
struct Org {
  DeviceIdentity key = DeviceIdentity::generate();
  std::string published = base64Encode(key.publicKey());  // what GET /v1/keys lists
  std::string orgId = "org_7";
  std::string deviceId = "device-42";
  std::int64_t version = 3;
  std::string devicePublic;  // learnt from the code request

  std::string publicKeyB64() const { return base64Encode(key.publicKey()); }
  std::string policy(const std::string& extra = "") const {
    OrgJSON doc = *OrgJSON::parse("{\"version\":" + std::to_string(version) + ",\"orgId\":\"" + orgId +
                                  "\",\"policy\":{\"linkModes\":[\"relay\"],\"graceDays\":2},\"locked\":[\"linkModes\"]" +
                                  extra + "}");
    OrgJSON::Object secrets;
    const std::string info = OrgCrypto::secretInfo(orgId, deviceId, "deepgram");
    auto sender = crypto::hpke::setupBaseSender(*crypto::x25519FromEd25519Public(devicePublic), info);
    secrets.emplace("deepgram", base64Encode(sender.enc + sender.context.seal("", "dg-key-1")));
    doc.asObject()->emplace("secrets", std::move(secrets));
    doc.asObject()->emplace("sig", base64Encode(key.sign(doc.canonical())));
    return doc.canonical();
  }
};

QCoro::Task<> fastSleep(double seconds) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds))));
}

struct ManagerFixture : ::testing::Test {
  QNetworkAccessManager network;
  OrgTestService service;
  Org org;
  std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
  std::vector<ManagedState> published;
  int tokenPolls = 0;
  std::string tokenAnswer = "approve";
  bool revokeNext = false;

  void SetUp() override {
    service.routes["POST /v1/device/code"] = [this](const OrgTestService::Request& r) {
      org.devicePublic = *base64Decode(nlohmann::json::parse(r.body).at("pubkey").get<std::string>());
      return OrgTestService::json(200, R"({"deviceCode":"dc-secret","userCode":"WXYZ-1234","verificationUri":"https://org.example/device","interval":0,"expiresIn":600})");
    };
    service.routes["POST /v1/device/token"] = [this](auto&) {
      ++tokenPolls;
      if (tokenPolls == 1) return OrgTestService::json(400, R"({"error":"authorization_pending"})");
      if (tokenPolls == 2) return OrgTestService::json(400, R"({"error":"slow_down"})");
      if (tokenAnswer == "deny") return OrgTestService::json(403, "");
      if (tokenAnswer == "expire") return OrgTestService::json(410, "");
      service.assigned[org.deviceId] = org.devicePublic;
      const std::string claims = crypto::toBase64Url(R"({"role":"presenter"})");
      return OrgTestService::json(200, "{\"deviceId\":\"" + org.deviceId + "\",\"orgId\":\"" + org.orgId +
                                           "\",\"orgName\":\"Riverside Choir\",\"accessToken\":\"h." + claims +
                                           ".s\",\"refreshToken\":\"r1\"}");
    };
    service.routes["GET /v1/keys"] = [this](auto&) {
      return OrgTestService::json(200, R"({"keys":[{"orgId":"other","publicKey":"AAAA"},{"publicKey":")" +
                                           org.published + R"("}]})");
    };
    service.routes["GET /v1/device/policy"] = [this](auto&) { return OrgTestService::json(200, org.policy()); };
    service.routes["POST /v1/device/heartbeat"] = [this](auto&) {
      return OrgTestService::json(200, revokeNext ? R"({"revoked":true})"
                                                  : "{\"revoked\":false,\"policyVersion\":" + std::to_string(org.version) + "}");
    };
  }

  // `later`: how far this launch's clock reads ahead of the system clock. A new client counts its
  // signatures' timestamps from its clock, and a run's several requests in one second ran the
  // last run's count ahead of the clock: a launch at once would sign behind that count, the
  // service would refuse its requests, and the manager takes a refused refresh for a revocation.
  std::unique_ptr<OrgManager> manager(double later = 0) {
    OrgManager::Options o;
    o.apiBase = QUrl(QString::fromStdString(service.base()));
    o.now = [later] { return addSeconds(systemNow(), later); };
    o.sleep = fastSleep;
    o.deviceName = "Studio";
    o.appVersion = "1.0";
    o.heartbeatInterval = 1e6;  // one beat after enrolment; tests beat through refreshNow
    auto m = std::make_unique<OrgManager>(std::make_unique<SharedVault>(vault), network, o);
    m->onChange = [this](const ManagedState& s) { published.push_back(s); };
    return m;
  }

  void signInAndWait(OrgManager& m) {
    m.start();
    m.signIn();
    ASSERT_TRUE(qv::test::runUntil([&] { return m.phase() == Phase::enrolled && m.document(); }));
    settle(m);
  }

  // Waits for the beat in flight, so that no request outlives the test: a beat after the
  // `beats` the service had when the manager started.
  void settle(OrgManager& m, int beats = 0) {
    ASSERT_TRUE(qv::test::runUntil([&] { return service.count("POST /v1/device/heartbeat") > beats && !m.busy(); }));
  }
};

TEST_F(ManagerFixture, FirstStartMakesAKeyAndPublishesNothingManagedOnce) {
  auto m = manager();
  m->start();
  m->start();
  EXPECT_EQ(m->phase(), Phase::signedOut);
  ASSERT_TRUE(vault->data("device-key"));
  EXPECT_EQ(m->identity()->raw(), *vault->data("device-key"));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0], ManagedState::none());
  m->publish();
  EXPECT_EQ(published.size(), 1u);
  m->refreshNow();  // not enrolled: nothing starts
  EXPECT_TRUE(service.requests().empty());
}

// The service sets the poll's pace; a pace no sign-in needs (as far as 64 bits go) is held to
// ten minutes, and a slow-down never wraps it.
TEST_F(ManagerFixture, APollIntervalFromTheServiceIsBounded) {
  service.routes["POST /v1/device/code"] = [](const OrgTestService::Request&) {
    return OrgTestService::json(200, R"({"deviceCode":"dc","userCode":"WXYZ-1234","verificationUri":"https://org.example/device","interval":9223372036854775807,"expiresIn":600})");
  };
  auto m = manager();
  m->start();
  m->signIn();
  ASSERT_TRUE(qv::test::runUntil([&] { return m->phase() == Phase::awaitingApproval; }));
  EXPECT_EQ(m->pollInterval(), 600);
  m->cancelSignIn();
}

TEST_F(ManagerFixture, SignInEnrolsAppliesThePolicyAndSurvivesARestart) {
  auto m = manager();
  m->start();
  m->signIn();
  EXPECT_EQ(m->phase(), Phase::requestingCode);
  ASSERT_TRUE(qv::test::runUntil([&] { return m->phase() == Phase::awaitingApproval; }));
  EXPECT_EQ(m->code()->userCode, "WXYZ-1234");
  EXPECT_EQ(m->pollInterval(), 1);  // an interval of 0 is polled every second
  ASSERT_TRUE(qv::test::runUntil([&] { return m->pollInterval() == 6; }));  // slow_down adds 5
  ASSERT_TRUE(qv::test::runUntil([&] { return m->phase() == Phase::enrolled && m->document(); }));
  EXPECT_EQ(service.badSignatures, 0);
  EXPECT_EQ(m->orgName(), "Riverside Choir");
  EXPECT_EQ(m->role(), "presenter");
  EXPECT_EQ(m->deviceId(), org.deviceId);
  EXPECT_FALSE(m->code());
  EXPECT_EQ(m->secrets().at("deepgram"), "dg-key-1");
  EXPECT_EQ(m->secretFingerprints().at("deepgram"), OrgCrypto::fingerprint("dg-key-1"));
  EXPECT_TRUE(m->orgFeaturesActive());
  const ManagedState state = m->managedState();
  EXPECT_EQ(state.orgName, "Riverside Choir");
  EXPECT_TRUE(state.isLocked(ManagedKey::linkModes));
  EXPECT_FALSE(state.allows(OrgLinkMode::public_));
  EXPECT_EQ(published.back(), state);
  EXPECT_EQ(m->grace()->days, 2);
  EXPECT_EQ(vault->data("secret.deepgram"), "dg-key-1");
  ASSERT_TRUE(vault->json<DeviceTokens>("tokens"));
  const OrgPersisted stored = vault->json<OrgPersisted>("state").value();
  EXPECT_EQ(stored.secretNames, std::vector<std::string>{"deepgram"});
  EXPECT_EQ(stored.keys.size(), 2u);
  // The heartbeat runs and carries the policy version held.
  ASSERT_TRUE(qv::test::runUntil([&] { return service.count("POST /v1/device/heartbeat") >= 1; }));
  // Nothing secret in the stored state.
  EXPECT_EQ(nlohmann::json(stored).dump().find("dg-key-1"), std::string::npos);
  settle(*m);

  // A restart rebuilds everything from the vault before any network answer.
  const std::string key = m->identity()->raw();
  m.reset();
  published.clear();
  const int beats = service.count("POST /v1/device/heartbeat");
  auto again = manager(60);
  again->start();
  EXPECT_EQ(again->phase(), Phase::enrolled);
  EXPECT_EQ(again->identity()->raw(), key);
  ASSERT_TRUE(again->document());
  EXPECT_EQ(again->document()->version, 3);
  EXPECT_EQ(again->secrets().at("deepgram"), "dg-key-1");
  EXPECT_EQ(again->role(), "presenter");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].orgName, "Riverside Choir");
  // Its first heartbeat is answered, and the enrolment stands.
  settle(*again, beats);
  EXPECT_EQ(service.badSignatures, 0);
  EXPECT_EQ(again->phase(), Phase::enrolled);
  EXPECT_EQ(again->identity()->raw(), key);
}

TEST_F(ManagerFixture, RevocationWipesRotatesTheKeyAndLeavesANotice) {
  auto m = manager();
  signInAndWait(*m);
  const std::string oldKey = m->identity()->raw();
  revokeNext = true;
  m->refreshNow();
  ASSERT_TRUE(qv::test::runUntil([&] { return m->phase() == Phase::signedOut; }));
  EXPECT_EQ(m->notice(), OrgNotice::revoked("Riverside Choir"));
  EXPECT_NE(m->identity()->raw(), oldKey);
  EXPECT_EQ(*vault->data("device-key"), m->identity()->raw());
  EXPECT_FALSE(vault->data("tokens"));
  EXPECT_FALSE(vault->data("secret.deepgram"));
  EXPECT_TRUE(m->secrets().empty());
  EXPECT_EQ(published.back(), ManagedState::none());
  const OrgPersisted state = vault->json<OrgPersisted>("state").value();
  EXPECT_TRUE(state.keys.empty() && state.secretNames.empty());
  EXPECT_EQ(state.notice, OrgNotice::revoked("Riverside Choir"));
  // The notice outlives a restart until dismissed.
  m.reset();
  auto again = manager();
  again->start();
  EXPECT_EQ(again->notice(), OrgNotice::revoked("Riverside Choir"));
  again->dismissNotice();
  EXPECT_FALSE(vault->data("state"));
}

TEST_F(ManagerFixture, DeniedAndExpiredCodesEndTheSignInWithANotice) {
  for (const char* answer : {"deny", "expire"}) {
    tokenAnswer = answer;
    tokenPolls = 0;
    vault = std::make_shared<MemoryVault>();
    auto m = manager();
    m->start();
    m->signIn();
    ASSERT_TRUE(qv::test::runUntil([&] { return m->notice().has_value(); })) << answer;
    EXPECT_EQ(m->phase(), Phase::signedOut);
    EXPECT_FALSE(m->code());
    EXPECT_EQ(*m->notice(), tokenAnswer == "deny" ? OrgNotice::denied() : OrgNotice::codeExpired());
  }
}

TEST_F(ManagerFixture, RolledBackAndForeignPoliciesKeepTheHeldOne) {
  auto m = manager();
  signInAndWait(*m);
  org.version = 2;
  QCoro::waitFor(m->syncPolicy());
  EXPECT_EQ(m->document()->version, 3);
  EXPECT_EQ(m->lastError(), "Ignored an older policy (version 2; this device has 3).");
  // Signed by a key the organisation has not published, even after fetching the keys again.
  org.version = 4;
  const DeviceIdentity real = org.key;
  org.key = DeviceIdentity::generate();
  const int keyFetches = service.count("GET /v1/keys");
  QCoro::waitFor(m->syncPolicy());
  EXPECT_EQ(service.count("GET /v1/keys"), keyFetches + 1);
  EXPECT_EQ(m->document()->version, 3);
  EXPECT_EQ(m->lastError(), "The organization policy isn't signed by your organization's key, so it was ignored.");
  org.key = real;
  QCoro::waitFor(m->syncPolicy());
  EXPECT_EQ(m->document()->version, 4);
  EXPECT_FALSE(m->lastError());
}

TEST_F(ManagerFixture, AnAnswerAfterAWipeIsDropped) {
  auto m = manager();
  m->start();
  m->signIn();
  m->wipe(std::nullopt, false);  // before the code answer arrives
  ASSERT_TRUE(qv::test::runUntil([&] { return service.count("POST /v1/device/code") == 1; }));
  qv::test::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(m->phase(), Phase::signedOut);
  EXPECT_FALSE(m->code());
  EXPECT_FALSE(vault->data("state"));
}

TEST(OrgManagerConfig, ServiceAddressRule) {
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {{"https://org.example", true},    {"http://127.0.0.1:9", true}, {"http://localhost:9", true},
               {"http://org.example", false},    {"ftp://org.example", false}, {"https://u:p@org.example", false},
               {"", false}};
  for (const Case& c : cases) {
    qv::test::setProcessEnv("QUORVELLA_ORG_API", c.value);
    EXPECT_EQ(OrgManager::apiFromEnvironment().has_value(), c.accepted) << c.value;
  }
  qv::test::setProcessEnv("QUORVELLA_ORG_API", std::nullopt);
  QNetworkAccessManager network;
  OrgManager m(std::make_unique<MemoryVault>(), network);
  EXPECT_FALSE(m.configured());
  m.signIn();
  EXPECT_EQ(m.phase(), Phase::signedOut);
  EXPECT_EQ(m.lastError(), "The organization service is not configured.");
  EXPECT_EQ(OrgManager::managed(), ManagedState::none());
}

// A backing store that answers its reads on the vault's own thread: the first `failures` reads
// get no answer, like a keyring whose unlock prompt was dismissed; every write is counted.
class FlakyBacking : public OrgVault {
 public:
  FlakyBacking(std::shared_ptr<MemoryVault> v, std::shared_ptr<std::atomic<int>> failures,
               std::shared_ptr<std::atomic<int>> writes)
      : v_(std::move(v)), failures_(std::move(failures)), writes_(std::move(writes)) {}
  std::optional<std::string> data(std::string_view key) override { return v_->data(key); }
  void set(const std::optional<std::string>& bytes, std::string_view key) override {
    ++*writes_;
    v_->set(bytes, key);
  }
  VaultRead read(std::string_view key) override {
    if (failures_->load() > 0) {
      --*failures_;
      return {std::nullopt, "the prompt was dismissed"};
    }
    return {v_->data(key), std::nullopt};
  }

 private:
  std::shared_ptr<MemoryVault> v_;
  std::shared_ptr<std::atomic<int>> failures_, writes_;
};

struct BackgroundManager : ManagerFixture {
  std::shared_ptr<std::atomic<int>> failures = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);

  std::unique_ptr<OrgManager> backgroundManager(double later = 0) {
    OrgManager::Options o;
    o.apiBase = QUrl(QString::fromStdString(service.base()));
    o.now = [later] { return addSeconds(systemNow(), later); };
    o.sleep = fastSleep;
    o.deviceName = "Studio";
    o.heartbeatInterval = 1e6;
    auto backing = [v = vault, f = failures, w = writes] { return std::make_unique<FlakyBacking>(v, f, w); };
    auto m = std::make_unique<OrgManager>(std::make_unique<BackgroundVault>(backing), network, o);
    m->onChange = [this](const ManagedState& s) { published.push_back(s); };
    return m;
  }
};

// An enrolled computer whose keyring does not answer the first read at launch: no new key over
// the stored one, nothing written, signed out for the run with the reason; the next launch,
// with the keyring answering, finds the enrolment as it was.
TEST_F(BackgroundManager, AReadWithoutAnswerNeverMakesOrOverwritesTheKey) {
  {
    auto first = manager();
    signInAndWait(*first);
  }
  const std::optional<std::string> storedKey = vault->data("device-key");
  const std::optional<std::string> storedTokens = vault->data("tokens");
  ASSERT_TRUE(storedKey && storedTokens);

  failures->store(1);
  auto m = backgroundManager();
  m->start();
  ASSERT_TRUE(qv::test::runUntil([&] { return m->ready(); }));
  EXPECT_EQ(m->phase(), Phase::signedOut);
  ASSERT_TRUE(m->lastError());
  EXPECT_NE(m->lastError()->find("could not be read from the keyring (the prompt was dismissed)"), std::string::npos)
      << *m->lastError();
  EXPECT_EQ(m->vaultFailure(), "the prompt was dismissed");
  EXPECT_FALSE(m->identity());
  // Neither a sign-in nor a dismissed notice writes over what is stored.
  m->signIn();
  m->dismissNotice();
  qv::test::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(m->phase(), Phase::signedOut);
  EXPECT_EQ(service.count("POST /v1/device/code"), 1) << "only the first run's sign-in";
  EXPECT_EQ(writes->load(), 0);
  EXPECT_EQ(vault->data("device-key"), storedKey);
  EXPECT_EQ(vault->data("tokens"), storedTokens);
  m.reset();

  // The next launch, a minute on (see `manager`).
  const int beats = service.count("POST /v1/device/heartbeat");
  auto again = backgroundManager(60);
  again->start();
  ASSERT_TRUE(qv::test::runUntil([&] { return again->ready(); }));
  EXPECT_EQ(again->phase(), Phase::enrolled);
  ASSERT_TRUE(again->identity());
  EXPECT_EQ(again->identity()->raw(), *storedKey);
  // Its first heartbeat is answered, and the enrolment stands.
  settle(*again, beats);
  EXPECT_EQ(service.badSignatures, 0);
  EXPECT_EQ(again->phase(), Phase::enrolled);
  EXPECT_EQ(vault->data("device-key"), storedKey);
}

// A sign-in pressed while the vault is still being read asks for its code once the identity is
// known; the key it makes reaches the backing store off the main thread.
TEST_F(BackgroundManager, ASignInDuringTheFirstReadWaitsForIt) {
  auto m = backgroundManager();
  m->signIn();
  EXPECT_EQ(m->phase(), Phase::requestingCode);
  ASSERT_TRUE(qv::test::runUntil([&] { return m->phase() == Phase::enrolled && m->document(); }));
  settle(*m);
  ASSERT_TRUE(qv::test::runUntil([&] { return vault->data("device-key").has_value(); }));
  EXPECT_EQ(vault->data("device-key"), m->identity()->raw());
}

}  // namespace
}  // namespace qv::org
