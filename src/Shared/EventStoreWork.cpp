#include "Shared/EventStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Shared/EventStoreKit.h"

namespace qv {

// ---- unfinished work -------------------------------------------------------------------------

EventStore::PendingWork EventStore::beginWork(std::function<void()> closing) {
  PendingWork work;
  work.store_ = this;
  work.id_ = ++nextWork_;
  works_.emplace(work.id_, std::move(closing));
  return work;
}

void EventStore::endWork(std::uint64_t id) {
  if (!works_.erase(id) || !works_.empty()) return;
  if (changeHeld_) {
    changeHeld_ = false;
    postChanged();
  }
}

void EventStore::markPending(const char* column, std::int64_t rowid) {
  if (!marking_) return;
  const std::string sql = std::string("INSERT INTO pending (work, ") + column + ") VALUES (?1, ?2)";
  Statement& s = statement(sql.c_str());
  s.bind(1, static_cast<std::int64_t>(marking_));
  s.bind(2, rowid);
  s.run();
}

void EventStore::unmarkPending(std::uint64_t work, const char* column, std::int64_t rowid) {
  const std::string sql = std::string("DELETE FROM pending WHERE work = ?1 AND ") + column + " = ?2";
  Statement& s = statement(sql.c_str());
  s.bind(1, static_cast<std::int64_t>(work));
  s.bind(2, rowid);
  s.run();
  touch();
}

void EventStore::takeOutUnfinishedWork() {
  // Another store may have this file open with work under way (a second store of the same file,
  // in this process or another): its pending rows are not left over. Every open store holds a
  // shared lock on a file beside the store; only a store that gets it alone takes anything out.
  // The lock is on a file of its own: closing any descriptor of the store file itself would drop
  // SQLite's locks on it.
  const std::string lockPath = path_ + ".lock";
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    qv::log("event store: " + lockPath + " couldn't be opened (" + std::strerror(errno) +
            "); an import cut short earlier stays until a later start");
    return;
  }
  const bool alone = ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
  if (alone) {
    Statement& left = statement("SELECT count(*), count(session) FROM pending");
    const bool some = left.step() && left.int64(0) > 0;
    const std::int64_t sessions = some ? left.int64(1) : 0;
    left.reset();
    if (some) {
      try {
        exec(R"sql(
          BEGIN;
          DELETE FROM sessions WHERE rowid IN (SELECT session FROM pending WHERE session IS NOT NULL);
          DELETE FROM events WHERE rowid IN (SELECT event FROM pending WHERE event IS NOT NULL)
            AND rowid NOT IN (SELECT event FROM sessions WHERE event IS NOT NULL);
          DELETE FROM series WHERE rowid IN (SELECT series FROM pending WHERE series IS NOT NULL)
            AND rowid NOT IN (SELECT series FROM events WHERE series IS NOT NULL);
          DELETE FROM pending;
          COMMIT;
        )sql");
        qv::log("event store: took out " + std::to_string(sessions) + " talks of an import that did not finish");
      } catch (const std::exception& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        qv::log(std::string("event store: an import cut short earlier couldn't be taken out: ") + e.what());
      }
    }
  }
  // Shared from here on; should another store be taking out what it found, this waits for it.
  while (::flock(lockFd_, LOCK_SH) != 0 && errno == EINTR) {
  }
}

EventStore::PendingWork::PendingWork(PendingWork&& other) noexcept : store_(other.store_), id_(other.id_) {
  other.store_ = nullptr;
  other.id_ = 0;
}

EventStore::PendingWork& EventStore::PendingWork::operator=(PendingWork&& other) noexcept {
  if (this != &other) {
    release();
    store_ = other.store_;
    id_ = other.id_;
    other.store_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

bool EventStore::PendingWork::active() const { return store_ && store_->works_.count(id_); }

EventStore::PendingWork::Scope EventStore::PendingWork::scope() {
  if (!active()) throw StoreError("The event store was closed during the import");
  return Scope(store_, id_);
}

EventStore::PendingWork::Scope::Scope(EventStore* store, std::uint64_t id) : store_(store), previous_(store->marking_) {
  store->marking_ = id;
}

EventStore::PendingWork::Scope::~Scope() {
  if (store_) store_->marking_ = previous_;
}

void EventStore::PendingWork::keep() {
  if (!active()) throw StoreError("The event store couldn't be saved: it was closed");
  EventStore& store = *store_;
  // First everything as it is, the work's rows still pending; then, alone in a transaction of its
  // own, the end of their being pending. A failure of the second takes back only that.
  store.commit();
  Statement& s = store.statement("DELETE FROM pending WHERE work = ?1");
  s.bind(1, static_cast<std::int64_t>(id_));
  s.run();
  try {
    store.commit();
  } catch (...) {
    sqlite3_exec(store.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    store.begin();
    throw;
  }
}

void EventStore::PendingWork::keep(const Event& event) {
  if (active() && event.store() == store_) store_->unmarkPending(id_, "event", event.rowid());
}

void EventStore::PendingWork::keep(const Series& series) {
  if (active() && series.store() == store_) store_->unmarkPending(id_, "series", series.rowid());
}

void EventStore::PendingWork::release() {
  if (store_) store_->endWork(id_);
  store_ = nullptr;
  id_ = 0;
}

// ---- reading on another thread ----------------------------------------------------------------

EventStore::Snapshot::~Snapshot() {
  if (db_) sqlite3_close_v2(db_);
}

std::vector<LogEntry> EventStore::Snapshot::log(std::int64_t sessionRowid) {
  Statement s(db_, logSql);
  s.bind(1, sessionRowid);
  std::vector<LogEntry> out;
  while (s.step()) out.push_back(logEntryOf(s));
  return out;
}

std::unique_ptr<EventStore::Snapshot> EventStore::snapshot() {
  if (path_.empty()) return nullptr;
  try {
    if (dirty_) commit();
  } catch (const std::exception& e) {
    qv::log(std::string("event store: reading on another thread, what is not saved yet would be missed: ") + e.what());
    return nullptr;
  }
  std::unique_ptr<Snapshot> out(new Snapshot());
  if (sqlite3_open_v2(path_.c_str(), &out->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    qv::log(std::string("event store: a second reader couldn't be opened: ") + sqlite3_errmsg(out->db_));
    return nullptr;
  }
  sqlite3_busy_timeout(out->db_, 1000);
  // The read transaction takes its view of the store at its first read, here: what is committed
  // from now on stays out of it.
  if (sqlite3_exec(out->db_, "BEGIN; SELECT count(*) FROM sessions WHERE rowid = 0", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    qv::log(std::string("event store: a second reader couldn't begin: ") + sqlite3_errmsg(out->db_));
    return nullptr;
  }
  return out;
}

}  // namespace qv
