/*
 * Computes the result rows of a poll from its definition and its latest tally. rows lists the
 * fixed options or scale steps, including those nobody chose, and hands word clouds to clusters,
 * which groups answers by their presenter-language form. Both take percentages from the same
 * total, but the bar lengths differ: choices are measured against the total, word clusters against
 * the leading visible one.
 */
#include "Shared/PollMath.h"

#include <algorithm>
#include <cmath>

#include "Shared/Foundation/Text.h"

namespace qv {

std::string PollRow::accessibilityText() const {
  return label + ": " + std::to_string(count) + (count == 1 ? " vote" : " votes") + ", " + std::to_string(percent) +
         "%";
}

namespace PollMath {

std::int64_t percent(std::int64_t count, std::int64_t total) {
  if (total < 1) return 0;
  // 1 of 8 is 12.5 and gives 13. Rows are rounded one by one, so three equal thirds show 33 each
  // and sum to 99.
  return static_cast<std::int64_t>(std::round(static_cast<double>(count) * 100.0 / static_cast<double>(total)));
}

std::vector<PollRow> rows(const PollFull& poll, const std::optional<PollTally>& tally, const std::string& lang,
                          const std::map<std::string, std::string>& presenterWords,
                          const std::set<std::string>& hidden) {
  const std::int64_t total = tally ? tally->total : 0;
  if (poll.type == PollKind::wordcloud) {
    return tally ? clusters(tally->results, presenterWords, hidden, total) : std::vector<PollRow>{};
  }

  std::vector<std::string> ids;
  if (poll.type == PollKind::scale) {
    ids = {"1", "2", "3", "4", "5"};
  } else {
    for (const PollFull::Option& option : poll.options) ids.push_back(option.id);
  }

  std::map<std::string, std::int64_t> votes;
  if (tally) {
    // Results without an option id are skipped, and repeated ids add up.
    for (const PollResult& result : tally->results)
      if (result.optionId) votes[*result.optionId] += result.count;
  }

  std::vector<PollRow> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    PollRow row;
    row.id = id;
    if (poll.type == PollKind::scale) {
      // The id is a single digit from the list above, so "3" gives three stars.
      const int stars = id[0] - '0';
      for (int i = 0; i < stars; ++i) row.label += "\u2605";
    } else {
      row.label = poll.optionText(id, lang);
    }
    auto it = votes.find(id);
    row.count = it != votes.end() ? it->second : 0;
    row.fraction = total >= 1 ? static_cast<double>(row.count) / static_cast<double>(total) : 0;
    row.percent = percent(row.count, total);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<PollRow> clusters(const std::vector<PollResult>& results,
                              const std::map<std::string, std::string>& presenterWords,
                              const std::set<std::string>& hidden, std::int64_t total) {
  std::vector<PollRow> out;
  std::map<std::string, std::size_t> byKey;
  for (const PollResult& result : results) {
    if (!result.word) continue;
    const std::string& word = *result.word;
    auto form = presenterWords.find(word);
    const std::string& label = form != presenterWords.end() ? form->second : word;
    std::string key = lowercased(label);
    // The map holds positions in out, not pointers, because push_back may move the rows. The key
    // is copied in here, which leaves it free to be moved into the row below.
    auto [it, fresh] = byKey.try_emplace(key, out.size());
    if (fresh) {
      PollRow row;
      row.id = std::move(key);
      row.label = label;
      out.push_back(std::move(row));
    }
    PollRow& row = out[it->second];
    row.count += result.count;
    row.words.push_back(word);
  }

  for (PollRow& row : out) {
    // One visible answer keeps the cluster visible. A new spelling that joins a hidden cluster
    // therefore shows it again until that text is hidden too.
    row.hidden = !hidden.empty() &&
                 std::all_of(row.words.begin(), row.words.end(), [&](const std::string& w) { return hidden.count(w) > 0; });
  }
  // Stable, so clusters with equal counts keep the order in which they first appeared.
  std::stable_sort(out.begin(), out.end(), [](const PollRow& a, const PollRow& b) { return a.count > b.count; });

  std::int64_t lead = 0;
  // After the sort the first visible row has the highest visible count. With counts 6 (hidden), 4
  // and 2 the lead is 4, and the visible rows get 1 and 0.5; with no visible row the lead stays 0.
  for (const PollRow& row : out) {
    if (!row.hidden) {
      lead = row.count;
      break;
    }
  }
  for (PollRow& row : out) {
    row.fraction = lead >= 1 ? static_cast<double>(row.count) / static_cast<double>(lead) : 0;
    row.percent = percent(row.count, total);
  }
  return out;
}

}  // namespace PollMath

}  // namespace qv
