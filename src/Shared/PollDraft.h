#pragma once

// A poll as the presenter prepares it, in the presenter's language and not yet translated.
// Decoding is lenient key by key; only a value that is not an object fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/PollRecords.h"

namespace qv {

struct PollDraft {
  Uuid id = Uuid::random();
  PollKind kind = PollKind::single;
  std::string question;
  std::vector<std::string> options;
  std::optional<std::int64_t> maxChoices;
  std::int64_t duration = 0;  // seconds; 0 or less: no automatic close

  // Whether the draft may be opened: a question, and for kinds with options 2 to 5 clean
  // options that differ ignoring letter case. Every control that opens a poll asks this.
  bool isValid() const;
  // The options trimmed of white space and line breaks, blank ones dropped, order kept.
  std::vector<std::string> cleanOptions() const;
  // The quick composer's single-choice draft: options trimmed of spaces and tabs, blank ones
  // dropped; fewer than two left become "Yes" and "No".
  static PollDraft quick(std::string question, const std::vector<std::string>& options);

  // The fixed text of a yes-or-no option in `lang`, for an option that reads exactly "Yes" or
  // "No" (letter case and surrounding blanks aside), in English (the built-in pair) or in the
  // presenter's language. Word by word a translator misreads a bare "No" ("Ningún"); none when
  // the option is no such answer or `lang` has no fixed texts.
  static std::optional<std::string> fixedAnswer(const std::string& option, const std::string& presenterLang,
                                                const std::string& lang);

  bool operator==(const PollDraft&) const = default;
};

QV_JSON_DECLARE(PollDraft);

}  // namespace qv
