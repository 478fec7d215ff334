#pragma once

// Plain copies of stored series, events and sessions with their logs, taken on the main thread
// (a few field copies per session), so that documents and files are made from them on a worker,
// in a store of its own: a talk changed or deleted meanwhile changes nothing of what the worker
// writes. The logs are read on the worker too, from a snapshot of the store taken with the copy;
// only a store kept in memory, which no other connection can read, has them read at once.

#include <functional>
#include <memory>
#include <vector>

#include "Shared/EventStore.h"

namespace qv {

struct DetachedTalks {
  // What was copied, parents included: the session's event and series hold it weakly.
  std::shared_ptr<Series> series;
  std::vector<std::shared_ptr<Event>> events;
  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<std::vector<LogEntry>> logs;  // one per session, in that order, when read at once
  // Otherwise where they are read from: the store as it was committed when the copy was taken,
  // and each session's row in it (0: no log).
  std::shared_ptr<EventStore::Snapshot> snapshot;
  std::vector<std::int64_t> logRows;

  // The copies take the store's snapshot, which first commits what is pending.
  // The session with its event and series (each holding only it).
  static DetachedTalks of(const Session& session, EventStore* store);
  // The event with every session, and its series holding only it.
  static DetachedTalks of(const Event& event, EventStore* store);
  // The series with every event and session.
  static DetachedTalks of(const Series& series, EventStore* store);

  // Puts the copies and their logs into `own` (a store of the worker's), reading the logs from
  // the snapshot; false when `cancelled` said so between two sessions. Throws StoreError when a
  // log can't be read. One thread at a time.
  bool insertInto(EventStore& own, const std::function<bool()>& cancelled = {}) const;
};

}  // namespace qv
