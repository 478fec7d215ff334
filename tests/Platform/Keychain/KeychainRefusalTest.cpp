// The keychain layer against a stand-in keyring whose reads answer with what was stored when
// they were asked: a read overtaken by a write, and refusals told apart from reads without an
// answer. Runs in a process of its own (the stand-in is process-wide).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "support/EventLoop.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Reply = SystemKeyring::Reply;
using Status = SystemKeyring::Status;

struct StandIn {
  std::mutex mutex;
  std::map<std::string, std::string> items;
  std::map<std::string, Status> refuse;  // reads of these keys get this status
  std::chrono::milliseconds readDelay = 0ms;
  std::chrono::milliseconds writeDelay = 0ms;
  int reads = 0;

  Reply read(std::string_view key) {
    std::optional<std::string> value;
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex);
      ++reads;
      delay = readDelay;
      if (auto r = refuse.find(std::string(key)); r != refuse.end()) return {r->second, std::nullopt, "refused here"};
      if (auto it = items.find(std::string(key)); it != items.end()) value = it->second;
    }
    std::this_thread::sleep_for(delay);  // the answer, as of when it was asked, arrives late
    if (!value) return {Status::notFound, std::nullopt, {}};
    return {Status::ok, value, {}};
  }

  Reply write(std::string_view key, std::optional<std::string_view> secret) {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex);
      delay = writeDelay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(mutex);
    if (secret) items.insert_or_assign(std::string(key), std::string(*secret));
    else items.erase(std::string(key));
    return {Status::ok, std::nullopt, {}};
  }
};

StandIn& standIn() {
  static StandIn* shared = [] {
    auto* made = new StandIn;  // outlives the threads that may still call it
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

// A write that ends while a read is under way leaves its value, whichever began first.
TEST(StandInKeyring, AReadAnsweredAfterAWriteEndedNeverKeepsTheOlderValue) {
  StandIn& k = standIn();
  {
    std::lock_guard lock(k.mutex);
    k.items["join-wifi-password"] = "old-password";
    k.readDelay = 400ms;
    k.writeDelay = 100ms;
  }
  std::thread writer([] { EXPECT_TRUE(Keychain::set(std::string("new-password"), "join-wifi-password")); });
  std::this_thread::sleep_for(30ms);  // the write has begun, not ended, when the read is asked
  const Keychain::Read read = Keychain::read("join-wifi-password");
  writer.join();
  EXPECT_EQ(read.value, "new-password") << "the read's late answer gives way to the write";
  EXPECT_EQ(Keychain::known("join-wifi-password"), std::optional<std::string>("new-password"));
}

TEST(StandInKeyring, ARefusalIsAskedAgainAndANoAnswerIsNot) {
  StandIn& k = standIn();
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

}  // namespace
}  // namespace qv
