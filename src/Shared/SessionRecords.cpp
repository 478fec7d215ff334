/*
 * Binds the stored caption, poll and statistics records to their JSON names. Sessions already on
 * disk use these names, so changing a required one keeps their payloads from decoding.
 */
#include "Shared/SessionRecords.h"

#include "Shared/Foundation/JsonFields.h"

namespace qv {

QV_JSON_CODING(SegmentRecord,
    req("id", &R::id),
    req("text", &R::text),
    req("translations", &R::translations),
    opt("speaker", &R::speaker),
    opt("lang", &R::lang))

QV_JSON_CODING(PollRecord,
    req("poll", &R::poll),
    req("tally", &R::tally),
    opt("presenterWords", &R::presenterWords),
    opt("hidden", &R::hidden))

QV_JSON_CODING(SessionAggregates,
    req("peakAttendees", &R::peakAttendees),
    req("byLang", &R::byLang),
    req("questions", &R::questions),
    req("segments", &R::segments),
    opt("reactions", &R::reactions))

}  // namespace qv
