#pragma once

// The picture of one finished session that every recap output is made from: built from a stored
// session each time it is needed, never stored. This is the reading side; the renderers extend it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/EventStore.h"
#include "Shared/RecapRecords.h"
#include "Shared/RoomRecords.h"
#include "Shared/SessionRecords.h"

namespace qv {

struct RecapDocument {
  Uuid sessionId;
  std::string title;
  std::string presenterName;
  std::string slug;
  std::optional<Instant> startedAt;
  std::optional<Instant> endedAt;
  std::string presenterLang = "en";
  std::vector<std::string> languages{"en"};
  std::vector<TimedSegment> transcript;
  std::vector<QuestionFull> questions;
  std::map<std::string, Instant> answeredAt;
  std::vector<RecapPoll> polls;
  std::optional<SessionAggregates> aggregates;
  std::optional<RecapArtifact> recap;
  RecapBranding branding;
  std::optional<std::string> seriesName;
  std::optional<std::string> eventName;

  RecapDocument() = default;
  // Never fails: what can't be read is left out.
  RecapDocument(const Session& session, const EventStore& store);

  // The summary in that language, trimmed; none when missing or blank.
  std::optional<std::string> summary(const std::string& lang) const;
  // Answered, neither hidden nor merged into another, oldest first.
  std::vector<QuestionFull> answeredQuestions() const;
  std::vector<std::string> transcriptLines() const;
  std::vector<QuestionFull> duplicates(const QuestionFull& target) const;
  std::vector<ReplyFull> visibleReplies(const QuestionFull& question) const;
  // The offset of t from the start (or from the first segment): "%02d:%02d" below an hour,
  // "%d:%02d:%02d" from then on; empty when there is neither.
  std::string clock(Instant t) const;
};

}  // namespace qv
