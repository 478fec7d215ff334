/*
 * Reads, writes and converts the recap records, and keeps track of which summaries the program
 * made. Polls reach the common RecapPoll form by two routes: fromRecord takes a typed poll record,
 * while decode accepts loosely shaped JSON and tries several key names for each value. The
 * jsonvalue helpers at the end carry the second route: they choose a key and turn strings and
 * numbers into one another. Unusable values there mostly become an empty text, a zero or an absent
 * field, not an error.
 */
#include "Shared/RecapRecords.h"

#include "Shared/Foundation/Text.h"

#include "Shared/Foundation/JsonFields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace qv {

namespace {

constexpr json::EnumNames<RecapArtifact::Status, 4> statusNames{
    {"generating", "draft", "released", "failed"}};

// The text under "en", else the smallest text in code point order, else none.
std::optional<std::string> preferredPick(const TextMap& texts) {
  // English wins whenever present. Otherwise texts are compared, not language codes: from de "Ja"
  // and fr "Oui" the pick is "Ja".
  if (auto it = texts.find("en"); it != texts.end()) return it->second;
  const std::string* best = nullptr;
  for (const auto& [lang, text] : texts) {
    if (!best || text < *best) best = &text;
  }
  if (best) return *best;
  return std::nullopt;
}

// Keeps string members and turns numbers into text; members of other types are dropped. A null
// pointer or a non-object gives an empty map, so callers can pass on a failed lookup.
TextMap textMap(const json::Json* value) {
  TextMap out;
  if (!value || !value->is_object()) return out;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (it->is_string()) {
      out[it.key()] = it->get<std::string>();
    } else if (it->is_number()) {
      if (auto s = jsonvalue::string(*it)) out[it.key()] = *s;
    }
  }
  return out;
}

// A bare string or number is its own label. For an object the first non-null key decides alone: if
// its value is neither text nor number there is no label, even when a later key has one.
std::optional<std::string> labelOf(const json::Json& value) {
  if (value.is_number() || value.is_string()) return jsonvalue::string(value);
  if (const json::Json* label = jsonvalue::first(value, {"text", "original", "label", "title"})) {
    return jsonvalue::string(*label);
  }
  return std::nullopt;
}

// Drops the fraction, so 12.9 becomes 12. The limits lie just inside the 64-bit range, because
// casting a double beyond it is undefined; 1e19, like infinity or NaN, becomes 0.
std::int64_t wholeVotes(double n) {
  if (!std::isfinite(n)) return 0;
  double t = std::trunc(n);
  if (t > 9.2e18 || t < -9.2e18) return 0;
  return static_cast<std::int64_t>(t);
}

}  // namespace

std::string_view toString(RecapRelease release) { return release == RecapRelease::autoRelease ? "auto" : "review"; }

std::optional<RecapRelease> recapReleaseFromString(std::string_view text) {
  if (text == "auto") return RecapRelease::autoRelease;
  if (text == "review") return RecapRelease::review;
  return std::nullopt;
}

std::string_view toString(RecapArtifact::Status status) { return statusNames[status]; }

std::optional<RecapArtifact::Status> recapStatusFromString(std::string_view text) {
  return statusNames.find(text);
}

QV_JSON_CODING(RecapLink,
    req("title", &R::title),
    req("url", &R::url))

QV_JSON_CODING(MadeSummary,
    req("text", &R::text),
    req("follows", &R::follows),
    def("by", &R::by))

const MadeSummary* RecapArtifact::madeFor(const std::string& lang) const {
  if (!made) return nullptr;
  auto it = made->find(lang);
  return it == made->end() ? nullptr : &it->second;
}

// Compares the texts as well as looking for the entry: once the presenter edits a made summary,
// its entry may remain but no longer matches, and the summary counts as theirs.
bool RecapArtifact::isMade(const std::string& lang) const {
  const MadeSummary* entry = madeFor(lang);
  auto text = summaries.find(lang);
  return entry && text != summaries.end() && text->second == entry->text;
}

// An entry creates the map when needed; no entry removes the language's record. Removing from a
// recap without the map leaves it absent, so it still reads as unrecorded.
void RecapArtifact::setMade(const std::string& lang, std::optional<MadeSummary> entry) {
  if (entry) {
    if (!made) made.emplace();
    (*made)[lang] = std::move(*entry);
  } else if (made) {
    made->erase(lang);  // kept when empty: the presenter's summaries are known to be theirs
  }
}

void RecapArtifact::adoptUnrecorded() {
  // Nothing says which of its summaries this program made: a text the presenter may have written
  // is never replaced on a guess.
  if (!made) made.emplace();
}

QV_JSON_CODING(RecapArtifact,
    req("source", &R::source),
    req("status", &R::status, named(statusNames, "is not a recap status")),
    req("summaries", &R::summaries),
    req("generatedAt", &R::generatedAt, ReferenceSeconds{}),
    opt("releasedAt", &R::releasedAt, ReferenceSeconds{}),
    opt("note", &R::note),
    opt("links", &R::links),
    opt("made", &R::made),
    opt("releasing", &R::releasing, ReferenceSeconds{}),
    opt("publishedAt", &R::publishedAt, ReferenceSeconds{}))

QV_JSON_CODING(RecapBranding,
    opt("name", &R::name),
    opt("primary", &R::primary),
    opt("accent", &R::accent),
    opt("warm", &R::warm))

RecapBranding RecapBranding::from(const std::optional<std::string>& bytes) {
  if (!bytes) return {};
  return decodePayload<RecapBranding>(*bytes).value_or(RecapBranding{});
}

QV_JSON_CODING(RecapPoll::Option,
    req("label", &R::label),
    req("texts", &R::texts),
    req("votes", &R::votes))

QV_JSON_CODING(RecapPoll,
    opt("id", &R::id),
    req("question", &R::question),
    req("texts", &R::texts),
    req("options", &R::options),
    opt("closed", &R::closed))

RecapPoll RecapPoll::fromRecord(const PollRecord& record) {
  RecapPoll out;
  out.id = record.poll.id;
  out.texts = record.poll.question;
  out.question = preferredPick(record.poll.question).value_or(std::string());
  // Any state other than "open" counts as closed, so closed is always set on this route, unlike in
  // decode.
  out.closed = record.tally.state != "open";
  // Polls with options list each of them, in poll order, and one without a result stays with 0
  // votes. Other polls have no such list, so their entries come from the tally itself.
  if (hasOptions(record.poll.type)) {
    for (const PollFull::Option& option : record.poll.options) {
      Option o;
      o.label = preferredPick(option.texts).value_or(option.id);
      o.texts = option.texts;
      for (const PollResult& result : record.tally.results) {
        if (result.optionId && *result.optionId == option.id) {
          o.votes = result.count;
          break;
        }
      }
      out.options.push_back(std::move(o));
    }
  } else {
    std::set<std::string> hidden;
    if (record.hidden) hidden.insert(record.hidden->begin(), record.hidden->end());
    for (const PollResult& result : record.tally.results) {
      // A result without a word is looked up as the empty string, so it is skipped only if that is
      // among the hidden words.
      if (hidden.count(result.word.value_or(std::string()))) continue;
      Option o;
      o.label = result.word ? *result.word : result.optionId ? *result.optionId : std::string("?");
      o.votes = result.count;
      out.options.push_back(std::move(o));
    }
  }
  return out;
}

std::optional<RecapPoll> RecapPoll::decode(std::string_view bytes) {
  json::Json root;
  try {
    root = json::parse(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Accepts the poll either bare or wrapped as {"poll": {...}}. The pointer refers into root,
  // which has to stay alive until the end.
  const json::Json* pollObject = &root;
  if (root.is_object()) {
    if (auto it = root.find("poll"); it != root.end() && it->is_object()) pollObject = &*it;
  }
  const json::Json& poll = *pollObject;

  RecapPoll out;
  if (const json::Json* question = jsonvalue::first(poll, {"question", "title", "prompt", "text"})) {
    out.question = labelOf(*question).value_or(std::string());
  }
  out.texts = textMap(jsonvalue::first(poll, {"texts", "questionTexts", "translations"}));
  // Without translations beside the question, those inside a question object are used, as in
  // {"question": {"texts": {...}}}.
  if (out.texts.empty() && poll.is_object()) {
    if (auto it = poll.find("question"); it != poll.end() && it->is_object()) {
      auto texts = it->find("texts");
      out.texts = textMap(texts != it->end() ? &*texts : nullptr);
    }
  }
  const json::Json* options = jsonvalue::first(poll, {"options", "choices", "answers"});
  const json::Json* results = jsonvalue::first(poll, {"results", "counts", "tally", "tallies", "votes"});
  if (options && options->is_array()) {
    std::size_t position = 0;
    for (const json::Json& element : *options) {
      Option o;
      // The substitute label counts from 1, while the lookup position counts from 0: the first
      // unlabelled option is "Option 1".
      o.label = labelOf(element).value_or("Option " + std::to_string(position + 1));
      std::optional<double> votes;
      if (element.is_object()) {
        if (const json::Json* own = jsonvalue::first(element, {"votes", "count", "tally", "n"})) {
          votes = jsonvalue::number(*own);
        }
      }
      // A readable count on the option itself takes precedence over the shared results. An array
      // of results is matched by position, and options past its end get 0.
      if (!votes && results) {
        if (results->is_array()) {
          if (position < results->size()) votes = jsonvalue::number((*results)[position]);
        } else if (results->is_object()) {
          // Keys are tried as id, label, then position: an option {"id": "a", "text": "Yes"} in
          // first place looks for "a", "Yes" and "0". A key whose value is not a number does not
          // end the search.
          std::vector<std::string> keys;
          if (element.is_object()) {
            if (const json::Json* id = jsonvalue::first(element, {"id", "key"})) {
              if (auto s = jsonvalue::string(*id)) keys.push_back(*s);
            }
          }
          if (auto label = labelOf(element)) keys.push_back(*label);
          keys.push_back(std::to_string(position));
          for (const std::string& key : keys) {
            auto it = results->find(key);
            if (it == results->end()) continue;
            if (auto n = jsonvalue::number(*it)) {
              votes = n;
              break;
            }
          }
        }
      }
      o.votes = votes ? wholeVotes(*votes) : 0;
      if (element.is_object()) {
        auto texts = element.find("texts");
        o.texts = textMap(texts != element.end() ? &*texts : nullptr);
      }
      out.options.push_back(std::move(o));
      ++position;
    }
  }
  // Also the exit for valid JSON that is not an object, since the lookups above then find nothing.
  if (out.question.empty() && out.options.empty()) return std::nullopt;
  if (const json::Json* id = jsonvalue::first(poll, {"id", "pollId"})) out.id = jsonvalue::string(*id);
  if (const json::Json* closed = jsonvalue::first(poll, {"closed", "ended"}); closed && closed->is_boolean()) {
    out.closed = closed->get<bool>();
  }
  return out;
}

namespace jsonvalue {

// Null members are passed over, so {"votes": null, "count": 3} yields the 3 when both keys are
// asked for. The pointer refers into value and is valid only as long as it is.
const json::Json* first(const json::Json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return nullptr;
  for (std::string_view key : keys) {
    auto it = value.find(std::string(key));
    if (it != value.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

std::optional<std::string> string(const json::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // The unsigned case is tested first and printed in full, whatever its size; only signed values
  // reach the 1e15 limit below.
  if (value.is_number_integer() || value.is_number_unsigned()) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    std::int64_t i = value.get<std::int64_t>();
    // Converting to double before taking the magnitude avoids overflow for the smallest 64-bit
    // integer, which has no positive counterpart.
    if (std::fabs(static_cast<double>(i)) < 1e15) return std::to_string(i);
    return json::dump(json::Json(static_cast<double>(i)));
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Whole doubles lose their fraction, so 3.0 gives "3" and 2.5 stays "2.5". The size limit also
    // keeps the cast within range.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) {
      return std::to_string(static_cast<std::int64_t>(d));
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (ec == std::errc()) return std::string(buffer, end);
    return json::dump(value);
  }
  return std::nullopt;
}

std::optional<double> number(const json::Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    double d = 0;
    const char* begin = s.data();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (*begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, s.data() + s.size(), d);
    // The number must use up the whole text: "12" is read, "12 votes" is not.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

std::string encode(const json::Json& value) { return json::dump(value); }

}  // namespace jsonvalue

}  // namespace qv
