#include <gtest/gtest.h>

#include <cstdlib>

#include <QNetworkAccessManager>

#include "Platform/Keychain/SystemKeyring.h"
#include "Platform/QuitSequence.h"
#include "Shared/Keychain.h"
#include "Shared/Org/OrgManager.h"
#include "Shared/Org/OrgVault.h"
#include "support/EventLoop.h"
#ifndef QV_VAULT_MEMORY_ONLY
#include "Platform/Keychain/PrivateKeyring.h"
#endif

namespace qv::org {
namespace {

struct Rec {
  int n = 0;
};
void to_json(nlohmann::json& j, const Rec& r) { j = nlohmann::json{{"n", r.n}}; }
void from_json(const nlohmann::json& j, Rec& r) { r.n = j.at("n").get<int>(); }

// What both vaults share; the memory vault runs it in every suite, the keychain vault under a
// private Secret Service.
// The task's result, the event loop run until it has one.
[[maybe_unused]] std::optional<std::string> awaited(QCoro::Task<std::optional<std::string>> task) {
  std::optional<std::optional<std::string>> result;
  auto wait = [&](QCoro::Task<std::optional<std::string>> t) -> QCoro::Task<> { result = co_await std::move(t); };
  auto waiting = wait(std::move(task));
  EXPECT_TRUE(test::runUntil([&] { return result.has_value(); }));
  return result.value_or(std::string("no result"));
}

void exerciseVault(OrgVault& vault) {
  const std::string raw("\x00\xff\x10key\n", 7);
  vault.set(raw, "device-key");
  EXPECT_EQ(vault.data("device-key"), raw);
  vault.set(std::string("second"), "device-key");
  EXPECT_EQ(vault.data("device-key"), "second");
  vault.set(std::nullopt, "device-key");
  EXPECT_FALSE(vault.data("device-key"));

  vault.setJSON(std::optional<Rec>(Rec{7}), "state");
  EXPECT_EQ(vault.json<Rec>("state").value().n, 7);
  vault.setJSON(std::optional<Rec>(), "state");
  EXPECT_FALSE(vault.data("state"));
  // Bytes of another shape read as nothing and stay stored.
  vault.set(std::string("{\"m\":1}"), "state");
  EXPECT_FALSE(vault.json<Rec>("state"));
  EXPECT_EQ(vault.data("state"), "{\"m\":1}");
  vault.set(std::nullopt, "state");
}

TEST(MemoryVault, StoresReplacesAndRemoves) {
  MemoryVault vault;
  exerciseVault(vault);
  vault.set(std::string(), "empty");
  EXPECT_EQ(vault.data("empty"), "");
}

#ifndef QV_VAULT_MEMORY_ONLY
TEST(OrgVaultSecretService, KeychainVaultKeepsBytesAcrossInstances) {
  ASSERT_TRUE(std::getenv("QV_TEST_PRIVATE_KEYRING")) << "run through run-with-keyring";
  KeychainVault vault;
  exerciseVault(vault);
  vault.set(std::string("tok\x01", 4), "tokens");
  EXPECT_EQ(KeychainVault().data("tokens"), std::string("tok\x01", 4));
  // An empty value removes the entry instead of storing zero bytes.
  vault.set(std::string(), "tokens");
  EXPECT_FALSE(KeychainVault().data("tokens"));
  // Items of another service are not this vault's.
  KeychainVault("com.quorvella.presenter").set(std::string("x"), "tokens");
  EXPECT_FALSE(vault.data("tokens"));

  // The default vault answers at once and writes to the keyring behind the caller's back; a
  // load after a write comes after it, and finds what was written.
  auto background = makeDefaultVault();
  background->set(std::string("key\x02", 4), "device-key");
  EXPECT_EQ(background->data("device-key"), std::string("key\x02", 4));
  ASSERT_FALSE(awaited(background->load({"device-key"})));
  EXPECT_EQ(KeychainVault().data("device-key"), std::string("key\x02", 4));
  auto next = makeDefaultVault();
  EXPECT_FALSE(next->data("device-key")) << "nothing is read before load";
  ASSERT_FALSE(awaited(next->load({"device-key", "never-stored"})));
  EXPECT_EQ(next->data("device-key"), std::string("key\x02", 4));
  EXPECT_FALSE(next->data("never-stored"));
  KeychainVault().set(std::nullopt, "device-key");
}

TEST(OrgVaultSwitchedOff, DefaultVaultKeepsNothingInTheKeyring) {
  ASSERT_TRUE(std::getenv("QUORVELLA_NO_KEYCHAIN"));
  auto vault = makeDefaultVault();
  vault->set(std::string("in-memory"), "tokens");
  ASSERT_FALSE(awaited(vault->load({"tokens"})));
  EXPECT_EQ(vault->data("tokens"), "in-memory");
  EXPECT_FALSE(awaited(makeDefaultVault()->load({"tokens"})));
  EXPECT_FALSE(makeDefaultVault()->data("tokens")) << "another run finds nothing";
}

// Under a Secret Service that refuses the first read (run-with-slow-keyring with
// SLOW_SECRETS_FAIL_READS=1): the manager stays signed out and the stored key is unchanged; the
// next start, whose reads are answered, finds this computer's identity and enrolment.
TEST(OrgVaultRefusedRead, TheStoredDeviceKeyIsUnchanged) {
  ASSERT_STREQ(std::getenv("SLOW_SECRETS_FAIL_READS"), "1") << "run through run-with-slow-keyring";
  const DeviceIdentity stored = DeviceIdentity::generate();
  KeychainVault().set(stored.raw(), "device-key");
  KeychainVault().set(std::string(R"({"deviceId":"d1","orgId":"o1","orgName":"Choir","accessToken":"a.e30.s",)"
                                  R"("refreshToken":"r"})"),
                      "tokens");
  QNetworkAccessManager network;
  OrgManager::Options options;
  options.apiBase = QUrl("http://127.0.0.1:9");
  options.heartbeatInterval = 1e6;
  {
    OrgManager manager(makeDefaultVault(), network, options);
    manager.start();
    ASSERT_TRUE(test::runUntil([&] { return manager.ready(); }));
    EXPECT_EQ(manager.phase(), OrgManager::Phase::signedOut);
    EXPECT_TRUE(manager.vaultFailure());
    EXPECT_TRUE(manager.lastError());
  }
  test::runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(KeychainVault().data("device-key"), stored.raw());
  OrgManager next(makeDefaultVault(), network, options);
  next.start();
  ASSERT_TRUE(test::runUntil([&] { return next.ready(); }));
  EXPECT_EQ(next.phase(), OrgManager::Phase::enrolled);
  ASSERT_TRUE(next.identity());
  EXPECT_EQ(next.identity()->raw(), stored.raw());
}

// A locked keyring whose unlock prompt nobody answers for longer than a write waits on it, then is
// answered: the enrolment written meanwhile is stored then, and nothing of it was lost.
TEST(OrgVaultUnansweredPrompt, AWriteWaitsOnThePromptAndIsStoredOnceItIsAnswered) {
  ASSERT_TRUE(std::getenv("QV_TEST_PRIVATE_KEYRING")) << "run through run-with-keyring";
  test::SilentPrompter prompter;
  ASSERT_TRUE(prompter.registered());
  test::lockDefault();
  Keychain::setInteractive(true);
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  const SystemKeyring raw{std::string(vaultService)};

  auto vault = makeDefaultVault();
  testing::internal::CaptureStderr();
  vault->set(std::string("tok\x03", 4), "tokens");
  vault->set(std::string("{\"keys\":[]}"), "state");
  EXPECT_EQ(vault->data("tokens"), std::string("tok\x03", 4)) << "answered from memory meanwhile";
  ASSERT_TRUE(test::runUntil([] { return SystemKeyring::unlockAsked(); }));
  // Past the time one call waits on the prompt: still waiting, nothing given up.
  test::runFor(std::chrono::milliseconds(3500));
  EXPECT_EQ(raw.read("tokens", false).status, SystemKeyring::Status::locked);
  EXPECT_TRUE(SystemKeyring::unlockPromptUp());

  prompter.answer("throwaway-login");
  ASSERT_TRUE(test::runUntil([&] { return raw.read("state", false).status == SystemKeyring::Status::ok; }));
  EXPECT_EQ(KeychainVault().data("tokens"), std::string("tok\x03", 4));
  EXPECT_EQ(KeychainVault().data("state"), "{\"keys\":[]}");
  EXPECT_EQ(prompter.begun(), 1) << "one prompt for both writes";
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.find("did not store"), std::string::npos) << logged;
  KeychainVault().set(std::nullopt, "tokens");
  KeychainVault().set(std::nullopt, "state");
}

// The quit comes while the enrolment's write waits on an unlock prompt nobody answers: the quit
// does not wait past its deadline, and the write it gave up is answered for, to be said (on the
// log now, to the presenter at the next launch); a write that ended is not.
TEST(OrgVaultQuit, AWriteLeftOnTheUnlockPromptAtTheQuitIsSaid) {
  ASSERT_TRUE(std::getenv("QV_TEST_PRIVATE_KEYRING")) << "run through run-with-keyring";
  auto vault = makeDefaultVault();
  vault->set(std::string("{\"keys\":[]}"), "state");
  ASSERT_TRUE(test::runUntil([] { return BackgroundVault::flush(quit::Clock::now()).empty(); }))
      << "written while the keyring is open";

  test::SilentPrompter prompter;
  ASSERT_TRUE(prompter.registered());
  test::lockDefault();
  Keychain::setInteractive(true);
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  testing::internal::CaptureStderr();
  vault->set(std::string("tok"), "tokens");
  vault->set(std::nullopt, "state");
  ASSERT_TRUE(test::runUntil([] { return SystemKeyring::unlockAsked(); }));
  quit::begin();
  const auto deadline = quit::Clock::now() + std::chrono::milliseconds(800);
  const std::vector<BackgroundVault::Unwritten> left = BackgroundVault::flush(deadline);
  EXPECT_LT(quit::Clock::now(), deadline + std::chrono::milliseconds(500));
  EXPECT_EQ(left, (std::vector<BackgroundVault::Unwritten>{{"state", true}, {"tokens", false}}));
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("quitting before the keyring stored \"tokens\""), std::string::npos) << logged;
}

#endif

}  // namespace
}  // namespace qv::org
