#include "Shared/PollRecords.h"

#include <algorithm>

#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

constexpr std::array<std::string_view, 4> pollKindNames{"single", "multi", "scale", "wordcloud"};
constexpr std::array<std::string_view, 5> reactionKindNames{"agree", "insightful", "funny", "metoo",
                                                            "applause"};

// The alphabetically first of the map's texts (by Unicode scalar values of their canonical form).
const std::string* firstText(const TextMap& texts) {
  const std::string* best = nullptr;
  std::string bestKey;
  for (const auto& [lang, text] : texts) {
    std::string key = canonicalForm(text);
    if (!best || key < bestKey) {
      best = &text;
      bestKey = std::move(key);
    }
  }
  return best;
}

}  // namespace

std::string_view toString(PollKind kind) { return pollKindNames[static_cast<std::size_t>(kind)]; }

std::optional<PollKind> pollKindFromString(std::string_view text) {
  for (PollKind kind : allPollKinds) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}

bool hasOptions(PollKind kind) { return kind == PollKind::single || kind == PollKind::multi; }

std::string_view toString(ReactionKind kind) { return reactionKindNames[static_cast<std::size_t>(kind)]; }

std::optional<ReactionKind> reactionKindFromString(std::string_view text) {
  for (ReactionKind kind : allReactionKinds) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}

std::string PollFull::questionText(std::string_view lang) const {
  if (auto it = question.find(std::string(lang)); it != question.end()) return it->second;
  const std::string* first = firstText(question);
  return first ? *first : std::string();
}

std::string PollFull::optionText(std::string_view optionId, std::string_view lang) const {
  auto option =
      std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.id == optionId; });
  if (option == options.end()) return std::string(optionId);
  if (auto it = option->texts.find(std::string(lang)); it != option->texts.end()) return it->second;
  const std::string* first = firstText(option->texts);
  return first ? *first : option->id;
}

void to_json(json::Json& j, PollKind v) { j = std::string(toString(v)); }

void from_json(const json::Json& j, PollKind& v) {
  auto text = json::decodeAs<std::string>(j);
  auto kind = pollKindFromString(text);
  if (!kind) throw json::DecodingError("", "is not a poll kind (\"" + text + "\")");
  v = *kind;
}

void to_json(json::Json& j, ReactionKind v) { j = std::string(toString(v)); }

void from_json(const json::Json& j, ReactionKind& v) {
  auto text = json::decodeAs<std::string>(j);
  auto kind = reactionKindFromString(text);
  if (!kind) throw json::DecodingError("", "is not a reaction kind (\"" + text + "\")");
  v = *kind;
}

void to_json(json::Json& j, const PollFull::Option& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("texts", v.texts);
}

void from_json(const json::Json& j, PollFull::Option& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("texts", v.texts);
}

void to_json(json::Json& j, const PollFull& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("type", v.type);
  out.put("question", v.question);
  out.put("options", v.options);
  out.opt("maxChoices", v.maxChoices);
  out.opt("duration", v.duration);
  out.opt("state", v.state);
  out.opt("openedAt", v.openedAt);
  out.opt("closesAt", v.closesAt);
}

void from_json(const json::Json& j, PollFull& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("type", v.type);
  in.req("question", v.question);
  in.req("options", v.options);
  in.opt("maxChoices", v.maxChoices);
  in.opt("duration", v.duration);
  in.opt("state", v.state);
  in.opt("openedAt", v.openedAt);
  in.opt("closesAt", v.closesAt);
}

void to_json(json::Json& j, const PollResult& v) {
  json::Writer out(j);
  out.opt("optionId", v.optionId);
  out.opt("word", v.word);
  out.put("count", v.count);
}

void from_json(const json::Json& j, PollResult& v) {
  json::Reader in(j);
  in.opt("optionId", v.optionId);
  in.opt("word", v.word);
  in.req("count", v.count);
}

void to_json(json::Json& j, const PollTally::FreeText& v) {
  json::Writer out(j);
  out.put("text", v.text);
  out.put("lang", v.lang);
  out.put("count", v.count);
}

void from_json(const json::Json& j, PollTally::FreeText& v) {
  json::Reader in(j);
  in.req("text", v.text);
  in.req("lang", v.lang);
  in.req("count", v.count);
}

void to_json(json::Json& j, const PollTally& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("state", v.state);
  out.opt("closesAt", v.closesAt);
  out.put("total", v.total);
  out.put("results", v.results);
  out.opt("freeText", v.freeText);
}

void from_json(const json::Json& j, PollTally& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("state", v.state);
  in.opt("closesAt", v.closesAt);
  in.req("total", v.total);
  in.req("results", v.results);
  in.opt("freeText", v.freeText);
}

void to_json(json::Json& j, const ReactionBurst& v) {
  json::Writer out(j);
  out.put("counts", v.counts);
  out.put("total", v.total);
}

void from_json(const json::Json& j, ReactionBurst& v) {
  json::Reader in(j);
  in.req("counts", v.counts);
  in.req("total", v.total);
}

void to_json(json::Json& j, const Icebreaker& v) {
  json::Writer out(j);
  out.put("topic", v.topic);
  out.put("prompt", v.prompt);
}

void from_json(const json::Json& j, Icebreaker& v) {
  json::Reader in(j);
  in.req("topic", v.topic);
  in.req("prompt", v.prompt);
}

void to_json(json::Json& j, const IcebreakerJob::Q& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("text", v.text);
  out.put("lang", v.lang);
  out.opt("presenterText", v.presenterText);
}

void from_json(const json::Json& j, IcebreakerJob::Q& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("text", v.text);
  in.req("lang", v.lang);
  in.opt("presenterText", v.presenterText);
}

void to_json(json::Json& j, const IcebreakerJob::Person& v) {
  json::Writer out(j);
  out.put("uid", v.uid);
  out.put("name", v.name);
  out.put("lang", v.lang);
  out.opt("tagline", v.tagline);
}

void from_json(const json::Json& j, IcebreakerJob::Person& v) {
  json::Reader in(j);
  in.req("uid", v.uid);
  in.req("name", v.name);
  in.req("lang", v.lang);
  in.opt("tagline", v.tagline);
}

void to_json(json::Json& j, const IcebreakerJob& v) {
  json::Writer out(j);
  out.put("matchId", v.matchId);
  out.put("question", v.question);
  out.put("people", v.people);
  out.put("langs", v.langs);
}

void from_json(const json::Json& j, IcebreakerJob& v) {
  json::Reader in(j);
  in.req("matchId", v.matchId);
  in.req("question", v.question);
  in.req("people", v.people);
  in.req("langs", v.langs);
}

}  // namespace qv
