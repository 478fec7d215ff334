// The keychain layer's reads against a stand-in keyring: reads overtaken by writes, reads
// without an answer asked once per run, and refusals told apart from them and asked again. Each
// suite runs in a process of its own (the stand-in and what the layer knows are process-wide).

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Keychain/FakeKeyring.h"
#include "Shared/Keychain.h"
#include "support/EventLoop.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::FakeKeyring;
using test::Reported;
using Status = SystemKeyring::Status;

FakeKeyring& fake() { return test::fakeKeyring(); }

// A write that ends while a read is under way leaves its value, whichever began first.
TEST(KeychainRefusals, AReadAnsweredAfterAWriteEndedNeverKeepsTheOlderValue) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.items["join-wifi-password"] = "old-password";
    k.readDelay = 400ms;
    k.writeDelay = 100ms;
    k.answerAsAsked = true;
  }
  std::thread writer([] { EXPECT_TRUE(Keychain::set(std::string("new-password"), "join-wifi-password")); });
  std::this_thread::sleep_for(30ms);  // the write has begun, not ended, when the read is asked
  const Keychain::Read read = Keychain::read("join-wifi-password");
  writer.join();
  EXPECT_EQ(read.value, "new-password") << "the read's late answer gives way to the write";
  EXPECT_EQ(Keychain::known("join-wifi-password"), std::optional<std::string>("new-password"));
}

TEST(KeychainRefusals, ARefusalIsAskedAgainAndANoAnswerIsNot) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.items = {{"account-key", "stored-key"}, {"presenter-token:demo", "stored-token"}};
    k.refuse = {{"account-key", Status::locked}, {"presenter-token:demo", Status::noAnswer},
                {"join-wifi-password", Status::failed}};
    k.readDelay = 0ms;
    k.reads = 0;
  }
  struct Case {
    const char* key;
    std::optional<std::string> because;
    bool remembered;
  };
  const Case cases[] = {
      {"account-key", "The keyring is locked", false},
      {"join-wifi-password", "The keyring refused the read", false},
      {"presenter-token:demo", "The keyring is not answering", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Keychain::Read first = Keychain::read(c.key);
    EXPECT_EQ(first.status, Keychain::Read::Status::failed);
    EXPECT_EQ(first.refused, !c.remembered);
    EXPECT_EQ(Keychain::unreadBecause(c.key), c.because);
    EXPECT_EQ(Keychain::unanswered(c.key).has_value(), c.remembered);
    const int before = k.reads;
    (void)Keychain::read(c.key);
    EXPECT_EQ(k.reads - before, c.remembered ? 0 : 1) << "asked again only after a refusal";
  }
  // Unlocked: the next need reads the stored secret, and the reason is gone.
  {
    std::lock_guard lock(k.mutex);
    k.refuse.clear();
  }
  EXPECT_EQ(Keychain::get("account-key"), "stored-key");
  EXPECT_EQ(Keychain::unreadBecause("account-key"), std::nullopt);
  // A write of this run gives the key its value: nothing unread to say.
  Keychain::set(std::string("typed"), "join-wifi-password");
  EXPECT_EQ(Keychain::unreadBecause("join-wifi-password"), std::nullopt);
}

TEST(KeychainReadOrder, TheNewestWriteWinsOverAReadThatAnswersAfterIt) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.items["join-wifi-password"] = "old-password";
    k.readDelay = 600ms;
    k.writeDelay = 0ms;
    k.answerAsAsked = false;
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

TEST(KeychainReadOrder, AReadWithoutAnswerIsAskedOncePerRunUntilTheKeyIsWritten) {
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

}  // namespace
}  // namespace qv
