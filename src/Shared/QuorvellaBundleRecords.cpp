/*
 * Turns bundle documents into JSON text and back, and does the small conversions around them:
 * timestamps, byte fields, file names and the import message. decode checks the header fields
 * first and only then hands the tree to the record decoder; encode runs the same field tables the
 * other way. Both carry the log payloads past that conversion in a flat list, so the nested loops
 * before and after it must visit the log entries in the same order. storedJSON and restoredBytes
 * form a pair: what the first wraps as Base64, the second unwraps.
 */
#include "Shared/QuorvellaBundleRecords.h"

#include <array>
#include <cmath>
#include <ctime>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"

namespace qv::QuorvellaBundle {

namespace {

// The range takes in line feed, vertical tab, form feed and carriage return; the single values are
// next line, line separator and paragraph separator.
bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Space separators include the no-break and wide spaces, not just the ASCII one.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

}  // namespace

// The split uses floor, not truncation, so a moment before 1970 keeps a fraction that isn't
// negative: -0.25 becomes whole -1 and 750 ms, which prints as 23:59:59.750 on the last day of
// 1969.
std::string isoText(Instant t) {
  const double seconds = secondsSince1970(t);
  double whole = std::floor(seconds);
  int millis = static_cast<int>(std::lround((seconds - whole) * 1000.0));
  // Rounding can reach a full second: 5.9996 gives 1000 ms, which must carry to 6.000 or the text
  // would get four digits after the point.
  if (millis >= 1000) {
    millis -= 1000;
    whole += 1;
  }
  const std::time_t tt = static_cast<std::time_t>(whole);
  std::tm tm{};
  // The broken-down time is UTC, as the final Z of the text says, and it goes into a local tm, so
  // threads don't share a buffer.
  gmtime_r(&tt, &tm);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buffer;
}

// Both fields come from one instant, but iso is rounded to milliseconds while t is not rounded
// here, so the two can differ slightly.
Stamp Stamp::of(Instant at) { return Stamp{isoText(at), secondsSinceReferenceDate(at)}; }

BundleError BundleError::notABundle() {
  return BundleError(Kind::notABundle, 0, "That isn't a Quorvella bundle or session export.");
}

BundleError BundleError::unsupported(std::int64_t version) {
  return BundleError(Kind::unsupported, version,
                     "This bundle uses format version " + std::to_string(version) + "; update Quorvella to open it.");
}

// The order of the checks decides the error. A document with a high version but another format is
// reported as not a bundle; only one that names this format gets the error that asks for an
// update.
Document decode(std::string_view bytes) {
  json::Json root;
  try {
    root = json::parse(bytes);
  } catch (const std::exception&) {
    throw BundleError::notABundle();
  }
  if (!root.is_object()) throw BundleError::notABundle();
  std::optional<std::int64_t> version;
  // A null version counts as missing and is refused further down, once the format has been looked
  // at.
  if (auto it = root.find("schemaVersion"); it != root.end() && !it->is_null()) {
    // 1 and 1.0 both read as version 1, while 1.5, a string or a boolean is refused.
    if (!it->is_number_integer() && !it->is_number_unsigned()) {
      // A whole number written with a fraction still reads as an integer.
      if (!it->is_number_float() || std::trunc(it->get<double>()) != it->get<double>()) throw BundleError::notABundle();
      version = static_cast<std::int64_t>(it->get<double>());
    } else {
      version = it->get<std::int64_t>();
    }
  }
  auto format = root.find("format");
  if (format != root.end() && !format->is_null() && !format->is_string()) throw BundleError::notABundle();
  if (format == root.end() || !format->is_string() || format->get<std::string>() != "quorvella") {
    throw BundleError::notABundle();
  }
  if (!version) throw BundleError::notABundle();
  if (*version > 1) throw BundleError::unsupported(*version);
  // The log payloads (most of a document) move into the records instead of being copied: taken
  // out of the tree in document order, the rest decoded, then put back in the same order.
  std::vector<json::Json> payloads;
  // Passes over whatever is not an array of objects without complaint, so a malformed part reaches
  // decodeAs as it was.
  auto each = [](json::Json& parent, const char* key, auto&& f) {
    auto it = parent.find(key);
    if (it == parent.end() || !it->is_array()) return;
    for (json::Json& item : *it) {
      if (item.is_object()) f(item);
    }
  };
  each(root, "series", [&](json::Json& series) {
    each(series, "events", [&](json::Json& event) {
      each(event, "sessions", [&](json::Json& session) {
        each(session, "log", [&](json::Json& entry) {
          auto payload = entry.find("payload");
          if (payload == entry.end()) return;
          // The key stays in the entry and holds null, so decodeAs still finds the member.
          payloads.push_back(std::move(*payload));
          *payload = nullptr;
        });
      });
    });
  });
  Document document = json::decodeAs<Document>(root);
  std::size_t next = 0;
  for (SeriesItem& series : document.series) {
    for (EventItem& event : series.events) {
      for (SessionItem& session : event.sessions) {
        for (LogItem& entry : session.log) {
          // The nth payload taken out belongs to the nth entry met here: with logs of two and
          // three entries, the second log gets indexes 2 to 4.
          if (next < payloads.size()) entry.payload = std::move(payloads[next++]);
        }
      }
    }
  }
  return document;
}

std::string encode(const Document& document) {
  json::Json j;
  to_json(j, document);
  return j.dump(2, ' ', false, json::Json::error_handler_t::replace) + "\n";
}

// Afterwards the caller's document still has its records, but their payloads are null.
std::string encode(Document&& document) {
  // The log payloads (most of a document) move into the tree instead of being copied: taken out
  // of the records in document order, the rest encoded, then put back in the same order.
  std::vector<json::Json> payloads;
  for (SeriesItem& series : document.series)
    for (EventItem& event : series.events)
      for (SessionItem& session : event.sessions)
        for (LogItem& entry : session.log) payloads.push_back(std::exchange(entry.payload, nullptr));
  json::Json j;
  to_json(j, document);
  std::size_t next = 0;
  // Relies on to_json writing one array item per record in the same order, so that next stays in
  // step with the list filled above.
  for (json::Json& series : j["series"])
    for (json::Json& event : series["events"])
      for (json::Json& session : event["sessions"])
        for (json::Json& entry : session["log"]) entry["payload"] = std::move(payloads[next++]);
  return j.dump(2, ' ', false, json::Json::error_handler_t::replace) + "\n";
}

// The bytes {"a":1} become that object, while hi, which isn't JSON, becomes {"$base64": "aGk="}.
// Empty bytes don't parse either and take the wrapped form too.
json::Json storedJSON(const std::string& bytes) {
  try {
    return json::parse(bytes);
  } catch (const std::exception&) {
    return json::Json{{"$base64", base64Encode(bytes)}};
  }
}

// Absent bytes stay absent, which keeps them apart from empty ones.
std::optional<json::Json> storedJSON(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return storedJSON(*bytes);
}

// Bytes that were JSON come back equal in value, not in spacing or key order: { "b": 1, "a": 2 }
// returns as {"a":2,"b":1}.
std::string restoredBytes(const json::Json& value) {
  // Just one member is required, so an object that has "$base64" beside other keys is treated as
  // ordinary data.
  if (value.is_object() && value.size() == 1) {
    auto it = value.find("$base64");
    if (it != value.end() && it->is_string()) {
      // Text that doesn't decode falls through, and the object is kept as its own JSON text.
      if (auto bytes = base64Decode(it->get_ref<const std::string&>())) return *bytes;
    }
  }
  try {
    return json::dump(value);
  } catch (const std::exception&) {
    return std::string();
  }
}

// A JSON null counts as absent here, whereas the overload above would turn it into text.
std::optional<std::string> restoredBytes(const std::optional<json::Json>& value) {
  if (!value || value->is_null()) return std::nullopt;
  return restoredBytes(*value);
}

// Replaces first, then trims, then cuts. " Q&A: part 1/2 " becomes "Q&A- part 1-2". A title of one
// slash gives "-", not the fallback name, because the dash is not blank.
std::string safeName(std::string_view title) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  icu::UnicodeString replaced;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    // A character outside the basic plane takes two UTF-16 units, so stepping by one would split
    // it.
    i += U16_LENGTH(c);
    const int8_t type = u_charType(c);
    // Format characters are invisible ones such as direction marks and the zero-width joiner; an
    // emoji built with joiners therefore comes out with dashes between its parts.
    const bool unsafe = c == '/' || c == '\\' || c == ':' || c == '?' || c == '%' || c == '*' || c == '|' ||
                        c == '<' || c == '>' || c == '"' || isLineBreak(c) || type == U_CONTROL_CHAR ||
                        type == U_FORMAT_CHAR;
    if (unsafe) {
      replaced.append(static_cast<UChar>('-'));
    } else {
      replaced.append(c);
    }
  }
  int32_t start = 0;
  int32_t end = replaced.length();
  while (start < end && isBlank(replaced.char32At(start))) start += U16_LENGTH(replaced.char32At(start));
  // end is exclusive, so the last character is found by stepping back one whole code point from
  // it.
  while (end > start) {
    const int32_t last = replaced.moveIndex32(end, -1);
    if (!isBlank(replaced.char32At(last))) break;
    end = last;
  }
  // The substring can borrow the buffer of replaced, which must stay unchanged while trimmed is in
  // use.
  icu::UnicodeString trimmed = replaced.tempSubStringBetween(start, end);
  if (trimmed.isEmpty()) return "Quorvella";
  std::string out;
  trimmed.toUTF8String(out);
  // Counting graphemes keeps a letter together with its combining accents at the cut.
  return firstGraphemes(out, 80);
}

// With one session imported, two skipped and none unfinished the text is "Imported 1 session, 2
// already here". The skipped and unfinished parts appear only when their count is at least one;
// created series and events are not mentioned.
std::string ImportResult::summary() const {
  std::string text = "Imported " + std::to_string(sessionsImported) + " session" + (sessionsImported == 1 ? "" : "s");
  if (sessionsSkipped >= 1) text += ", " + std::to_string(sessionsSkipped) + " already here";
  if (releasesUnfinished >= 1)
    text += "; " + std::to_string(releasesUnfinished) +
            (releasesUnfinished == 1 ? " recap was" : " recaps were") +
            " still being released where the bundle was written and " + (releasesUnfinished == 1 ? "is" : "are") +
            " a draft here, to release again";
  return text;
}

// ---- JSON ----

QV_JSON_CODING(Stamp,
    req("iso", &R::iso),
    req("t", &R::t, Fractional{}))

QV_JSON_CODING(LogItem,
    req("at", &R::at),
    req("kind", &R::kind),
    req("personal", &R::personal),
    present("payload", &R::payload))

QV_JSON_CODING(SessionItem,
    req("id", &R::id),
    req("title", &R::title),
    req("presenterName", &R::presenterName),
    req("slug", &R::slug),
    req("languages", &R::languages),
    opt("plan", &R::plan),
    opt("startedAt", &R::startedAt),
    opt("endedAt", &R::endedAt),
    opt("aggregates", &R::aggregates),
    opt("recap", &R::recap),
    req("recapRelease", &R::recapRelease),
    req("log", &R::log))

QV_JSON_CODING(EventItem,
    req("id", &R::id),
    req("name", &R::name),
    req("date", &R::date),
    opt("retentionDays", &R::retentionDays),
    req("sessions", &R::sessions))

QV_JSON_CODING(SeriesItem,
    req("id", &R::id),
    req("name", &R::name),
    req("createdAt", &R::createdAt),
    opt("branding", &R::branding),
    opt("defaults", &R::defaults),
    req("events", &R::events))

QV_JSON_CODING(Readable::Line,
    req("at", &R::at),
    req("id", &R::id),
    req("text", &R::text),
    req("translations", &R::translations))

QV_JSON_CODING(Readable::Q,
    req("question", &R::question),
    opt("answeredAt", &R::answeredAt))

QV_JSON_CODING(Readable,
    req("transcript", &R::transcript),
    req("questions", &R::questions),
    req("polls", &R::polls))

QV_JSON_CODING(Document,
    req("schemaVersion", &R::schemaVersion),
    req("format", &R::format),
    req("kind", &R::kind),
    req("exportedAt", &R::exportedAt),
    req("series", &R::series),
    opt("readable", &R::readable))

}  // namespace qv::QuorvellaBundle
