// The bounded way out against a stand-in keyring: writes still queued for a keyring that takes its
// time or never answers, and a render that never ends. Each suite runs in a process of its own: the
// way out stops the process's threads for good.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Keychain/FakeKeyring.h"
#include "Platform/QuitSequence.h"
#include "Prep/PreviewWorker.h"
#include "Shared/Keychain.h"
#include "support/EventLoop.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::FakeKeyring;
using test::Reported;

FakeKeyring& standIn() { return test::fakeKeyring(); }

// The way out waits for a write the keyring takes its time over, and stores it.
TEST(BoundedQuit, AWriteStillQueuedIsStoredBeforeTheProcessEnds) {
  FakeKeyring& k = standIn();
  {
    std::lock_guard lock(k.mutex);
    k.writeDelay = 900ms;
  }
  Reported reported;
  Keychain::setLater(std::string("venue-wifi-2026"), "join-wifi-password", reported.callback());
  testing::internal::CaptureStderr();
  const auto started = quit::Clock::now();
  const std::vector<std::string> left = Keychain::flush(started + quit::waits);
  const auto took = quit::Clock::now() - started;
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(logged, "");
  EXPECT_GE(took, 800ms) << "it waited for the keyring";
  EXPECT_LT(took, quit::waits);
  {
    std::lock_guard lock(k.mutex);
    EXPECT_EQ(k.items["join-wifi-password"], "venue-wifi-2026");
  }
  // The writer's answer reaches the main thread through its event loop.
  ASSERT_TRUE(test::runUntil([&] { return !reported.all().empty(); }));
  EXPECT_EQ(reported.all(), std::vector<bool>{true});
}

// A keyring that never answers, writes queued for it, a read waiting on it and a render that
// never ends: the way out is over within its limit, says by account what it did not store (never
// the secret), and reports nothing stored.
TEST(BoundedQuit, EndsWithinItsLimitWhateverTheKeyringAndARenderDo) {
  FakeKeyring& k = standIn();
  {
    std::lock_guard lock(k.mutex);
    k.readDelay = std::nullopt;
    k.writeDelay = std::nullopt;
  }
  Reported reported;
  Keychain::setLater(std::string("t0k3n-never-logged"), "presenter-token:demo", reported.callback());
  Keychain::setLater(std::string("p4ss-never-logged"), "join-wifi-password", reported.callback());
  Keychain::prefetch({"email.smtp.password"});
  auto rendering = std::make_shared<std::atomic<bool>>(false);
  auto endRender = std::make_shared<FakeKeyring>();  // only its release is used
  review::PreviewWorker::shared().post([rendering, endRender] {
    rendering->store(true);
    (void)endRender->wait(std::nullopt);
  });
  ASSERT_TRUE(test::runUntil([&] { return rendering->load(); }));

  quit::addStep(quit::Kind::drain, [](quit::Clock::time_point deadline) { return Keychain::flush(deadline); });
  testing::internal::CaptureStderr();
  quit::begin();
  const auto started = quit::Clock::now();
  const std::vector<std::string> left = quit::finish();
  const auto took = quit::Clock::now() - started;
  const std::string logged = testing::internal::GetCapturedStderr();

  EXPECT_LT(took, quit::limit) << "within the limit of the whole way out";
  auto holds = [&](const std::string& what) { return std::find(left.begin(), left.end(), what) != left.end(); };
  EXPECT_TRUE(holds("presenter-token:demo"));
  EXPECT_TRUE(holds("join-wifi-password"));
  EXPECT_TRUE(holds("a stage preview still rendering"));
  EXPECT_TRUE(holds("thread quorvella.keychain.writes still at work"));
  EXPECT_NE(logged.find("not saved"), std::string::npos) << logged;
  EXPECT_NE(logged.find("\"presenter-token:demo\""), std::string::npos) << logged;
  EXPECT_EQ(logged.find("never-logged"), std::string::npos) << "no secret on the log";
  EXPECT_TRUE(reported.all().empty()) << "nothing reported stored";

  // Let the stand-ins go, so the test process itself can end.
  k.release();
  endRender->release();
  test::runFor(200ms);
  for (bool stored : reported.all()) EXPECT_FALSE(stored) << "the write was never taken";
}

// A prompt answered late, just as Quit begins: the re-read it posted finds the quit under way
// when its turn comes, and asks the keyring nothing.
TEST(LateUnlockAtQuit, AReReadPostedAsQuitBeginsStartsNoKeyringWork) {
  FakeKeyring& k = standIn();
  {
    std::lock_guard lock(k.mutex);
    k.items["late-key"] = "stored late";
    k.locked = true;
    k.promptsUnanswered = true;
  }
  auto fetched = [](std::string key) {
    auto found = std::make_shared<std::optional<Keychain::Read>>();
    auto task = [](std::string key, std::shared_ptr<std::optional<Keychain::Read>> into) -> QCoro::Task<> {
      *into = co_await Keychain::fetchRead(std::move(key));
    }(std::move(key), found);
    EXPECT_TRUE(test::runUntil([&] { return found->has_value(); }));
    return found->value_or(Keychain::Read{});
  };
  EXPECT_TRUE(fetched("late-key").refused);

  // The reader is held by a read under way when the late unlock is heard; Quit begins behind it.
  {
    std::lock_guard lock(k.mutex);
    k.locked = false;
    k.readDelay = std::nullopt;
  }
  auto held = std::make_shared<std::optional<Keychain::Read>>();
  auto holding = [](std::shared_ptr<std::optional<Keychain::Read>> into) -> QCoro::Task<> {
    *into = co_await Keychain::fetchRead("busy-key");
  }(held);
  ASSERT_TRUE(test::runUntil([&] {
    std::lock_guard lock(k.mutex);
    return k.reads == 2;
  }));
  Keychain::unlockedElsewhere();
  quit::begin();
  {
    std::lock_guard lock(k.mutex);
    k.readDelay = 0ms;
  }
  k.release();
  ASSERT_TRUE(test::runUntil([&] { return held->has_value(); }));
  // Two reads after it, one after the other: whatever the re-read posted has had its turn.
  (void)fetched("marker-one");
  (void)fetched("marker-two");
  EXPECT_FALSE(Keychain::known("late-key").has_value()) << "the refused key was read again";
  std::lock_guard lock(k.mutex);
  EXPECT_EQ(k.reads, 4);
}

}  // namespace
}  // namespace qv
