#include "Shared/Keychain.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <qcoro/qcorofuture.h>

#include "Platform/Keychain/SystemKeyring.h"
#include "Platform/QuitSequence.h"
#include "Platform/ServiceThread.h"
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

// Keys whose removal the keyring refused: their old secret is still stored there.
struct RefusedRemovals {
  std::mutex mutex;
  std::set<std::string, std::less<>> keys;
};

RefusedRemovals& refusedRemovals() {
  static RefusedRemovals shared;
  return shared;
}

void noteRemoval(std::string_view key, bool refused) {
  RefusedRemovals& r = refusedRemovals();
  std::lock_guard lock(r.mutex);
  if (refused) {
    r.keys.emplace(key);
  } else if (auto it = r.keys.find(key); it != r.keys.end()) {
    r.keys.erase(it);
  }
}

bool removalWasRefused(std::string_view key) {
  RefusedRemovals& r = refusedRemovals();
  std::lock_guard lock(r.mutex);
  return r.keys.contains(key);
}

// What reads that answered found, and what writes the Secret Service took: the key's stored
// value as far as this run knows, so that the main thread need not ask again. A read that got
// no answer is remembered too, so that a keyring that does not answer is waited for once per
// key, not at every use. Each key counts the writes this run began and ended: a read's answer is
// kept only when no write of the key began or ended while it was asked, so the newest write wins.
struct Seen {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> values;
  std::map<std::string, std::string, std::less<>> unanswered;  // key to why
  // Keys whose last read the keyring refused (locked, a prompt dismissed): asked again at the
  // next need, and meanwhile said as that. True: refused because locked.
  std::map<std::string, bool, std::less<>> refused;
  std::map<std::string, std::uint64_t, std::less<>> writes;
};

Seen& seen() {
  static Seen shared;
  return shared;
}

// What a write of this run left stored. It counts as a write too, so that a read asked before
// it ended, which may have found the older value, is not kept over it.
void rememberWrite(std::string_view key, std::optional<std::string> value) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  ++s.writes[std::string(key)];
  s.values.insert_or_assign(std::string(key), std::move(value));
}

// A write of the key begins: what earlier reads found, or that they got no answer, is older.
void writeBegins(std::string_view key) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  ++s.writes[std::string(key)];
  if (auto it = s.unanswered.find(key); it != s.unanswered.end()) s.unanswered.erase(it);
  if (auto it = s.refused.find(key); it != s.refused.end()) s.refused.erase(it);
}

std::uint64_t writesOf(std::string_view key) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  auto it = s.writes.find(key);
  return it == s.writes.end() ? 0 : it->second;
}

// Keeps what a read asked before `writesBefore` writes of the key found, unless a write began since.
bool rememberRead(std::string_view key, std::optional<std::string> value, std::uint64_t writesBefore) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  auto it = s.writes.find(key);
  if ((it == s.writes.end() ? 0 : it->second) != writesBefore) return false;
  s.values.insert_or_assign(std::string(key), std::move(value));
  if (auto r = s.refused.find(key); r != s.refused.end()) s.refused.erase(r);
  return true;
}

// A read the keyring refused: nothing is kept of it but that, so the next need asks again.
bool rememberRefusal(std::string_view key, bool locked, std::uint64_t writesBefore) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  auto it = s.writes.find(key);
  if ((it == s.writes.end() ? 0 : it->second) != writesBefore) return false;
  s.refused.insert_or_assign(std::string(key), locked);
  return true;
}

std::optional<bool> refusedLocked(std::string_view key) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  auto it = s.refused.find(key);
  if (it == s.refused.end()) return std::nullopt;
  return it->second;
}

bool rememberNoAnswer(std::string_view key, const std::string& why, std::uint64_t writesBefore) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  auto it = s.writes.find(key);
  if ((it == s.writes.end() ? 0 : it->second) != writesBefore) return false;
  s.unanswered.insert_or_assign(std::string(key), why);
  return true;
}

std::optional<std::string> unansweredWhy(std::string_view key) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  auto it = s.unanswered.find(key);
  if (it == s.unanswered.end()) return std::nullopt;
  return it->second;
}

std::optional<std::optional<std::string>> remembered(std::string_view key) {
  Seen& s = seen();
  std::lock_guard lock(s.mutex);
  auto it = s.values.find(key);
  if (it == s.values.end()) return std::nullopt;
  return it->second;
}

// Unlock prompts. Each need the presenter starts (`askAgain`) is a generation of its own; a refused
// read marks the generation it was asked in, and while that generation is the current one no read
// shows a prompt. A read that may prompt takes its turn, so a second waits for the first and
// finds its refusal instead of a prompt of its own.
struct Prompts {
  std::atomic<std::uint64_t> need{1};
  std::atomic<std::uint64_t> refusedIn{0};  // 0: no refusal
  std::mutex turn;
};

Prompts& prompts() {
  static Prompts shared;
  return shared;
}

void refusedDuring(std::uint64_t need) {
  std::atomic<std::uint64_t>& at = prompts().refusedIn;
  std::uint64_t now = at.load();
  while (now < need && !at.compare_exchange_weak(now, need)) {
  }
}

// The keyring answered a read without a prompt: it is unlocked, and the refusal of that need is over.
void answeredDuring(std::uint64_t need) {
  std::uint64_t expected = need;
  prompts().refusedIn.compare_exchange_strong(expected, 0);
}

ServiceThread& readerThread() {
  static ServiceThread& shared = ServiceThread::forProcess("quorvella.keychain.reads");
  return shared;
}

const SystemKeyring& keyring() {
  static const SystemKeyring shared = [] {
    SystemKeyring::whenUnlockedLate([] { unlockedElsewhere(); });
    return SystemKeyring{std::string(service)};
  }();
  return shared;
}

Backend& backend() {
  static Backend shared{
      [] { return SystemKeyring::serviceAvailable(); },
      [](std::string_view key, bool prompt) { return keyring().read(key, prompt); },
      [](std::string_view key, std::string_view secret, bool prompt) { return keyring().write(key, secret, prompt); },
      [](std::string_view key, bool prompt) { return keyring().remove(key, prompt); },
      [] { return keyring().awaitUnlock(); },
  };
  return shared;
}

// The answer of keyringAvailable once given: -1 before, 0 none, 1 there. Read without waiting.
std::atomic<int> availability{-1};

// Whether the Secret Service is there; the first answer "no" is said once on the log.
bool keyringAvailable() {
  static const bool available = [] {
    const bool there = backend().available();
    if (!there) log("keychain: no Secret Service on the session bus; secrets are kept in memory for this run only");
    availability.store(there ? 1 : 0);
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

void useBackend(Backend replacement) { backend() = std::move(replacement); }

namespace {

// Views told when what `kept` answers may have changed; on the main thread only.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>>& keptWatchers() {
  static std::vector<std::pair<QPointer<QObject>, std::function<void()>>> all;
  return all;
}

// From any thread: the watchers are told on the main thread.
void keptChanged() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [] {
    auto& all = keptWatchers();
    std::erase_if(all, [](const auto& watcher) { return watcher.first.isNull(); });
    // A watcher may add another (a row rebuilt): told from a copy.
    const auto now = all;
    for (const auto& [context, changed] : now) {
      if (context) changed();
    }
  }, Qt::QueuedConnection);
}

// What one write did: whether the Secret Service took it, and the log line of a refusal.
// awaitingUnlock: its unlock prompt is still up, unanswered, and nothing was kept of it yet.
struct Outcome {
  bool stored = false;
  std::optional<std::string> failure;
  bool awaitingUnlock = false;
};

Outcome keptInMemory(std::string_view key, const std::string& value, const std::string& why) {
  toMemory(key, value);
  return {false, "keychain: could not store the secret of account \"" + std::string(key) + "\" (" + why +
                     "); it is kept in memory for this run only"};
}

// canWait: an unanswered unlock prompt leaves the write to the caller, which waits on it.
Outcome write(const std::optional<std::string>& value, std::string_view key, bool canWait = false) {
  if (disabled()) return {};
  const bool erase = !value || value->empty();
  if (!keyringAvailable()) {
    toMemory(key, erase ? std::nullopt : value);
    return {};
  }
  const std::string account(key);
  if (erase) {
    // Forget any copy in memory as well: a deleted secret must not come back from there.
    toMemory(key, std::nullopt);
    // Gone for this run even when the keyring refuses the delete.
    rememberWrite(key, std::nullopt);
    SystemKeyring::Reply reply = backend().remove(key, interactive());
    noteRemoval(key, reply.status != SystemKeyring::Status::ok);
    if (reply.status != SystemKeyring::Status::ok) {
      return {false, "keychain: could not delete the secret of account \"" + account + "\": " + reply.error};
    }
    return {true, std::nullopt};
  }
  SystemKeyring::Reply reply = backend().write(key, *value, interactive());
  noteRemoval(key, false);
  if (reply.status == SystemKeyring::Status::ok) {
    toMemory(key, std::nullopt);
    rememberWrite(key, *value);
    return {true, std::nullopt};
  }
  if (canWait && reply.status == SystemKeyring::Status::unanswered && backend().awaitUnlock)
    return {false, std::nullopt, true};
  return keptInMemory(key, *value, reply.error);
}

// Writes handed to the writer thread: per key the newest value not yet taken, the value being
// written, and the keys whose last refusal has been logged.
struct Writes {
  struct Waiting {
    std::optional<std::string> value;
    std::function<void(bool)> done;
  };
  std::mutex mutex;
  std::map<std::string, Waiting, std::less<>> waiting;
  std::map<std::string, std::optional<std::string>, std::less<>> writing;
  std::set<std::string, std::less<>> refused;
  bool draining = false;
  std::condition_variable idle;  // told whenever a write ends
};

Writes& writes() {
  static Writes shared;
  return shared;
}

ServiceThread& writerThread() {
  static ServiceThread& shared = ServiceThread::forProcess("quorvella.keychain.writes");
  return shared;
}

// The value this run last gave for the key and has not finished writing, if any.
std::optional<std::optional<std::string>> unwritten(std::string_view key) {
  Writes& w = writes();
  std::lock_guard lock(w.mutex);
  if (auto it = w.waiting.find(key); it != w.waiting.end()) return it->second.value;
  if (auto it = w.writing.find(key); it != w.writing.end()) return it->second;
  return std::nullopt;
}

// This run's own latest value of the key, when it made one: no read needed for it.
std::optional<std::optional<std::string>> unwrittenOrKept(std::string_view key) {
  if (disabled()) return std::optional<std::string>();
  if (std::optional<std::optional<std::string>> latest = unwritten(key)) {
    if (!*latest || (*latest)->empty()) return std::optional<std::string>();
    return latest;
  }
  if (std::optional<std::string> kept = fromMemory(key)) return kept;
  return std::nullopt;
}

// On the writer thread: a write whose unlock prompt nobody answered waits on that prompt, for as
// long as it is up, and is made once the keyring is unlocked; it stays the key's unfinished
// write meanwhile. A dismissed prompt keeps the value in memory; so does a quit, whose bounded
// flush says the key is not saved. A newer value of the key ends the wait: it is written instead.
Outcome writeOnceUnlocked(const std::optional<std::string>& value, const std::string& key) {
  Outcome outcome = write(value, key, true);
  while (outcome.awaitingUnlock) {
    {
      Writes& w = writes();
      std::lock_guard lock(w.mutex);
      if (w.waiting.find(key) != w.waiting.end()) return {};
    }
    if (quit::begun()) return keptInMemory(key, *value, "Quorvella quit before the keyring was unlocked");
    const SystemKeyring::Reply unlocked = backend().awaitUnlock();
    switch (unlocked.status) {
      case SystemKeyring::Status::unanswered: break;
      case SystemKeyring::Status::ok: outcome = write(value, key, true); break;
      default: return keptInMemory(key, *value, unlocked.error);
    }
  }
  return outcome;
}

// On the writer thread: one write at a time, each key's newest value, until none is left.
void drain() {
  Writes& w = writes();
  for (;;) {
    std::string key;
    Writes::Waiting next;
    {
      std::lock_guard lock(w.mutex);
      if (w.waiting.empty()) {
        w.draining = false;
        w.idle.notify_all();
        return;
      }
      auto it = w.waiting.begin();
      key = it->first;
      next = std::move(it->second);
      w.waiting.erase(it);
      w.writing.insert_or_assign(key, next.value);
    }
    const Outcome outcome = writeOnceUnlocked(next.value, key);
    bool last = false;
    bool logIt = false;
    {
      std::lock_guard lock(w.mutex);
      last = w.waiting.find(key) == w.waiting.end();
      if (last) w.writing.erase(key);
      if (outcome.failure) {
        logIt = w.refused.insert(key).second;
      } else if (auto it = w.refused.find(key); it != w.refused.end()) {
        w.refused.erase(it);
      }
    }
    w.idle.notify_all();
    keptChanged();
    if (logIt) log(*outcome.failure);
    // A newer value of the key waits: its own callback reports the key's outcome.
    if (last && next.done) next.done(outcome.stored);
  }
}

}  // namespace

bool set(const std::optional<std::string>& value, std::string_view key) {
  {
    // This value is newer than one still waiting for the writer thread.
    Writes& w = writes();
    std::lock_guard lock(w.mutex);
    if (auto it = w.waiting.find(key); it != w.waiting.end()) w.waiting.erase(it);
  }
  if (disabled()) return false;
  writeBegins(key);
  const Outcome outcome = write(value, key);
  if (outcome.failure) log(*outcome.failure);
  return outcome.stored;
}

void setLater(const std::optional<std::string>& value, std::string_view key, std::function<void(bool)> done) {
  if (disabled()) {
    if (done) done(false);
    return;
  }
  writeBegins(key);
  Writes& w = writes();
  bool start = false;
  {
    std::lock_guard lock(w.mutex);
    w.waiting.insert_or_assign(std::string(key), Writes::Waiting{value, std::move(done)});
    start = !w.draining;
    w.draining = true;
  }
  if (start) writerThread().post(&drain);
}

std::optional<std::optional<std::string>> known(std::string_view key) {
  if (std::optional<std::optional<std::string>> own = unwrittenOrKept(key)) return own;
  // Without a Secret Service, what this run did not keep in memory is not stored anywhere.
  if (availability.load() == 0) return std::optional<std::string>();
  return remembered(key);
}

Read read(std::string_view key) {
  using Status = Read::Status;
  if (disabled()) return {Status::absent, std::nullopt, {}};
  // Counted before this run's own value is looked at: a write that begins after that look makes
  // the count differ, so the read's answer never replaces the newer value.
  const std::uint64_t writesBefore = writesOf(key);
  // A write of this run not yet done, or kept in memory, is the key's latest value.
  if (std::optional<std::optional<std::string>> own = unwrittenOrKept(key)) {
    if (!*own) return {Status::absent, std::nullopt, {}};
    return {Status::found, std::move(*own), {}};
  }
  if (!keyringAvailable()) return {Status::absent, std::nullopt, {}};
  // Asked once per run: a keyring that gave no answer for the key is not waited for again. One
  // that refused (locked, its prompt dismissed or left unanswered) is asked again, without a
  // prompt while the refusal stands: it may have been unlocked meanwhile.
  if (std::optional<std::string> why = unansweredWhy(key))
    return {Status::failed, std::nullopt, std::move(*why)};
  Prompts& p = prompts();
  std::uint64_t need = p.need.load();
  bool prompt = interactive() && p.refusedIn.load() != need;
  std::unique_lock<std::mutex> turn;
  if (prompt) {
    turn = std::unique_lock(p.turn);
    // The prompt ahead of this read may have been dismissed, and the presenter may have asked
    // again while this read waited for its turn.
    need = p.need.load();
    prompt = p.refusedIn.load() != need;
  }
  SystemKeyring::Reply reply = backend().read(key, prompt);
  Read found;
  bool kept = true;
  switch (reply.status) {
    case SystemKeyring::Status::ok:
      // Bytes that are not text are no secret of ours.
      if (!reply.data || !isUtf8(*reply.data)) {
        kept = rememberRead(key, std::nullopt, writesBefore);
        found = {Status::absent, std::nullopt, {}};
      } else {
        kept = rememberRead(key, reply.data, writesBefore);
        found = {Status::found, std::move(reply.data), {}};
      }
      answeredDuring(need);
      break;
    case SystemKeyring::Status::notFound:
      kept = rememberRead(key, std::nullopt, writesBefore);
      found = {Status::absent, std::nullopt, {}};
      answeredDuring(need);
      break;
    case SystemKeyring::Status::noAnswer: {
      std::string why = reply.error.empty() ? std::string("no answer") : reply.error;
      kept = rememberNoAnswer(key, why, writesBefore);
      found = {Status::failed, std::nullopt, std::move(why)};
      break;
    }
    default: {
      // An unlock prompt nobody answered is taken as dismissed: the keyring is still locked, and
      // the key is asked again as a refused one is.
      const bool locked =
          reply.status == SystemKeyring::Status::locked || reply.status == SystemKeyring::Status::unanswered;
      std::string why = reply.error.empty() ? std::string("the keyring refused the read") : reply.error;
      kept = rememberRefusal(key, locked, writesBefore);
      found = {Status::failed, std::nullopt, std::move(why), true};
      refusedDuring(need);
    }
  }
  if (turn.owns_lock()) turn.unlock();
  // A write of the key began while the keyring was asked: its value is the key's now.
  if (!kept) {
    if (std::optional<std::optional<std::string>> now = known(key)) {
      if (!*now) return {Status::absent, std::nullopt, {}};
      return {Status::found, std::move(*now), {}};
    }
  }
  return found;
}

std::optional<std::string> get(std::string_view key) {
  // What this run already knows needs no second question to the Secret Service.
  if (std::optional<std::optional<std::string>> now = known(key)) return *now;
  Read found = read(key);
  if (found.status != Read::Status::found) return std::nullopt;
  return std::move(found.value);
}

namespace {

// Reads handed to the reader thread and not answered yet, by key: a second wish to read the key
// waits for the same answer, so a keyring that takes long never gathers a queue of reads.
struct Reads {
  std::mutex mutex;
  std::map<std::string, QFuture<Read>, std::less<>> inFlight;
};

Reads& reads() {
  static Reads shared;
  return shared;
}

QFuture<Read> startRead(const std::string& key) {
  Reads& r = reads();
  std::lock_guard lock(r.mutex);
  if (auto it = r.inFlight.find(key); it != r.inFlight.end()) return it->second;
  auto promise = std::make_shared<QPromise<Read>>();
  promise->start();
  QFuture<Read> future = promise->future();
  r.inFlight.emplace(key, future);
  readerThread().post([promise, key] {
    Read found;
    // A read ahead of need may have answered for this key meanwhile.
    if (std::optional<std::optional<std::string>> now = known(key)) {
      found = *now ? Read{Read::Status::found, std::move(*now), {}} : Read{Read::Status::absent, std::nullopt, {}};
    } else {
      found = read(key);
    }
    {
      std::lock_guard lock(reads().mutex);
      reads().inFlight.erase(key);
    }
    promise->addResult(std::move(found));
    promise->finish();
  });
  return future;
}

}  // namespace

QCoro::Task<Read> fetchRead(std::string key) {
  if (std::optional<std::optional<std::string>> own = unwrittenOrKept(key)) {
    if (!*own) co_return Read{Read::Status::absent, std::nullopt, {}};
    co_return Read{Read::Status::found, std::move(*own), {}};
  }
  if (std::optional<std::string> why = unanswered(key)) co_return Read{Read::Status::failed, std::nullopt, std::move(*why)};
  QFuture<Read> answer = startRead(key);
  co_return co_await answer;
}

QCoro::Task<std::optional<std::string>> fetch(std::string key) {
  Read found = co_await fetchRead(std::move(key));
  if (found.status != Read::Status::found) co_return std::nullopt;
  co_return std::move(found.value);
}

void prefetch(std::vector<std::string> keys) {
  if (disabled()) return;
  for (const std::string& key : keys) {
    if (!known(key) && !unanswered(key)) (void)startRead(key);
  }
}

void askAgain() { ++prompts().need; }

void unlockedElsewhere() {
  // Quitting: nothing read now would be used, and no thread is to start again for it.
  if (quit::begun()) return;
  // Behind the reads under way: one that gave up on the prompt as it was answered has noted its
  // refusal by then and is read again, rather than joined as still in flight.
  readerThread().post([] {
    std::vector<std::string> keys;
    {
      Seen& s = seen();
      std::lock_guard lock(s.mutex);
      for (const auto& [key, locked] : s.refused) keys.push_back(key);
    }
    // Read here, one after another, rather than posted again: a quit that begins before a read
    // (or while this waited its turn) starts no keyring work.
    for (const std::string& key : keys) {
      if (quit::begun()) return;
      if (!known(key) && !unanswered(key)) (void)read(key);
    }
  });
}

bool refusalStands() {
  const Prompts& p = prompts();
  return p.refusedIn.load() == p.need.load();
}

std::optional<std::string> unanswered(std::string_view key) {
  if (disabled()) return std::nullopt;
  // A write of this run gives the key its value, whatever its read found.
  if (unwrittenOrKept(key)) return std::nullopt;
  return unansweredWhy(key);
}

std::optional<std::string> unreadBecause(std::string_view key) {
  if (disabled() || unwrittenOrKept(key)) return std::nullopt;
  if (unansweredWhy(key)) return "The keyring is not answering";
  if (std::optional<bool> locked = refusedLocked(key)) {
    return *locked ? "The keyring is locked" : "The keyring refused the read";
  }
  return std::nullopt;
}

std::optional<bool> removalLeft(std::string_view key) {
  std::optional<std::optional<std::string>> latest = unwritten(key);
  if (!latest) return std::nullopt;
  return !*latest || (*latest)->empty();
}

SystemKeyring::Stamp changedAt(std::string_view key) {
  using Status = SystemKeyring::Status;
  if (disabled() || !keyringAvailable()) return {Status::unavailable, std::nullopt, "no Secret Service"};
  return keyring().modified(key);
}

std::vector<std::string> flush(std::chrono::steady_clock::time_point deadline) {
  Writes& w = writes();
  std::set<std::string> left;
  {
    std::unique_lock lock(w.mutex);
    w.idle.wait_until(lock, deadline, [&] { return w.waiting.empty() && w.writing.empty(); });
    for (const auto& [key, value] : w.waiting) left.insert(key);
    for (const auto& [key, value] : w.writing) left.insert(key);
  }
  for (const std::string& key : left) {
    log("keychain: quitting before the keyring stored the secret of account \"" + key + "\"; it is not saved");
  }
  return {left.begin(), left.end()};
}

Kept kept(std::string_view key) {
  if (disabled()) return Kept::unknown;
  if (std::optional<std::optional<std::string>> latest = unwritten(key)) {
    if (!*latest || (*latest)->empty()) return Kept::unknown;
    return SystemKeyring::unlockPromptUp() ? Kept::awaitingUnlock : Kept::pending;
  }
  if (fromMemory(key)) return Kept::memory;
  if (removalWasRefused(key)) return Kept::removalRefused;
  if (std::optional<std::optional<std::string>> seenValue = remembered(key); seenValue && *seenValue) return Kept::keyring;
  return Kept::unknown;
}

void onKeptChange(QObject* context, std::function<void()> changed) {
  static const bool watching = (SystemKeyring::whenPromptUpChanges(&keptChanged), true);
  (void)watching;
  keptWatchers().emplace_back(context, std::move(changed));
}

bool persistent() { return !disabled() && keyringAvailable(); }

std::optional<bool> persistentKnown() {
  if (disabled()) return false;
  const int there = availability.load();
  if (there < 0) return std::nullopt;
  return there == 1;
}

}  // namespace qv::Keychain
