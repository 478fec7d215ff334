#include "Shared/EventStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <cstdlib>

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
  if (!dirty_ || !holds_.empty()) return;
  try {
    save();
  } catch (const std::exception& e) {
    qv::log(std::string("event store: automatic save failed: ") + e.what());
  }
}

EventStore::~EventStore() {
  if (!db_) return;
  // Work that holds the saves is taken out first, so closing never commits it half done.
  while (!holds_.empty()) {
    std::function<void()> abandon = std::move(holds_.begin()->second);
    holds_.erase(holds_.begin());
    if (abandon) {
      try {
        abandon();
      } catch (const std::exception& e) {
        qv::log(std::string("event store: unfinished work was not taken out: ") + e.what());
      }
    }
  }
  if (dirty_) {
    try {
      commit();
    } catch (const std::exception& e) {
      qv::log(std::string("event store: the last changes were not saved: ") + e.what());
    }
  }
  if (checkpointer_.joinable()) checkpointer_.join();
  statements_.clear();
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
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
    load();
    begin();
  } catch (...) {
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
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
  if (current == schemaVersion) return;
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
  // Held, the views hear of it once the hold ends, not on every turn of the held work.
  if (!holds_.empty()) {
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

void EventStore::save() {
  if (!holds_.empty()) {
    saveAsked_ = true;
    return;
  }
  commit();
}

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
  saveAsked_ = false;
  newSeries_.clear();
  newEvents_.clear();
  newSessions_.clear();
  if (autosave_) autosave_->stop();
}

EventStore::SaveHold EventStore::holdSaves(std::function<void()> abandon) {
  SaveHold hold;
  hold.store_ = this;
  hold.id_ = ++nextHold_;
  holds_.emplace(hold.id_, std::move(abandon));
  return hold;
}

void EventStore::endHold(std::uint64_t id) {
  if (!holds_.erase(id) || !holds_.empty()) return;
  if (changeHeld_) {
    changeHeld_ = false;
    postChanged();
  }
  if (!dirty_) return;
  if (saveAsked_) {
    // Someone saved meanwhile: commit on the next turn, as their save would have.
    QTimer::singleShot(0, this, [this] { autosave(); });
  } else if (autosave_ && !autosave_->isActive()) {
    autosave_->start();
  }
}

EventStore::SaveHold::SaveHold(SaveHold&& other) noexcept : store_(other.store_), id_(other.id_) {
  other.store_ = nullptr;
  other.id_ = 0;
}

EventStore::SaveHold& EventStore::SaveHold::operator=(SaveHold&& other) noexcept {
  if (this != &other) {
    release();
    store_ = other.store_;
    id_ = other.id_;
    other.store_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

void EventStore::SaveHold::save() {
  if (!store_ || !store_->holds_.count(id_)) throw StoreError("The event store couldn't be saved: it was closed");
  store_->commitHeld();
}

void EventStore::commitHeld() {
  if (path_.empty()) {
    commit();
    return;
  }
  // Held work can be large (a whole bundle's log); its commit would copy all of it into the store
  // file as the log passes its automatic checkpoint size, on this thread. A connection of the
  // checkpointer's own makes that copy, which leaves this connection free to read and write.
  constexpr int autocheckpointPages = 1000;  // SQLite's default
  sqlite3_wal_autocheckpoint(db_, 0);
  try {
    commit();
  } catch (...) {
    sqlite3_wal_autocheckpoint(db_, autocheckpointPages);
    throw;
  }
  sqlite3_wal_autocheckpoint(db_, autocheckpointPages);
  if (checkpointer_.joinable()) checkpointer_.join();
  checkpointer_ = std::thread([path = path_] {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 1000);
      // Through the pragma, which reads the store's header first: the connection learns only then
      // that the store keeps a write-ahead log. The store's own connection may still read from
      // before the commit for a moment; the copy stops short of that, so it is tried again.
      for (int attempt = 0; attempt < 50; ++attempt) {
        int result[3] = {0, -1, -1};  // busy, pages in the log, pages copied
        char* error = nullptr;
        auto row = [](void* into, int columns, char** values, char**) {
          for (int i = 0; i < columns && i < 3; ++i) static_cast<int*>(into)[i] = values[i] ? std::atoi(values[i]) : -1;
          return 0;
        };
        if (sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", row, result, &error) != SQLITE_OK) {
          qv::log(std::string("event store: the checkpoint after a large save failed: ") + (error ? error : ""));
          sqlite3_free(error);
          break;
        }
        if (result[2] >= result[1]) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    sqlite3_close_v2(db);
  });
}

void EventStore::SaveHold::release() {
  if (store_) store_->endHold(id_);
  store_ = nullptr;
  id_ = 0;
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
