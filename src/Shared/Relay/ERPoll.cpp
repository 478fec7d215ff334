/*
 * Turns JSON into polls, checks answers against them and renders the votes as counts, word lists
 * and display text. Parsing a poll yields a finished object or throws ERPollError, while an answer
 * that doesn't fit its poll gives nullopt. The counting and text functions expect votes in the
 * shapes erParseChoice returns: an array of option ids, a whole number or a normalized string.
 * They work everything out from the poll on each call and store nothing in it.
 */
#include "Shared/Relay/ERPoll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJSONWriter.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERPollText.h"
#include "Shared/Relay/ERQueue.h"

namespace qv::relay {

namespace {

constexpr std::size_t kIdMax = 40;
constexpr std::size_t kQuestionMax = 300;
constexpr std::size_t kOptionMax = 120;
constexpr std::size_t kMinOptions = 2;
constexpr std::size_t kMaxOptions = 5;
constexpr double kShortestCloseSeconds = 5;
constexpr double kLongestCloseSeconds = 3600;
constexpr std::size_t kAttendeeWords = 50;
constexpr std::size_t kTallyWords = 100;

bool isKind(std::string_view t) { return t == "single" || t == "multi" || t == "scale" || t == "wordcloud"; }

bool hasOptions(const ERPoll& poll) { return poll.type == "single" || poll.type == "multi"; }

// One bad element refuses the whole choice: an empty array, too many picks, a non-string, an
// unknown id or a repeated id all give nullopt.
std::optional<std::vector<std::string>> optionChoice(const ERPoll& poll, const ERJ& choice) {
  const ERJ::Array* picked = choice.arr();
  if (picked == nullptr || picked->empty()) return std::nullopt;
  const std::size_t limit = poll.type == "single" ? 1 : static_cast<std::size_t>(poll.maxChoices.value_or(1));
  if (picked->size() > limit) return std::nullopt;
  // One flag per option catches repeats and later restores option order: with options a, b, c, the
  // choice ["c","a"] becomes ["a","c"].
  std::vector<bool> chosen(poll.options.size(), false);
  for (const ERJ& element : *picked) {
    const std::string* id = element.str();
    if (id == nullptr) return std::nullopt;
    auto at =
        std::find_if(poll.options.begin(), poll.options.end(), [&](const auto& o) { return o.id == *id; });
    if (at == poll.options.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(at - poll.options.begin());
    if (chosen[index]) return std::nullopt;
    chosen[index] = true;
  }
  // Stored in option order, so equal sets are equal votes whatever order they were sent in.
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < poll.options.size(); ++i)
    if (chosen[i]) ids.push_back(poll.options[i].id);
  return ids;
}

// Cuts from the end, so the words must already be sorted by falling count.
ERJ wordList(const std::vector<std::pair<std::string, std::int64_t>>& words, std::size_t max) {
  ERJ::Array out;
  for (std::size_t i = 0; i < words.size() && i < max; ++i)
    out.push_back(ERJ::o({{"word", words[i].first}, {"count", words[i].second}}));
  return ERJ(std::move(out));
}

}  // namespace

ERPollError::~ERPollError() = default;

// The pointers are reset too, so a second call finds nothing left to cancel.
void ERPoll::cancelTimers() {
  for (auto* timer : {&flushTimer, &closeTimer}) {
    if (*timer) (*timer)->cancel();
    timer->reset();
  }
}


// Times are in milliseconds. This sets closesAt but starts no timer.
std::shared_ptr<ERPoll> erParsePoll(const ERJ* value, std::int64_t now) {
  if (value == nullptr || !value->isObj()) throw ERPollError("bad poll");
  const ERJ& p = *value;
  auto poll = std::make_shared<ERPoll>();

  poll->id = erClean(p["id"], kIdMax);
  if (poll->id.empty()) throw ERPollError("poll id required");

  const ERJ* type = p["type"];
  if (type == nullptr || !type->isStr() || !isKind(*type->str())) throw ERPollError("bad poll type");
  poll->type = *type->str();

  poll->question = erLangTexts(p["question"], kQuestionMax);
  if (poll->question.empty()) throw ERPollError("poll question required");

  // The type must be known by now, since it decides whether options are read at all; a scale or
  // word cloud poll ignores them.
  if (hasOptions(*poll)) {
    const ERJ* options = p["options"];
    if (options == nullptr || !options->isArr()) throw ERPollError("poll options required");
    for (const ERJ& element : *options->arr()) {
      if (!element.isObj()) throw ERPollError("bad poll option");
      ERPoll::Option option;
      option.id = erClean(element["id"], kIdMax);
      if (option.id.empty()) throw ERPollError("bad poll option");
      option.texts = erLangTexts(element["texts"], kOptionMax);
      if (option.texts.empty()) throw ERPollError("bad poll option");
      // Cleaned ids are compared, so raw ids that clean to the same text collide here. Votes name
      // options by id, and counts are keyed by it, so ids must be unique.
      for (const auto& earlier : poll->options)
        if (earlier.id == option.id) throw ERPollError("bad poll option");
      poll->options.push_back(std::move(option));
    }
    if (poll->options.size() < kMinOptions || poll->options.size() > kMaxOptions)
      throw ERPollError("polls need 2-5 options");
    if (poll->type == "multi") {
      const double n = std::trunc(erJSNumber(p["maxChoices"]));
      const auto count = static_cast<double>(poll->options.size());
      // The range test comes before the cast, so NaN or a huge number is never converted; both
      // take the option count. With 4 options, 2.7 gives 2, while 0 and 9 give 4.
      poll->maxChoices =
          n >= 1 && n < count ? static_cast<std::int64_t>(n) : static_cast<std::int64_t>(count);
    }
  }

  const double d = erJSNumber(p["duration"]);
  // Zero, negative, NaN and infinite durations set no closing time.
  if (d > 0 && std::isfinite(d)) {
    // Other durations are clamped, not refused: 2 gives 5000 ms, 12.3456 gives 12346 and 9000
    // gives 3600000.
    const double ms = d < kShortestCloseSeconds ? kShortestCloseSeconds * 1000
                                                : std::round(std::min(d, kLongestCloseSeconds) * 1000);
    poll->closesAt = now + static_cast<std::int64_t>(ms);
  }
  poll->openedAt = now;
  return poll;
}

std::optional<ERJ> erParseChoice(const ERPoll& poll, const ERJ* choice) {
  if (choice == nullptr) return std::nullopt;
  if (hasOptions(poll)) {
    auto ids = optionChoice(poll, *choice);
    if (!ids) return std::nullopt;
    return ERJ::strs(*ids);
  }
  if (poll.type == "scale") {
    const auto n = choice->number();
    // 3.0 passes; 0, 3.5 and NaN don't. erOptionCounts has buckets for just these five values.
    if (!n || !std::isfinite(*n) || std::trunc(*n) != *n || *n < 1 || *n > 5) return std::nullopt;
    return ERJ(*n);
  }
  const std::string* text = choice->str();
  if (text == nullptr) return std::nullopt;
  // erWordCounts groups answers by exact text, so spellings meant to count together must become
  // equal here.
  std::string answer = ERPollText::normalize(*text);
  if (answer.empty()) return std::nullopt;
  return ERJ(std::move(answer));
}

// Groups equal answers in the order of the vote keys, and each group takes the language of its
// first voter, or "" if none is recorded.
std::vector<ERWordCount> erWordCounts(const ERPoll& poll, bool includeHidden) {
  std::vector<ERWordCount> out;
  std::unordered_map<std::string, std::size_t> at;
  for (const std::string& uid : poll.votes.keys()) {
    const std::string* answer = poll.votes.get(uid)->str();
    // Profane answers are dropped even when includeHidden is true; that flag only brings back the
    // hidden ones.
    if (answer == nullptr || ERPollText::isProfane(*answer)) continue;
    if (!includeHidden && poll.hidden.contains(*answer)) continue;
    if (auto seen = at.find(*answer); seen != at.end()) {
      ++out[seen->second].count;
      continue;
    }
    auto lang = poll.voteLang.find(uid);
    // The index is taken before the push, when the size is still the new entry's position. These
    // indexes hold only until the sort below.
    at.emplace(*answer, out.size());
    out.push_back({*answer, 1, lang == poll.voteLang.end() ? std::string() : lang->second});
  }
  // Stable, so ties stay in first-seen order: tea, milk, milk, cake gives milk 2, tea 1, cake 1.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
  return out;
}

// Answers whose displayed texts differ only by case are merged. If "dog" (3) is untranslated and
// "hund" (2) translates to "Dog", the result is "dog" with 5: the more frequent answer comes first
// and sets the spelling.
ERJ erLocalizedWords(const ERPoll& poll, std::string_view lang) {
  static const std::unordered_map<std::string, std::string> none;
  auto found = poll.words.find(std::string(lang));
  const auto& translations = found == poll.words.end() ? none : found->second;
  std::vector<std::pair<std::string, std::int64_t>> groups;
  std::unordered_map<std::string, std::size_t> at;
  for (const ERWordCount& w : erWordCounts(poll, false)) {
    auto t = translations.find(w.answer);
    const std::string& display = t == translations.end() ? w.answer : t->second;
    std::string key = ERPollText::lowerCase(display);
    if (auto seen = at.find(key); seen != at.end()) {
      groups[seen->second].second += w.count;
      continue;
    }
    at.emplace(std::move(key), groups.size());
    groups.emplace_back(display, w.count);
  }
  // Merging can lift a later group over an earlier one, so the order from erWordCounts no longer
  // holds: 4, 3, 3 with the last two merged is 4, 6.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return wordList(groups, kAttendeeWords);
}

// Walking the ids, not the hash map, gives option order and keeps options without votes, at 0. A
// multi vote adds one to each option it picked, so the counts can sum to more than the number of
// votes.
ERJ erOptionCounts(const ERPoll& poll) {
  std::vector<std::string> ids;
  if (poll.type == "scale") {
    ids = {"1", "2", "3", "4", "5"};
  } else {
    for (const auto& o : poll.options) ids.push_back(o.id);
  }
  std::unordered_map<std::string, std::int64_t> counts;
  for (const ERJ* vote : poll.votes.values()) {
    if (const auto n = vote->number()) {
      ++counts[erJSNumberString(*n)];
    } else if (const ERJ::Array* picked = vote->arr()) {
      for (const ERJ& id : *picked)
        if (const std::string* s = id.str()) ++counts[*s];
    }
  }
  ERJ::Array out;
  for (const std::string& id : ids) {
    auto c = counts.find(id);
    out.push_back(ERJ::o({{"optionId", id}, {"count", c == counts.end() ? 0 : c->second}}));
  }
  return ERJ(std::move(out));
}

// Hidden answers are included and words stay untranslated, unlike in erLocalizedWords. The total
// counts every vote, even profane ones missing from the results, so it can exceed the sum of the
// word counts.
ERJ erPollTally(const ERPoll& poll) {
  std::optional<ERJ> results;
  std::optional<ERJ> freeText;
  if (poll.wordCloud()) {
    const auto counts = erWordCounts(poll, true);
    ERJ::Array words, texts;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const ERWordCount& w = counts[i];
      // Only the word list is capped; the free texts keep every answer.
      if (i < kTallyWords) words.push_back(ERJ::o({{"word", w.answer}, {"count", w.count}}));
      texts.push_back(ERJ::o({{"text", w.answer}, {"lang", w.lang}, {"count", w.count}}));
    }
    results = ERJ(std::move(words));
    freeText = ERJ(std::move(texts));
  } else {
    results = erOptionCounts(poll);
  }
  return ERJ::o({{"id", poll.id},
                 {"state", poll.state},
                 {"closesAt", poll.closesAt ? std::optional<ERJ>(*poll.closesAt) : std::nullopt},
                 {"total", poll.votes.size()},
                 {"results", std::move(results)},
                 {"freeText", std::move(freeText)}});
}

// Carries the texts in all their languages and no votes; scale and word cloud polls get an empty
// options array.
ERJ erPollFull(const ERPoll& poll) {
  ERJ::Array options;
  for (const auto& o : poll.options) options.push_back(ERJ::o({{"id", o.id}, {"texts", o.texts}}));
  return ERJ::o({{"id", poll.id},
                 {"type", poll.type},
                 {"question", poll.question},
                 {"options", ERJ(std::move(options))},
                 {"maxChoices", poll.maxChoices ? std::optional<ERJ>(*poll.maxChoices) : std::nullopt},
                 {"state", poll.state},
                 {"openedAt", poll.openedAt},
                 {"closesAt", poll.closesAt ? std::optional<ERJ>(*poll.closesAt) : std::nullopt}});
}

// The prefix keeps kinds apart: the number 3 gives "n:3", the text "3" gives "s:3". Arrays compare
// equal only in the same order, which optionChoice ensures.
std::string erChoiceKey(const ERJ& vote) {
  if (const auto n = vote.number()) return "n:" + erJSNumberString(*n);
  if (const std::string* s = vote.str()) return "s:" + *s;
  if (const ERJ::Array* a = vote.arr()) {
    std::string key = "a:";
    for (std::size_t i = 0; i < a->size(); ++i) {
      // Without a separator, ["a","bc"] and ["ab","c"] would share a key.
      if (i > 0) key.push_back('\0');
      if (const std::string* s = (*a)[i].str()) key += *s;
    }
    return key;
  }
  return {};
}

std::string erPickText(const ERObj& texts, std::string_view lang, std::string_view presenterLang) {
  // A non-string entry is passed over like a missing one, but an empty string counts as found.
  for (std::string_view key : {lang, presenterLang})
    if (const ERJ* t = texts[key]; t && t->isStr()) return *t->str();
  if (!texts.empty())
    if (const std::string* s = texts.entries().front().second.str()) return *s;
  return {};
}

std::string erAnswerText(const ERPoll& poll, const ERJ& vote, std::string_view lang,
                         std::string_view presenterLang) {
  if (const auto n = vote.number()) return erJSNumberString(*n);
  if (const std::string* s = vote.str()) {
    // Uses the same translations as erLocalizedWords; an answer without one is shown as it was
    // stored.
    if (auto l = poll.words.find(std::string(lang)); l != poll.words.end())
      if (auto t = l->second.find(*s); t != l->second.end()) return t->second;
    return *s;
  }
  if (const ERJ::Array* a = vote.arr()) {
    std::string out;
    bool first = true;
    for (const ERJ& id : *a) {
      const std::string* s = id.str();
      if (s == nullptr) continue;
      auto o = std::find_if(poll.options.begin(), poll.options.end(),
                            [&](const auto& opt) { return opt.id == *s; });
      // Skipping an unknown id before the separator is written avoids a stray comma.
      if (o == poll.options.end()) continue;
      if (!first) out += ", ";
      first = false;
      out += erPickText(o->texts, lang, presenterLang);
    }
    return out;
  }
  return {};
}

}  // namespace qv::relay
