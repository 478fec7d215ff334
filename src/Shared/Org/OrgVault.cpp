#include "Shared/Org/OrgVault.h"

#include "Platform/Keychain/SystemKeyring.h"
#include "Platform/OffMain.h"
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

void KeychainVault::set(const std::optional<std::string>& bytes, std::string_view key) {
  const SystemKeyring keyring(service_);
  if (!bytes || bytes->empty()) {
    (void)keyring.remove(key, Keychain::interactive());
    return;
  }
  // Written in place: a failed write must not have removed the old item first.
  (void)keyring.write(key, base64Encode(*bytes), Keychain::interactive());
}

struct BackgroundVault::Shared {
  std::function<std::unique_ptr<OrgVault>()> makeBacking;
  std::unique_ptr<OrgVault> backing;  // made and used on the vault's thread only
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> values;  // loaded or written

  OrgVault& vault() {
    if (!backing) backing = makeBacking();
    return *backing;
  }
};

namespace {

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
  {
    std::lock_guard guard(shared_->mutex);
    shared_->values.insert_or_assign(std::string(key), bytes && !bytes->empty() ? bytes : std::nullopt);
  }
  vaultThread().post([shared = shared_, bytes, key = std::string(key)] { shared->vault().set(bytes, key); });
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
