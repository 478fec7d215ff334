#pragma once

// A keyring in memory put in place at the keychain layer's backend, for the tests of that layer:
// answers that wait `readDelay` / `writeDelay` (none: no answer until `release`, then the time-out's
// failure), reads refused by key, and reads that answer with what was stored when they were asked.
// The backend is process-wide: each suite that uses it runs in a process of its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"

namespace qv::test {

struct FakeKeyring {
  using Reply = SystemKeyring::Reply;
  using Status = SystemKeyring::Status;

  std::mutex mutex;
  std::condition_variable released;
  bool letGo = false;
  std::map<std::string, std::string> items;
  std::map<std::string, Status> refuse;  // reads of these keys get this status
  std::optional<std::chrono::milliseconds> readDelay = std::chrono::milliseconds(0);
  std::optional<std::chrono::milliseconds> writeDelay = std::chrono::milliseconds(0);
  // A late answer gives what was stored when the read was asked, as a real keyring's would.
  bool answerAsAsked = false;
  int reads = 0;
  // A locked keyring whose unlock prompt the presenter dismisses: a read that may prompt shows
  // one (counted) and is refused; one that may not is refused at once. With `promptsUnanswered`
  // nobody answers the prompt: the read gives up on it after its time.
  bool locked = false;
  bool promptsUnanswered = false;
  int prompts = 0;
  // Runs, outside the lock, as a read gives up on its unanswered prompt (before the layer hears).
  std::function<void()> onGivingUp;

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

  Reply read(std::string_view key, bool allowPrompt = false) {
    std::optional<std::chrono::milliseconds> delay;
    std::optional<std::string> asked;
    bool unanswered = false;
    std::function<void()> givingUp;
    {
      std::lock_guard lock(mutex);
      ++reads;
      delay = readDelay;
      if (auto r = refuse.find(std::string(key)); r != refuse.end()) return {r->second, std::nullopt, "refused here"};
      if (locked) {
        if (allowPrompt) ++prompts;
        if (!(allowPrompt && promptsUnanswered)) return {Status::locked, std::nullopt, "the keyring is locked"};
        unanswered = true;
        givingUp = std::exchange(onGivingUp, {});
      } else if (auto it = items.find(std::string(key)); it != items.end()) {
        asked = it->second;
      }
    }
    if (unanswered) {
      if (givingUp) givingUp();
      return {Status::unanswered, std::nullopt, "nobody answered the unlock prompt"};
    }
    if (!wait(delay)) return {Status::noAnswer, std::nullopt, "the keyring did not answer in time"};
    std::lock_guard lock(mutex);
    std::optional<std::string> value = asked;
    if (!answerAsAsked) {
      auto it = items.find(std::string(key));
      value = it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    if (!value) return {Status::notFound, std::nullopt, {}};
    return {Status::ok, value, {}};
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

// The one stand-in of this process, put in place at its first use.
inline FakeKeyring& fakeKeyring() {
  static FakeKeyring* shared = [] {
    auto* made = new FakeKeyring;  // outlives the threads that may still call it
    Keychain::useBackend({
        [] { return true; },
        [made](std::string_view key, bool allowPrompt) { return made->read(key, allowPrompt); },
        [made](std::string_view key, std::string_view secret, bool) { return made->write(key, secret); },
        [made](std::string_view key, bool) { return made->write(key, std::nullopt); },
        // No prompt stays up here: a write whose prompt went unanswered is refused at once.
        {},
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

}  // namespace qv::test
