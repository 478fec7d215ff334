#pragma once

// Plain copies of stored series, events and sessions with their logs, taken on the main thread
// (a few field copies and one log query per session), so that documents and files are made from
// them on a worker, in a store of its own: a talk changed or deleted meanwhile changes nothing of
// what the worker writes.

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
  std::vector<std::vector<LogEntry>> logs;  // one per session, in that order

  // The session with its event and series (each holding only it); logs read from the store.
  static DetachedTalks of(const Session& session, const EventStore* store);
  // The event with every session, and its series holding only it.
  static DetachedTalks of(const Event& event, const EventStore* store);
  // The series with every event and session.
  static DetachedTalks of(const Series& series, const EventStore* store);

  // Puts the copies and their logs into `own` (a store of the worker's); false when `cancelled`
  // said so between two sessions.
  bool insertInto(EventStore& own, const std::function<bool()>& cancelled = {}) const;
};

}  // namespace qv
