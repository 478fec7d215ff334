#pragma once

// A poll as the presenter prepares it, in the presenter's language and not yet translated.
// Decoding is lenient key by key; only a value that is not an object fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/PollRecords.h"

namespace qv {

struct PollDraft {
  std::string id = newUuidText();  // canonical upper-case UUID text
  PollKind kind = PollKind::single;
  std::string question;
  std::vector<std::string> options;
  std::optional<std::int64_t> maxChoices;
  std::int64_t duration = 0;  // seconds; 0 or less: no automatic close

  // A fresh random (version 4) UUID in its canonical upper-case text form.
  static std::string newUuidText();
  // The canonical upper-case form of a UUID text given in either case, or nothing.
  static std::optional<std::string> canonicalUuid(std::string_view text);

  bool operator==(const PollDraft&) const = default;
};

void to_json(json::Json& j, const PollDraft& v);
void from_json(const json::Json& j, PollDraft& v);

}  // namespace qv
