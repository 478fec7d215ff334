#include "Shared/Org/OrgVault.h"

#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Keychain.h"

namespace qv::org {

OrgVault::~OrgVault() = default;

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

void KeychainVault::set(const std::optional<std::string>& bytes, std::string_view key) {
  const SystemKeyring keyring(service_);
  if (!bytes || bytes->empty()) {
    (void)keyring.remove(key, Keychain::interactive());
    return;
  }
  // Written in place: a failed write must not have removed the old item first.
  (void)keyring.write(key, base64Encode(*bytes), Keychain::interactive());
}

std::unique_ptr<OrgVault> makeDefaultVault() {
  if (Keychain::disabled()) return std::make_unique<MemoryVault>();
  if (!SystemKeyring::serviceAvailable()) {
    log("keychain: no Secret Service on the session bus; the organization enrolment is kept in memory for this run only");
    return std::make_unique<MemoryVault>();
  }
  return std::make_unique<KeychainVault>();
}

}  // namespace qv::org
