// The model with a keyring that refuses: a dismissed unlock prompt is not shown again by what
// views read as they draw or as the presenter types, a go-live asks once, one left unanswered is
// the only one, and a go-live that could not read the room's stored token says so where the
// presenter reads it.

#include "AppModelFixture.h"
#include "Platform/Keychain/PrivateKeyring.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "Shared/RelayClient.h"

using namespace qv;
using namespace qv::test;

class KeyringPrompts : public AppModelTest {};

// Inside a private keyring session (run-with-keyring), locked, whose unlock prompt can't be shown
// (no display: it ends at once, as when the presenter dismisses it).
TEST_F(KeyringPrompts, ADismissedPromptIsNotShownAgainByViewsAndOnlyOnceByAGoLive) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a private keyring session";
  realKeychain = true;
  accountKey = nullptr;  // the account key from the keyring, as the application reads it
  const SystemKeyring raw{std::string(Keychain::service)};
  for (const char* account : {"account-key", "join-wifi-password", "presenter-token:prompt-room"})
    ASSERT_EQ(raw.write(account, std::string("stored ") + account, false).status, SystemKeyring::Status::ok);
  lockDefault();
  Keychain::setInteractive(true);
  const std::uint64_t before = SystemKeyring::unlockPromptsAsked();
  auto asked = [&] { return SystemKeyring::unlockPromptsAsked() - before; };

  // A launch that reads ahead (the settings are kept: not a scripted run), its prompt dismissed.
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  ASSERT_TRUE(model->persistConfig());
  ASSERT_TRUE(runUntil([] { return Keychain::unreadBecause("join-wifi-password").has_value(); }));
  runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(asked(), 1u) << "one prompt for the launch's read-ahead";

  // The Hosted page draws with the account key and the QR panel reads the Wi-Fi code at each key
  // typed into the network name.
  for (int i = 0; i < 52; ++i) {
    model->updateConfig([&](Config& c) {
      c.linkMode = LinkMode::localNetwork;
      c.showWifiCode = true;
      c.joinWifiSSID += "x";
      c.slug = "prompt-room";
    });
    EXPECT_EQ(model->configStore().accountKey(), std::nullopt);
    EXPECT_EQ(model->joinWifiPayload(), std::nullopt) << "no code without the stored password";
    runFor(std::chrono::milliseconds(5));
  }
  runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(asked(), 1u) << "a paint or a keystroke never asks again";

  // Go live: the presenter's need asks once for the token and the account key together.
  auto live = model->goLive();
  ASSERT_TRUE(runUntil([&] { return model->isLive() || model->lastError(); }, std::chrono::seconds(60)));
  runTask(std::move(live));
  EXPECT_EQ(asked(), 2u);
  EXPECT_NE(model->lastError(), std::optional<std::string>("The keyring is locked: going live once you unlock it."));
  runTask(model->endSession(false));
  Keychain::setInteractive(false);
}

// The launch's unlock prompt is left unanswered (the session's prompter shows it to no one): one
// prompt for the read-ahead, which counts as dismissed; the go-live waits on the prompt still up
// rather than opening a second; once the keyring is unlocked the QR panel and the Hosted page read
// what the launch could not.
TEST_F(KeyringPrompts, AnUnansweredLaunchPromptIsTheOnlyOneAndItsKeysAreReadOnceUnlocked) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING"))
    GTEST_SKIP() << "needs a private keyring session";
  realKeychain = true;
  accountKey = nullptr;
  SilentPrompter prompter;
  ASSERT_TRUE(prompter.registered());
  const SystemKeyring raw{std::string(Keychain::service)};
  for (const char* account : {"account-key", "join-wifi-password"})
    ASSERT_EQ(raw.write(account, std::string("stored ") + account, false).status, SystemKeyring::Status::ok);
  lockDefault();
  Keychain::setInteractive(true);
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  const std::uint64_t before = SystemKeyring::unlockPromptsAsked();
  auto asked = [&] { return SystemKeyring::unlockPromptsAsked() - before; };

  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  ASSERT_TRUE(runUntil([] { return Keychain::unreadBecause("join-wifi-password").has_value(); }));
  EXPECT_EQ(asked(), 1u) << "one prompt for the launch's read-ahead";
  EXPECT_EQ(prompter.begun(), 1);
  EXPECT_EQ(model->configStore().accountKeyUnreadBecause(),
            std::optional<std::string>("The keyring is locked"));
  EXPECT_EQ(Keychain::unanswered("account-key"), std::nullopt) << "not given up on for the run";

  auto live = model->goLive();
  ASSERT_TRUE(runUntil([&] { return model->isLive() || model->lastError(); }, std::chrono::seconds(60)));
  runTask(std::move(live));
  EXPECT_TRUE(model->isLive());
  EXPECT_EQ(asked(), 1u) << "the go-live waited on the prompt still up";
  EXPECT_EQ(prompter.begun(), 1);
  runTask(model->endSession(false));

  ASSERT_TRUE(unlockDefault("throwaway-login"));
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.showWifiCode = true;
    c.joinWifiSSID = "Hall";
  });
  EXPECT_EQ(runTask(model->fetchJoinWifiPayload()),
            std::optional<std::string>("WIFI:T:WPA;S:Hall;P:stored join-wifi-password;;"));
  EXPECT_EQ(runTask(model->configStore().fetchAccountKey()),
            std::optional<std::string>("stored account-key"));
  EXPECT_EQ(model->configStore().accountKey(), std::optional<std::string>("stored account-key"));
  EXPECT_EQ(asked(), 1u);
  Keychain::setInteractive(false);
}

// The room's stored token went unread and the relay keeps the room for it: the presenter reads
// why, not only the relay's refusal.
TEST_F(KeyringPrompts, AGoLiveThatCouldNotReadTheRoomsTokenSaysTheKeyring) {
  const std::uint16_t port = startOwnRelay();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  {
    // An earlier talk made the room; its token is in the keyring, which is locked now.
    RelayClient earlier(base);
    CreateRoomRequest request;
    request.slug = "kept-room";
    request.title = "Earlier";
    request.presenterName = "Pat";
    request.presenterLang = "en";
    (void)runTask(earlier.createRoom(request));
  }
  struct Case {
    const char* why;
    const char* advice;
  };
  for (const Case c : {Case{"The keyring is locked", "Unlock it and go live again."},
                       Case{"The keyring is not answering", "Go live again once it answers."}}) {
    SCOPED_TRACE(c.why);
    const std::string why = c.why;
    secrets.unread = [why](const std::string& account) -> std::optional<std::string> {
      if (account == ConfigStore::tokenAccount("kept-room")) return why;
      return std::nullopt;
    };
    auto model = makeModel();
    model->updateConfig([&](Config& cfg) {
      cfg.linkMode = LinkMode::customRelay;
      cfg.relayURL = base;
      cfg.slug = "kept-room";
    });
    runTask(model->goLive());
    EXPECT_FALSE(model->isLive());
    EXPECT_EQ(model->lastError(), why +
                                      ", so the stored presenter token of the room \u201Ckept-room\u201D can't be "
                                      "used, and the relay keeps that room for it (Relay 409: meetup name taken). " +
                                      c.advice);
  }
}
