#pragma once

// The application's secrets, one keychain item per secret under the one service
// "com.quorvella.presenter", the secret's key being the item's account.
//
// On Linux the items live in the Secret Service of the session. When the session has none, the
// secrets of the run stay in memory (one line on the log says so) and are never written to a
// file. `get`, `read` and `set` are synchronous and may take seconds (an unlock prompt up to two
// minutes, `SystemKeyring::promptWait`): they are for worker threads. The main thread uses
// `known`, `fetch` and `setLater`, which never wait on the Secret Service.

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "Platform/Keychain/SystemKeyring.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace qv::Keychain {

inline constexpr std::string_view service = "com.quorvella.presenter";

// True for the whole run when the environment holds QUORVELLA_NO_KEYCHAIN, whatever its value
// (an empty value counts). Worked out once, on first use. Reads then give none and writes are
// ignored.
bool disabled();

// True at start. The entry switches it off for unattended runs, before any window exists, so
// that no keychain read or write can wait on an unlock prompt.
bool interactive();
void setInteractive(bool allowed);

// The stored secret, or none when nothing is stored, the keychain is off, locked, refuses or
// holds bytes that are not UTF-8. Never fails and logs nothing. What `known` gives is answered
// from memory; only a key this run knows nothing of asks the Secret Service.
std::optional<std::string> get(std::string_view key);

// What one read found: the secret, nothing stored, or nothing to go by (failed), which says
// nothing about what is stored: no answer in its time, or a refusal (locked and no prompt
// allowed, a prompt dismissed or left unanswered for its whole time, an error).
struct Read {
  enum class Status { found, absent, failed };
  Status status = Status::failed;
  std::optional<std::string> value;  // when found
  std::string error;                 // when failed; never holds the secret
  bool refused = false;              // when failed: refused, not unanswered
};
Read read(std::string_view key);

// What this run already knows of the key without asking the Secret Service: a write it made
// (finished or not), or what an earlier read found. None when only a read can tell. A read's
// answer never overrides a write of the key that began while the keyring was asked.
std::optional<std::optional<std::string>> known(std::string_view key);

// Why the key's read got no answer in its time, when it got none (the keyring itself silent, not
// an unlock prompt nobody answered: that is a refusal). Such a read is remembered for the run:
// `read`, `fetchRead` and `fetch` then answer at once with no answer, and nothing asks the
// keyring for the key again unless this run writes it.
std::optional<std::string> unanswered(std::string_view key);

// A refused read (the unlock prompt dismissed or left unanswered, the keyring locked) stands:
// later reads of any key still ask the keyring, but never with an unlock prompt, so they find the
// secret only once the keyring has been unlocked some other way (which lifts the refusal). It
// stands until a need the presenter starts (going live, a button that uses a secret, a retry)
// calls `askAgain`: the next read may show the prompt again, once; if it is dismissed or left
// unanswered, the refusal stands again for the rest of that need. A paint or a keystroke never
// calls it.
void askAgain();
// Whether a refusal stands now (reads give no unlock prompt).
bool refusalStands();
// The keyring was unlocked by an unlock prompt that no read waited for any more (one left
// unanswered in its time and answered later): the keys whose reads it refused are read again
// ahead of need, so that what they find is `known`.
void unlockedElsewhere();

// Why the key's last read left its secret unknown, in the presenter's words: "The keyring is
// locked", "The keyring refused the read" or "The keyring is not answering". None when the
// last read answered, or a write of this run gave the key its value.
std::optional<std::string> unreadBecause(std::string_view key);

// Whether the write of the key still unfinished (after `flush`) removes the secret; none when
// no write of the key is left.
std::optional<bool> removalLeft(std::string_view key);

// When the key's item in the Secret Service was last changed, by its own stamp; never prompts
// and may take seconds (a worker thread's). Not ok when there is no item or no answer.
SystemKeyring::Stamp changedAt(std::string_view key);

// `read` on the keychain's reader thread; the caller resumes on its own thread with what it
// found. `fetch` is the same as `get`: the value, none for nothing stored and for no answer.
QCoro::Task<Read> fetchRead(std::string key);
QCoro::Task<std::optional<std::string>> fetch(std::string key);
// `fetch` for several keys at once, ahead of need, in order; what they find is `known`
// afterwards. Once one is refused the others are asked without a prompt (one unlock prompt, not
// one a key, whichever read-ahead asks).
void prefetch(std::vector<std::string> keys);

// Where this run's value of the key stands, for a view that says whether it is saved: a write
// not finished yet, in the Secret Service (written or read there), kept in this process only (a
// refused write, or no Secret Service), a removal the keyring refused, or nothing known.
// removalRefused: this run removed it, but the keyring refused, so the old secret is still
// stored there (and is read again at the next launch). awaitingUnlock: a write not finished
// while the keyring's unlock prompt is up; it is written once the keyring is unlocked.
enum class Kept { unknown, pending, keyring, memory, removalRefused, awaitingUnlock };
Kept kept(std::string_view key);
// Calls `changed` on the main thread, for as long as `context` lives, whenever what `kept`
// answers may have changed for some key: a write ended, or the keyring's unlock prompt came up or
// went (so a write under way now waits on the presenter, or no longer does). From the main thread.
void onKeptChange(QObject* context, std::function<void()> changed);

// Whether secrets reach the Secret Service (the keychain is on and the session has one).
bool persistent();
// `persistent` as far as this run has found out, never asking: none until the keychain first
// looked for a Secret Service (on its reader or writer thread).
std::optional<bool> persistentKnown();

// Replaces the secret in place; an absent or empty value deletes it. Never throws: a write the
// keychain refuses is reported on the log (the account, never the secret) and the value is
// kept in memory for the rest of the run, so this run still reads it back. True when the
// Secret Service took the change; false when it is kept in memory only or the keychain is off.
bool set(const std::optional<std::string>& value, std::string_view key);

// `set` on the keychain's writer thread, for a field that writes on every change: the caller
// never waits for the Secret Service (which may take seconds, or wait on an unlock prompt). A
// write whose unlock prompt is left unanswered stays unfinished for as long as the prompt is up
// and is written once the keyring is unlocked; only a dismissed prompt (or a quit) leaves its
// value in memory.
// Writes of one key are coalesced: while one is under way only the newest value waits, so the
// value given last is the one stored. Until it is, `get` gives that value. Once the key has no
// write left, `done` (the one given last) is called on the writer thread with what `set` would
// have returned. A refused write is logged once, not again until a write of the key succeeds.
void setLater(const std::optional<std::string>& value, std::string_view key,
              std::function<void(bool stored)> done = {});

// On the way out: waits until every `setLater` write has ended, at most until the deadline.
// Answers the keys still unwritten then, each also said on the log (the account, never the
// secret); nothing reports them stored by then (their `done` runs only if a write still ends).
std::vector<std::string> flush(std::chrono::steady_clock::time_point deadline);

// Where the secrets are kept: the session's Secret Service, unless a stand-in is put in place
// before the first keychain call (tests).
struct Backend {
  std::function<bool()> available;
  std::function<SystemKeyring::Reply(std::string_view key, bool allowPrompt)> read;
  std::function<SystemKeyring::Reply(std::string_view key, std::string_view secret, bool allowPrompt)> write;
  std::function<SystemKeyring::Reply(std::string_view key, bool allowPrompt)> remove;
  // Waits on the unlock prompt up now (`SystemKeyring::awaitUnlock`); none: a write whose prompt
  // went unanswered is refused at once.
  std::function<SystemKeyring::Reply()> awaitUnlock;
};
void useBackend(Backend backend);

}  // namespace qv::Keychain
