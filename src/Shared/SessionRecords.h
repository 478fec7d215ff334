#pragma once

// The records a stored session keeps: the payloads of its "segment" and "poll" log entries and its
// statistics. Stored JSON writes instants as seconds since 2001-01-01 UTC (the reference date).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/PollRecords.h"
#include "Shared/TextMap.h"

namespace qv {

// Seconds between 1970-01-01 and 2001-01-01 UTC.
inline constexpr double referenceDateOffset = 978307200.0;
inline double secondsSinceReferenceDate(Instant t) { return secondsSince1970(t) - referenceDateOffset; }
inline Instant instantFromReferenceDate(double seconds) { return instantFromSecondsSince1970(seconds + referenceDateOffset); }

// The same rule as a coding of a record's field table.
struct ReferenceSeconds {
  json::Json write(Instant t) const { return json::encode(secondsSinceReferenceDate(t)); }
  void read(const json::Json& j, Instant& out) const { out = instantFromReferenceDate(json::decodeAs<double>(j)); }
};

// One final caption.
struct SegmentRecord {
  std::int64_t id = 0;
  std::string text;
  TextMap translations;
  std::optional<std::string> speaker;
  std::optional<std::string> lang;
  bool operator==(const SegmentRecord&) const = default;
};

// One caption segment with the time its log entry was written.
struct TimedSegment {
  Instant at;
  SegmentRecord segment;
  bool operator==(const TimedSegment&) const = default;
};

// One closed poll with its final tally; a word cloud also keeps the presenter's words.
struct PollRecord {
  PollFull poll;
  PollTally tally;
  std::optional<std::map<std::string, std::string>> presenterWords;
  std::optional<std::vector<std::string>> hidden;
  bool operator==(const PollRecord&) const = default;
};

// The statistics of one session.
struct SessionAggregates {
  std::int64_t peakAttendees = 0;
  std::map<std::string, std::int64_t> byLang;
  std::int64_t questions = 0;
  std::int64_t segments = 0;
  std::optional<std::map<std::string, std::int64_t>> reactions;
  bool operator==(const SessionAggregates&) const = default;
};

QV_JSON_DECLARE(SegmentRecord);
QV_JSON_DECLARE(PollRecord);
QV_JSON_DECLARE(SessionAggregates);

// The payload bytes of a record (compact JSON text).
template <class T>
std::string encodePayload(const T& record) {
  json::Json j;
  to_json(j, record);
  return json::dump(j);
}

// The record in the bytes, or none when they do not decode; never throws.
template <class T>
std::optional<T> decodePayload(std::string_view bytes) {
  try {
    return json::decodeText<T>(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace qv
