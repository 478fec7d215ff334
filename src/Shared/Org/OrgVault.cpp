#include "Shared/Org/OrgVault.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "Platform/Keychain/SystemKeyring.h"
#include "Platform/OffMain.h"
#include "Platform/QuitSequence.h"
#include "Platform/ServiceThread.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Keychain.h"

namespace qv::org {

OrgVault::~OrgVault() = default;

QCoro::Task<std::optional<std::string>> OrgVault::load(std::vector<std::string>) { co_return std::nullopt; }

std::optional<std::string> MemoryVault::data(std::string_view key) {
  std::lock_guard guard(lock_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemoryVault::set(const std::optional<std::string>& bytes, std::string_view key) {
  std::lock_guard guard(lock_);
  if (bytes) {
    items_.insert_or_assign(std::string(key), *bytes);
  } else if (auto it = items_.find(key); it != items_.end()) {
    items_.erase(it);
  }
}

KeychainVault::KeychainVault(std::string service) : service_(std::move(service)) {}

// Items hold text, and a signing key is raw bytes: every value is kept as its Base64.
std::optional<std::string> KeychainVault::data(std::string_view key) {
  SystemKeyring::Reply reply = SystemKeyring(service_).read(key, Keychain::interactive());
  if (reply.status != SystemKeyring::Status::ok || !reply.data) return std::nullopt;
  return base64Decode(*reply.data);
}

VaultRead KeychainVault::read(std::string_view key) {
  SystemKeyring::Reply reply = SystemKeyring(service_).read(key, Keychain::interactive());
  switch (reply.status) {
    case SystemKeyring::Status::ok: return {reply.data ? base64Decode(*reply.data) : std::nullopt, std::nullopt};
    case SystemKeyring::Status::notFound: return {};
    default: return {std::nullopt, reply.error.empty() ? std::string("the keyring did not answer") : reply.error};
  }
}

std::optional<std::string> KeychainVault::write(const std::optional<std::string>& bytes, std::string_view key) {
  using Status = SystemKeyring::Status;
  const SystemKeyring keyring(service_);
  const bool erase = !bytes || bytes->empty();
  const std::string text = erase ? std::string() : base64Encode(*bytes);
  // Written in place: a failed write must not have removed the old item first.
  auto once = [&] {
    return erase ? keyring.remove(key, Keychain::interactive()) : keyring.write(key, text, Keychain::interactive());
  };
  SystemKeyring::Reply reply = once();
  // Its unlock prompt stands unanswered: waited on for as long as it does, then written.
  while (reply.status == Status::unanswered) {
    if (quit::begun()) return std::string("Quorvella quit before the keyring was unlocked");
    const SystemKeyring::Reply unlocked = keyring.awaitUnlock();
    if (unlocked.status == Status::unanswered) continue;
    if (unlocked.status != Status::ok) return unlocked.error.empty() ? std::string("the keyring is locked") : unlocked.error;
    reply = once();
  }
  if (reply.status == Status::ok) return std::nullopt;
  return reply.error.empty() ? std::string("the keyring refused the write") : reply.error;
}

void KeychainVault::set(const std::optional<std::string>& bytes, std::string_view key) {
  if (std::optional<std::string> failure = write(bytes, key))
    log("organization: the keyring did not store \"" + std::string(key) + "\" (" + *failure + ")");
}

struct BackgroundVault::Shared {
  std::function<std::unique_ptr<OrgVault>()> makeBacking;
  std::unique_ptr<OrgVault> backing;  // made and used on the vault's thread only
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> values;  // loaded or written
  std::map<std::string, std::uint64_t, std::less<>> newest;              // each key's last write
  std::uint64_t writes = 0;

  OrgVault& vault() {
    if (!backing) backing = makeBacking();
    return *backing;
  }
};

namespace {

// The writes handed to a keychain behind a background vault and not ended yet, by key, across
// the process: what a quit waits for and, past its deadline, says it lost.
struct Unended {
  std::mutex mutex;
  std::condition_variable idle;
  std::map<std::string, std::size_t, std::less<>> writes;  // key, writes of it not ended
  std::map<std::string, bool, std::less<>> removal;        // key, whether its newest write removes
  std::map<std::string, bool, std::less<>> lost;           // key, removal: refused once quitting

  void begin(const std::string& key, bool removes) {
    std::lock_guard guard(mutex);
    ++writes[key];
    removal.insert_or_assign(key, removes);
    lost.erase(key);
  }
  void end(const std::string& key, bool refusedQuitting) {
    std::lock_guard guard(mutex);
    if (refusedQuitting) lost.insert_or_assign(key, removal[key]);
    if (auto it = writes.find(key); it != writes.end() && --it->second == 0) writes.erase(it);
    if (writes.empty()) idle.notify_all();
  }
};

Unended& unended() {
  static Unended* u = new Unended;  // never destroyed: the vault's thread may outlive static teardown
  return *u;
}

ServiceThread& vaultThread() {
  static ServiceThread& shared = ServiceThread::forProcess("quorvella.org.vault");
  return shared;
}

}  // namespace

BackgroundVault::BackgroundVault(std::function<std::unique_ptr<OrgVault>()> makeBacking)
    : shared_(std::make_shared<Shared>()) {
  shared_->makeBacking = std::move(makeBacking);
}

// Writes still queued keep what they need through the shared state.
BackgroundVault::~BackgroundVault() = default;

std::optional<std::string> BackgroundVault::data(std::string_view key) {
  std::lock_guard guard(shared_->mutex);
  auto it = shared_->values.find(key);
  if (it == shared_->values.end()) return std::nullopt;
  return it->second;
}

void BackgroundVault::set(const std::optional<std::string>& bytes, std::string_view key) {
  std::uint64_t mine = 0;
  {
    std::lock_guard guard(shared_->mutex);
    shared_->values.insert_or_assign(std::string(key), bytes && !bytes->empty() ? bytes : std::nullopt);
    mine = ++shared_->writes;
    shared_->newest.insert_or_assign(std::string(key), mine);
  }
  unended().begin(std::string(key), !bytes || bytes->empty());
  vaultThread().post([shared = shared_, bytes, key = std::string(key), mine] {
    {
      // A newer value of the key follows: it is the one written.
      std::lock_guard guard(shared->mutex);
      if (shared->newest[key] != mine) {
        unended().end(key, false);
        return;
      }
    }
    const std::optional<std::string> failure = shared->vault().write(bytes, key);
    if (failure)
      log("organization: the keyring did not store \"" + key + "\" (" + *failure + "); it is kept for this run only");
    unended().end(key, failure && quit::begun());
  });
}

QCoro::Task<std::optional<std::string>> BackgroundVault::load(std::vector<std::string> keys) {
  auto work = [shared = shared_, keys = std::move(keys)]() -> std::optional<std::string> {
    for (const std::string& key : keys) {
      {
        // A value this run wrote is newer than the stored one.
        std::lock_guard guard(shared->mutex);
        if (shared->values.count(key)) continue;
      }
      VaultRead found = shared->vault().read(key);
      if (found.failure) return found.failure;
      std::lock_guard guard(shared->mutex);
      shared->values.emplace(key, std::move(found.bytes));
    }
    return std::nullopt;
  };
  co_return co_await offMain(vaultThread(), std::move(work));
}

std::vector<BackgroundVault::Unwritten> BackgroundVault::flush(std::chrono::steady_clock::time_point deadline) {
  // Kept in memory for the run: nothing was to reach a keyring.
  if (Keychain::disabled()) return {};
  Unended& u = unended();
  std::map<std::string, bool> left;
  {
    std::unique_lock guard(u.mutex);
    u.idle.wait_until(guard, deadline, [&] { return u.writes.empty(); });
    for (const auto& [key, count] : u.writes) left.insert_or_assign(key, u.removal[key]);
    for (const auto& [key, removes] : u.lost) left.insert_or_assign(key, removes);
  }
  std::vector<Unwritten> unwritten;
  for (const auto& [key, removes] : left) {
    log("organization: quitting before the keyring stored \"" + key + "\"; it is not saved");
    unwritten.push_back({key, removes});
  }
  return unwritten;
}

std::unique_ptr<OrgVault> makeDefaultVault() {
  return std::make_unique<BackgroundVault>([]() -> std::unique_ptr<OrgVault> {
    if (Keychain::disabled()) return std::make_unique<MemoryVault>();
    if (!SystemKeyring::serviceAvailable()) {
      log("keychain: no Secret Service on the session bus; the organization enrolment is kept in memory for this run only");
      return std::make_unique<MemoryVault>();
    }
    return std::make_unique<KeychainVault>();
  });
}

}  // namespace qv::org
