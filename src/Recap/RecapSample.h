#pragma once

// The past sessions the snapshot modes put in a scratch library: the talk's transcript lines in
// English with their Spanish and Thai, then closed with a draft recap.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/TextMap.h"
#include "Shared/SessionRecords.h"

namespace qv {

class EventStore;
class Session;

namespace RecapSample {

struct Line {
  const char* en;
  const char* es;
  const char* th;
};

// A session of today's event started at `start`, saved, with `lines` as its segments one every
// `apart` seconds; throws the store's errors.
std::shared_ptr<Session> started(EventStore& store, Instant start, std::string title, std::string presenter,
                                 std::string slug, std::vector<std::string> languages, std::span<const Line> lines,
                                 double apart);

// Ends the session at `end` with `aggregates`, gives it a draft extractive recap of `summaries`
// generated now, keeps its event 30 days and saves.
void closeWithDraft(EventStore& store, Session& session, const SessionAggregates& aggregates, Instant end,
                    TextMap summaries);

}  // namespace RecapSample

}  // namespace qv
