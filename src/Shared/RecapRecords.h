#pragma once

// The recap records a stored session carries (its artifact, its series' branding), the recap form
// of a poll, and the generic-JSON helpers they read with. Free-form JSON is a json::Json value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/SessionRecords.h"
#include "Shared/TextMap.h"

namespace qv {

enum class RecapRelease { autoRelease, review };
std::string_view toString(RecapRelease release);  // "auto", "review"
std::optional<RecapRelease> recapReleaseFromString(std::string_view text);

struct RecapLink {
  std::string title;
  std::string url;
  bool operator==(const RecapLink&) const = default;
};

// A room language's summary that this program made (a translation, or the agent's own text in
// that language), not one the presenter wrote in it: the text as made, the presenter-language
// summary it follows, and who translated it (empty: this computer; "agent"; else the
// organisation's provider by name). A text the presenter changed is theirs from then on.
struct MadeSummary {
  std::string text;
  std::string follows;
  std::string by;
  bool operator==(const MadeSummary&) const = default;
};

// The recap stored with a session. Dates are seconds since 2001-01-01 UTC in its JSON.
struct RecapArtifact {
  enum class Status { generating, draft, released, failed };
  std::string source;  // "ai", "apple", "extractive" or "edited"
  Status status = Status::draft;
  TextMap summaries;
  Instant generatedAt;
  std::optional<Instant> releasedAt;
  std::optional<std::string> note;
  std::optional<std::vector<RecapLink>> links;
  // The summaries of `summaries` this program made, by language; the others are the presenter's.
  // None: a recap stored before this was recorded, whose summaries are all taken for the
  // presenter's (see adoptUnrecorded); empty: none was made.
  std::optional<std::map<std::string, MadeSummary>> made;
  // Set while a release runs, cleared once it has gone everywhere it goes: a release the
  // application quit or was killed in keeps it, and is finished at the next launch.
  std::optional<Instant> releasing;
  // When a release last had its pages taken by the talk's room: what a release cut short had
  // already sent the phones.
  std::optional<Instant> publishedAt;
  bool operator==(const RecapArtifact&) const = default;
  // Whether the language's summary is one this program made and the presenter left as made.
  bool isMade(const std::string& lang) const;
  const MadeSummary* madeFor(const std::string& lang) const;
  void setMade(const std::string& lang, std::optional<MadeSummary> entry);
  // For a recap stored without `made`: none of its summaries is known to be this program's, so
  // each is the presenter's own and stays as written. Nothing changes when `made` is there.
  void adoptUnrecorded();
};
std::string_view toString(RecapArtifact::Status status);
std::optional<RecapArtifact::Status> recapStatusFromString(std::string_view text);

// A series' branding on recap pages; every value absent stands for no branding.
struct RecapBranding {
  std::optional<std::string> name;
  std::optional<std::string> primary;
  std::optional<std::string> accent;
  std::optional<std::string> warm;
  bool operator==(const RecapBranding&) const = default;
  // The branding in the bytes, or the all-absent one when they are absent or do not decode.
  static RecapBranding from(const std::optional<std::string>& bytes);
};

// A poll as recaps show it.
struct RecapPoll {
  struct Option {
    std::string label;
    TextMap texts;
    std::int64_t votes = 0;
    bool operator==(const Option&) const = default;
  };
  std::optional<std::string> id;
  std::string question;
  TextMap texts;
  std::vector<Option> options;
  std::optional<bool> closed;
  bool operator==(const RecapPoll&) const = default;

  static RecapPoll fromRecord(const PollRecord& record);
  // A lenient reader of one "poll" payload in any of the usual shapes; none when unreadable or
  // when it holds neither a question nor an option.
  static std::optional<RecapPoll> decode(std::string_view bytes);
};

QV_JSON_DECLARE(RecapLink);
QV_JSON_DECLARE(MadeSummary);
QV_JSON_DECLARE(RecapArtifact);
QV_JSON_DECLARE(RecapBranding);
QV_JSON_DECLARE(RecapPoll::Option);
QV_JSON_DECLARE(RecapPoll);

// ---- generic JSON ----
namespace jsonvalue {
// The first of the keys present in an object with a non-null value.
const json::Json* first(const json::Json& value, std::initializer_list<std::string_view> keys);
// Text of a string, or of a number (whole numbers below 1e15 without a fraction).
std::optional<std::string> string(const json::Json& value);
// A number, or the number a whole text spells (locale-independent).
std::optional<double> number(const json::Json& value);
// Compact JSON, keys sorted, "/" not escaped.
std::string encode(const json::Json& value);
}  // namespace jsonvalue

}  // namespace qv
