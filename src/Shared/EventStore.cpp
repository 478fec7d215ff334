#include "Shared/EventStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <sqlite3.h>
#include <unordered_set>

#include "Shared/Foundation/LocalDates.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

constexpr int schemaVersion = 1;

std::string languagesText(const std::vector<std::string>& languages) { return json::dump(json::Json(languages)); }

std::vector<std::string> languagesFrom(std::string_view text) {
  try {
    return json::decodeText<std::vector<std::string>>(text);
  } catch (const std::exception&) {
    return {};
  }
}

// The start of the local calendar day of t and the start of the next one (a DST day is 23 or 25 h).
std::pair<Instant, Instant> localDay(Instant t) {
  std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970(t)));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::tm next = tm;
  const std::time_t start = std::mktime(&tm);
  next.tm_mday += 1;
  const std::time_t end = std::mktime(&next);
  return {instantFromSecondsSince1970(static_cast<double>(start)),
          instantFromSecondsSince1970(static_cast<double>(end))};
}

// The date alone in the locale's medium style ("Mar 5, 2026" in en_US), in the local time zone.
std::string mediumDate(Instant t) { return localDateText(t, DateTextStyle::mediumStyle, DateTextStyle::none); }

template <class T>
void eraseObject(std::vector<std::shared_ptr<T>>& list, const T* object) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == object; }), list.end());
}

template <class T>
std::optional<T> decodeJSONProperty(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return decodePayload<T>(*bytes);
}

template <class T>
std::optional<std::string> encodeJSONProperty(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  try {
    return encodePayload(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// ---- statements ---------------------------------------------------------------------------------

class EventStore::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      throw StoreError(std::string("The event store couldn't prepare a query: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
  }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bindBlob(int i, const std::string& v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bindBlob(int i, const std::optional<std::string>& v) {
    if (v) {
      bindBlob(i, *v);
    } else {
      sqlite3_bind_null(stmt_, i);
    }
  }
  void bind(int i, const std::optional<Instant>& v) {
    if (v) {
      bind(i, secondsSince1970(*v));
    } else {
      sqlite3_bind_null(stmt_, i);
    }
  }
  void bind(int i, const std::optional<std::int64_t>& v) {
    if (v) {
      bind(i, *v);
    } else {
      sqlite3_bind_null(stmt_, i);
    }
  }
  void bindNull(int i) { sqlite3_bind_null(stmt_, i); }

  // True while a row is there; throws on an error.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("The event store couldn't be read or written: ") + sqlite3_errmsg(db_));
  }
  void run() {
    step();
    sqlite3_reset(stmt_);
  }

  bool isNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
  std::int64_t int64(int c) const { return sqlite3_column_int64(stmt_, c); }
  double real(int c) const { return sqlite3_column_double(stmt_, c); }
  std::string text(int c) const {
    const unsigned char* p = sqlite3_column_text(stmt_, c);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
             : std::string();
  }
  std::string blob(int c) const {
    const void* p = sqlite3_column_blob(stmt_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
             : std::string();
  }
  std::optional<std::string> optBlob(int c) const {
    if (isNull(c)) return std::nullopt;
    return blob(c);
  }
  std::optional<Instant> optInstant(int c) const {
    if (isNull(c)) return std::nullopt;
    return instantFromSecondsSince1970(real(c));
  }
  Instant instant(int c) const { return instantFromSecondsSince1970(real(c)); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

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
  connect(autosave_, &QTimer::timeout, this, [this] {
    if (!dirty_) return;
    try {
      save();
    } catch (const std::exception& e) {
      qv::log(std::string("event store: automatic save failed: ") + e.what());
    }
  });
}

EventStore::~EventStore() {
  if (!db_) return;
  if (dirty_) {
    try {
      save();
    } catch (const std::exception& e) {
      qv::log(std::string("event store: the last changes were not saved: ") + e.what());
    }
  }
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
    if (path != ":memory:") exec("PRAGMA journal_mode = WAL");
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

void EventStore::load() {
  std::map<std::int64_t, std::shared_ptr<Series>> seriesByRow;
  std::map<std::int64_t, std::shared_ptr<Event>> eventsByRow;
  Statement& s = statement("SELECT rowid, id, name, createdAt, brandingJSON, defaultsJSON FROM series ORDER BY rowid");
  while (s.step()) {
    auto series = std::make_shared<Series>();
    series->store_ = this;
    series->rowid_ = s.int64(0);
    series->id_ = Uuid::parse(s.text(1)).value_or(Uuid());
    series->name_ = s.text(2);
    series->createdAt_ = s.instant(3);
    series->brandingJSON_ = s.optBlob(4);
    series->defaultsJSON_ = s.optBlob(5);
    seriesByRow[series->rowid_] = series;
    series_.push_back(series);
  }
  Statement& e = statement("SELECT rowid, id, name, date, retentionDays, series FROM events ORDER BY rowid");
  while (e.step()) {
    auto event = std::make_shared<Event>();
    event->store_ = this;
    event->rowid_ = e.int64(0);
    event->id_ = Uuid::parse(e.text(1)).value_or(Uuid());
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
    auto session = std::make_shared<Session>();
    session->store_ = this;
    session->rowid_ = q.int64(0);
    session->id_ = Uuid::parse(q.text(1)).value_or(Uuid());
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
  if (!changePosted_) {
    changePosted_ = true;
    QTimer::singleShot(0, this, [this] {
      changePosted_ = false;
      emit changed();
    });
  }
}

// ---- saving ----------------------------------------------------------------------------------

void EventStore::save() {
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
  if (!changePosted_) {
    changePosted_ = true;
    QTimer::singleShot(0, this, [this] {
      changePosted_ = false;
      emit changed();
    });
  }
}

// ---- inserting -------------------------------------------------------------------------------

void EventStore::insert(const std::shared_ptr<Series>& series) {
  if (!series || series->store_ == this) return;
  insertRow(*series);
  for (const auto& event : std::vector(series->events_)) insert(event);
}

void EventStore::insert(const std::shared_ptr<Event>& event) {
  if (!event || event->store_ == this) return;
  if (auto series = event->series(); series && series->store_ != this) {
    insert(series);  // inserts this event as one of its children
    if (event->store_ == this) return;
  }
  insertRow(*event);
  for (const auto& session : std::vector(event->sessions_)) insert(session);
}

void EventStore::insert(const std::shared_ptr<Session>& session) {
  if (!session || session->store_ == this) return;
  if (auto event = session->event(); event && event->store_ != this) {
    insert(event);
    if (session->store_ == this) return;
  }
  insertRow(*session);
}

void EventStore::insertRow(Series& series) {
  Statement& s = statement(
      "INSERT INTO series (id, name, createdAt, brandingJSON, defaultsJSON) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, series.id_.string());
  s.bind(2, series.name_);
  s.bind(3, secondsSince1970(series.createdAt_));
  s.bindBlob(4, series.brandingJSON_);
  s.bindBlob(5, series.defaultsJSON_);
  s.run();
  series.rowid_ = sqlite3_last_insert_rowid(db_);
  series.store_ = this;
  series.deleted_ = false;
  series_.push_back(series.shared_from_this());
  newSeries_.push_back(series.weak_from_this());
  touch();
}

void EventStore::insertRow(Event& event) {
  Statement& s = statement(
      "INSERT INTO events (id, name, date, retentionDays, series) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, event.id_.string());
  s.bind(2, event.name_);
  s.bind(3, secondsSince1970(event.date_));
  s.bind(4, event.retentionDays_);
  if (auto series = event.series(); series && series->store_ == this) {
    s.bind(5, series->rowid_);
  } else {
    s.bindNull(5);
  }
  s.run();
  event.rowid_ = sqlite3_last_insert_rowid(db_);
  event.store_ = this;
  event.deleted_ = false;
  events_.push_back(event.shared_from_this());
  newEvents_.push_back(event.weak_from_this());
  touch();
}

void EventStore::insertRow(Session& session) {
  Statement& s = statement(
      "INSERT INTO sessions (id, title, presenterName, slug, languages, planJSON, startedAt, endedAt, "
      "aggregatesJSON, recapJSON, recapRelease, event) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  s.bind(1, session.id_.string());
  s.bind(2, session.title_);
  s.bind(3, session.presenterName_);
  s.bind(4, session.slug_);
  s.bind(5, languagesText(session.languages_));
  s.bindBlob(6, session.planJSON_);
  s.bind(7, session.startedAt_);
  s.bind(8, session.endedAt_);
  s.bindBlob(9, session.aggregatesJSON_);
  s.bindBlob(10, session.recapJSON_);
  s.bind(11, session.recapRelease_);
  if (auto event = session.event(); event && event->store_ == this) {
    s.bind(12, event->rowid_);
  } else {
    s.bindNull(12);
  }
  s.run();
  session.rowid_ = sqlite3_last_insert_rowid(db_);
  session.store_ = this;
  session.deleted_ = false;
  sessions_.push_back(session.shared_from_this());
  newSessions_.push_back(session.weak_from_this());
  touch();
}

std::int64_t EventStore::append(Session& session, const LogEntry& entry) {
  if (session.store_ != this) throw StoreError("The event store couldn't log an entry: the session isn't stored");
  Statement& s = statement("INSERT INTO log (at, kind, payload, personal, session) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, secondsSince1970(entry.at));
  s.bind(2, entry.kind);
  s.bindBlob(3, entry.payload);
  s.bind(4, static_cast<std::int64_t>(entry.personal ? 1 : 0));
  s.bind(5, session.rowid_);
  s.run();
  touch();
  return sqlite3_last_insert_rowid(db_);
}

// ---- deleting --------------------------------------------------------------------------------

void EventStore::remove(const std::shared_ptr<Series>& series) {
  if (!series || series->store_ != this) return;
  Statement& s = statement("DELETE FROM series WHERE rowid = ?1");
  s.bind(1, series->rowid_);
  s.run();
  detach(*series);
  touch();
}

void EventStore::remove(const std::shared_ptr<Event>& event) {
  if (!event || event->store_ != this) return;
  Statement& s = statement("DELETE FROM events WHERE rowid = ?1");
  s.bind(1, event->rowid_);
  s.run();
  detach(*event);
  touch();
}

void EventStore::remove(const std::shared_ptr<Session>& session) {
  if (!session || session->store_ != this) return;
  Statement& s = statement("DELETE FROM sessions WHERE rowid = ?1");
  s.bind(1, session->rowid_);
  s.run();
  detach(*session);
  touch();
}

void EventStore::detach(Series& series) {
  for (const auto& event : std::vector(series.events_)) detach(*event);
  series.store_ = nullptr;
  series.rowid_ = 0;
  series.deleted_ = true;
  eraseObject(series_, &series);
}

void EventStore::detach(Event& event) {
  for (const auto& session : std::vector(event.sessions_)) detach(*session);
  if (auto series = event.series()) eraseObject(series->events_, &event);
  event.series_.reset();
  event.store_ = nullptr;
  event.rowid_ = 0;
  event.deleted_ = true;
  eraseObject(events_, &event);
}

void EventStore::detach(Session& session) {
  if (auto event = session.event()) eraseObject(event->sessions_, &session);
  session.event_.reset();
  session.store_ = nullptr;
  session.rowid_ = 0;
  session.deleted_ = true;
  eraseObject(sessions_, &session);
}

// ---- property writes -------------------------------------------------------------------------

void EventStore::update(const StoredObject& object, const char* table, const char* column,
                        const std::function<void(Statement&, int)>& bind) {
  const std::string sql = std::string("UPDATE ") + table + " SET " + column + " = ?1 WHERE rowid = ?2";
  try {
    Statement& s = statement(sql.c_str());
    bind(s, 1);
    s.bind(2, object.rowid_);
    s.run();
    touch();
  } catch (const std::exception& e) {
    qv::log(std::string("event store: a change was not written: ") + e.what());
  }
}

std::shared_ptr<Series> Series::make(std::string name, Instant now) {
  auto series = std::make_shared<Series>();
  series->id_ = Uuid::random();
  series->name_ = std::move(name);
  series->createdAt_ = now;
  return series;
}

void Series::setId(const Uuid& id) {
  id_ = id;
  if (store_) store_->update(*this, "series", "id", [&](auto& s, int i) { s.bind(i, id_.string()); });
}
void Series::setName(std::string name) {
  name_ = std::move(name);
  if (store_) store_->update(*this, "series", "name", [&](auto& s, int i) { s.bind(i, name_); });
}
void Series::setCreatedAt(Instant at) {
  createdAt_ = at;
  if (store_) store_->update(*this, "series", "createdAt", [&](auto& s, int i) { s.bind(i, secondsSince1970(at)); });
}
void Series::setBrandingJSON(std::optional<std::string> bytes) {
  brandingJSON_ = std::move(bytes);
  if (store_) store_->update(*this, "series", "brandingJSON", [&](auto& s, int i) { s.bindBlob(i, brandingJSON_); });
}
void Series::setDefaultsJSON(std::optional<std::string> bytes) {
  defaultsJSON_ = std::move(bytes);
  if (store_) store_->update(*this, "series", "defaultsJSON", [&](auto& s, int i) { s.bindBlob(i, defaultsJSON_); });
}

std::shared_ptr<Event> Event::make(std::string name, Instant date, const std::shared_ptr<Series>& series) {
  auto event = std::make_shared<Event>();
  event->id_ = Uuid::random();
  event->name_ = std::move(name);
  event->date_ = date;
  event->setSeries(series);
  return event;
}

void Event::setId(const Uuid& id) {
  id_ = id;
  if (store_) store_->update(*this, "events", "id", [&](auto& s, int i) { s.bind(i, id_.string()); });
}
void Event::setName(std::string name) {
  name_ = std::move(name);
  if (store_) store_->update(*this, "events", "name", [&](auto& s, int i) { s.bind(i, name_); });
}
void Event::setDate(Instant date) {
  date_ = date;
  if (store_) store_->update(*this, "events", "date", [&](auto& s, int i) { s.bind(i, secondsSince1970(date)); });
}
void Event::setRetentionDays(std::optional<std::int64_t> days) {
  retentionDays_ = days;
  if (store_) store_->update(*this, "events", "retentionDays", [&](auto& s, int i) { s.bind(i, retentionDays_); });
}
void Event::setSeries(const std::shared_ptr<Series>& series) {
  if (auto old = series_.lock()) eraseObject(old->events_, this);
  series_ = series;
  if (series) series->events_.push_back(shared_from_this());
  if (store_) {
    if (series && series->store_ != store_) store_->insert(series);
    store_->update(*this, "events", "series", [&](auto& s, int i) {
      if (series && series->store_) {
        s.bind(i, series->rowid_);
      } else {
        s.bindNull(i);
      }
    });
  }
}

std::shared_ptr<Session> Session::make(std::string title, std::string presenterName, std::string slug,
                                       std::vector<std::string> languages, const std::shared_ptr<Event>& event) {
  auto session = std::make_shared<Session>();
  session->id_ = Uuid::random();
  session->title_ = std::move(title);
  session->presenterName_ = std::move(presenterName);
  session->slug_ = std::move(slug);
  session->languages_ = std::move(languages);
  session->setEvent(event);
  return session;
}

std::optional<TalkTimer> Session::plan() const { return decodeJSONProperty<TalkTimer>(planJSON_); }
void Session::setPlan(const std::optional<TalkTimer>& plan) { setPlanJSON(encodeJSONProperty(plan)); }
std::optional<RecapArtifact> Session::recap() const { return decodeJSONProperty<RecapArtifact>(recapJSON_); }
void Session::setRecap(const std::optional<RecapArtifact>& recap) { setRecapJSON(encodeJSONProperty(recap)); }
std::optional<SessionAggregates> Session::aggregates() const {
  return decodeJSONProperty<SessionAggregates>(aggregatesJSON_);
}

void Session::setId(const Uuid& id) {
  id_ = id;
  if (store_) store_->update(*this, "sessions", "id", [&](auto& s, int i) { s.bind(i, id_.string()); });
}
void Session::setTitle(std::string title) {
  title_ = std::move(title);
  if (store_) store_->update(*this, "sessions", "title", [&](auto& s, int i) { s.bind(i, title_); });
}
void Session::setPresenterName(std::string name) {
  presenterName_ = std::move(name);
  if (store_) store_->update(*this, "sessions", "presenterName", [&](auto& s, int i) { s.bind(i, presenterName_); });
}
void Session::setSlug(std::string slug) {
  slug_ = std::move(slug);
  if (store_) store_->update(*this, "sessions", "slug", [&](auto& s, int i) { s.bind(i, slug_); });
}
void Session::setLanguages(std::vector<std::string> languages) {
  languages_ = std::move(languages);
  if (store_) {
    store_->update(*this, "sessions", "languages", [&](auto& s, int i) { s.bind(i, languagesText(languages_)); });
  }
}
void Session::setPlanJSON(std::optional<std::string> bytes) {
  planJSON_ = std::move(bytes);
  if (store_) store_->update(*this, "sessions", "planJSON", [&](auto& s, int i) { s.bindBlob(i, planJSON_); });
}
void Session::setStartedAt(std::optional<Instant> at) {
  startedAt_ = at;
  if (store_) store_->update(*this, "sessions", "startedAt", [&](auto& s, int i) { s.bind(i, startedAt_); });
}
void Session::setEndedAt(std::optional<Instant> at) {
  endedAt_ = at;
  if (store_) store_->update(*this, "sessions", "endedAt", [&](auto& s, int i) { s.bind(i, endedAt_); });
}
void Session::setAggregatesJSON(std::optional<std::string> bytes) {
  aggregatesJSON_ = std::move(bytes);
  if (store_) {
    store_->update(*this, "sessions", "aggregatesJSON", [&](auto& s, int i) { s.bindBlob(i, aggregatesJSON_); });
  }
}
void Session::setRecapJSON(std::optional<std::string> bytes) {
  recapJSON_ = std::move(bytes);
  if (store_) store_->update(*this, "sessions", "recapJSON", [&](auto& s, int i) { s.bindBlob(i, recapJSON_); });
}
void Session::setRecapRelease(std::string mode) {
  recapRelease_ = std::move(mode);
  if (store_) store_->update(*this, "sessions", "recapRelease", [&](auto& s, int i) { s.bind(i, recapRelease_); });
}
void Session::setEvent(const std::shared_ptr<Event>& event) {
  if (auto old = event_.lock()) eraseObject(old->sessions_, this);
  event_ = event;
  if (event) event->sessions_.push_back(shared_from_this());
  if (store_) {
    if (event && event->store_ != store_) store_->insert(event);
    store_->update(*this, "sessions", "event", [&](auto& s, int i) {
      if (event && event->store_) {
        s.bind(i, event->rowid_);
      } else {
        s.bindNull(i);
      }
    });
  }
}

// ---- fetching --------------------------------------------------------------------------------

std::vector<std::shared_ptr<Series>> EventStore::seriesByCreation() const {
  std::vector<std::shared_ptr<Series>> sorted = series_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->createdAt() < b->createdAt(); });
  return sorted;
}

std::shared_ptr<Event> EventStore::todaysEvent(Instant now) {
  std::shared_ptr<Series> series;
  for (const auto& s : series_) {
    if (s->name() == "My talks") {
      series = s;
      break;
    }
  }
  if (!series) {
    series = Series::make("My talks", now);
    insert(series);
  }
  const auto [start, end] = localDay(now);
  for (const auto& event : series->events()) {
    if (event->date() >= start && event->date() < end) return event;
  }
  auto event = Event::make(mediumDate(now), now, series);
  insert(event);
  return event;
}

void EventStore::end(Session& session, const SessionAggregates& aggregates, Instant now) {
  session.setEndedAt(now);
  session.setAggregatesJSON(encodePayload(aggregates));
  save();
}

std::shared_ptr<Session> EventStore::session(const Uuid& id) const {
  for (const auto& s : sessions_) {
    if (s->id() == id) return s;
  }
  return nullptr;
}

// ---- the log ---------------------------------------------------------------------------------

std::vector<LogEntry> EventStore::log(const Session& session) const {
  std::vector<LogEntry> out;
  if (session.store_ != this) return out;
  try {
    auto& s = const_cast<EventStore*>(this)->statement(
        "SELECT rowid, at, kind, payload, personal FROM log WHERE session = ?1 ORDER BY rowid");
    s.bind(1, session.rowid_);
    while (s.step()) {
      out.push_back(LogEntry{s.int64(0), s.instant(1), s.text(2), s.blob(3), s.int64(4) != 0});
    }
  } catch (const std::exception& e) {
    qv::log(std::string("event store: a session's log couldn't be read: ") + e.what());
  }
  return out;
}

std::int64_t EventStore::logCount(const Session& session) const {
  if (session.store_ != this) return 0;
  auto& s = const_cast<EventStore*>(this)->statement("SELECT count(*) FROM log WHERE session = ?1");
  s.bind(1, session.rowid_);
  return s.step() ? s.int64(0) : 0;
}

// Calls f(at, payload) for each entry of the kind, in entry-time order (ties in rowid order).
template <class F>
void EventStore::forEachEntry(const Session& session, const char* kind, F&& f) const {
  if (session.store_ != this) return;
  try {
    auto& s = const_cast<EventStore*>(this)->statement(
        "SELECT at, payload FROM log WHERE session = ?1 AND kind = ?2 ORDER BY at, rowid");
    s.bind(1, session.rowid_);
    s.bind(2, std::string(kind));
    while (s.step()) f(s.instant(0), s.blob(1));
  } catch (const std::exception& e) {
    qv::log(std::string("event store: a session's log couldn't be read: ") + e.what());
  }
}

std::vector<TimedSegment> EventStore::timedTranscript(const Session& session) const {
  std::vector<TimedSegment> out;
  forEachEntry(session, "segment", [&](Instant at, const std::string& payload) {
    if (auto segment = decodePayload<SegmentRecord>(payload)) out.push_back(TimedSegment{at, std::move(*segment)});
  });
  return out;
}

std::vector<QuestionFull> EventStore::questions(const Session& session) const {
  // Walked in the log's own order: the latest entry time wins, a later entry wins a tie.
  std::vector<std::string> order;
  std::map<std::string, std::pair<Instant, QuestionFull>> latest;
  if (session.store_ == this) {
    try {
      auto& s = const_cast<EventStore*>(this)->statement(
          "SELECT at, payload FROM log WHERE session = ?1 AND kind = 'question' ORDER BY rowid");
      s.bind(1, session.rowid_);
      while (s.step()) {
        auto question = decodePayload<QuestionFull>(s.blob(1));
        if (!question) continue;
        const Instant at = s.instant(0);
        const std::string id = question->id;
        auto it = latest.find(id);
        if (it == latest.end()) {
          order.push_back(id);
          latest.emplace(id, std::make_pair(at, std::move(*question)));
        } else if (it->second.first <= at) {
          it->second = std::make_pair(at, std::move(*question));
        }
      }
    } catch (const std::exception& e) {
      qv::log(std::string("event store: a session's log couldn't be read: ") + e.what());
    }
  }
  std::vector<QuestionFull> out;
  out.reserve(order.size());
  for (const std::string& id : order) out.push_back(latest.at(id).second);
  std::stable_sort(out.begin(), out.end(),
                   [](const QuestionFull& a, const QuestionFull& b) { return a.createdAt < b.createdAt; });
  return out;
}

std::map<std::string, Instant> EventStore::answeredAt(const Session& session) const {
  std::map<std::string, Instant> out;
  forEachEntry(session, "question", [&](Instant at, const std::string& payload) {
    auto question = decodePayload<QuestionFull>(payload);
    if (question && question->answered) out.emplace(question->id, at);
  });
  return out;
}

std::vector<PollRecord> EventStore::polls(const Session& session) const {
  std::vector<PollRecord> out;
  forEachEntry(session, "poll", [&](Instant, const std::string& payload) {
    if (auto record = decodePayload<PollRecord>(payload)) out.push_back(std::move(*record));
  });
  return out;
}

std::vector<RecapPoll> EventStore::recapPolls(const Session& session) const {
  std::vector<RecapPoll> out;
  const std::vector<PollRecord> records = polls(session);
  if (!records.empty()) {
    for (const PollRecord& record : records) out.push_back(RecapPoll::fromRecord(record));
    return out;
  }
  std::vector<std::string> keys;
  std::map<std::string, RecapPoll> byKey;
  forEachEntry(session, "poll", [&](Instant, const std::string& payload) {
    std::optional<RecapPoll> poll = RecapPoll::decode(payload);
    if (!poll) return;
    const std::string key = poll->id ? *poll->id : "poll-" + std::to_string(keys.size() + 1);
    if (!byKey.count(key)) keys.push_back(key);
    byKey[key] = std::move(*poll);
  });
  for (const std::string& key : keys) out.push_back(byKey.at(key));
  return out;
}

// ---- retention -------------------------------------------------------------------------------

std::int64_t EventStore::applyRetention(Instant now, std::optional<std::int64_t> cap) {
  std::int64_t deleted = 0;
  for (const auto& event : events_) {
    std::optional<double> period;
    if (event->retentionDays()) period = static_cast<double>(*event->retentionDays());
    if (cap) period = period ? std::min(*period, static_cast<double>(*cap)) : static_cast<double>(*cap);
    if (!period) continue;
    const double elapsed = secondsBetween(event->date(), now);
    if (*period * 86400.0 > elapsed) continue;
    for (const auto& session : event->sessions()) {
      Statement& s = statement("DELETE FROM log WHERE session = ?1 AND personal != 0");
      s.bind(1, session->rowid_);
      s.run();
      const int changes = sqlite3_changes(db_);
      if (changes > 0) {
        deleted += changes;
        touch();
      }
    }
  }
  save();
  return deleted;
}

// ---- consent ---------------------------------------------------------------------------------

void EventStore::saveConsent(const json::Json& record, Session& session, Instant now) {
  Instant at = now;
  Statement& s = statement("SELECT max(at) FROM log WHERE session = ?1 AND kind = 'consent'");
  s.bind(1, session.rowid_);
  if (s.step() && !s.isNull(0)) {
    const Instant latest = s.instant(0);
    if (!(at > latest)) at = addSeconds(latest, 0.001);
  }
  s.reset();
  append(session, LogEntry{0, at, "consent", json::dump(record), true});
  try {
    save();
  } catch (const std::exception& e) {
    qv::log(std::string("event store: a consent entry was not saved: ") + e.what());
  }
}

std::vector<json::Json> EventStore::consentRecords(const Session& session) const {
  std::vector<json::Json> out;
  forEachEntry(session, "consent", [&](Instant, const std::string& payload) {
    try {
      out.push_back(json::parse(payload));
    } catch (const std::exception&) {
    }
  });
  return out;
}

}  // namespace qv
