#pragma once

// The portable export document of past talks: its records, their JSON form, reading and checking
// a document, the stored-JSON rule for bytes, safe file names and the import summary.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/RecapRecords.h"
#include "Shared/RoomRecords.h"
#include "Shared/TextMap.h"

namespace qv::QuorvellaBundle {

inline constexpr std::string_view documentName = "bundle.json";

// ISO 8601 in UTC with milliseconds: 2025-03-14T09:30:05.123Z.
std::string isoText(Instant t);

struct Stamp {
  std::string iso;
  double t = 0;  // seconds since 2001-01-01 UTC; the one value an import reads
  static Stamp of(Instant at);
  Instant instant() const { return instantFromReferenceDate(t); }
  bool operator==(const Stamp&) const = default;
};

struct LogItem {
  Stamp at;
  std::string kind;
  bool personal = false;
  json::Json payload;
  bool operator==(const LogItem&) const = default;
};

struct SessionItem {
  Uuid id;
  std::string title;
  std::string presenterName;
  std::string slug;
  std::vector<std::string> languages;
  std::optional<json::Json> plan;
  std::optional<Stamp> startedAt;
  std::optional<Stamp> endedAt;
  std::optional<json::Json> aggregates;
  std::optional<json::Json> recap;
  std::string recapRelease;
  std::vector<LogItem> log;
  bool operator==(const SessionItem&) const = default;
};

struct EventItem {
  Uuid id;
  std::string name;
  Stamp date;
  std::optional<std::int64_t> retentionDays;
  std::vector<SessionItem> sessions;
  bool operator==(const EventItem&) const = default;
};

struct SeriesItem {
  Uuid id;
  std::string name;
  Stamp createdAt;
  std::optional<json::Json> branding;
  std::optional<json::Json> defaults;
  std::vector<EventItem> events;
  bool operator==(const SeriesItem&) const = default;
};

struct Readable {
  struct Line {
    std::string at;
    std::int64_t id = 0;
    std::string text;
    TextMap translations;
    bool operator==(const Line&) const = default;
  };
  struct Q {
    QuestionFull question;
    std::optional<std::string> answeredAt;
    bool operator==(const Q&) const = default;
  };
  std::vector<Line> transcript;
  std::vector<Q> questions;
  std::vector<RecapPoll> polls;
  bool operator==(const Readable&) const = default;
};

struct Document {
  std::int64_t schemaVersion = 1;
  std::string format = "quorvella";
  std::string kind;
  std::string exportedAt;
  std::vector<SeriesItem> series;
  std::optional<Readable> readable;
  bool operator==(const Document&) const = default;
};

class BundleError : public Err {
 public:
  enum class Kind { notABundle, unsupported };
  static BundleError notABundle();
  static BundleError unsupported(std::int64_t version);
  Kind kind() const { return kind_; }
  std::int64_t version() const { return version_; }

 private:
  BundleError(Kind kind, std::int64_t version, const std::string& text) : Err(text), kind_(kind), version_(version) {}
  Kind kind_;
  std::int64_t version_;
};

// Reads and checks a document file's bytes: BundleError for what isn't a bundle of this version,
// the decoder's own error for a bundle that doesn't decode.
Document decode(std::string_view bytes);
// Pretty-printed, keys sorted, "/" not escaped.
std::string encode(const Document& document);
// The same text, moving the log payloads into it instead of copying them.
std::string encode(Document&& document);

// Stored bytes into the document: the JSON they hold, or {"$base64": ...} when they aren't JSON.
json::Json storedJSON(const std::string& bytes);
std::optional<json::Json> storedJSON(const std::optional<std::string>& bytes);
// And back: a one-member "$base64" object with valid Base64 gives its bytes; any other value
// its compact JSON with sorted keys.
std::string restoredBytes(const json::Json& value);
std::optional<std::string> restoredBytes(const std::optional<json::Json>& value);

// A title as a file name: path and control characters become "-", blanks are trimmed, at most 80
// user-perceived characters, "Quorvella" when nothing is left.
std::string safeName(std::string_view title);

struct ImportResult {
  std::int64_t seriesCreated = 0;
  std::int64_t eventsCreated = 0;
  std::int64_t sessionsImported = 0;
  std::int64_t sessionsSkipped = 0;
  // Sessions whose recap was being released where the bundle was written: imported as drafts.
  std::int64_t releasesUnfinished = 0;
  std::string summary() const;
  bool operator==(const ImportResult&) const = default;
};

QV_JSON_DECLARE(Stamp);
QV_JSON_DECLARE(LogItem);
QV_JSON_DECLARE(SessionItem);
QV_JSON_DECLARE(EventItem);
QV_JSON_DECLARE(SeriesItem);
QV_JSON_DECLARE(Readable::Line);
QV_JSON_DECLARE(Readable::Q);
QV_JSON_DECLARE(Readable);
QV_JSON_DECLARE(Document);

}  // namespace qv::QuorvellaBundle
