/*
 * Writes series, events and sessions to SQLite and keeps the in-memory objects in step with their
 * rows. An insert first climbs to a parent that isn't stored here and then descends to the
 * children, so a child's row can bind a parent rowid that already exists. A remove deletes the
 * object's row and then detaches it and its descendants in memory. The store_ pointer marks an
 * object as stored here, and it is also what ends the recursion between parents and children.
 */
#include "Shared/EventStore.h"

#include <vector>

#include "Shared/EventStoreKit.h"

namespace qv {

using eventstore::eraseObject;
using eventstore::languagesText;

// ---- inserting -------------------------------------------------------------------------------

void EventStore::insert(const std::shared_ptr<Series>& series) {
  // A second insert of the same object does nothing. insertRow sets store_ before the children are
  // visited, so a child that looks up at this series finds it stored and doesn't start over.
  if (!series || series->store_ == this) return;
  insertRow(*series);
  // Walks a copy of the list, so the loop stays valid if the list changes during the nested
  // inserts.
  for (const auto& event : std::vector(series->events_)) insert(event);
}

void EventStore::insert(const std::shared_ptr<Event>& event) {
  if (!event || event->store_ == this) return;
  if (auto series = event->series(); series && series->store_ != this) {
    insert(series);  // inserts this event as one of its children
    // Still unstored here means the series doesn't list this event among its children, so the
    // event is written below on its own.
    if (event->store_ == this) return;
  }
  insertRow(*event);
  for (const auto& session : std::vector(event->sessions_)) insert(session);
}

void EventStore::insert(const std::shared_ptr<Session>& session) {
  if (!session || session->store_ == this) return;
  // With a session, its event and its series all unstored, the calls climb to the series and write
  // series, event, session in that order; each outer call then finds its object stored and
  // returns.
  if (auto event = session->event(); event && event->store_ != this) {
    insert(event);
    if (session->store_ == this) return;
  }
  insertRow(*session);
}

void EventStore::bindParent(Statement& s, int index, const StoredObject* parent) {
  // A rowid means something only in its own store, so a parent that is absent or not stored here
  // becomes NULL.
  if (parent && parent->store_ == this) {
    s.bind(index, parent->rowid_);
  } else {
    s.bindNull(index);
  }
}

template <class Row>
void EventStore::adoptInserted(Statement& s, Row& row, std::vector<std::shared_ptr<Row>>& all,
                               std::vector<std::weak_ptr<Row>>& inserted) {
  // If the statement throws, the object stays unstored and in neither list. The rowid must be read
  // before another insert on this connection replaces it.
  s.run();
  row.rowid_ = sqlite3_last_insert_rowid(db_);
  row.store_ = this;
  row.deleted_ = false;
  // The object must already be owned by a shared_ptr. The store's list shares ownership, while the
  // list of new rows holds weak references and keeps nothing alive.
  all.push_back(row.shared_from_this());
  inserted.push_back(row.weak_from_this());
  touch();
}

void EventStore::insertRow(Series& series) {
  Statement& s = statement(
      "INSERT INTO series (id, name, createdAt, brandingJSON, defaultsJSON) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, series.id_.string());
  s.bind(2, series.name_);
  s.bind(3, secondsSince1970(series.createdAt_));
  s.bindBlob(4, series.brandingJSON_);
  s.bindBlob(5, series.defaultsJSON_);
  adoptInserted(s, series, series_, newSeries_);
  // Has to follow adoptInserted, which assigns the rowid.
  markPending("series", series.rowid_);
}

void EventStore::insertRow(Event& event) {
  Statement& s = statement(
      "INSERT INTO events (id, name, date, retentionDays, series) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, event.id_.string());
  s.bind(2, event.name_);
  s.bind(3, secondsSince1970(event.date_));
  s.bind(4, event.retentionDays_);
  bindParent(s, 5, event.series().get());
  adoptInserted(s, event, events_, newEvents_);
  markPending("event", event.rowid_);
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
  bindParent(s, 12, session.event().get());
  adoptInserted(s, session, sessions_, newSessions_);
  markPending("session", session.rowid_);
}

std::int64_t EventStore::append(Session& session, const LogEntry& entry) {
  // The entry refers to its session by rowid, which is valid only while the session is stored
  // here.
  if (session.store_ != this) throw StoreError("The event store couldn't log an entry: the session isn't stored");
  Statement& s = statement("INSERT INTO log (at, kind, payload, personal, session) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, secondsSince1970(entry.at));
  s.bind(2, entry.kind);
  s.bindBlob(3, entry.payload);
  s.bind(4, static_cast<std::int64_t>(entry.personal ? 1 : 0));
  s.bind(5, session.rowid_);
  s.run();
  touch();
  // Read after touch(), so touch() must not insert a row on this connection.
  return sqlite3_last_insert_rowid(db_);
}

// ---- deleting --------------------------------------------------------------------------------

template <class Row>
void EventStore::removeRow(const std::shared_ptr<Row>& row, const char* deleteSql) {
  if (!row || row->store_ != this) return;
  Statement& s = statement(deleteSql);
  // The rowid is bound before detach() resets it to 0, and a failed delete throws before the
  // object is changed. No DELETE is issued here for child rows; detach() handles only the objects.
  s.bind(1, row->rowid_);
  s.run();
  detach(*row);
  touch();
}

void EventStore::remove(const std::shared_ptr<Series>& series) {
  removeRow(series, "DELETE FROM series WHERE rowid = ?1");
}
void EventStore::remove(const std::shared_ptr<Event>& event) {
  removeRow(event, "DELETE FROM events WHERE rowid = ?1");
}
void EventStore::remove(const std::shared_ptr<Session>& session) {
  removeRow(session, "DELETE FROM sessions WHERE rowid = ?1");
}

void EventStore::detach(Series& series) {
  // The copy is needed because detaching an event erases it from series.events_ during the loop.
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
  // Comes last because dropping the list's reference may release the object's last owner.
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
  // SQL parameters can't stand for identifiers, so table and column are joined into the text and
  // must be names fixed in code, never data. For "events" and "name" this gives UPDATE events SET
  // name = ?1 WHERE rowid = ?2.
  const std::string sql = std::string("UPDATE ") + table + " SET " + column + " = ?1 WHERE rowid = ?2";
  try {
    Statement& s = statement(sql.c_str());
    bind(s, 1);
    s.bind(2, object.rowid_);
    s.run();
    touch();
  } catch (const std::exception& e) {
    // The failure is logged and not passed on, so the caller can't tell that the row kept its old
    // value.
    qv::log(std::string("event store: a change was not written: ") + e.what());
  }
}

}  // namespace qv
