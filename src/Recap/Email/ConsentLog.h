#pragma once

// Consent records in their session's log, and the consent log as CSV.

#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/RecapEmailRecords.h"

namespace qv {

class EventStore;
class Session;

namespace ConsentLog {
// Appends the record's new state as a personal "consent" entry (stamped strictly after the
// session's latest one) and saves; a failed save is logged, never thrown.
void save(EventStore& store, const ConsentRecord& record, Session& session, Instant now);
// The current state of every record of the session (the latest entry per id, later entries
// winning ties), oldest request first. Entries that don't decode are skipped.
std::vector<ConsentRecord> records(const EventStore& store, const Session& session);
// The current state of one record; none when it is gone (retention) or never was.
std::optional<ConsentRecord> record(const EventStore& store, const Session& session, const std::string& id);
}  // namespace ConsentLog

namespace ConsentCSV {
// One header row and one row per record, thirteen columns, CR LF line ends.
std::string make(const std::vector<ConsentRecord>& records);
}  // namespace ConsentCSV

}  // namespace qv
