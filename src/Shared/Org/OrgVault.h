#pragma once

// What the organisation features keep across restarts: a small store of byte values by key
// (this computer's signing key, the device tokens, the enrolment state, the opened secrets).
// Normally the Secret Service under "com.quorvella.org"; in memory when the keychain is off
// for the run. Never a file.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <vector>

namespace qv::org {

inline constexpr std::string_view vaultService = "com.quorvella.org";

// What one read found: the bytes, nothing stored, or no answer (a locked keyring, a dismissed
// prompt, a time-out, a D-Bus error), which says nothing about what is stored.
struct VaultRead {
  std::optional<std::string> bytes;
  std::optional<std::string> failure;  // why there was no answer; never holds a secret
};

class OrgVault {
 public:
  virtual ~OrgVault();
  // The stored bytes, or none.
  virtual std::optional<std::string> data(std::string_view key) = 0;
  // Stores the bytes under the key, replacing what was there; none removes the entry.
  virtual void set(const std::optional<std::string>& bytes, std::string_view key) = 0;
  // `set`, saying what came of it: none once stored (or removed), else why not (never the bytes).
  virtual std::optional<std::string> write(const std::optional<std::string>& bytes, std::string_view key) {
    set(bytes, key);
    return std::nullopt;
  }
  // One read that tells "nothing stored" from "no answer".
  virtual VaultRead read(std::string_view key) { return {data(key), std::nullopt}; }
  // Reads the keys ahead of need, off the main thread where reading may wait, so that `data`
  // answers them at once afterwards. The first failure, if a read did not answer. A vault in
  // memory has nothing to do.
  virtual QCoro::Task<std::optional<std::string>> load(std::vector<std::string> keys);

  // The entry decoded as JSON of T; none when missing or not readable as T (left in place).
  template <class T>
  std::optional<T> json(std::string_view key) {
    std::optional<std::string> bytes = data(key);
    if (!bytes) return std::nullopt;
    try {
      return nlohmann::json::parse(*bytes).get<T>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Stores T as JSON; none, or a value that does not encode, removes the entry.
  template <class T>
  void setJSON(const std::optional<T>& value, std::string_view key) {
    if (!value) {
      set(std::nullopt, key);
      return;
    }
    try {
      set(nlohmann::json(*value).dump(), key);
    } catch (const std::exception&) {
      set(std::nullopt, key);
    }
  }
};

// Lives as long as the process; safe from any thread. Keeps an empty value as an empty entry.
class MemoryVault final : public OrgVault {
 public:
  std::optional<std::string> data(std::string_view key) override;
  void set(const std::optional<std::string>& bytes, std::string_view key) override;

 private:
  std::mutex lock_;
  std::map<std::string, std::string, std::less<>> items_;
};

// One Secret Service item per key (the item's account) of the given service. Reads never
// prompt while keychain prompts are off for the run. A failed read is no value. A write whose
// unlock prompt nobody answers waits on it for as long as it stands and is made once the keyring
// is unlocked; one the keyring refuses (the prompt dismissed, a quit first) is said on the log by
// `set` and leaves the stored value as it was. Empty bytes remove the entry.
class KeychainVault final : public OrgVault {
 public:
  explicit KeychainVault(std::string service = std::string(vaultService));
  std::optional<std::string> data(std::string_view key) override;
  VaultRead read(std::string_view key) override;
  void set(const std::optional<std::string>& bytes, std::string_view key) override;
  std::optional<std::string> write(const std::optional<std::string>& bytes, std::string_view key) override;
  const std::string& service() const { return service_; }

 private:
  std::string service_;
};

// Another vault used from the main thread without waiting on it: `load` reads the keys on a
// thread of the vault's own, after which `data` answers them from memory, and `set` keeps the
// value in memory and writes it there, in order, each write waiting for its end (an unlock
// prompt answered); a write the backing vault refuses is said on the log, its value kept for the
// run. A newer value of a key whose write has not begun replaces it. The backing vault is made
// on that thread on first use, so that even asking the session bus for a Secret Service never
// waits here.
class BackgroundVault final : public OrgVault {
 public:
  explicit BackgroundVault(std::function<std::unique_ptr<OrgVault>()> makeBacking);
  ~BackgroundVault() override;
  std::optional<std::string> data(std::string_view key) override;
  void set(const std::optional<std::string>& bytes, std::string_view key) override;
  QCoro::Task<std::optional<std::string>> load(std::vector<std::string> keys) override;

  // A write of a backing keychain not made: its key (never the bytes) and whether it removed.
  struct Unwritten {
    std::string key;
    bool removal = false;
    bool operator==(const Unwritten&) const = default;
  };
  // On the way out: waits until every write of every background vault of the process has ended,
  // at most until the deadline. Answers those not stored then (still queued, waiting on an unlock
  // prompt, or refused as the quit began), each also said on the log; a vault in memory has none.
  static std::vector<Unwritten> flush(std::chrono::steady_clock::time_point deadline);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The organisation manager's vault for this run: memory when QUORVELLA_NO_KEYCHAIN is set or the
// session has no Secret Service (said once on the log), otherwise the keychain; behind a
// BackgroundVault either way.
std::unique_ptr<OrgVault> makeDefaultVault();

}  // namespace qv::org
