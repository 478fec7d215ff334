#pragma once

// Building export documents from the store, writing bundle folders and importing documents back.

#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "Shared/EventStore.h"
#include "Shared/QuorvellaBundleRecords.h"

namespace qv::QuorvellaBundle {

// A document of kind "session"; with a store it also carries the readable section.
Document document(const Session& session, const EventStore* store, Instant now = systemNow());
// A document of kind "event".
Document document(const Event& event, Instant now = systemNow());
// A document of kind "series" with every event and session of the series.
Document document(const Series& series, Instant now = systemNow());

// The series item: only that event when given (else every event), each event item with only
// that session when given.
SeriesItem item(const Series& series, const Event* only, const Session* session);
EventItem item(const Event& event, const Session* only);
SessionItem item(const Session& session, const EventStore* store);

Readable readable(const Session& session, const EventStore& store);

// Writes the bundle folder: "bundle.json" and an empty "assets". The new folder is built beside
// the destination and swapped in, so a failure leaves what was there before.
void write(const Document& document, const std::string& folder);
// The same, using up the document (its log payloads move into the text).
void write(Document&& document, const std::string& folder);

// Merges the document into the store by ids and saves once.
ImportResult importDocument(const Document& document, EventStore& store);

// An import in two halves: the log payloads turned back into stored bytes (any thread, the
// slow half), then the merge into the store (its thread, the same as importDocument).
struct ImportPlan {
  Document document;                       // with its log payloads taken out
  std::vector<std::vector<LogEntry>> logs;  // one per session item, in document order
};
ImportPlan planImport(Document document);
ImportResult importPlan(ImportPlan plan, EventStore& store);

// The merge of a plan a slice at a time, for a caller that lets the event loop turn between
// slices. Its rows are the store's pending work from start to end: each slice is committed as it
// ends, so no other save or rollback meets it half done, yet it counts only from finish() on, and
// a crash or kill before that leaves nothing of it at the next start. Cancelled, failed or dropped
// unfinished, it takes out again what it inserted and the store is as it was (other changes made
// meanwhile stay).
class SlicedImport {
 public:
  // What the store holds now is what the import matches against.
  SlicedImport(ImportPlan plan, EventStore& store);
  ~SlicedImport();  // takes out at once whatever is still in
  SlicedImport(const SlicedImport&) = delete;
  SlicedImport& operator=(const SlicedImport&) = delete;

  // Inserts records until about `budget` rows went in, then commits; false once everything is in.
  // Throws the store's error, or when a record it inserts into was deleted meanwhile.
  bool step(std::size_t budget);
  // Keeps the work (one small commit); the counts. A failing save throws and leaves it to undo.
  ImportResult finish();
  // Takes out up to `budget` of the records it inserted, sessions first, then commits; false once
  // none is left.
  bool undoStep(std::size_t budget);

 private:
  void requireStore() const;
  bool walk(std::size_t budget);
  EventStore* store_;
  EventStore::PendingWork work_;
  ImportPlan plan_;
  std::map<Uuid, std::shared_ptr<Series>> seriesById_;
  std::map<Uuid, std::shared_ptr<Event>> eventsById_;
  std::set<Uuid> sessionIds_;
  // Where the walk through the document is.
  std::size_t seriesAt_ = 0, eventAt_ = 0, sessionAt_ = 0, logAt_ = 0, entryAt_ = 0;
  std::shared_ptr<Series> series_;
  std::shared_ptr<Event> event_;
  std::shared_ptr<Session> session_;  // the one whose log is going in
  // What this import created, in order.
  std::vector<std::shared_ptr<Series>> createdSeries_;
  std::vector<std::shared_ptr<Event>> createdEvents_;
  std::vector<std::shared_ptr<Session>> createdSessions_;
  ImportResult result_;
  bool finished_ = false;
};

}  // namespace qv::QuorvellaBundle
