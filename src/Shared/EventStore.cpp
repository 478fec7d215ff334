#include "Shared/EventStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "Shared/EventStoreKit.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

constexpr int schemaVersion = 1;

std::vector<std::string> languagesFrom(std::string_view text) {
  try {
    return json::decodeText<std::vector<std::string>>(text);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// ---- statements ---------------------------------------------------------------------------------

EventStore::Statement& EventStore::statement(const char* sql) {
  auto it = statements_.find(std::string_view(sql));
  if (it == statements_.end()) it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
  return it->second->reset();
}

void EventStore::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string reason = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw StoreError("The event store couldn't be read or written: " + reason);
  }
}

void EventStore::fail(const std::string& what) const {
  throw StoreError(what + ": " + (db_ ? sqlite3_errmsg(db_) : "no database"));
}

// ---- the copy of the write-ahead log into the store file ----------------------------------------

// A commit would make that copy itself, on the committing (main) thread, once the log passes
// SQLite's automatic checkpoint size: tens of milliseconds for a large save, more on a busy disk.
// The store's commits only ask this thread for it instead. Its connection is its own; the copy
// is passive, so the store's connection reads and writes on meanwhile.
class EventStore::Checkpointer {
 public:
  explicit Checkpointer(std::string path) : path_(std::move(path)) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      // A copy under way ends at its next page: closing waits for no large copy.
      if (db_) sqlite3_interrupt(db_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // From the store's thread, after a commit: cheap, never waits. False once the thread could
  // not open the store: the caller then makes the copy itself, as SQLite would.
  bool request() {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return true;
      if (unopened_) return false;
      asked_ = true;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    return true;
  }

 private:
  void run() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      qv::log(std::string("event store: the checkpoint thread couldn't open the store (") +
              sqlite3_errmsg(db) + "); the store copies its write-ahead log itself");
      sqlite3_close_v2(db);
      std::lock_guard lock(mutex_);
      unopened_ = true;
      return;
    }
    sqlite3_busy_timeout(db, 1000);
    {
      std::lock_guard lock(mutex_);
      db_ = db;
    }
    std::unique_lock lock(mutex_);
    while (!stop_) {
      wake_.wait(lock, [this] { return asked_ || stop_; });
      if (stop_) break;
      asked_ = false;
      // The store's connection may still read from before the commit for a moment; the copy
      // stops short of that, so it is tried again a little later, unless asked anew meanwhile.
      for (int attempt = 0; attempt < 20 && !stop_ && !asked_; ++attempt) {
        lock.unlock();
        const bool done = checkpoint(db);
        lock.lock();
        if (done) break;
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_ || asked_; });
      }
    }
    db_ = nullptr;
    lock.unlock();
    sqlite3_close_v2(db);
  }

  // True once the whole log is in the store file, or when trying again would not help.
  static bool checkpoint(sqlite3* db) {
    // Through the pragma, which reads the store's header first: the connection learns only then
    // that the store keeps a write-ahead log.
    int result[3] = {0, -1, -1};  // busy, pages in the log, pages copied
    char* error = nullptr;
    auto row = [](void* into, int columns, char** values, char**) {
      for (int i = 0; i < columns && i < 3; ++i) static_cast<int*>(into)[i] = values[i] ? std::atoi(values[i]) : -1;
      return 0;
    };
    if (sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", row, result, &error) != SQLITE_OK) {
      if (sqlite3_errcode(db) != SQLITE_INTERRUPT) {
        qv::log(std::string("event store: copying the write-ahead log into the store failed: ") + (error ? error : ""));
      }
      sqlite3_free(error);
      return true;
    }
    return result[2] >= result[1];
  }

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool stop_ = false;
  bool unopened_ = false;  // the thread's connection could not be opened: no copy is made here
  sqlite3* db_ = nullptr;  // the thread's connection while it is open
  std::thread thread_;
};

int EventStore::walCommitted(void* store, sqlite3* db, const char* name, int pages) {
  constexpr int autocheckpointPages = 1000;  // SQLite's own threshold
  auto* self = static_cast<EventStore*>(store);
  if (pages < autocheckpointPages || !self->checkpointer_) return SQLITE_OK;
  // Without the thread the log would only grow: the copy SQLite's own checkpoint makes, here.
  if (!self->checkpointer_->request()) {
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

// ---- opening ---------------------------------------------------------------------------------

std::string EventStore::defaultURL() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath("Quorvella/events.store")
      .toStdString();
}

EventStore::EventStore(bool inMemory, std::optional<std::string> path, bool /*cloudKit*/, QObject* parent)
    : QObject(parent) {
  std::string location = ":memory:";
  if (!inMemory) {
    location = path ? *path : defaultURL();
    // A failure to make the folder is left to the open to report.
    QDir().mkpath(QFileInfo(QString::fromStdString(location)).absolutePath());
  }
  open(location);
  autosave_ = new QTimer(this);
  autosave_->setSingleShot(true);
  autosave_->setInterval(1000);
  connect(autosave_, &QTimer::timeout, this, [this] { autosave(); });
}

void EventStore::autosave() {
  if (!dirty_) return;
  try {
    save();
  } catch (const std::exception& e) {
    qv::log(std::string("event store: automatic save failed: ") + e.what());
  }
}

EventStore::~EventStore() {
  if (!db_) return;
  // Unfinished work stays pending in the file: the next opening takes it out, so closing spends
  // no time on it. Its holders hear the store is going.
  while (!works_.empty()) {
    std::function<void()> closing = std::move(works_.begin()->second);
    works_.erase(works_.begin());
    if (closing) closing();
  }
  if (dirty_) {
    try {
      commit();
    } catch (const std::exception& e) {
      qv::log(std::string("event store: the last changes were not saved: ") + e.what());
    }
  }
  checkpointer_.reset();
  statements_.clear();
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

void EventStore::open(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StoreError("The event store at " + path + " couldn't be opened: " + reason);
  }
  try {
    sqlite3_busy_timeout(db_, 1000);
    exec("PRAGMA foreign_keys = ON");
    if (path != ":memory:") {
      exec("PRAGMA journal_mode = WAL");
      path_ = path;
    }
    exec("PRAGMA synchronous = NORMAL");
    createSchema();
    if (!path_.empty()) {
      takeOutUnfinishedWork();
      checkpointer_ = std::make_unique<Checkpointer>(path_);
      sqlite3_wal_hook(db_, &EventStore::walCommitted, this);  // in place of the automatic checkpoint
    }
    load();
    begin();
  } catch (...) {
    checkpointer_.reset();
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    throw;
  }
}

void EventStore::createSchema() {
  Statement& version = statement("PRAGMA user_version");
  const std::int64_t current = version.step() ? version.int64(0) : 0;
  version.reset();
  if (current > schemaVersion) {
    throw StoreError("The event store was written by a newer Quorvella (schema " + std::to_string(current) +
                     "); update Quorvella to open it.");
  }
  if (current < schemaVersion) {
    exec(R"sql(
      CREATE TABLE IF NOT EXISTS series (
        rowid INTEGER PRIMARY KEY, id TEXT NOT NULL, name TEXT NOT NULL, createdAt REAL NOT NULL,
        brandingJSON BLOB, defaultsJSON BLOB);
      CREATE TABLE IF NOT EXISTS events (
        rowid INTEGER PRIMARY KEY, id TEXT NOT NULL, name TEXT NOT NULL, date REAL NOT NULL,
        retentionDays INTEGER, series INTEGER REFERENCES series(rowid) ON DELETE CASCADE);
      CREATE TABLE IF NOT EXISTS sessions (
        rowid INTEGER PRIMARY KEY, id TEXT NOT NULL, title TEXT NOT NULL, presenterName TEXT NOT NULL,
        slug TEXT NOT NULL, languages TEXT NOT NULL, planJSON BLOB, startedAt REAL, endedAt REAL,
        aggregatesJSON BLOB, recapJSON BLOB, recapRelease TEXT NOT NULL,
        event INTEGER REFERENCES events(rowid) ON DELETE CASCADE);
      CREATE TABLE IF NOT EXISTS log (
        rowid INTEGER PRIMARY KEY, at REAL NOT NULL, kind TEXT NOT NULL, payload BLOB NOT NULL,
        personal INTEGER NOT NULL, session INTEGER REFERENCES sessions(rowid) ON DELETE CASCADE);
      CREATE INDEX IF NOT EXISTS log_session ON log(session);
      CREATE INDEX IF NOT EXISTS sessions_event ON sessions(event);
      CREATE INDEX IF NOT EXISTS events_series ON events(series);
      PRAGMA user_version = 1;
    )sql");
  }
  // Rows of work not finished yet (a bundle import): a table older files lack, which older builds
  // leave alone.
  exec(R"sql(
    CREATE TABLE IF NOT EXISTS pending (
      work INTEGER NOT NULL,
      series INTEGER REFERENCES series(rowid) ON DELETE CASCADE,
      event INTEGER REFERENCES events(rowid) ON DELETE CASCADE,
      session INTEGER REFERENCES sessions(rowid) ON DELETE CASCADE);
  )sql");
}

template <class Row>
std::shared_ptr<Row> EventStore::loaded(Statement& s) {
  auto row = std::make_shared<Row>();
  row->store_ = this;
  row->rowid_ = s.int64(0);
  row->id_ = Uuid::parse(s.text(1)).value_or(Uuid());
  return row;
}

void EventStore::load() {
  std::map<std::int64_t, std::shared_ptr<Series>> seriesByRow;
  std::map<std::int64_t, std::shared_ptr<Event>> eventsByRow;
  Statement& s = statement("SELECT rowid, id, name, createdAt, brandingJSON, defaultsJSON FROM series ORDER BY rowid");
  while (s.step()) {
    auto series = loaded<Series>(s);
    series->name_ = s.text(2);
    series->createdAt_ = s.instant(3);
    series->brandingJSON_ = s.optBlob(4);
    series->defaultsJSON_ = s.optBlob(5);
    seriesByRow[series->rowid_] = series;
    series_.push_back(series);
  }
  Statement& e = statement("SELECT rowid, id, name, date, retentionDays, series FROM events ORDER BY rowid");
  while (e.step()) {
    auto event = loaded<Event>(e);
    event->name_ = e.text(2);
    event->date_ = e.instant(3);
    if (!e.isNull(4)) event->retentionDays_ = e.int64(4);
    if (!e.isNull(5)) {
      if (auto it = seriesByRow.find(e.int64(5)); it != seriesByRow.end()) {
        event->series_ = it->second;
        it->second->events_.push_back(event);
      }
    }
    eventsByRow[event->rowid_] = event;
    events_.push_back(event);
  }
  Statement& q = statement(
      "SELECT rowid, id, title, presenterName, slug, languages, planJSON, startedAt, endedAt, aggregatesJSON, "
      "recapJSON, recapRelease, event FROM sessions ORDER BY rowid");
  while (q.step()) {
    auto session = loaded<Session>(q);
    session->title_ = q.text(2);
    session->presenterName_ = q.text(3);
    session->slug_ = q.text(4);
    session->languages_ = languagesFrom(q.text(5));
    session->planJSON_ = q.optBlob(6);
    session->startedAt_ = q.optInstant(7);
    session->endedAt_ = q.optInstant(8);
    session->aggregatesJSON_ = q.optBlob(9);
    session->recapJSON_ = q.optBlob(10);
    session->recapRelease_ = q.text(11);
    if (!q.isNull(12)) {
      if (auto it = eventsByRow.find(q.int64(12)); it != eventsByRow.end()) {
        session->event_ = it->second;
        it->second->sessions_.push_back(session);
      }
    }
    sessions_.push_back(session);
  }
}

void EventStore::begin() { exec("BEGIN"); }

void EventStore::touch() {
  dirty_ = true;
  if (autosave_ && !autosave_->isActive()) autosave_->start();
  // While work is under way, the views hear of it once the work ends, not on every turn of it.
  if (!works_.empty()) {
    changeHeld_ = true;
    return;
  }
  postChanged();
}

void EventStore::postChanged() {
  if (changePosted_) return;
  changePosted_ = true;
  QTimer::singleShot(0, this, [this] {
    changePosted_ = false;
    emit changed();
  });
}

// ---- saving ----------------------------------------------------------------------------------

void EventStore::save() { commit(); }

void EventStore::commit() {
  if (beforeCommit) beforeCommit();
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string reason = sqlite3_errmsg(db_);
    // A commit that failed may have ended the transaction; keep one open for what follows.
    if (sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    throw StoreError("The event store couldn't be saved: " + reason);
  }
  begin();
  dirty_ = false;
  newSeries_.clear();
  newEvents_.clear();
  newSessions_.clear();
  if (autosave_) autosave_->stop();
}

void EventStore::rollback() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  begin();
  for (auto& weak : newSessions_) {
    if (auto s = weak.lock(); s && s->store_ == this) detach(*s);
  }
  for (auto& weak : newEvents_) {
    if (auto e = weak.lock(); e && e->store_ == this) detach(*e);
  }
  for (auto& weak : newSeries_) {
    if (auto s = weak.lock(); s && s->store_ == this) detach(*s);
  }
  newSeries_.clear();
  newEvents_.clear();
  newSessions_.clear();
  dirty_ = false;
  if (autosave_) autosave_->stop();
  postChanged();
}

}  // namespace qv
