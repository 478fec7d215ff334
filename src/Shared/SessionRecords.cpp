#include "Shared/SessionRecords.h"

namespace qv {

void to_json(json::Json& j, const SegmentRecord& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("text", v.text);
  w.put("translations", v.translations);
  w.opt("speaker", v.speaker);
  w.opt("lang", v.lang);
}

void from_json(const json::Json& j, SegmentRecord& v) {
  json::Reader r(j);
  r.req("id", v.id);
  r.req("text", v.text);
  r.req("translations", v.translations);
  r.opt("speaker", v.speaker);
  r.opt("lang", v.lang);
}

void to_json(json::Json& j, const PollRecord& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("poll", v.poll);
  w.put("tally", v.tally);
  w.opt("presenterWords", v.presenterWords);
  w.opt("hidden", v.hidden);
}

void from_json(const json::Json& j, PollRecord& v) {
  json::Reader r(j);
  r.req("poll", v.poll);
  r.req("tally", v.tally);
  r.opt("presenterWords", v.presenterWords);
  r.opt("hidden", v.hidden);
}

void to_json(json::Json& j, const SessionAggregates& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("peakAttendees", v.peakAttendees);
  w.put("byLang", v.byLang);
  w.put("questions", v.questions);
  w.put("segments", v.segments);
  w.opt("reactions", v.reactions);
}

void from_json(const json::Json& j, SessionAggregates& v) {
  json::Reader r(j);
  r.req("peakAttendees", v.peakAttendees);
  r.req("byLang", v.byLang);
  r.req("questions", v.questions);
  r.req("segments", v.segments);
  r.opt("reactions", v.reactions);
}

}  // namespace qv
