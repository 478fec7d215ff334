#pragma once

// The result rows every poll view draws from: one row per option (or scale value) for choice
// and scale polls, one row per cluster of equivalent answers for word clouds. Pure functions of
// their arguments, called for every stage frame and stream document.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Shared/PollRecords.h"

namespace qv {

struct PollRow {
  std::string id;     // option id, scale value "1"…"5", or a word cluster's lower-cased label
  std::string label;  // option text, stars, or the cluster's presenter-language form
  std::int64_t count = 0;
  double fraction = 0;  // of the total (choices), of the leading visible cluster (words)
  std::int64_t percent = 0;  // of the tally's total, rounded half away from zero
  std::vector<std::string> words;  // the answer texts of a word cluster, in result order
  bool hidden = false;              // every answer of the cluster is hidden

  // "Yes: 1 vote, 50%".
  std::string accessibilityText() const;
  bool operator==(const PollRow&) const = default;
};

namespace PollMath {

// count × 100 / total rounded half away from zero; 0 when the total is below 1.
std::int64_t percent(std::int64_t count, std::int64_t total);

std::vector<PollRow> rows(const PollFull& poll, const std::optional<PollTally>& tally, const std::string& lang,
                          const std::map<std::string, std::string>& presenterWords,
                          const std::set<std::string>& hidden);

std::vector<PollRow> clusters(const std::vector<PollResult>& results,
                              const std::map<std::string, std::string>& presenterWords,
                              const std::set<std::string>& hidden, std::int64_t total);

}  // namespace PollMath

}  // namespace qv
