/*
 * Checks a talk plan given as JSON and collects problems, each a path and a message, instead of
 * stopping at the first. validate runs two passes: check walks the value and the schema tree side
 * by side, then semantic applies rules that span several fields or depend on this computer's decks
 * and languages. The second pass runs even when the first found problems, so its readers accept
 * any shape and skip what they can't read. Both append to one vector, which puts schema problems
 * first. Compiled patterns are shared between calls behind a mutex.
 */
#include "Prep/PlanValidator.h"

#include <re2/re2.h>

#include <algorithm>
#include "Shared/Foundation/UrlParse.h"
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "Prep/PlanSchema.h"
#include "Prep/PlanText.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"

namespace qv {

using json::Json;

namespace {

// Paths start without a dot at the root and grow by member and position, as in stage.cues[0].when;
// positions count from 0.
std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string index(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "true/false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    case Json::value_t::null: return "null";
    default: return v.type_name();
  }
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Keyword readers: a keyword of the wrong kind is switched off.
const Json* keyword(const Json& node, const char* key) {
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}
// Hands an integer bound back as a double, so it compares with counts without mixing signed and
// unsigned types. A bound written 3.0 is a float in JSON and counts as absent here, while
// numberKeyword accepts it.
std::optional<double> integerKeyword(const Json& node, const char* key) {
  const Json* k = keyword(node, key);
  if (!k || !(k->is_number_integer() || k->is_number_unsigned())) return std::nullopt;
  return k->get<double>();
}
std::optional<double> numberKeyword(const Json& node, const char* key) {
  const Json* k = keyword(node, key);
  if (!k || !k->is_number()) return std::nullopt;
  return k->get<double>();
}
// The pointer refers into node, so it is good only while node lives unchanged.
const std::string* textKeyword(const Json& node, const char* key) {
  const Json* k = keyword(node, key);
  return k && k->is_string() ? &k->get_ref<const std::string&>() : nullptr;
}

// The schema's patterns, compiled once each.
const re2::RE2& compiled(const std::string& pattern) {
  // Entries stay in the map and each RE2 sits behind a unique_ptr, so the returned reference
  // remains good after the lock is released, even while other patterns are added. A pattern that
  // fails to compile is cached too, so the caller has to test ok().
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<re2::RE2>> cache;
  std::lock_guard lock(mutex);
  auto& slot = cache[pattern];
  if (!slot) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    slot = std::make_unique<re2::RE2>(pattern, options);
  }
  return *slot;
}

// ---- RFC 3339 date-time -----------------------------------------------------------------

bool digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
  // A field that runs past the end is refused before any character is read, and out is written
  // just on success.
  if (at + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool dateTime(std::string_view s, bool fractions) {
  int year, month, day, hour, minute, second;
  // The order of these tests matters: digits checks its own bounds, but the size test must come
  // before s[4] and the other single characters are read.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  int days = monthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  // Second 60 is let through here and settled at the end, once the offset is known.
  if (day > days || hour > 23 || minute > 59 || second > 60) return false;
  // Position 19 is the first character after the seconds. With fractions off, a dot there matches
  // neither Z nor a sign and the text is refused.
  std::size_t i = 19;
  if (fractions && i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A dot needs at least one digit after it, so 19:00:00.Z fails.
    if (i == start) return false;
  }
  // Minutes ahead of UTC, needed for the leap second test: 06:59:60+07:00 gives 419 - 420 = -1,
  // which wraps to 1439, the last minute of the UTC day, and so passes.
  int offset = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    // The sign must be followed by two digits, a colon and two digits: +07:00 gives 420, -05:30
    // gives -330. The index then moves past all six characters, so that the length test below
    // catches anything left over.
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om)) return false;
    if (oh > 23 || om > 59) return false;
    offset = (s[i] == '+' ? 1 : -1) * (oh * 60 + om);
    i += 6;
  } else {
    return false;
  }
  if (i != s.size()) return false;
  // A leap second exists only at the last minute of a UTC day.
  if (second == 60 && ((hour * 60 + minute - offset) % 1440 + 1440) % 1440 != 1439) return false;
  return true;
}

// ---- the schema pass --------------------------------------------------------------------

std::string plainText(const Json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (v.is_number()) return plan::fmt(v.get<double>());
  return json::dump(v);
}

void checkString(const std::string& s, const Json& node, const std::string& path, std::vector<PlanProblem>& into) {
  // The lower bound is measured on trimmed text, so three spaces fail a minLength of 1, while
  // maxLength below counts the text as given. A negative bound is raised to 0 because casting it
  // to an unsigned type would be undefined.
  if (auto n = integerKeyword(node, "minLength")) {
    const std::string trimmed = trimmedWhitespaceAndNewlines(s);
    const auto limit = static_cast<std::size_t>(std::max(0.0, *n));
    if (graphemeCount(trimmed, limit) < *n) {
      into.push_back({path, *n == 1 ? "must not be empty" : "must be at least " + plan::fmt(*n) + " characters"});
    }
  }
  if (auto m = integerKeyword(node, "maxLength")) {
    // A cluster holds at least one byte, so a text no longer in bytes than the bound is within it.
    if (static_cast<double>(s.size()) > *m) {
      std::size_t length = graphemeCount(s);
      if (static_cast<double>(length) > *m) {
        into.push_back({path, "is " + std::to_string(length) + " characters; at most " + plan::fmt(*m)});
      }
    }
  }
  if (const std::string* pattern = textKeyword(node, "pattern")) {
    const re2::RE2& re = compiled(*pattern);
    // PartialMatch finds the pattern anywhere in the text, so a pattern meant to cover all of it
    // needs its own ^ and $. One that didn't compile is skipped.
    if (re.ok() && !re2::RE2::PartialMatch(s, re)) {
      into.push_back({path, quoted(s) + " doesn't have the expected form (" + *pattern + ")"});
    }
  }
  if (const Json* e = keyword(node, "enum"); e && e->is_array() &&
                                             std::all_of(e->begin(), e->end(), [](const Json& w) { return w.is_string(); })) {
    // Comparison is by canonical equivalence, so a letter typed as base plus accent matches the
    // composed letter in the list. Case still counts.
    bool found = false;
    std::vector<std::string> allowed;
    for (const auto& w : *e) {
      allowed.push_back(w.get<std::string>());
      if (plan::textEqual(allowed.back(), s)) found = true;
    }
    if (!found) into.push_back({path, quoted(s) + " isn't one of: " + joined(allowed, ", ")});
  }
  if (const std::string* format = textKeyword(node, "format"); format && *format == "date-time") {
    if (!dateTime(s, false) && !dateTime(s, true)) {
      into.push_back({path, quoted(s) + " isn't an ISO 8601 date-time with an offset, e.g. 2026-10-14T19:00:00+07:00"});
    }
  }
}

void checkNumber(double x, bool integer, const Json& node, const std::string& path, std::vector<PlanProblem>& into) {
  // One failure doesn't end the checks: 2.5 for an integer with a minimum of 3 gives two problems.
  if (integer && std::round(x) != x) into.push_back({path, "must be a whole number"});
  if (auto lo = numberKeyword(node, "minimum"); lo && x < *lo) {
    into.push_back({path, "is " + plan::fmt(x) + "; at least " + plan::fmt(*lo)});
  }
  if (auto hi = numberKeyword(node, "maximum"); hi && x > *hi) {
    into.push_back({path, "is " + plan::fmt(x) + "; at most " + plan::fmt(*hi)});
  }
  if (const Json* e = keyword(node, "enum");
      e && e->is_array() && std::all_of(e->begin(), e->end(), [](const Json& w) {
        return w.is_number_integer() || w.is_number_unsigned();
      })) {
    // Compared as doubles: an outside number is never cast to an integer.
    const double whole = std::trunc(x);
    bool found = false;
    std::vector<std::string> allowed;
    for (const auto& w : *e) {
      allowed.push_back(plan::fmt(w.get<double>()));
      if (w.get<double>() == whole) found = true;
    }
    if (!found) into.push_back({path, plan::fmt(x) + " isn't one of: " + joined(allowed, ", ")});
  }
}

// The typed key as near() compares it, prepared once for every candidate.
struct Typed {
  // Lower case with underscores removed, so maxChoices and max_choices both become maxchoices.
  std::string folded;
  // Length of folded in grapheme clusters, possibly cut off at the limit given to prepare.
  std::size_t length = 0;
};

Typed prepare(std::string_view typed, std::size_t limit) {
  Typed t;
  t.folded = plan::lower(typed);
  t.folded.erase(std::remove(t.folded.begin(), t.folded.end(), '_'), t.folded.end());
  t.length = graphemeCount(t.folded, limit);
  return t;
}

// Two names are near when they match without underscores, or when both have at least four
// characters and no more than two single-character edits lie between them: titel against title
// takes two. The candidate isn't put in lower case here, so it has to be already.
bool nearPrepared(std::string_view candidate, const Typed& typed) {
  std::string c(candidate);
  c.erase(std::remove(c.begin(), c.end(), '_'), c.end());
  if (c == typed.folded) return true;
  const std::size_t lc = graphemeCount(c);
  const std::size_t lt = typed.length;
  // Each character of difference in length costs an edit, so a difference above 2 rules out a
  // distance below 3 without the costly loop. Words under four characters are left out because two
  // edits could turn nearly any of them into another.
  if ((lc > lt ? lc - lt : lt - lc) > 2 || std::min(lc, lt) < 4) return false;
  const auto a = plan::graphemes(c);
  const auto b = plan::graphemes(typed.folded);
  // Edit distance kept in a single row: after round i, row[j] is the cost of turning the first i
  // characters of a into the first j of b. diagonal saves the previous round's value for j - 1,
  // which row[j - 1] has already overwritten.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()] < 3;
}

}  // namespace

// The key under which list items count as the same: "Hanoi" and "HANOI" share one, and so do 1 and
// 1.0. Canonical form comes before case mapping so that composed and decomposed spellings agree.
std::string PlanValidator::uniqueKey(const Json& v) {
  if (v.is_string()) return plan::lower(canonicalForm(v.get_ref<const std::string&>()));
  if (v.is_number()) return plan::fmt(v.get<double>());
  return json::dump(v);
}

bool PlanValidator::near(std::string_view candidate, std::string_view typed) {
  // The largest size_t as limit means the typed text is counted in full.
  return nearPrepared(candidate, prepare(typed, static_cast<std::size_t>(-1)));
}

void PlanValidator::check(const Json& value, const Json& node, const std::string& path,
                          std::vector<PlanProblem>& into) {
  // A node without a type, or with one that isn't a single text, accepts any value, and nothing
  // below it is visited.
  const std::string* type = textKeyword(node, "type");
  if (!type) return;
  if (*type == "object") {
    // A value of the wrong type gets one problem and no more, since the checks that follow read it
    // as an object. The other types below do the same.
    if (!value.is_object()) {
      into.push_back({path, "expected an object, got " + describe(value)});
      return;
    }
    if (const Json* required = keyword(node, "required"); required && required->is_array()) {
      for (const auto& key : *required) {
        if (key.is_string() && !value.contains(key.get_ref<const std::string&>())) {
          into.push_back({join(path, key.get<std::string>()), "is required"});
        }
      }
    }
    const Json* props = keyword(node, "properties");
    if (props && !props->is_object()) props = nullptr;
    std::vector<std::string> names;
    if (props) {
      for (auto it = props->begin(); it != props->end(); ++it) names.push_back(it.key());
    }
    // Sorted so that the allowed list reads alphabetically and, when several names are near, the
    // first of them in that order is suggested.
    std::sort(names.begin(), names.end());
    const std::string allowed = joined(names, ", ");
    std::size_t longest = 0;
    for (const auto& n : names) longest = std::max(longest, n.size());
    // Object keys iterate in byte order, which for UTF-8 is code point order.
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string memberPath = join(path, it.key());
      if (props && props->contains(it.key())) {
        // null is accepted as the value of any known field and isn't compared with the field's
        // type.
        if (!it.value().is_null()) check(it.value(), (*props)[it.key()], memberPath, into);
        continue;
      }
      // The count may stop at longest + 3, because that is already too far from every name. With a
      // longest name of 12 bytes, a key of 5,000 characters needs counting just to 15, and 15 - 12
      // = 3 fails the length test.
      const Typed typed = prepare(it.key(), longest + 3);
      std::string message = "unknown field";
      for (const auto& name : names) {
        if (nearPrepared(name, typed)) {
          message += " (did you mean " + name + "?)";
          break;
        }
      }
      into.push_back({memberPath, message + ". Allowed here: " + allowed});
    }
  } else if (*type == "array") {
    if (!value.is_array()) {
      into.push_back({path, "expected a list, got " + describe(value)});
      return;
    }
    const double count = static_cast<double>(value.size());
    if (auto n = integerKeyword(node, "minItems"); n && count < *n) {
      into.push_back({path, "needs at least " + plan::fmt(*n) + " item" + (*n == 1 ? "" : "s")});
    }
    if (auto m = integerKeyword(node, "maxItems"); m && count > *m) {
      into.push_back({path, "has " + std::to_string(value.size()) + " items; at most " + plan::fmt(*m) + " allowed"});
    }
    if (const Json* u = keyword(node, "uniqueItems"); u && u->is_boolean() && u->get<bool>()) {
      std::unordered_set<std::string> seen;
      for (const auto& item : value) {
        // insert reports false for a key already seen, so each repeat gives its own problem: three
        // equal items give two.
        if (!seen.insert(uniqueKey(item)).second) into.push_back({path, "contains " + quoted(plainText(item)) + " twice"});
      }
    }
    if (const Json* items = keyword(node, "items"); items && items->is_object()) {
      for (std::size_t i = 0; i < value.size(); ++i) check(value[i], *items, index(path, i), into);
    }
  } else if (*type == "string") {
    if (!value.is_string()) {
      into.push_back({path, "expected text, got " + describe(value)});
      return;
    }
    checkString(value.get_ref<const std::string&>(), node, path, into);
  } else if (*type == "integer" || *type == "number") {
    // Integer and float numbers both pass, so 5.0 will do for an integer; checkNumber judges the
    // value and not the way it was written.
    if (!value.is_number()) {
      into.push_back({path, "expected a number, got " + describe(value)});
      return;
    }
    checkNumber(value.get<double>(), *type == "integer", node, path, into);
  } else if (*type == "boolean") {
    if (!value.is_boolean()) into.push_back({path, "expected true or false, got " + describe(value)});
  }
}

// ---- the rules across fields ------------------------------------------------------------

namespace {

// Gives a shared null for an absent key or a non-object, so calls can be nested without tests
// between them: asking for segments inside a timer that is text yields null. Otherwise the result
// refers into object, which must outlive it.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}
// Tells whether the key is there at all, even with null as its value, which member can't show.
bool has(const Json& object, const char* key) { return object.is_object() && object.contains(key); }
const std::string* textOfPlanValidator(const Json& v) { return v.is_string() ? &v.get_ref<const std::string&>() : nullptr; }

// A list of texts read loosely: anything else is no list; non-text elements are skipped.
std::vector<std::string> texts(const Json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& item : v) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}
// Read as a list of objects: a list holding anything else counts as absent.
bool isObjectList(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& i) { return i.is_object(); });
}
bool isTextList(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& i) { return i.is_string(); });
}

std::string cueMinutesExample(const std::string& kind) {
  return kind + " needs minutes (a number above 0), e.g. {\"kind\": \"" + kind + "\", \"minutes\": 5}";
}

}  // namespace

// Takes the stage object alone, so the paths in its messages are written out from the plan's root.
void PlanValidator::semanticScenes(const Json& stage, std::vector<PlanProblem>& into) {
  // Rule 4: end-screen links are https links to a host.
  const Json& links = member(member(member(stage, "scenes"), "end_screen"), "links");
  if (isObjectList(links)) {
    for (std::size_t i = 0; i < links.size(); ++i) {
      const std::string* url = textOfPlanValidator(member(links[i], "url"));
      // This rule judges texts; a link whose url is absent or of another type is passed over.
      if (!url) continue;
      const std::string path = index("stage.scenes.end_screen.links", i) + ".url";
      const std::string trimmed(trimHorizontalSpace(*url));
      if (plan::lower(trimmed).rfind("https://", 0) != 0) {
        into.push_back({path, quoted(trimmed) + " must start with https:// (plain http and other schemes are not accepted)"});
        continue;
      }
      auto parsed = urlparse::parseUri(trimmed);
      // The prefix alone doesn't prove a host: a link with a third slash straight after the first
      // two still parses, but its host is empty.
      if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) {
        into.push_back({path, quoted(trimmed) + " isn't a valid link (no host name)"});
      }
    }
  }

  // Rule 5: each cue's fields fit its trigger and action words.
  const Json& cues = member(stage, "cues");
  // This leaves the function, so a rule placed after the cue loop would be skipped for plans
  // without a cue list.
  if (!isObjectList(cues)) return;
  for (std::size_t l = 0; l < cues.size(); ++l) {
    const Json& cue = cues[l];
    const std::string cuePath = index("stage.cues", l);
    const Json& when = member(cue, "when");
    if (const std::string* kind = textOfPlanValidator(member(when, "kind")); kind && when.is_object()) {
      const std::string p = cuePath + ".when";
      const bool minuteKind = *kind == "minutes_since_live" || *kind == "minutes_into_segment";
      const Json& minutes = member(when, "minutes");
      // A boolean counts as present, with true as 1 and false as 0, so false gets "must be above
      // 0". A text such as "5" counts as absent and gets the message with the example.
      const bool minutesPresent = minutes.is_number() || minutes.is_boolean();
      if (minuteKind) {
        if (!minutesPresent) {
          into.push_back({p + ".minutes", cueMinutesExample(*kind)});
        } else if ((minutes.is_boolean() ? (minutes.get<bool>() ? 1.0 : 0.0) : minutes.get<double>()) <= 0) {
          into.push_back({p + ".minutes", "must be above 0"});
        }
      }
      if (*kind == "next_on_scene" && !has(when, "scene")) {
        into.push_back({p + ".scene", "next_on_scene needs scene: join, qa or end"});
      }
      if (*kind == "slide_reached" && !has(when, "slide")) {
        into.push_back({p + ".slide", "slide_reached needs slide (1-based)"});
      }
      // From here on the test runs the other way: a field that belongs to another kind is
      // reported, because PlanStage::trigger would pass over it without a word.
      if (!minuteKind && has(when, "minutes")) into.push_back({p + ".minutes", *kind + " doesn't take minutes"});
      if (*kind != "minutes_into_segment" && has(when, "segment")) {
        into.push_back({p + ".segment", "only minutes_into_segment takes a segment"});
      }
      if (*kind != "next_on_scene" && has(when, "scene")) {
        into.push_back({p + ".scene", "only next_on_scene takes a scene"});
      }
      if (*kind != "slide_reached" && has(when, "slide")) {
        into.push_back({p + ".slide", "only slide_reached takes a slide"});
      }
    }
    const Json& then = member(cue, "then");
    if (!isObjectList(then)) continue;
    for (std::size_t i = 0; i < then.size(); ++i) {
      const Json& action = then[i];
      const std::string* kind = textOfPlanValidator(member(action, "kind"));
      if (!kind) continue;
      const std::string p = cuePath + index(".then", i);
      // Scene actions and element actions exclude each other's field. Every word other than
      // show_scene is treated as an element action, unknown words included.
      if (*kind == "show_scene") {
        if (!has(action, "scene")) into.push_back({p + ".scene", "show_scene needs scene: slides, join, qa or end"});
        if (has(action, "element")) into.push_back({p + ".element", "show_scene takes a scene, not an element"});
      } else {
        if (!has(action, "element")) {
          into.push_back({p + ".element", *kind + " needs element: join_qr, captions, qa_rail, poll, brand_strip or timer"});
        }
        if (has(action, "scene")) into.push_back({p + ".scene", "only show_scene takes a scene"});
      }
      if (*kind == "flash") {
        if (!has(action, "seconds")) into.push_back({p + ".seconds", "flash needs seconds (1\u2013600), e.g. 30"});
      } else if (has(action, "seconds")) {
        into.push_back({p + ".seconds", "only flash takes seconds"});
      }
    }
  }
}

void PlanValidator::semantic(const Json& planObject, const Context& context, std::vector<PlanProblem>& into) {
  static const Json emptyObject = Json::object();
  // This binds a reference without copying, as both choices are const lvalues. emptyObject is
  // static, so references taken from plan further down stay valid in either case.
  const Json& plan = planObject.is_object() ? planObject : emptyObject;

  // Rule 1: a plan made for a later format version.
  const Json& version = member(plan, "schema_version");
  // Whole numbers from 2 up are reported, whether written 2 or 2.0; 1 and fractions such as 2.5
  // raise nothing here.
  if (version.is_number() && plan::isWhole(version.get<double>()) && version.get<double>() >= 2) {
    into.push_back({"schema_version", "this plan was made for a newer Quorvella (version " +
                                          plan::fmt(version.get<double>()) + "); this app reads " +
                                          std::to_string(1)});
  }

  // Rule 2: audience languages this computer can translate into.
  const Json& languages = member(plan, "languages");
  std::vector<std::string> audience;
  // Codes are taken just from a list made wholly of texts. texts() then skips nothing, so position
  // j in audience is also position j in the plan, as the path in the message needs.
  if (isTextList(member(languages, "audience"))) {
    for (const auto& code : texts(member(languages, "audience"))) audience.push_back(Lang::norm(code));
  }
  // An unset translationLangs skips the rule instead of reporting every language.
  if (context.translationLangs && !audience.empty()) {
    const auto& available = *context.translationLangs;
    std::vector<std::string> sorted(available.begin(), available.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t j = 0; j < audience.size(); ++j) {
      const std::string& code = audience[j];
      // A code passes if the list holds the code itself or its base, so a regional variant is
      // accepted when just its base language is listed.
      if (available.count(code) || available.count(Lang::base(code))) continue;
      into.push_back({index("languages.audience", j),
                      quoted(code) + " can't be translated on this computer. Available: " + joined(sorted, ", ")});
    }
  }

  // Rule 3: extra caption languages are audience languages.
  const Json& stage = member(plan, "stage");
  const Json& captionLangs = member(stage, "caption_also_languages");
  // Runs only when the plan has an audience key, since there is nothing to compare with otherwise.
  // Both sides go through Lang::norm before the comparison, and the message shows the code as
  // typed.
  if (has(languages, "audience") && isTextList(captionLangs)) {
    const auto codes = texts(captionLangs);
    for (std::size_t j = 0; j < codes.size(); ++j) {
      if (std::find(audience.begin(), audience.end(), Lang::norm(codes[j])) != audience.end()) continue;
      into.push_back({index("stage.caption_also_languages", j),
                      quoted(codes[j]) + " isn't an audience language; add it to languages.audience first"});
    }
  }

  // Rules 4 and 5.
  semanticScenes(stage.is_object() ? stage : emptyObject, into);

  // Rule 6: timer sections.
  const Json& segments = member(member(plan, "timer"), "segments");
  if (isObjectList(segments)) {
    std::vector<const Json*> list;
    for (const auto& s : segments) list.push_back(&s);
    std::size_t qaCount = 0;
    std::optional<std::size_t> firstQa;
    double total = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string* kind = textOfPlanValidator(member(*list[i], "kind"));
      if (kind && *kind == "qa") {
        ++qaCount;
        if (!firstQa) firstQa = i;
      }
      // Minutes of qa segments count towards the total too; a segment without a number adds
      // nothing.
      const Json& minutes = member(*list[i], "minutes");
      if (minutes.is_number()) total += minutes.get<double>();
    }
    if (qaCount >= 2) {
      into.push_back({"timer.segments", "has " + std::to_string(qaCount) +
                                            " qa segments; the Q&A countdown is one segment at the end (put other "
                                            "discussion into talk segments)"});
    }
    // For talk, qa, qa this adds a second problem to the one above: firstQa is 1, and 1 + 1 isn't
    // 3. For talk, qa it is 1 + 1 = 2, and nothing is reported.
    if (firstQa && *firstQa + 1 != list.size()) {
      into.push_back({index("timer.segments", *firstQa),
                      "the qa segment must be the last one (the Q&A countdown runs after the talk sections)"});
    }
    // True when every segment is qa, and also for an empty list, where 0 <= 0.
    if (list.size() <= qaCount) {
      into.push_back({"timer.segments", "needs at least one talk, exercise or break segment before Q&A (the section "
                                        "timer needs something to time)"});
    }
    if (total > 600) {
      into.push_back({"timer.segments", "adds up to " + plan::fmt(std::trunc(total)) + " minutes; at most 600"});
    }
  }

  // Rule 7: the deck is on this computer.
  std::optional<double> slideCount;
  if (const std::string* deckId = textOfPlanValidator(member(member(plan, "deck"), "deck_id"))) {
    // The ID is looked up in full upper case and in full lower case, so whichever of the two the
    // context holds is found however the plan wrote it. An unset deckIds skips the test.
    const std::string up = plan::upper(*deckId);
    const std::string low = plan::lower(*deckId);
    if (context.deckIds && !context.deckIds->count(up) && !context.deckIds->count(low)) {
      into.push_back({"deck.deck_id", "no deck " + *deckId +
                                          " on this computer. Upload it with upload_deck or import_deck_from_url and "
                                          "use the deck_id they return"});
    }
    // Looked up apart from the test above. When neither form has a count, slideCount stays empty
    // and rule 8 leaves the polls' slides unchecked.
    if (auto it = context.slideCounts.find(up); it != context.slideCounts.end()) {
      slideCount = it->second;
    } else if (auto lowIt = context.slideCounts.find(low); lowIt != context.slideCounts.end()) {
      slideCount = lowIt->second;
    }
  }

  // Rule 8: polls.
  const Json& polls = member(plan, "polls");
  // This leaves the function, so a rule added after the polls would be skipped for plans without a
  // poll list.
  if (!isObjectList(polls)) return;
  for (std::size_t i = 0; i < polls.size(); ++i) {
    const Json& poll = polls[i];
    const std::string p = index("polls", i);
    const std::string* kindText = textOfPlanValidator(member(poll, "kind"));
    const std::string kind = kindText ? *kindText : "";
    std::vector<std::string> options;
    if (isTextList(member(poll, "options"))) {
      for (const auto& o : texts(member(poll, "options"))) options.push_back(trimmedWhitespaceAndNewlines(o));
    }
    if (kind == "single" || kind == "multi") {
      if (options.size() < 2) into.push_back({p + ".options", "a " + kind + " poll needs 2\u20135 options"});
      std::unordered_set<std::string> seen;
      bool distinct = true;
      // insert stands before && distinct so that it runs for each option, and a single repeat
      // keeps the result false. "Yes " and "yes" collide, being trimmed above and put in lower
      // case here.
      for (const auto& o : options) distinct = seen.insert(plan::lower(canonicalForm(o))).second && distinct;
      if (!distinct) into.push_back({p + ".options", "options must all be different"});
    } else if (!options.empty()) {
      into.push_back({p + ".options", "a " + kind + " poll has no options (remove them, or use kind single/multi)"});
    }
    if (const Json& maxChoices = member(poll, "max_choices"); maxChoices.is_number()) {
      // With three options, 3 passes and 4 is reported. The bound is held at 1 or more, so a multi
      // poll without options isn't reported a second time for a max_choices of 1.
      const double c = std::trunc(maxChoices.get<double>());
      if (kind != "multi") {
        into.push_back({p + ".max_choices", "only multi polls take max_choices"});
      } else if (c > std::max<double>(1, static_cast<double>(options.size()))) {
        into.push_back({p + ".max_choices", "is " + plan::fmt(c) + " but the poll has " +
                                                std::to_string(options.size()) + " options"});
      }
    }
    if (const Json& slide = member(poll, "slide"); slide.is_number() && slideCount) {
      const double s = std::trunc(slide.get<double>());
      // Slides count from 1 in the plan, so slide 10 of a 10-slide deck passes and 11 is reported.
      if (s > *slideCount) {
        into.push_back({p + ".slide", "slide " + plan::fmt(s) + " doesn't exist; the deck has " +
                                          plan::fmt(*slideCount) + " slides"});
      }
    }
  }
}

std::vector<PlanProblem> PlanValidator::validate(const Json& value, const Context& context) {
  std::vector<PlanProblem> problems;
  check(value, PlanSchema::schema(), "", problems);
  // A value that isn't an object is replaced by an empty one, in which no rule finds anything to
  // report, so such a plan gets just the schema pass's problems.
  semantic(value.is_object() ? value : Json::object(), context, problems);
  return problems;
}

}  // namespace qv
