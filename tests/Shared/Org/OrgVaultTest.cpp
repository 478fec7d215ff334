#include <gtest/gtest.h>

#include <cstdlib>

#include "Shared/Org/OrgVault.h"

namespace qv::org {
namespace {

struct Rec {
  int n = 0;
};
void to_json(nlohmann::json& j, const Rec& r) { j = nlohmann::json{{"n", r.n}}; }
void from_json(const nlohmann::json& j, Rec& r) { r.n = j.at("n").get<int>(); }

// What both vaults share; the memory vault runs it in every suite, the keychain vault under a
// private Secret Service.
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
  EXPECT_NE(dynamic_cast<KeychainVault*>(makeDefaultVault().get()), nullptr);
}

TEST(OrgVaultSwitchedOff, DefaultVaultIsMemory) {
  ASSERT_TRUE(std::getenv("QUORVELLA_NO_KEYCHAIN"));
  auto vault = makeDefaultVault();
  EXPECT_NE(dynamic_cast<MemoryVault*>(vault.get()), nullptr);
}

#endif

}  // namespace
}  // namespace qv::org
