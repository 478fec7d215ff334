#pragma once

// The room's live poll: the one the presenter opened last, open or already closed, with every
// attendee's current vote. Nothing of it is persisted; the presenter's application keeps its own
// record. The functions here are the poll's pure parts: reading "poll.open", checking a choice,
// counting, and the presenter's forms of the poll.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/EROrdered.h"

namespace qv::relay {

class ERWorkItem;

struct ERPoll {
  struct Option {
    std::string id;  // unique within the poll
    ERObj texts;     // language -> text
  };

  static constexpr std::int64_t flushGapMs = 500;

  std::string id;
  std::string type;                        // "single", "multi", "scale" or "wordcloud"
  ERObj question;                          // language -> text
  std::vector<Option> options;             // "single" and "multi" only
  std::optional<std::int64_t> maxChoices;  // "multi" only
  std::string state = "open";
  std::int64_t openedAt = 0;
  std::optional<std::int64_t> closesAt;
  // Each voter's current choice by uid, in the order of first votes: option ids (in option
  // order), a scale number, or a normalised word-cloud answer.
  EROrdered<ERJ> votes;
  std::unordered_map<std::string, std::string> voteLang;  // uid -> profile language at its last vote
  // The presenter's translations of word-cloud answers: language -> normalised answer -> text.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> words;
  std::unordered_set<std::string> hidden;  // normalised answers the presenter hid
  std::int64_t lastFlush = 0;
  std::shared_ptr<ERWorkItem> flushTimer;
  std::shared_ptr<ERWorkItem> closeTimer;

  bool open() const { return state == "open"; }
  bool wordCloud() const { return type == "wordcloud"; }
  void cancelTimers();
};

// A "poll.open" the relay cannot read; the message goes back to the presenter.
class ERPollError : public std::runtime_error {
 public:
  explicit ERPollError(const char* message) : std::runtime_error(message) {}
  ~ERPollError() override;
};


// The poll of a "poll.open", opened now. Throws ERPollError, or the language-code error.
std::shared_ptr<ERPoll> erParsePoll(const ERJ* value, std::int64_t now);

// The stored form of a valid choice for the poll, or none.
std::optional<ERJ> erParseChoice(const ERPoll& poll, const ERJ* choice);

// One distinct word-cloud answer: how many voters gave it and the language of the first.
struct ERWordCount {
  std::string answer;
  std::int64_t count = 0;
  std::string lang;
};

// The distinct answers, most frequent first (ties in the order first given); profane answers
// never, hidden ones only when asked for.
std::vector<ERWordCount> erWordCounts(const ERPoll& poll, bool includeHidden);

// The word cloud as readers of lang see it: translated, answers that read the same merged,
// at most 50 {"word", "count"}.
ERJ erLocalizedWords(const ERPoll& poll, std::string_view lang);

// {"optionId", "count"} per option (per value "1" to "5" for a scale), in order.
ERJ erOptionCounts(const ERPoll& poll);

// The presenter's counts of the poll.
ERJ erPollTally(const ERPoll& poll);

// The poll with every language, for the presenter's welcome.
ERJ erPollFull(const ERPoll& poll);

// The key under which two votes are the same answer.
std::string erChoiceKey(const ERJ& vote);

// The text under lang, else under the presenter's language, else the first; "" for none.
std::string erPickText(const ERObj& texts, std::string_view lang, std::string_view presenterLang);

// A stored vote written out for readers of lang: a number as JavaScript prints it, a word with
// the presenter's translation, option ids as their texts joined with ", ".
std::string erAnswerText(const ERPoll& poll, const ERJ& vote, std::string_view lang,
                         std::string_view presenterLang);

}  // namespace qv::relay
