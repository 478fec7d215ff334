#pragma once

// Polls, reactions and icebreakers on the relay wire.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Hashing.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/TextMap.h"

namespace qv {

// The kind of a poll, coded as its string.
enum class PollKind { single, multi, scale, wordcloud };

inline constexpr std::array<PollKind, 4> allPollKinds{PollKind::single, PollKind::multi, PollKind::scale,
                                                      PollKind::wordcloud};
std::string_view toString(PollKind kind);
std::optional<PollKind> pollKindFromString(std::string_view text);
// True for the kinds with fixed options (single and multi).
bool hasOptions(PollKind kind);

// An attendee reaction, coded as its string.
enum class ReactionKind { agree, insightful, funny, metoo, applause };

inline constexpr std::array<ReactionKind, 5> allReactionKinds{ReactionKind::agree, ReactionKind::insightful,
                                                              ReactionKind::funny, ReactionKind::metoo,
                                                              ReactionKind::applause};
std::string_view toString(ReactionKind kind);
std::optional<ReactionKind> reactionKindFromString(std::string_view text);

// A poll as it runs in the room.
struct PollFull {
  struct Option {
    std::string id;
    TextMap texts;
    bool operator==(const Option&) const = default;
  };

  std::string id;
  PollKind type = PollKind::single;
  TextMap question;
  std::vector<Option> options;
  std::optional<std::int64_t> maxChoices;
  std::optional<std::int64_t> duration;  // seconds
  std::optional<std::string> state;
  std::optional<double> openedAt;  // ms since 1970
  std::optional<double> closesAt;  // ms since 1970

  // The question in lang, else the alphabetically first of its texts, else "".
  std::string questionText(std::string_view lang) const;
  // The option's text in lang, else its alphabetically first text, else the id itself.
  std::string optionText(std::string_view optionId, std::string_view lang) const;
  bool operator==(const PollFull&) const = default;
};

// The count of one option, scale value ("1" to "5") or word.
struct PollResult {
  std::optional<std::string> optionId;
  std::optional<std::string> word;
  std::int64_t count = 0;
  bool operator==(const PollResult&) const = default;
};

// The counts of the running poll; any state but "open" means the poll has ended.
struct PollTally {
  struct FreeText {
    std::string text;
    std::string lang;
    std::int64_t count = 0;
    bool operator==(const FreeText&) const = default;
  };

  std::string id;
  std::string state;
  std::optional<double> closesAt;
  std::int64_t total = 0;
  std::vector<PollResult> results;
  std::optional<std::vector<FreeText>> freeText;
  bool operator==(const PollTally&) const = default;
};

// The reactions collected since the relay's last burst, keyed by reaction kind string.
struct ReactionBurst {
  std::map<std::string, std::int64_t> counts;
  std::int64_t total = 0;
  bool operator==(const ReactionBurst&) const = default;
};

// One conversation starter.
struct Icebreaker {
  std::string topic;
  std::string prompt;
  bool operator==(const Icebreaker&) const = default;
};

// The relay's request for icebreakers for one match of attendees; identified by matchId.
struct IcebreakerJob {
  struct Q {
    std::string id;
    std::string text;
    std::string lang;
    std::optional<std::string> presenterText;
    bool operator==(const Q&) const = default;
  };
  struct Person {
    std::string uid;
    std::string name;
    std::string lang;
    std::optional<std::string> tagline;
    bool operator==(const Person&) const = default;
  };

  std::string matchId;
  Q question;
  std::vector<Person> people;
  std::vector<std::string> langs;

  const std::string& id() const { return matchId; }
  bool operator==(const IcebreakerJob&) const = default;
};

void to_json(json::Json& j, PollKind v);
void from_json(const json::Json& j, PollKind& v);
void to_json(json::Json& j, ReactionKind v);
void from_json(const json::Json& j, ReactionKind& v);
QV_JSON_DECLARE(PollFull::Option);
QV_JSON_DECLARE(PollFull);
QV_JSON_DECLARE(PollResult);
QV_JSON_DECLARE(PollTally::FreeText);
QV_JSON_DECLARE(PollTally);
QV_JSON_DECLARE(ReactionBurst);
QV_JSON_DECLARE(Icebreaker);
QV_JSON_DECLARE(IcebreakerJob::Q);
QV_JSON_DECLARE(IcebreakerJob::Person);
QV_JSON_DECLARE(IcebreakerJob);

}  // namespace qv

template <>
struct std::hash<qv::PollFull::Option> {
  std::size_t operator()(const qv::PollFull::Option& v) const { return qv::hashAll(v.id, v.texts); }
};

template <>
struct std::hash<qv::PollResult> {
  std::size_t operator()(const qv::PollResult& v) const { return qv::hashAll(v.optionId, v.word, v.count); }
};

template <>
struct std::hash<qv::PollTally::FreeText> {
  std::size_t operator()(const qv::PollTally::FreeText& v) const {
    return qv::hashAll(v.text, v.lang, v.count);
  }
};
