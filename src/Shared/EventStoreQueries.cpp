/*
 * Finds or creates the objects the store holds in memory, and rebuilds transcripts, questions and
 * polls from a session's log. The log can hold several entries for one item, so most of the
 * readers here fold them by id, each with its own rule for which entry counts. Payloads that don't
 * decode are skipped. A session of another store gives an empty result.
 */
#include "Shared/EventStore.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "Shared/EventStoreKit.h"
#include "Shared/Foundation/LocalDates.h"

namespace qv {

namespace {

// The start of the local calendar day of t and the start of the next one (a DST day is 23 or 25 h).
std::pair<Instant, Instant> localDay(Instant t) {
  // floor rather than a plain cast, which rounds toward zero: half a second before 1970 must
  // become -1, not 0.
  std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970(t)));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // -1 lets mktime work out whether daylight saving applies at midnight itself; the flag of t may
  // differ on the day the clocks change.
  tm.tm_isdst = -1;
  std::tm next = tm;
  const std::time_t start = std::mktime(&tm);
  // May run past the end of the month; mktime turns January 32 into February 1.
  next.tm_mday += 1;
  const std::time_t end = std::mktime(&next);
  return {instantFromSecondsSince1970(static_cast<double>(start)),
          instantFromSecondsSince1970(static_cast<double>(end))};
}

// The date alone in the locale's medium style ("Mar 5, 2026" in en_US), in the local time zone.
std::string mediumDate(Instant t) { return localDateText(t, DateTextStyle::mediumStyle, DateTextStyle::none); }

}  // namespace

// ---- fetching --------------------------------------------------------------------------------

std::vector<std::shared_ptr<Series>> EventStore::seriesByCreation() const {
  std::vector<std::shared_ptr<Series>> sorted = series_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->createdAt() < b->createdAt(); });
  return sorted;
}

// The series is matched by its exact name, so after a rename the next call makes a new one. The
// day includes its start but not its end: an event at the next midnight belongs to the next day.
// What is created is inserted, with no call to save() here.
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

LogEntry EventStore::logEntryOf(Statement& s) {
  // Reads the current row, so step() must have returned true. The column order is tied to logSql,
  // which the snapshot's reader uses too.
  return LogEntry{s.int64(0), s.instant(1), s.text(2), s.blob(3), s.int64(4) != 0};
}

std::vector<LogEntry> EventStore::log(const Session& session) const {
  std::vector<LogEntry> out;
  if (session.store_ != this) return out;
  try {
    auto& s = const_cast<EventStore*>(this)->statement(logSql);
    s.bind(1, session.rowid_);
    while (s.step()) out.push_back(logEntryOf(s));
  } catch (const std::exception& e) {
    qv::log(std::string("event store: a session's log couldn't be read: ") + e.what());
  }
  return out;
}

// Unlike log(), this lets a read error through to the caller.
std::int64_t EventStore::logCount(const Session& session) const {
  if (session.store_ != this) return 0;
  auto& s = const_cast<EventStore*>(this)->statement("SELECT count(*) FROM log WHERE session = ?1");
  s.bind(1, session.rowid_);
  return s.step() ? s.int64(0) : 0;
}


std::vector<TimedSegment> EventStore::timedTranscript(const Session& session) const {
  // A segment logged again (a translation that came after it went out) is read as its newest
  // entry, at the time and place of its first.
  std::vector<TimedSegment> out;
  // Maps a segment id to its index in out. With id 7 at 10 s, id 8 at 12 s and id 7 again at 15 s,
  // the first element keeps the time 10 s but holds the content logged at 15 s.
  std::map<std::int64_t, std::size_t> at;
  forEachEntry(session, "segment", [&](Instant when, const std::string& payload) {
    auto segment = decodePayload<SegmentRecord>(payload);
    if (!segment) return;
    if (auto it = at.find(segment->id); it != at.end()) {
      out[it->second].segment = std::move(*segment);
      return;
    }
    at.emplace(segment->id, out.size());
    out.push_back(TimedSegment{when, std::move(*segment)});
  });
  return out;
}

std::vector<QuestionFull> EventStore::questions(const Session& session) const {
  // Walked in the log's own order: the latest entry time wins, a later entry wins a tie.
  std::vector<std::string> order;
  // If one id is logged with times 10, 14 and 12, the entry at 14 stays; a further one at 14
  // replaces it. Ids are listed in the order they first appear, which settles ties in the final
  // sort by creation time.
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
    // emplace leaves an existing key alone and the walk runs in time order, so the earliest
    // answered entry counts. Logged unanswered at 10, answered at 14 and again at 20, a question
    // gives 14.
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
  // One payload that decodes as a PollRecord is enough to take this path; the looser decoding
  // below runs only when none does.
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
    // A poll without an id is numbered by the distinct keys so far: after two entries with the id
    // "a", the next one becomes "poll-2". A repeated key keeps its first place but takes the later
    // content.
    const std::string key = poll->id ? *poll->id : "poll-" + std::to_string(keys.size() + 1);
    if (!byKey.count(key)) keys.push_back(key);
    byKey[key] = std::move(*poll);
  });
  for (const std::string& key : keys) out.push_back(byKey.at(key));
  return out;
}

}  // namespace qv
