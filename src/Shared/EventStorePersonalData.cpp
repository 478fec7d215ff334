/*
 * Deletes the personal log entries of sessions whose event is past its retention period, and
 * writes and reads consent records. pastRetention picks the sessions; they are then cleared in one
 * call, or one by one with a turn of the event loop before each. Consent changes are appended, not
 * overwritten, so a record's state is its newest readable entry.
 */
#include "Shared/EventStore.h"

#include <algorithm>
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "Shared/EventStoreKit.h"
#include "Shared/RetentionSteps.h"

namespace qv {

// ---- retention -------------------------------------------------------------------------------

std::vector<std::shared_ptr<Session>> EventStore::pastRetention(Instant now, std::optional<std::int64_t> cap) const {
  // The shorter of the event's own period and the cap counts; with neither, the event is skipped.
  // With 30 days and a cap of 14, the limit is 14 * 86400 = 1209600 seconds, and an event exactly
  // that old is already due.
  std::vector<std::shared_ptr<Session>> due;
  for (const auto& event : events_) {
    std::optional<double> period;
    if (event->retentionDays()) period = static_cast<double>(*event->retentionDays());
    if (cap) period = period ? std::min(*period, static_cast<double>(*cap)) : static_cast<double>(*cap);
    if (!period) continue;
    const double elapsed = secondsBetween(event->date(), now);
    if (*period * 86400.0 > elapsed) continue;
    for (const auto& session : event->sessions()) due.push_back(session);
  }
  return due;
}

std::int64_t EventStore::deletePersonalEntries(const Session& session) {
  Statement& s = statement("DELETE FROM log WHERE session = ?1 AND personal != 0");
  s.bind(1, session.rowid_);
  s.run();
  const int changes = sqlite3_changes(db_);
  if (changes > 0) touch();
  return changes;
}

std::int64_t EventStore::applyRetention(Instant now, std::optional<std::int64_t> cap) {
  std::int64_t deleted = 0;
  for (const auto& session : pastRetention(now, cap)) deleted += deletePersonalEntries(*session);
  save();
  return deleted;
}

QCoro::Task<std::int64_t> applyRetentionInSteps(QPointer<EventStore> store, Instant now, std::optional<std::int64_t> cap) {
  if (!store) co_return 0;
  std::int64_t deleted = 0;
  for (const std::shared_ptr<Session>& session : store->pastRetention(now, cap)) {
    // One session a turn of the event loop: the window and the stage go on in between.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The store may have been destroyed during the wait; the QPointer is null then.
    if (!store) co_return deleted;
    // A session removed meanwhile has nothing left to delete.
    if (store->session(session->id()) != session) continue;
    deleted += store->deletePersonalEntries(*session);
  }
  // Nothing suspends between the last check of store and this line, so the pointer still holds.
  store->save();
  co_return deleted;
}

// ---- consent ---------------------------------------------------------------------------------

void EventStore::saveConsent(const json::Json& record, Session& session, Instant now) {
  Instant at = now;
  Statement& s = statement("SELECT max(at) FROM log WHERE session = ?1 AND kind = 'consent'");
  s.bind(1, session.rowid_);
  // max() over no rows still yields one row, holding NULL.
  if (s.step() && !s.isNull(0)) {
    const Instant latest = s.instant(0);
    // Readers sort by time, so a clock that was set back must not put the new entry before an
    // older one. With the newest at 100.0 and now at 99.5, it gets 100.001.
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

// json_extract raises an error on malformed text, so the CASE lets only valid JSON reach it; other
// rows yield NULL and don't match. A read error is thrown to the caller, while consentRecords logs
// it.
std::optional<json::Json> EventStore::consentRecord(const Session& session, const std::string& id) const {
  if (session.store_ != this) return std::nullopt;
  // Newest first: the first entry that parses is the record's current state.
  auto& s = const_cast<EventStore*>(this)->statement(
      "SELECT payload FROM log WHERE session = ?1 AND kind = 'consent' AND "
      "CASE WHEN json_valid(CAST(payload AS TEXT)) THEN json_extract(CAST(payload AS TEXT), '$.id') END = ?2 "
      "ORDER BY at DESC, rowid DESC");
  s.bind(1, session.rowid_);
  s.bind(2, id);
  std::optional<json::Json> out;
  while (!out && s.step()) {
    try {
      out = json::parse(s.blob(0));
    } catch (const std::exception&) {
    }
  }
  s.reset();
  return out;
}

}  // namespace qv
