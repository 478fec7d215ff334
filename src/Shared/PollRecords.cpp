/*
 * Maps poll and reaction kinds to and from their wire strings, picks the poll text to show for a
 * language, and codes the poll, tally, reaction and icebreaker records as JSON. One name table per
 * enum serves both directions, so the string lookups and the JSON functions cannot drift apart.
 * Question and option lookups share one fallback, which depends on the texts alone and not on
 * their language codes.
 */
#include "Shared/PollRecords.h"

#include <algorithm>

#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv {

namespace {

// The names carry no enumerator beside them, so their order must match the declaration of the
// enum: a kind inserted there needs its name at the same position here.
constexpr json::EnumNames<PollKind, 4> pollKindNames{{"single", "multi", "scale", "wordcloud"}};
constexpr json::EnumNames<ReactionKind, 5> reactionKindNames{
    {"agree", "insightful", "funny", "metoo", "applause"}};

// The alphabetically first of the map's texts (by Unicode scalar values of their canonical form).
const std::string* firstText(const TextMap& texts) {
  const std::string* best = nullptr;
  std::string bestKey;
  for (const auto& [lang, text] : texts) {
    std::string key = canonicalForm(text);
    // The null test lets the first text in even when its key is empty; no key compares below the
    // initial empty bestKey. On equal keys the earlier entry stays.
    if (!best || key < bestKey) {
      best = &text;
      bestKey = std::move(key);
    }
  }
  return best;
}

// Other text fails, quoted after what the kind is.
constexpr json::UnknownName unknownPollKind{"is not a poll kind", json::UnknownName::Quote::parenthesized};
constexpr json::UnknownName unknownReactionKind{"is not a reaction kind",
                                                json::UnknownName::Quote::parenthesized};

}  // namespace

std::string_view toString(PollKind kind) { return pollKindNames[kind]; }

std::optional<PollKind> pollKindFromString(std::string_view text) { return pollKindNames.find(text); }

bool hasOptions(PollKind kind) { return kind == PollKind::single || kind == PollKind::multi; }

std::string_view toString(ReactionKind kind) { return reactionKindNames[kind]; }

std::optional<ReactionKind> reactionKindFromString(std::string_view text) {
  return reactionKindNames.find(text);
}

std::string PollFull::questionText(std::string_view lang) const {
  // A text that is present but empty counts as found and is returned without fallback.
  if (auto it = question.find(std::string(lang)); it != question.end()) return it->second;
  const std::string* first = firstText(question);
  return first ? *first : std::string();
}

std::string PollFull::optionText(std::string_view optionId, std::string_view lang) const {
  auto option =
      std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.id == optionId; });
  // An id that matches no option is its own label, so a scale value such as "4" shows as "4".
  if (option == options.end()) return std::string(optionId);
  if (auto it = option->texts.find(std::string(lang)); it != option->texts.end()) return it->second;
  const std::string* first = firstText(option->texts);
  return first ? *first : option->id;
}

void to_json(json::Json& j, PollKind v) { j = std::string(toString(v)); }

// Unlike pollKindFromString, which returns no value for an unknown name, decoding fails on one.
void from_json(const json::Json& j, PollKind& v) { v = json::decodeName(j, pollKindNames, unknownPollKind); }

void to_json(json::Json& j, ReactionKind v) { j = std::string(toString(v)); }

void from_json(const json::Json& j, ReactionKind& v) {
  v = json::decodeName(j, reactionKindNames, unknownReactionKind);
}

// In these lists the quoted name is the JSON key, and opt marks the std::optional members.
QV_JSON_CODING(PollFull::Option,
    req("id", &R::id),
    req("texts", &R::texts))

QV_JSON_CODING(PollFull,
    req("id", &R::id),
    req("type", &R::type),
    req("question", &R::question),
    req("options", &R::options),
    opt("maxChoices", &R::maxChoices),
    opt("duration", &R::duration),
    opt("state", &R::state),
    opt("openedAt", &R::openedAt),
    opt("closesAt", &R::closesAt))

QV_JSON_CODING(PollResult,
    opt("optionId", &R::optionId),
    opt("word", &R::word),
    req("count", &R::count))

QV_JSON_CODING(PollTally::FreeText,
    req("text", &R::text),
    req("lang", &R::lang),
    req("count", &R::count))

QV_JSON_CODING(PollTally,
    req("id", &R::id),
    req("state", &R::state),
    opt("closesAt", &R::closesAt),
    req("total", &R::total),
    req("results", &R::results),
    opt("freeText", &R::freeText))

QV_JSON_CODING(ReactionBurst,
    req("counts", &R::counts),
    req("total", &R::total))

QV_JSON_CODING(Icebreaker,
    req("topic", &R::topic),
    req("prompt", &R::prompt))

QV_JSON_CODING(IcebreakerJob::Q,
    req("id", &R::id),
    req("text", &R::text),
    req("lang", &R::lang),
    opt("presenterText", &R::presenterText))

QV_JSON_CODING(IcebreakerJob::Person,
    req("uid", &R::uid),
    req("name", &R::name),
    req("lang", &R::lang),
    opt("tagline", &R::tagline))

QV_JSON_CODING(IcebreakerJob,
    req("matchId", &R::matchId),
    req("question", &R::question),
    req("people", &R::people),
    req("langs", &R::langs))

}  // namespace qv
