// The keychain layer against a stand-in keyring put in place at its backend: one that answers
// after a delay, and one that never answers (until the test lets it go). Late reads against newer
// writes, reads without answer, and the bounded way out with writes still queued and a render
// that never ends. Each suite runs in a process of its own: the way out stops the process's
// threads for good.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Keychain/SystemKeyring.h"
#include "Platform/QuitSequence.h"
#include "Prep/PreviewWorker.h"
#include "Shared/Keychain.h"
#include "support/EventLoop.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Reply = SystemKeyring::Reply;
using Status = SystemKeyring::Status;

// A keyring in memory whose answers wait `readDelay` / `writeDelay`; none: no answer until
// `release`, then the time-out's failure.
struct FakeKeyring {
  std::mutex mutex;
  std::condition_variable released;
  bool letGo = false;
  std::map<std::string, std::string> items;
  std::optional<std::chrono::milliseconds> readDelay = 0ms;
  std::optional<std::chrono::milliseconds> writeDelay = 0ms;
  int reads = 0;

  // False when the keyring never answered.
  bool wait(std::optional<std::chrono::milliseconds> delay) {
    std::unique_lock lock(mutex);
    if (delay) {
      released.wait_for(lock, *delay, [&] { return letGo; });
      return true;
    }
    released.wait(lock, [&] { return letGo; });
    return false;
  }

  Reply read(std::string_view key) {
    std::optional<std::chrono::milliseconds> delay;
    {
      std::lock_guard lock(mutex);
      ++reads;
      delay = readDelay;
    }
    if (!wait(delay)) return {Status::noAnswer, std::nullopt, "the keyring did not answer in time"};
    std::lock_guard lock(mutex);
    auto it = items.find(std::string(key));
    if (it == items.end()) return {Status::notFound, std::nullopt, {}};
    return {Status::ok, it->second, {}};
  }

  Reply write(std::string_view key, std::optional<std::string_view> secret) {
    std::optional<std::chrono::milliseconds> delay;
    {
      std::lock_guard lock(mutex);
      delay = writeDelay;
    }
    if (!wait(delay)) return {Status::noAnswer, std::nullopt, "the keyring did not answer in time"};
    std::lock_guard lock(mutex);
    if (secret) items.insert_or_assign(std::string(key), std::string(*secret));
    else items.erase(std::string(key));
    return {Status::ok, std::nullopt, {}};
  }

  void release() {
    std::lock_guard lock(mutex);
    letGo = true;
    released.notify_all();
  }
};

FakeKeyring& fake() {
  static FakeKeyring* shared = [] {
    auto* made = new FakeKeyring;  // outlives the threads that may still call it
    Keychain::useBackend({
        [] { return true; },
        [made](std::string_view key, bool) { return made->read(key); },
        [made](std::string_view key, std::string_view secret, bool) { return made->write(key, secret); },
        [made](std::string_view key, bool) { return made->write(key, std::nullopt); },
    });
    return made;
  }();
  return *shared;
}

// What a callback of `setLater` reported, from the writer thread.
struct Reported {
  std::mutex mutex;
  std::vector<bool> stored;
  std::function<void(bool)> callback() {
    return [this](bool s) {
      std::lock_guard lock(mutex);
      stored.push_back(s);
    };
  }
  std::vector<bool> all() {
    std::lock_guard lock(mutex);
    return stored;
  }
};

TEST(FakeKeyring, TheNewestWriteWinsOverAReadThatAnswersAfterIt) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.items["join-wifi-password"] = "old-password";
    k.readDelay = 600ms;
    k.writeDelay = 0ms;
  }
  std::optional<std::optional<std::string>> fetched;
  auto read = [&]() -> QCoro::Task<> { fetched = co_await Keychain::fetch("join-wifi-password"); };
  auto task = read();
  // The read is under way on the keyring when the presenter types the new password.
  ASSERT_TRUE(test::runUntil([&] {
    std::lock_guard lock(k.mutex);
    return k.reads == 1;
  }));
  Reported reported;
  Keychain::setLater(std::string("new-password"), "join-wifi-password", reported.callback());
  ASSERT_TRUE(test::runUntil([&] { return !reported.all().empty(); }));
  EXPECT_EQ(reported.all(), std::vector<bool>{true});
  ASSERT_TRUE(test::runUntil([&] { return fetched.has_value(); }));
  EXPECT_EQ(*fetched, std::optional<std::string>("new-password")) << "the late read does not give the old value";
  EXPECT_EQ(Keychain::known("join-wifi-password"), std::optional<std::string>("new-password"))
      << "nor leave it known for the rest of the run";
  EXPECT_EQ(Keychain::get("join-wifi-password"), "new-password");
}

TEST(FakeKeyring, AReadWithoutAnswerIsAskedOncePerRunUntilTheKeyIsWritten) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.readDelay = std::nullopt;
    k.writeDelay = 0ms;
    k.reads = 0;
    k.items["account-key"] = "stored-key";
  }
  // The keyring's own time-out: the stand-in gives up after a moment.
  std::thread timeout([&k] {
    std::this_thread::sleep_for(400ms);
    k.release();
  });
  std::optional<Keychain::Read> first;
  auto read = [&]() -> QCoro::Task<> { first = co_await Keychain::fetchRead("account-key"); };
  auto task = read();
  ASSERT_TRUE(test::runUntil([&] { return first.has_value(); }));
  timeout.join();
  EXPECT_EQ(first->status, Keychain::Read::Status::failed);
  EXPECT_EQ(Keychain::unanswered("account-key"), std::optional<std::string>("the keyring did not answer in time"));

  // Later uses do not wait again: they answer at once, without a turn of the loop.
  std::optional<Keychain::Read> second;
  auto again = [&]() -> QCoro::Task<> { second = co_await Keychain::fetchRead("account-key"); };
  auto task2 = again();
  ASSERT_TRUE(second.has_value()) << "answered without waiting";
  EXPECT_EQ(second->status, Keychain::Read::Status::failed);
  std::optional<std::optional<std::string>> third;
  auto fetchIt = [&]() -> QCoro::Task<> { third = co_await Keychain::fetch("account-key"); };
  auto task3 = fetchIt();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*third, std::nullopt);
  Keychain::prefetch({"account-key"});
  EXPECT_EQ(Keychain::read("account-key").status, Keychain::Read::Status::failed);
  test::runFor(100ms);
  {
    std::lock_guard lock(k.mutex);
    EXPECT_EQ(k.reads, 1) << "the keyring was asked once";
  }
  EXPECT_EQ(Keychain::known("account-key"), std::nullopt) << "no answer says nothing of what is stored";

  // A write of the key gives it its value again.
  Reported reported;
  Keychain::setLater(std::string("typed-key"), "account-key", reported.callback());
  EXPECT_EQ(Keychain::unanswered("account-key"), std::nullopt);
  EXPECT_EQ(Keychain::known("account-key"), std::optional<std::string>("typed-key"));
  ASSERT_TRUE(test::runUntil([&] { return !reported.all().empty(); }));
  EXPECT_EQ(Keychain::known("account-key"), std::optional<std::string>("typed-key"));
}

// The way out waits for a write the keyring takes its time over, and stores it.
TEST(BoundedQuit, AWriteStillQueuedIsStoredBeforeTheProcessEnds) {
  FakeKeyring& k = fake();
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
  FakeKeyring& k = fake();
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

}  // namespace
}  // namespace qv
