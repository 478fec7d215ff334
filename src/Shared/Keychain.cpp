#include "Shared/Keychain.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include <QStringDecoder>

#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Foundation/Log.h"

namespace qv::Keychain {

namespace {

std::atomic<bool> interactiveFlag{true};

// Secrets this run could not hand to the Secret Service: all of them when the session has
// none, else the ones whose write it refused. Memory only, gone with the process.
struct MemoryVault {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> secrets;
};

MemoryVault& vault() {
  static MemoryVault shared;
  return shared;
}

const SystemKeyring& keyring() {
  static const SystemKeyring shared{std::string(service)};
  return shared;
}

// Whether the Secret Service is there; the first answer "no" is said once on the log.
bool keyringAvailable() {
  static const bool available = [] {
    const bool there = SystemKeyring::serviceAvailable();
    if (!there) log("keychain: no Secret Service on the session bus; secrets are kept in memory for this run only");
    return there;
  }();
  return available;
}

bool isUtf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))));
  return !decoder.hasError();
}

std::optional<std::string> fromMemory(std::string_view key) {
  MemoryVault& v = vault();
  std::lock_guard lock(v.mutex);
  auto it = v.secrets.find(key);
  if (it == v.secrets.end()) return std::nullopt;
  return it->second;
}

void toMemory(std::string_view key, const std::optional<std::string>& value) {
  MemoryVault& v = vault();
  std::lock_guard lock(v.mutex);
  if (value) {
    v.secrets.insert_or_assign(std::string(key), *value);
  } else if (auto it = v.secrets.find(key); it != v.secrets.end()) {
    v.secrets.erase(it);
  }
}

}  // namespace

bool disabled() {
  static const bool off = std::getenv("QUORVELLA_NO_KEYCHAIN") != nullptr;
  return off;
}

bool interactive() { return interactiveFlag.load(); }

void setInteractive(bool allowed) { interactiveFlag.store(allowed); }

std::optional<std::string> get(std::string_view key) {
  if (disabled()) return std::nullopt;
  // A secret kept in memory is this run's latest write for the key.
  if (std::optional<std::string> kept = fromMemory(key)) return kept;
  if (!keyringAvailable()) return std::nullopt;
  SystemKeyring::Reply reply = keyring().read(key, interactive());
  if (reply.status != SystemKeyring::Status::ok || !reply.data || !isUtf8(*reply.data)) return std::nullopt;
  return std::move(reply.data);
}

bool persistent() { return !disabled() && keyringAvailable(); }

bool set(const std::optional<std::string>& value, std::string_view key) {
  if (disabled()) return false;
  const bool erase = !value || value->empty();
  if (!keyringAvailable()) {
    toMemory(key, erase ? std::nullopt : value);
    return false;
  }
  const std::string account(key);
  if (erase) {
    // Forget any copy in memory as well: a deleted secret must not come back from there.
    toMemory(key, std::nullopt);
    SystemKeyring::Reply reply = keyring().remove(key, interactive());
    if (reply.status != SystemKeyring::Status::ok) {
      log("keychain: could not delete the secret of account \"" + account + "\": " + reply.error);
      return false;
    }
    return true;
  }
  SystemKeyring::Reply reply = keyring().write(key, *value, interactive());
  if (reply.status == SystemKeyring::Status::ok) {
    toMemory(key, std::nullopt);
    return true;
  }
  toMemory(key, value);
  log("keychain: could not store the secret of account \"" + account + "\" (" + reply.error +
      "); it is kept in memory for this run only");
  return false;
}

}  // namespace qv::Keychain
