/*
 * Writes consent records to the event store as JSON and reads them back, then lays them out as a
 * table for export. A change of state is a further log entry under the same id, so reading means
 * folding the entries of an id into one record. The record list that the log yields has the type
 * the CSV writer takes.
 */
#include "Recap/Email/ConsentLog.h"

#include <algorithm>
#include <map>

#include "Shared/CSV.h"
#include "Shared/EventStore.h"
#include "Shared/Slides/SlideDeck.h"

namespace qv {

namespace ConsentLog {

void save(EventStore& store, const ConsentRecord& record, Session& session, Instant now) {
  json::Json j;
  try {
    to_json(j, record);
  } catch (const std::exception&) {
    return;
  }
  store.saveConsent(j, session, now);
}

std::vector<ConsentRecord> records(const EventStore& store, const Session& session) {
  // Consent entries carry strictly increasing stamps in log order (save() sees to that), so the
  // last entry of an id is its latest state.
  std::map<std::string, ConsentRecord> kept;
  // The map sorts by id, so this list keeps the sequence in which ids first appear; the stable
  // sort below falls back on it when two requests have the same time.
  std::vector<std::string> order;
  for (const json::Json& payload : store.consentRecords(session)) {
    ConsentRecord record;
    try {
      from_json(payload, record);
    } catch (const std::exception&) {
      continue;
    }
    auto it = kept.find(record.id);
    if (it == kept.end()) {
      order.push_back(record.id);
      kept.emplace(record.id, std::move(record));
    } else {
      // A later entry replaces the whole record but not its place in the order: entries A, B, A
      // give two records, with A as last written.
      it->second = std::move(record);
    }
  }
  std::vector<ConsentRecord> out;
  out.reserve(order.size());
  for (const auto& id : order) out.push_back(std::move(kept.at(id)));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return out;
}

std::optional<ConsentRecord> record(const EventStore& store, const Session& session, const std::string& id) {
  const std::optional<json::Json> payload = store.consentRecord(session, id);
  if (!payload) return std::nullopt;
  ConsentRecord out;
  try {
    from_json(*payload, out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A payload that decodes but carries another id counts as not found.
  if (out.id != id) return std::nullopt;
  return out;
}

}  // namespace ConsentLog

namespace ConsentCSV {

std::string make(const std::vector<ConsentRecord>& records) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"requested_at_utc", "email", "language", "purposes", "newsletter_opt_in", "consent_version",
                  "newsletter_status", "newsletter_tool", "recap_status", "recap_sent_at_utc", "talk", "event",
                  "session_id"});
  for (const ConsentRecord& r : records) {
    // The cells must stay in the order of the header row above. A recap that was not sent leaves
    // its time cell empty.
    rows.push_back({isoSeconds(r.at), CSV::textCell(r.email), CSV::quote(r.lang),
                    r.newsletter ? "recap;newsletter" : "recap", r.newsletter ? "yes" : "no",
                    CSV::quote(r.consentVersion), std::string(toString(r.newsletterStatus)),
                    CSV::quote(r.newsletterTool.value_or("")), std::string(toString(r.recap)),
                    r.recapSentAt ? isoSeconds(*r.recapSentAt) : "", CSV::textCell(r.talk), CSV::textCell(r.event),
                    r.sessionId});
  }
  return CSV::table(rows);
}

}  // namespace ConsentCSV

}  // namespace qv
