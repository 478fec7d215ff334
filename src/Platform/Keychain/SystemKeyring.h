#pragma once

// Generic secrets of one service in the session's Secret Service, through QtKeychain: one item
// per account, the secret stored as UTF-8 text. Every call is synchronous with a time-out; the
// QtKeychain jobs run on one worker thread of their own, so a caller on the main thread never
// spins a nested event loop, and callers on other threads are served the same way.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class SystemKeyring {
 public:
  enum class Status {
    ok,           // done; a read carries its data
    notFound,     // nothing stored under the account
    locked,       // the collection is locked and prompts are not allowed
    unavailable,  // no Secret Service on the session bus
    failed,       // refused (a prompt dismissed, an error); error says why
    noAnswer,     // no answer within the waiting limit
    unanswered,   // the unlock prompt was up for the whole waiting limit, unanswered
  };

  struct Reply {
    Status status = Status::failed;
    std::optional<std::string> data;
    std::string error;
  };
  // When an item was last changed: whole seconds since 1970, the Secret Service's own stamp.
  struct Stamp {
    Status status = Status::failed;
    std::optional<std::uint64_t> changedAt;  // when ok
    std::string error;
  };

  // Waiting limits: a prompt the user may have to answer, or none allowed.
  static constexpr std::chrono::seconds promptTimeout{120};
  static constexpr std::chrono::seconds quietTimeout{10};
  // How long a call waits on an unlock prompt before it takes the prompt down: `promptTimeout`
  // unless changed (tests, which cannot wait two minutes for nobody).
  static std::chrono::milliseconds promptWait();
  static void setPromptWait(std::chrono::milliseconds wait);

  explicit SystemKeyring(std::string service);

  const std::string& service() const { return service_; }

  // Whether a read waits on the presenter to unlock the keyring (its prompt is up) now.
  static bool unlockAsked();
  // Told, on the keyring's own thread, when an unlock prompt that a call gave up on is answered
  // later and the keyring is unlocked: reads refused meanwhile may be asked again.
  static void whenUnlockedLate(std::function<void()> tell);
  // How many unlock prompts this process opened: for calls allowed to prompt while the keyring was
  // locked, and for a read, with an item of the account there. A call that finds one of them
  // still up waits on it and opens none.
  static std::uint64_t unlockPromptsAsked();
  // Whether an unlock prompt this process opened is on the screen now, answered or not; read
  // without waiting, from any thread.
  static bool unlockPromptUp();
  // Told, on the keyring's own thread, each time such a prompt comes up or goes.
  static void whenPromptUpChanges(std::function<void()> tell);

  // Whether the session bus has a Secret Service (running or activatable). Asked once per
  // process and remembered: the answer decides where the run keeps its secrets.
  static bool serviceAvailable();

  // With allowPrompt false nothing is asked of a locked collection: the call gives locked. So
  // does a read whose unlock prompt was dismissed: nothing found in a collection still locked
  // says nothing about what is stored. A prompt nobody answered within `promptWait` gives
  // unanswered; it stays up, and a later call that needs the unlock waits on it rather than
  // showing another. A collection that holds no item of the account, locked or not, shows no
  // prompt for it: that read gives notFound.
  Reply read(std::string_view account, bool allowPrompt) const;
  // Stores the secret, replacing any item of the account in place.
  Reply write(std::string_view account, std::string_view secret, bool allowPrompt) const;
  // Removes the account's item; nothing stored counts as done. An item still there afterwards
  // (its collection stayed locked) gives locked.
  Reply remove(std::string_view account, bool allowPrompt) const;
  // When the account's item was last changed; notFound when there is no item, locked when the
  // keyring hides it (a keyring loaded locked). Never prompts.
  Stamp modified(std::string_view account) const;
  // Waits, at most `promptWait`, on the unlock prompt this process has up, and never shows one:
  // ok once the keyring is unlocked (also when it already was), locked when the prompt was
  // dismissed or none is up, unanswered while it stays up unanswered.
  Reply awaitUnlock() const;

 private:
  std::string service_;
};

}  // namespace qv
