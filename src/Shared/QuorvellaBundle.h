#pragma once

// Building export documents from the store, writing bundle folders and importing documents back.

#include <memory>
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

}  // namespace qv::QuorvellaBundle
