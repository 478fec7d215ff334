/*
 * Flattens plans into leaves of path and readable text, and pairs two such lists into changes. The
 * flattening walks down through objects and hands anything else to the renderers, which call each
 * other and pass a depth along so that nesting stays bounded. The comparison looks up each draft
 * leaf by its path among the current ones, so both sides must be flattened by the same rules.
 * KeptLeaves builds the same list section by section and holds state between calls; the remaining
 * functions share just constant tables.
 */
#include "Prep/PlanDiff.h"

#include <cmath>

#include "Prep/PlanText.h"

namespace qv {

using json::Json;

namespace {

// Plan values nest a handful of levels; outside JSON is bounded by the reader at 128.
constexpr int maxDepth = 128;

// Declared ahead because action and line call it for nested values, while it calls line for
// objects.
std::string renderAt(const Json& value, int depth);

const char* const dot = " \u00b7 ";

// Null when the key is missing or its value is no string, so a number under "kind" reads as no
// kind. The pointer looks into the object and is good only while that object lives unchanged.
const std::string* textOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}
// Unlike textOf this accepts any type, so a key holding JSON null still gives a pointer.
const Json* memberOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
// An empty array counts as a text list. That is why line tests a poll's options for emptiness
// itself; otherwise the question would be followed by empty brackets.
bool isTextListPlanDiff(const Json& v) {
  if (!v.is_array()) return false;
  for (const auto& i : v) {
    if (!i.is_string()) return false;
  }
  return true;
}

// 2.5 goes to fmtG, 20 to fmt. The isfinite test matters for NaN, which is unequal to its own
// trunc and would otherwise be taken for a fraction.
std::string renderNumber(double x) {
  // A whole number keeps no fraction; a whole number beyond the 64-bit range keeps its double form.
  if (std::isfinite(x) && std::trunc(x) != x) return plan::fmtG(x);
  return plan::fmt(x);
}

// Describes one action of a cue: kind "show", scene "qa" and seconds 5 give "show qa 5 s". A scene
// wins over an element when both are set, and a missing kind shows as "?".
std::string action(const Json& a, int depth) {
  std::vector<std::string> parts;
  const std::string* kind = textOf(a, "kind");
  parts.push_back(kind ? *kind : "?");
  if (const std::string* scene = textOf(a, "scene")) {
    parts.push_back(*scene);
  } else if (const std::string* element = textOf(a, "element")) {
    parts.push_back(*element);
  }
  if (const Json* seconds = memberOf(a, "seconds")) parts.push_back(renderAt(*seconds, depth + 1) + " s");
  // Empty texts are left out so that joining does not produce doubled spaces.
  std::vector<std::string> kept;
  for (auto& p : parts) {
    if (!p.empty()) kept.push_back(std::move(p));
  }
  return joined(kept, " ");
}

// Puts one object on a line, choosing the form by the keys it has, and the first match wins. A cue
// may also have a name, but its minutes sit inside "when", so it passes the segment test and
// reaches its own. Kind cannot tell the forms apart, as several carry it.
std::string line(const Json& o, int depth) {
  // Timer segment.
  if (const std::string* name = textOf(o, "name"); name && o.contains("minutes")) {
    // Name "Intro", minutes 5 and kind "talk" give "Intro · 5 min · talk".
    std::string out = *name + dot + renderAt(o.at("minutes"), depth + 1) + " min";
    if (const std::string* kind = textOf(o, "kind")) out += dot + *kind;
    return out;
  }
  // Poll.
  if (const std::string* question = textOf(o, "question")) {
    const std::string* kind = textOf(o, "kind");
    // Kind "choice", question "Tea?", options Yes and No and slide 4 give "choice: Tea? (Yes / No)
    // · slide 4".
    std::string out = (kind ? *kind : "poll") + ": " + *question;
    if (const Json* options = memberOf(o, "options"); options && isTextListPlanDiff(*options) && !options->empty()) {
      out += " (" + joined(options->get<std::vector<std::string>>(), " / ") + ")";
    }
    if (const Json* slide = memberOf(o, "slide")) out += " \u00b7 slide " + renderAt(*slide, depth + 1);
    // Shown just for a whole number above zero; zero, a negative or a value stored as floating
    // point adds nothing.
    if (const Json* close = memberOf(o, "auto_close_seconds");
        close && (close->is_number_integer() || close->is_number_unsigned()) && close->get<double>() > 0) {
      out += " \u00b7 closes after " + renderNumber(close->get<double>()) + " s";
    }
    return out;
  }
  // Cue.
  if (const Json* when = memberOf(o, "when"); when && when->is_object() && textOf(*when, "kind")) {
    std::string out;
    if (const std::string* name = textOf(o, "name")) out += *name + ": ";
    out += "when ";
    // The trigger's kind comes first, then those of the four keys that are set, in this fixed
    // order: kind "at" with minutes 5 reads "when at, minutes 5 → ".
    std::vector<std::string> trigger{*textOf(*when, "kind")};
    for (const char* key : {"minutes", "segment", "scene", "slide"}) {
      if (const Json* v = memberOf(*when, key)) trigger.push_back(std::string(key) + " " + renderAt(*v, depth + 1));
    }
    out += joined(trigger, ", ") + " \u2192 ";
    if (const Json* then = memberOf(o, "then"); then && then->is_array()) {
      // A single entry that is no object suppresses the whole list of actions, and the text then
      // ends at the arrow.
      bool allObjects = true;
      for (const auto& a : *then) allObjects = allObjects && a.is_object();
      if (allObjects) {
        std::vector<std::string> actions;
        for (const auto& a : *then) actions.push_back(action(a, depth + 1));
        out += joined(actions, ", ");
      }
    }
    return out;
  }
  // End-screen link.
  if (const std::string* url = textOf(o, "url")) {
    std::vector<std::string> parts;
    const std::string* kind = textOf(o, "kind");
    parts.push_back(kind ? *kind : "link");
    if (const std::string* label = textOf(o, "label")) parts.push_back("\"" + *label + "\"");
    parts.push_back(*url);
    // Only an explicit false is worth a word; true, a missing key or another type stays silent.
    if (const Json* qr = memberOf(o, "qr"); qr && qr->is_boolean() && !qr->get<bool>()) parts.push_back("no QR");
    return joined(parts, dot);
  }
  // Icebreaker seed.
  if (const std::string* topic = textOf(o, "topic")) {
    // A topic without a prompt falls through to the plain key=value form below.
    if (const std::string* prompt = textOf(o, "prompt")) return *topic + ": " + *prompt;
  }
  std::vector<std::string> pairs;
  for (auto it = o.begin(); it != o.end(); ++it) pairs.push_back(it.key() + "=" + renderAt(it.value(), depth + 1));
  return joined(pairs, ", ");
}

// The depth test comes first so that every path through the recursion ends. Depth counts calls
// rather than JSON levels: an object inside an object costs two, one for line and one for coming
// back here.
std::string renderAt(const Json& value, int depth) {
  if (depth > maxDepth) return "\u2026";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
  if (value.is_number()) return renderNumber(value.get<double>());
  if (value.is_array()) {
    // A list of plain texts stays on one line, as in "en, de"; any other list gets a line for each
    // item.
    if (isTextListPlanDiff(value)) return joined(value.get<std::vector<std::string>>(), ", ");
    std::vector<std::string> lines;
    for (const auto& item : value) lines.push_back(item.is_object() ? line(item, depth + 1) : renderAt(item, depth + 1));
    return joined(lines, "\n");
  }
  if (value.is_object()) return line(value, depth + 1);
  // Reached by null, for example one inside a list; flattenAt skips null members of the objects it
  // walks.
  return json::dump(value);
}

void flattenAt(const Json& value, const std::string& prefix, int depth, std::vector<PlanDiff::Field>& out) {
  if (!value.is_object() || depth > maxDepth) {
    out.push_back({prefix, renderAt(value, depth)});
    return;
  }
  // Object keys iterate in ascending byte order, which is code point order for UTF-8.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.value().is_null()) continue;
    // Left out at the top level alone; the same names deeper down, or under a prefix given by the
    // caller, remain leaves.
    if (prefix.empty() && (it.key() == "format" || it.key() == "schema_version")) continue;
    flattenAt(it.value(), prefix.empty() ? it.key() : prefix + "." + it.key(), depth + 1, out);
  }
}

}  // namespace

// Keys must match the dotted paths flattenAt builds. A path without an entry is no error: diff
// then shows the path itself as the label.
const std::map<std::string, std::string>& PlanDiff::labels() {
  static const std::map<std::string, std::string> table{
      {"talk.title", "Title"},
      {"talk.presenter", "Presenter"},
      {"talk.starts_at", "Starts at"},
      {"talk.meetup_name", "Join-link name"},
      {"talk.venue.name", "Venue"},
      {"talk.venue.address", "Address"},
      {"talk.venue.room", "Room"},
      {"talk.note_for_presenter", "Note for you"},
      {"join.mode", "Phones join via"},
      {"join.wifi_ssid", "Wi-Fi name"},
      {"join.show_wifi_code", "Wi-Fi code on the join card"},
      {"languages.spoken", "I speak"},
      {"languages.audience", "Audience reads"},
      {"glossary.do_not_translate", "Never translate"},
      {"deck.deck_id", "Deck id"},
      {"deck.file_name", "Deck"},
      {"deck.slide_count", "Slides"},
      {"stage.template", "Stage layout"},
      {"stage.style", "Style"},
      {"stage.public_timer", "Timer on the projector"},
      {"stage.live_tally", "LIVE tally"},
      {"stage.lower_third", "Lower third"},
      {"stage.series_name", "Series name"},
      {"stage.caption_also_languages", "Second caption line"},
      {"timer.segments", "Segments"},
      {"timer.auto_advance", "Advance automatically"},
      {"timer.alerts.amber_minutes_left", "Amber at (min left)"},
      {"timer.alerts.question_alerts", "Question alerts"},
      {"timer.alerts.qa_ending_warning", "Q&A ending warning"},
      {"stage.scenes.qr_first_minutes", "Join QR for the first (min)"},
      {"stage.scenes.qa_after_slides", "Q&A scene after the slides"},
      {"stage.scenes.end_after_qa", "End screen after Q&A"},
      {"stage.scenes.join_headline", "Join card headline"},
      {"stage.scenes.qa_title", "Q&A scene title"},
      {"stage.scenes.end_screen.title", "End screen title"},
      {"stage.scenes.end_screen.subtitle", "End screen subtitle"},
      {"stage.scenes.end_screen.links", "End screen links"},
      {"stage.scenes.end_screen.in_recap", "End links in the recap"},
      {"stage.cues", "Stage cues"},
      {"polls", "Prepared polls"},
      {"qa.moderation", "Approve questions first"},
      {"qa.allow_anonymous", "Anonymous questions"},
      {"qa.merge_threshold", "Merge suggestions at"},
      {"qa.post_talk_chat", "Post-talk chat"},
      {"qa.chat_hours", "Chat open (hours)"},
      {"icebreakers.enabled", "Icebreakers"},
      {"icebreakers.seeds", "Icebreaker starters"},
      {"recap.release", "Recap release"},
      {"recap.offer_email", "Offer recap by email"},
  };
  return table;
}

// Looks at the part before the first dot: "talk.venue.name" gives "Talk". A path with no dot, such
// as "polls", is used whole, because substr accepts npos as a length.
std::string PlanDiff::section(const std::string& path) {
  static const std::map<std::string, std::string> headings{
      {"talk", "Talk"},   {"join", "Join"},   {"languages", "Languages"}, {"glossary", "Glossary"},
      {"deck", "Deck"},   {"stage", "Stage"}, {"timer", "Timer"},         {"polls", "Polls"},
      {"qa", "Q&A"},      {"icebreakers", "Icebreakers"}, {"recap", "Recap & email"},
  };
  auto it = headings.find(path.substr(0, path.find('.')));
  return it == headings.end() ? "Other" : it->second;
}

std::vector<PlanDiff::Field> PlanDiff::flatten(const Json& value, const std::string& prefix) {
  std::vector<Field> out;
  flattenAt(value, prefix, 0, out);
  return out;
}

std::string PlanDiff::render(const Json& value) { return renderAt(value, 0); }

namespace {

// One top-level section of a plan: equal in two plans, and the plan holding it alone.
struct PlanSection {
  bool (*same)(const TalkPlan&, const TalkPlan&);
  // Kept apart from alone so that a section the plan lacks can be told from one that is there but
  // could not be written.
  bool (*present)(const TalkPlan&);
  TalkPlan (*alone)(const TalkPlan&);
};

// Member points to one of the plan's optional sections. The lambdas capture nothing, so they
// convert to plain function pointers and the table can be constexpr.
template <auto Member>
constexpr PlanSection planSection() {
  return {[](const TalkPlan& a, const TalkPlan& b) { return plan::same(a.*Member, b.*Member); },
          [](const TalkPlan& p) { return (p.*Member).has_value(); },
          [](const TalkPlan& p) {
            TalkPlan only;
            // Both header fields are cleared so that they cannot fill the JSON: KeptLeaves::of
            // reads an empty result as a section that wrote nothing.
            only.format.reset();
            only.schemaVersion.reset();
            only.*Member = p.*Member;
            return only;
          }};
}

// In the byte order of their keys, the order flatten gives their leaves in.
constexpr PlanSection planSections[] = {
    planSection<&TalkPlan::deck>(),  planSection<&TalkPlan::glossary>(),  planSection<&TalkPlan::icebreakers>(),
    planSection<&TalkPlan::join>(),  planSection<&TalkPlan::languages>(), planSection<&TalkPlan::polls>(),
    planSection<&TalkPlan::qa>(),    planSection<&TalkPlan::recap>(),     planSection<&TalkPlan::stage>(),
    planSection<&TalkPlan::talk>(),  planSection<&TalkPlan::timer>(),
};

}  // namespace

// Flattens again just the sections that differ from the last plan: after a change to the title,
// talk is redone and the other ten are kept. The first call, or one after a failure, has no last
// plan and redoes them all. The returned reference is to a member that the next call may rewrite,
// so a caller that needs the leaves longer must copy them.
const std::vector<PlanDiff::Field>& PlanDiff::KeptLeaves::of(const TalkPlan& plan) {
  constexpr std::size_t count = std::size(planSections);
  sections_.resize(count);
  bool changed = !last_, unwritable = false;
  for (std::size_t i = 0; i < count; ++i) {
    const PlanSection& s = planSections[i];
    if (last_ && s.same(*last_, plan)) continue;
    changed = true;
    const Json j = s.alone(plan).jsonObject();
    // A section that cannot be written leaves the whole plan unwritten, as jsonObject does.
    if (s.present(plan) && j.empty()) unwritable = true;
    // Replaces the section's old leaves instead of adding to them, so fields removed from the plan
    // disappear.
    sections_[i] = flatten(j);
  }
  if (unwritable) {
    // Some sections may already hold leaves of this plan, while last_ still describes an earlier
    // one. Forgetting last_ forces a full redo; otherwise a return to the earlier plan would
    // compare equal and keep the wrong leaves.
    last_.reset();
    all_.clear();
    return all_;
  }
  // With nothing changed, both the joined list and the stored plan stay as they are, which spares
  // copying the plan.
  if (changed) {
    all_.clear();
    // Joining in table order is what makes the result match flatten, so a new section must be
    // entered at its key's place in byte order.
    for (const auto& fields : sections_) all_.insert(all_.end(), fields.begin(), fields.end());
    last_ = plan;
  }
  return all_;
}

std::vector<PlanDiff::Change> PlanDiff::diff(const TalkPlan& draft, const TalkPlan& current) {
  return diff(flatten(draft.jsonObject()), flatten(current.jsonObject()));
}

// Follows the draft's leaves and their order. A path found only in the current plan gives no
// change, so silence in the draft does not read as a removal: with title "B" in the draft, and
// title "A" and a presenter in the current plan, the result is one change from "A" to "B".
std::vector<PlanDiff::Change> PlanDiff::diff(const std::vector<Field>& draft, const std::vector<Field>& current) {
  // Views and pointers into current, with no texts copied; they hold because current outlives this
  // map.
  std::map<std::string_view, const std::string*> now;
  for (const auto& f : current) now.emplace(f.path, &f.value);
  std::vector<Change> changes;
  changes.reserve(draft.size());
  const auto& table = labels();
  for (const auto& f : draft) {
    Change c;
    auto label = table.find(f.path);
    c.label = label == table.end() ? f.path : label->second;
    c.section = section(f.path);
    // Without a match the optional stays empty, which differs from a current value that is an
    // empty text.
    if (auto it = now.find(f.path); it != now.end()) c.current = *it->second;
    c.path = f.path;
    c.proposed = f.value;
    changes.push_back(std::move(c));
  }
  return changes;
}

}  // namespace qv
