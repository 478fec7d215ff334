/*
 * Wraps one SQLite prepared statement in typed calls: a caller binds, steps, and reads columns
 * while step() returns true. Bind positions count from 1, column positions from 0. Failures to
 * prepare or step are thrown as StoreError. The walk over log entries is built on this, but it
 * logs a failure instead of passing it on.
 */
#pragma once

// What the store's files share: the prepared statement every query runs through, the text of the
// languages column, and the walk over one kind of log entry.

#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "Shared/EventStore.h"
#include "Shared/Foundation/Log.h"

namespace qv {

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

  // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
  // again is then NULL.
  Statement& reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
  }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary may be passed, as forEachEntry
    // does with the kind.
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
    // The text is fetched before its length, since fetching may convert the value and change its
    // size.
    const unsigned char* p = sqlite3_column_text(stmt_, c);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
             : std::string();
  }
  std::string blob(int c) const {
    const void* p = sqlite3_column_blob(stmt_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
             : std::string();
  }
  // Keeps NULL apart from an empty blob: SQLite gives a null pointer for both, and blob() turns
  // both into an empty string.
  std::optional<std::string> optBlob(int c) const {
    if (isNull(c)) return std::nullopt;
    return blob(c);
  }
  std::optional<Instant> optInstant(int c) const {
    if (isNull(c)) return std::nullopt;
    return instantFromSecondsSince1970(real(c));
  }
  // NULL reads as 0.0 here, the start of 1970, so a column that may be NULL needs optInstant or an
  // isNull check first.
  Instant instant(int c) const { return instantFromSecondsSince1970(real(c)); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

namespace eventstore {

inline std::string languagesText(const std::vector<std::string>& languages) { return json::dump(json::Json(languages)); }

// Matches by address, not by value, and keeps the order of the rest. If the list held the last
// reference, the object is destroyed here.
template <class T>
void eraseObject(std::vector<std::shared_ptr<T>>& list, const T* object) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == object; }), list.end());
}

}  // namespace eventstore

// Calls f(at, payload) for each entry of the kind, in entry-time order (ties in rowid order).
template <class F>
void EventStore::forEachEntry(const Session& session, const char* kind, F&& f) const {
  if (session.store_ != this) return;
  // The try surrounds the whole loop, so an exception from f ends the walk just as a read error
  // does. Entries handed over before that stay with the caller, whose result may then be
  // incomplete.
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

}  // namespace qv
