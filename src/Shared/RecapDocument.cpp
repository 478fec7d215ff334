#include "Shared/RecapDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace qv {

std::optional<std::string> RecapDocument::summary(const std::string& lang) const {
  if (!recap) return std::nullopt;
  auto it = recap->summaries.find(lang);
  if (it == recap->summaries.end()) return std::nullopt;
  const std::string& text = it->second;
  const char* blanks = " \t\n\r\v\f";
  const auto start = text.find_first_not_of(blanks);
  if (start == std::string::npos) return std::nullopt;
  const auto end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

std::vector<QuestionFull> RecapDocument::answeredQuestions() const {
  std::vector<QuestionFull> out;
  for (const QuestionFull& q : questions) {
    if (q.answered && !q.hidden && !q.mergedInto) out.push_back(q);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return out;
}

std::vector<std::string> RecapDocument::transcriptLines() const {
  std::vector<std::string> out;
  out.reserve(transcript.size());
  for (const TimedSegment& s : transcript) out.push_back(s.segment.text);
  return out;
}

std::vector<QuestionFull> RecapDocument::duplicates(const QuestionFull& target) const {
  std::set<std::string> merged;
  if (target.mergedIds) merged.insert(target.mergedIds->begin(), target.mergedIds->end());
  std::vector<QuestionFull> out;
  for (const QuestionFull& q : questions) {
    if (q.id == target.id) continue;
    if ((q.mergedInto && *q.mergedInto == target.id) || merged.count(q.id)) out.push_back(q);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return out;
}

std::vector<ReplyFull> RecapDocument::visibleReplies(const QuestionFull& question) const {
  std::vector<ReplyFull> out;
  if (question.replies) {
    for (const ReplyFull& r : *question.replies) {
      if (r.hidden || (r.pending && *r.pending)) continue;
      out.push_back(r);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return out;
}

std::string RecapDocument::clock(Instant t) const {
  std::optional<Instant> origin = startedAt;
  if (!origin && !transcript.empty()) origin = transcript.front().at;
  if (!origin) return {};
  double offset = std::trunc(secondsBetween(*origin, t));
  if (!(offset > 0)) offset = 0;
  const long long total = offset > 9e15 ? 0 : static_cast<long long>(offset);
  char buffer[48];
  if (total < 3600) {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", total / 60, total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
  }
  return buffer;
}

}  // namespace qv
