/*
 * Copies a session, an event or a whole series out of its store and later writes the copies and
 * their logs into another. Each of() takes the snapshot first, then copies parents before
 * children, since a copy is made with its parent's copy. addSession() fills three lists in step,
 * and insertInto() reads them back by the same index.
 */
#include "Recap/DetachedTalks.h"

namespace qv {

namespace {

// The copies get the source's ids, so they can still be matched with the stored objects.
std::shared_ptr<Series> copyOf(const Series& from) {
  auto series = Series::make(from.name(), from.createdAt());
  series->setId(from.id());
  series->setBrandingJSON(from.brandingJSON());
  series->setDefaultsJSON(from.defaultsJSON());
  return series;
}

std::shared_ptr<Event> copyOf(const Event& from, const std::shared_ptr<Series>& series) {
  auto event = Event::make(from.name(), from.date(), series);
  event->setId(from.id());
  event->setRetentionDays(from.retentionDays());
  return event;
}

std::shared_ptr<Session> copyOf(const Session& from, const std::shared_ptr<Event>& event) {
  auto copy = Session::make(from.title(), from.presenterName(), from.slug(), from.languages(), event);
  copy->setId(from.id());
  copy->setPlanJSON(from.planJSON());
  copy->setStartedAt(from.startedAt());
  copy->setEndedAt(from.endedAt());
  copy->setAggregatesJSON(from.aggregatesJSON());
  copy->setRecapJSON(from.recapJSON());
  copy->setRecapRelease(from.recapRelease());
  return copy;
}

// The snapshot the logs will be read from, when the store has one to give.
void takeSnapshot(DetachedTalks& out, EventStore* store) {
  if (store) out.snapshot = store->snapshot();
}

// Adds exactly one entry to each list, even for a session without a log, so that index i means the
// same session in all three. With a snapshot only the row is noted; without one the log is read
// here. A session not inserted in this very store gets row 0 and an empty log.
void addSession(DetachedTalks& out, const Session& from, const std::shared_ptr<Event>& event, EventStore* store) {
  out.sessions.push_back(copyOf(from, event));
  const bool stored = store && from.isInserted() && from.store() == store;
  out.logRows.push_back(stored && out.snapshot ? from.rowid() : 0);
  out.logs.push_back(stored && !out.snapshot ? store->log(from) : std::vector<LogEntry>{});
}

}  // namespace

DetachedTalks DetachedTalks::of(const Session& session, EventStore* store) {
  DetachedTalks out;
  takeSnapshot(out, store);
  std::shared_ptr<Event> event;
  // A session without an event leaves both events and series empty; insertInto() then inserts the
  // session by itself.
  if (const std::shared_ptr<Event> from = session.event()) {
    if (const std::shared_ptr<Series> s = from->series()) out.series = copyOf(*s);
    event = copyOf(*from, out.series);
    out.events.push_back(event);
  }
  addSession(out, session, event, store);
  return out;
}

DetachedTalks DetachedTalks::of(const Event& event, EventStore* store) {
  DetachedTalks out;
  // Must come before addSession(), which chooses between row and log by whether a snapshot exists.
  takeSnapshot(out, store);
  if (const std::shared_ptr<Series> s = event.series()) out.series = copyOf(*s);
  auto copy = copyOf(event, out.series);
  out.events.push_back(copy);
  for (const auto& session : event.sessions()) addSession(out, *session, copy, store);
  return out;
}

DetachedTalks DetachedTalks::of(const Series& series, EventStore* store) {
  DetachedTalks out;
  takeSnapshot(out, store);
  out.series = copyOf(series);
  for (const auto& event : series.events()) {
    auto copy = copyOf(*event, out.series);
    out.events.push_back(copy);
    for (const auto& session : event->sessions()) addSession(out, *session, copy, store);
  }
  return out;
}

// Starts from the topmost object there is, so nothing is inserted twice. The logs follow, as they
// are appended to sessions already in the store.
bool DetachedTalks::insertInto(EventStore& own, const std::function<bool()>& cancelled) const {
  // Inserting an object brings its parents and children with it.
  if (series) {
    own.insert(series);
  } else if (!events.empty()) {
    for (const auto& event : events) own.insert(event);
  } else {
    for (const auto& session : sessions) own.insert(session);
  }
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    // Asked before each session, the first included. On false the store already holds all the
    // talks, but logs only for the sessions before this one.
    if (cancelled && cancelled()) return false;
    // Row 0 falls through to the list read at copy time, which is empty whenever there is a
    // snapshot.
    if (snapshot && logRows[i]) {
      for (const LogEntry& entry : snapshot->log(logRows[i])) own.append(*sessions[i], entry);
    } else {
      for (const LogEntry& entry : logs[i]) own.append(*sessions[i], entry);
    }
  }
  return true;
}

}  // namespace qv
