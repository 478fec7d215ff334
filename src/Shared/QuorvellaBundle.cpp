/*
 * Exports series, events and sessions to a bundle folder and imports a decoded bundle into an
 * event store. On export the document overloads call the item overloads, which nest sessions in
 * events in series, and write builds the folder beside its destination before swapping it in. On
 * import planImport separates the logs from the document, and SlicedImport inserts both in slices
 * limited by a budget, saving after each one. finish makes the import permanent; an import
 * destroyed without it takes out what it created, as long as the store is still open.
 */
#include "Shared/QuorvellaBundle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <unordered_set>

#include "Shared/Foundation/Log.h"

namespace qv::QuorvellaBundle {

namespace {

namespace fs = std::filesystem;

// The id is new at each call, so two exports of the same talk without a series carry different
// series ids.
SeriesItem fallbackSeries(Instant now) {
  SeriesItem series;
  series.id = Uuid::random();
  series.name = "Imported";
  series.createdAt = Stamp::of(now);
  return series;
}

Document base(std::string kind, Instant now) {
  Document document;
  document.kind = std::move(kind);
  document.exportedAt = isoText(now);
  return document;
}


}  // namespace

// A null store leaves the log empty; the other fields come from the session itself.
SessionItem item(const Session& session, const EventStore* store) {
  SessionItem out;
  out.id = session.id();
  out.title = session.title();
  out.presenterName = session.presenterName();
  out.slug = session.slug();
  out.languages = session.languages();
  out.plan = storedJSON(session.planJSON());
  if (session.startedAt()) out.startedAt = Stamp::of(*session.startedAt());
  if (session.endedAt()) out.endedAt = Stamp::of(*session.endedAt());
  out.aggregates = storedJSON(session.aggregatesJSON());
  out.recap = storedJSON(session.recapJSON());
  out.recapRelease = session.recapRelease();
  if (store) {
    std::vector<LogEntry> entries = store->log(session);
    // Stable, so entries with equal times keep the store's order. The loop below relies on this
    // order: a later entry for a segment replaces the payload of an earlier one.
    std::stable_sort(entries.begin(), entries.end(), [](const LogEntry& a, const LogEntry& b) { return a.at < b.at; });
    // The log holds a segment again for each translation that came after it went out; a reader of
    // the bundle takes every entry for a segment of its own, so each segment is carried once: its
    // newest entry, at the time and place of its first, as the transcript reads it.
    std::map<std::int64_t, std::size_t> segmentAt;
    out.log.reserve(entries.size());
    for (const LogEntry& entry : entries) {
      if (entry.kind == "segment") {
        // A segment whose payload does not decode has no id to match, so it is carried as an entry
        // of its own.
        if (const auto segment = decodePayload<SegmentRecord>(entry.payload)) {
          if (const auto it = segmentAt.find(segment->id); it != segmentAt.end()) {
            // Segment 7 at 10:00, segment 8 at 10:01 and segment 7 again at 10:02 give two items:
            // 7 at 10:00 with the payload from 10:02, then 8.
            out.log[it->second].payload = storedJSON(entry.payload);
            continue;
          }
          // The size before the push_back below is the index this entry is about to get.
          segmentAt.emplace(segment->id, out.log.size());
        }
      }
      out.log.push_back(LogItem{Stamp::of(entry.at), entry.kind, entry.personal, storedJSON(entry.payload)});
    }
  }
  return out;
}

// With only set, the event is written as if it held that one session; null takes them all.
EventItem item(const Event& event, const Session* only) {
  EventItem out;
  out.id = event.id();
  out.name = event.name();
  out.date = Stamp::of(event.date());
  out.retentionDays = event.retentionDays();
  std::vector<const Session*> sessions;
  if (only) {
    sessions.push_back(only);
  } else {
    for (const auto& s : event.sessions()) sessions.push_back(s.get());
  }
  // Stands in for a missing start, so sessions that never started come last, in the event's own
  // order.
  const Instant future = Instant::max();
  std::stable_sort(sessions.begin(), sessions.end(), [&](const Session* a, const Session* b) {
    return a->startedAt().value_or(future) < b->startedAt().value_or(future);
  });
  // A session that is not inserted is still exported, but without a log.
  for (const Session* s : sessions) out.sessions.push_back(item(*s, s->isInserted() ? s->store() : nullptr));
  return out;
}

// The session filter is handed to every event written, so a caller that gives a session must also
// give its event as only; otherwise the session would appear under each event of the series.
SeriesItem item(const Series& series, const Event* only, const Session* session) {
  SeriesItem out;
  out.id = series.id();
  out.name = series.name();
  out.createdAt = Stamp::of(series.createdAt());
  out.branding = storedJSON(series.brandingJSON());
  out.defaults = storedJSON(series.defaultsJSON());
  std::vector<const Event*> events;
  if (only) {
    events.push_back(only);
  } else {
    for (const auto& e : series.events()) events.push_back(e.get());
  }
  std::stable_sort(events.begin(), events.end(), [](const Event* a, const Event* b) { return a->date() < b->date(); });
  for (const Event* e : events) out.events.push_back(item(*e, session));
  return out;
}

// Joins the answer times to the questions by id; a question without one keeps answeredAt empty.
Readable readable(const Session& session, const EventStore& store) {
  Readable out;
  const std::map<std::string, Instant> answered = store.answeredAt(session);
  for (const TimedSegment& pair : store.timedTranscript(session)) {
    out.transcript.push_back(
        Readable::Line{isoText(pair.at), pair.segment.id, pair.segment.text, pair.segment.translations});
  }
  for (const QuestionFull& question : store.questions(session)) {
    Readable::Q q{question, std::nullopt};
    if (auto it = answered.find(question.id); it != answered.end()) q.answeredAt = isoText(it->second);
    out.questions.push_back(std::move(q));
  }
  out.polls = store.recapPolls(session);
  return out;
}

Document document(const Session& session, const EventStore* store, Instant now) {
  Document out = base("session", now);
  std::shared_ptr<Event> event = session.event();
  std::shared_ptr<Series> series = event ? event->series() : nullptr;
  if (event && series) {
    out.series.push_back(item(*series, event.get(), &session));
  } else if (event) {
    SeriesItem fallback = fallbackSeries(now);
    fallback.events.push_back(item(*event, &session));
    out.series.push_back(std::move(fallback));
  } else {
    SeriesItem fallback = fallbackSeries(now);
    EventItem fallbackEvent;
    fallbackEvent.id = Uuid::random();
    fallbackEvent.name = "Imported";
    fallbackEvent.date = Stamp::of(session.startedAt().value_or(now));
    fallbackEvent.sessions.push_back(item(session, session.isInserted() ? session.store() : nullptr));
    fallback.events.push_back(std::move(fallbackEvent));
    out.series.push_back(std::move(fallback));
  }
  if (store) out.readable = readable(session, *store);
  return out;
}

Document document(const Event& event, Instant now) {
  Document out = base("event", now);
  if (std::shared_ptr<Series> series = event.series()) {
    out.series.push_back(item(*series, &event, nullptr));
  } else {
    SeriesItem fallback = fallbackSeries(now);
    fallback.events.push_back(item(event, nullptr));
    out.series.push_back(std::move(fallback));
  }
  return out;
}

Document document(const Series& series, Instant now) {
  Document out = base("series", now);
  out.series.push_back(item(series, nullptr, nullptr));
  return out;
}

namespace {
void writeText(const std::string& text, const std::string& folder);
}  // namespace

void write(const Document& document, const std::string& folder) { writeText(encode(document), folder); }
void write(Document&& document, const std::string& folder) { writeText(encode(std::move(document)), folder); }

namespace {

// Throws Err with a readable reason when a step fails, after removing the half-built folder.
// Leftovers of the old bundle that can't be deleted at the end are no failure, since the new one
// is already in place.
void writeText(const std::string& text, const std::string& folder) {
  const fs::path destination = fs::path(folder).lexically_normal();
  // A bare name such as "talk" has no parent path, and the current folder is used.
  const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw Err("The folder " + parent.string() + " couldn't be created: " + ec.message());

  // Built beside the destination first: a failure on the way leaves the old bundle in place.
  const std::string stem = "." + destination.filename().string() + ".new-" + Uuid::random().string().substr(0, 8);
  // Sharing the destination's parent lets the final step be a plain rename, which would fail
  // across file systems.
  const fs::path building = parent / stem;
  // Uses an error code of its own, so the message in ec can still be reported afterwards.
  auto cleanUp = [&] {
    std::error_code ignored;
    fs::remove_all(building, ignored);
  };
  fs::create_directories(building / "assets", ec);
  if (ec) {
    cleanUp();
    throw Err("The bundle couldn't be created: " + ec.message());
  }
  {
    // The enclosing block closes the file before its folder is renamed.
    std::ofstream out(building / std::string(documentName), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered bytes out now, so that a full disk shows in the check below instead of going
    // unnoticed when the stream closes.
    out.flush();
    if (!out) {
      cleanUp();
      throw Err("The bundle couldn't be written: " + std::string(std::strerror(errno)));
    }
  }
  // What stands at the destination (a symlink is removed as a link, never followed) moves aside,
  // the new folder takes its place, then the old one goes.
  const fs::path aside = parent / ("." + destination.filename().string() + ".old-" + Uuid::random().string().substr(0, 8));
  // Looks at a link itself and not at its target, so a dangling link also counts as something to
  // move aside.
  const bool hadOld = fs::symlink_status(destination, ec).type() != fs::file_type::not_found && !ec;
  if (hadOld) {
    fs::rename(destination, aside, ec);
    if (ec) {
      cleanUp();
      throw Err("The old bundle at " + destination.string() + " couldn't be replaced: " + ec.message());
    }
  }
  fs::rename(building, destination, ec);
  if (ec) {
    const std::string reason = ec.message();
    if (hadOld) {
      std::error_code ignored;
      fs::rename(aside, destination, ignored);
    }
    cleanUp();
    throw Err("The bundle couldn't be written: " + reason);
  }
  if (hadOld) {
    std::error_code ignored;
    fs::remove_all(aside, ignored);  // remove_all does not follow symlinks
  }
}

}  // namespace

// Restores all payloads up front, leaving the slices only inserts to do. logs gets one list per
// session, empty ones included, in document order across all events and series: with two sessions
// in the first event and one in the second, the last one's log is logs[2]. SlicedImport counts
// sessions in the same order to find them.
ImportPlan planImport(Document document) {
  ImportPlan plan;
  for (SeriesItem& series : document.series) {
    for (EventItem& event : series.events) {
      for (SessionItem& session : event.sessions) {
        std::vector<LogEntry> entries;
        entries.reserve(session.log.size());
        for (LogItem& item : session.log) {
          entries.push_back(LogEntry{0, item.at.instant(), std::move(item.kind), restoredBytes(item.payload), item.personal});
        }
        // Drops the JSON form once it is restored, so a long log is not held in both forms for the
        // whole import.
        session.log.clear();
        plan.logs.push_back(std::move(entries));
      }
    }
  }
  plan.document = std::move(document);
  return plan;
}

// The plan is made from a copy, since planImport empties the logs of the document it works on.
ImportResult importDocument(const Document& document, EventStore& store) { return importPlan(planImport(document), store); }

// Runs the whole import in one go. If a step throws, the destructor of import takes out what had
// gone in.
ImportResult importPlan(ImportPlan plan, EventStore& store) {
  SlicedImport import(std::move(plan), store);
  while (import.step(std::numeric_limits<std::size_t>::max())) {
  }
  return import.finish();
}

// Once the callback has cleared store_, step and finish throw StoreError and undoStep has nothing
// to do.
SlicedImport::SlicedImport(ImportPlan plan, EventStore& store)
    // The store closing leaves what went in pending, for its next opening to take out.
    : store_(&store), work_(store.beginWork([this] { store_ = nullptr; })),
      plan_(std::move(plan)) {
  // What the store held when the import began; ids created earlier in this import count too, so
  // a document naming one id twice creates it once.
  for (const auto& s : store.allSeries()) seriesById_.emplace(s->id(), s);
  for (const auto& e : store.allEvents()) eventsById_.emplace(e->id(), e);
  // Ids are enough here, because a known session is skipped; known series and events are kept as
  // objects, because new children are attached to them.
  for (const auto& s : store.allSessions()) sessionIds_.insert(s->id());
}

// Undoes an import that was abandoned or that threw before finish. An exception leaving a
// destructor would end the program, so a failure is logged instead.
SlicedImport::~SlicedImport() {
  if (finished_ || !store_) return;
  try {
    while (undoStep(std::numeric_limits<std::size_t>::max())) {
    }
  } catch (const std::exception& e) {
    qv::log(std::string("bundle import: what was inserted couldn't be taken out: ") + e.what());
  }
}

void SlicedImport::requireStore() const {
  if (!store_) throw StoreError("The event store was closed during the import");
}

namespace {

// Other code can change the store between two steps, so walk checks the object it is about to
// attach something to.
void requireStored(const StoredObject& object) {
  if (!object.isInserted()) throw StoreError("Talks being imported were deleted during the import");
}

}  // namespace

// Inserts up to budget objects and log entries, and returns whether to call again. Reused series
// and events and skipped sessions cost nothing. A budget of zero makes no progress and returns
// true, so a loop needs at least one.
bool SlicedImport::step(std::size_t budget) {
  requireStore();
  bool more = false;
  {
    EventStore::PendingWork::Scope scope = work_.scope();
    more = walk(budget);
  }
  // Committed at once, so that another's rollback never meets a slice of it.
  store_->save();
  return more;
}

// Resumes from the cursor in the members: a non-null series_, event_ or session_ means that level
// is open, and each pass opens, fills or closes one level. With budget 3, a new series, event and
// session with five entries take three calls: the first inserts the three objects, the second
// appends three entries, and the third appends two, closes every level and returns false.
bool SlicedImport::walk(std::size_t budget) {
  EventStore& store = *store_;
  const std::vector<SeriesItem>& allSeries = plan_.document.series;
  std::size_t spent = 0;
  while (spent < budget) {
    if (session_) {
      requireStored(*session_);
      // logAt_ already moved on when the session was opened, so its log is one back.
      std::vector<LogEntry>& entries = plan_.logs.at(logAt_ - 1);
      while (entryAt_ < entries.size() && spent < budget) {
        store.append(*session_, entries[entryAt_++]);
        ++spent;
      }
      if (entryAt_ < entries.size()) return true;
      // Swapping with an empty vector frees the memory, which clear would keep reserved.
      std::vector<LogEntry>().swap(entries);
      sessionIds_.insert(session_->id());
      ++result_.sessionsImported;
      session_.reset();
      continue;
    }
    if (seriesAt_ >= allSeries.size()) return false;
    const SeriesItem& seriesItem = allSeries[seriesAt_];
    if (!series_) {
      // A series the store already has is used as it stands; its name, branding and defaults are
      // not overwritten from the bundle.
      if (auto it = seriesById_.find(seriesItem.id); it != seriesById_.end()) {
        series_ = it->second;
      } else {
        series_ = Series::make(seriesItem.name);
        series_->setId(seriesItem.id);
        series_->setCreatedAt(seriesItem.createdAt.instant());
        series_->setBrandingJSON(restoredBytes(seriesItem.branding));
        series_->setDefaultsJSON(restoredBytes(seriesItem.defaults));
        createdSeries_.push_back(series_);
        store.insert(series_);
        seriesById_.emplace(series_->id(), series_);
        ++result_.seriesCreated;
        ++spent;
      }
      eventAt_ = 0;
      continue;
    }
    if (eventAt_ >= seriesItem.events.size()) {
      series_.reset();
      ++seriesAt_;
      continue;
    }
    const EventItem& eventItem = seriesItem.events[eventAt_];
    if (!event_) {
      // Matched by id alone, so an event already in the store takes the new sessions even if it
      // sits in another series there.
      if (auto it = eventsById_.find(eventItem.id); it != eventsById_.end()) {
        event_ = it->second;
      } else {
        requireStored(*series_);
        event_ = Event::make(eventItem.name, eventItem.date.instant(), series_);
        event_->setId(eventItem.id);
        event_->setRetentionDays(eventItem.retentionDays);
        // Listed before the insert, because Event::make has already tied it to its series: should
        // the insert throw, undoStep can still find it and untie it. Sessions below follow the
        // same order.
        createdEvents_.push_back(event_);
        store.insert(event_);
        eventsById_.emplace(event_->id(), event_);
        ++result_.eventsCreated;
        ++spent;
      }
      sessionAt_ = 0;
      continue;
    }
    if (sessionAt_ >= eventItem.sessions.size()) {
      event_.reset();
      ++eventAt_;
      continue;
    }
    // Both counters advance together, for skipped sessions as well; otherwise every later session
    // would be given another one's log.
    const SessionItem& sessionItem = eventItem.sessions[sessionAt_++];
    ++logAt_;
    if (sessionIds_.count(sessionItem.id)) {
      // The stored session stays untouched, and the log it would have received is freed.
      std::vector<LogEntry>().swap(plan_.logs.at(logAt_ - 1));
      ++result_.sessionsSkipped;
      continue;
    }
    requireStored(*event_);
    auto session = Session::make(sessionItem.title, sessionItem.presenterName, sessionItem.slug,
                                 sessionItem.languages, event_);
    session->setId(sessionItem.id);
    session->setPlanJSON(restoredBytes(sessionItem.plan));
    session->setStartedAt(sessionItem.startedAt ? std::optional<Instant>(sessionItem.startedAt->instant()) : std::nullopt);
    session->setEndedAt(sessionItem.endedAt ? std::optional<Instant>(sessionItem.endedAt->instant()) : std::nullopt);
    session->setAggregatesJSON(restoredBytes(sessionItem.aggregates));
    session->setRecapJSON(restoredBytes(sessionItem.recap));
    // A release under way where the bundle was written is not this computer's to finish, nor is
    // it done: its pages and e-mails may not have gone. It comes in as a draft, to release here.
    if (std::optional<RecapArtifact> recap = session->recap(); recap && recap->releasing) {
      recap->releasing.reset();
      recap->status = RecapArtifact::Status::draft;
      recap->releasedAt.reset();
      session->setRecap(recap);
      ++result_.releasesUnfinished;
    }
    session->setRecapRelease(sessionItem.recapRelease);
    createdSessions_.push_back(session);
    store.insert(session);
    session_ = session;
    // With session_ set, the next pass appends this session's log, in the same call if budget is
    // left.
    entryAt_ = 0;
    ++spent;
  }
  // The budget is used up, which does not prove that work remains; the next call may find nothing
  // and return false.
  return true;
}

// Call it once step has returned false, as what the walk has not reached stays out. finished_ is
// set only after keep, so if keep throws, the destructor still undoes the import.
ImportResult SlicedImport::finish() {
  requireStore();
  work_.keep();
  finished_ = true;
  work_.release();
  return result_;
}

// Takes back up to budget objects and returns whether more are listed. Each one leaves its list
// before it is touched, so an object whose removal throws is not tried again.
bool SlicedImport::undoStep(std::size_t budget) {
  if (!store_) return false;
  EventStore& store = *store_;
  std::size_t spent = 0;
  // Sessions first, then events and series the import made that hold nothing else by now (a
  // talk started meanwhile may have joined one of them).
  while (spent < budget) {
    if (!createdSessions_.empty()) {
      std::shared_ptr<Session> session = std::move(createdSessions_.back());
      createdSessions_.pop_back();
      // The session may also have been deleted by others since. Untying one that is not inserted
      // matters for the next stage, where an event that still lists sessions is kept.
      if (session->isInserted()) {
        store.remove(session);
      } else {
        session->setEvent(nullptr);  // made, but its insert failed
      }
    } else if (!createdEvents_.empty()) {
      std::shared_ptr<Event> event = std::move(createdEvents_.back());
      createdEvents_.pop_back();
      // A talk that joined this event during the import keeps it, and through it the series, which
      // then still has an event. Keeping costs no budget.
      if (!event->sessions().empty()) {
        work_.keep(*event);
        continue;
      }
      if (event->isInserted()) {
        store.remove(event);
      } else {
        event->setSeries(nullptr);
      }
    } else if (!createdSeries_.empty()) {
      std::shared_ptr<Series> series = std::move(createdSeries_.back());
      createdSeries_.pop_back();
      if (!series->events().empty()) {
        work_.keep(*series);
        continue;
      }
      store.remove(series);
    } else {
      break;
    }
    ++spent;
  }
  // What went out reaches the file at once, as each slice that went in did.
  try {
    // A failed save is only logged, so the remaining objects can still be taken out by further
    // calls.
    store.save();
  } catch (const std::exception& e) {
    qv::log(std::string("bundle import: taking out what was inserted was not saved yet: ") + e.what());
  }
  return createdSessions_.size() + createdEvents_.size() + createdSeries_.size() > 0;
}

}  // namespace qv::QuorvellaBundle
