#pragma once

// The picture of one finished session that every recap output is made from: built from a stored
// session each time it is needed, never stored. A plain value without Qt: building it reads the
// store (qv_core), everything else, the renderers included, is a pure function of its fields.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/RecapRecords.h"
#include "Shared/RoomRecords.h"
#include "Shared/SessionRecords.h"

namespace qv {

class EventStore;
class Session;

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
  // The time zone (an IANA id) of the date line; empty: this computer's current zone.
  std::string timeZone;

  RecapDocument() = default;
  // Never fails: what can't be read is left out.
  RecapDocument(const Session& session, const EventStore& store);

  // ---- derived lists ----
  // The summary in that language, trimmed; none when missing or blank.
  std::optional<std::string> summary(const std::string& lang) const;
  // The language whose summary is the presenter's, the one other languages are translated from:
  // the presenter's language when it has one, else "en", else the first code that has one; none
  // when no language has a summary.
  std::optional<std::string> summarySource() const;
  struct ShownSummary {
    std::string text;
    std::string lang;  // the language the text is in
  };
  // What a reader of that language gets: its own summary, else the presenter's, which then names
  // its own language. A text that is the presenter's word for word is the presenter's, not a
  // translation. None only when no language has a summary.
  // A summary this program made for the language that no longer follows the presenter's (they
  // rewrote theirs since) is not shown either.
  std::optional<ShownSummary> shownSummary(const std::string& lang) const;
  // Whether the language's summary is one this program made from an older presenter's summary.
  bool madeOutdated(const std::string& lang) const;
  // A recap stored before the summaries this program made were recorded: each of its summaries is
  // the presenter's own (RecapArtifact::adoptUnrecorded).
  void adoptUnrecorded();
  // Answered, neither hidden nor merged into another, oldest first.
  std::vector<QuestionFull> answeredQuestions() const;
  std::vector<std::string> transcriptLines() const;
  std::vector<QuestionFull> duplicates(const QuestionFull& target) const;
  std::vector<ReplyFull> visibleReplies(const QuestionFull& question) const;
  struct QuestionReply {
    QuestionFull question;
    ReplyFull reply;
  };
  // Every reply of every question (hidden and pending too), each question's oldest first.
  std::vector<QuestionReply> allReplies() const;

  // ---- shared formats ----
  // The offset of t from the start (or from the first segment): "%02d:%02d" below an hour,
  // "%d:%02d:%02d" from then on; empty when there is neither.
  std::string clock(Instant t) const;
  // The long date of the start (else the end) in the locale of the code; empty without either.
  std::string dateLine(const std::string& lang) const;
  // `<b class="spk">name</b> ` for a named speaker; empty otherwise.
  static std::string speakerTag(const SegmentRecord& segment);
  // The last three segments said in the two minutes before the question was marked answered
  // (never before it was asked), in the language; none without an answer time or speech.
  std::optional<std::string> answerExcerpt(const QuestionFull& question, const std::string& lang) const;

  // ---- renderers (UTF-8 text, byte-exact) ----
  // The attendee one-pager in that language.
  std::string onePagerHTML(const std::string& lang) const;
  // The presenter's full session record, in English.
  std::string presenterHTML() const;
  std::string markdown() const;
  std::string questionsCSV() const;
  std::string repliesCSV() const;
  std::string transcriptCSV() const;
  std::string pollsCSV() const;
};

}  // namespace qv
