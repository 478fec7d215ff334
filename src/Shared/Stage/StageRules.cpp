/*
 * Converts cue triggers, conditions and actions to and from one-key JSON, phrases them in English
 * and hashes them. The QV_CASE entries give each variant alternative its name and field table,
 * which readOneKey, writeOneKey and kindOf pick by type. Labels are chosen with std::visit and
 * joined by StageRule::sentence. Hashing runs over the written JSON, so a change to the stored
 * form changes the hashes too. A new case needs a place in its Value variant, a QV_CASE entry, a
 * label branch and, for a trigger, a catalog item.
 */
#include "Shared/Stage/StageRules.h"
#include "Shared/Foundation/Overloaded.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>

#include "Shared/Foundation/JsonFields.h"

namespace qv {

namespace {

using json::Json;

// The description a reader of the three rule enumerations fails with when the object names no
// case or more than one.
constexpr const char* oneKeyProblem = "Invalid number of keys found, expected one.";

// Overrides what() so that the message stays exactly this text, whatever keys enclosing readers
// prepend to the error.
class OneKeyError : public json::DecodingError {
 public:
  OneKeyError() : DecodingError("", oneKeyProblem) {}
  const char* what() const noexcept override { return oneKeyProblem; }
};

// Each case's name, its JSON key, and the field table of its payload.
template <class T>
struct Case;

// Ties a case type to its name and payload fields in one step. The name is both the stored key and
// the result of kind(), so renaming one makes existing JSON unreadable. Cases without fields pass
// nothing after the name.
#define QV_CASE(Type, Name, ...)                    \
  template <>                                       \
  struct Case<Type> {                               \
    static constexpr std::string_view name = Name;  \
  };                                                \
  QV_JSON_FIELDS(Type, __VA_ARGS__)

using T = RuleTrigger;
QV_CASE(T::QuestionNew, "questionNew")
QV_CASE(T::QuestionPinned, "questionPinned")
QV_CASE(T::UnansweredAtLeast, "unansweredAtLeast", req("count", &R::count))
QV_CASE(T::QaSegmentOpened, "qaSegmentOpened")
QV_CASE(T::QaSegmentClosed, "qaSegmentClosed")
QV_CASE(T::SlideChanged, "slideChanged")
QV_CASE(T::SlideReached, "slideReached", req("index", &R::index))
QV_CASE(T::SectionReached, "sectionReached", req("index", &R::index))
QV_CASE(T::LastSlide, "lastSlide")
QV_CASE(T::PollOpened, "pollOpened")
QV_CASE(T::PollClosed, "pollClosed")
QV_CASE(T::PollVotesAtLeast, "pollVotesAtLeast", req("count", &R::count))
QV_CASE(T::TimeRemainingBelow, "timeRemainingBelow", req("seconds", &R::seconds))
QV_CASE(T::ElapsedAtLeast, "elapsedAtLeast", req("seconds", &R::seconds))
QV_CASE(T::ClockTime, "clockTime", req("minutes", &R::minutes))
QV_CASE(T::LiveElapsedAtLeast, "liveElapsedAtLeast", req("seconds", &R::seconds))
QV_CASE(T::SegmentElapsedAtLeast, "segmentElapsedAtLeast", req("seconds", &R::seconds), opt("segment", &R::segment))
QV_CASE(T::NextPressed, "nextPressed", req("scene", &R::scene))

using C = RuleCondition;
// The upper bound of liveElapsedBetween may be missing, which leaves the range open-ended;
// slideBetween needs both ends.
QV_CASE(C::QaSegment, "qaSegment", req("open", &R::open))
QV_CASE(C::LayoutIs, "layoutIs", req("id", &R::id))
QV_CASE(C::SlideBetween, "slideBetween", req("from", &R::from), req("to", &R::to))
QV_CASE(C::Poll, "poll", req("active", &R::active))
QV_CASE(C::ElementVisible, "elementVisible", req("element", &R::element), req("visible", &R::visible))
QV_CASE(C::SceneIs, "sceneIs", req("scene", &R::scene))
QV_CASE(C::LiveElapsedBetween, "liveElapsedBetween", req("from", &R::from), opt("to", &R::to))

using A = RuleAction;
// openPoll may lack an id, and its label then speaks of the next poll instead of a given one.
QV_CASE(A::SwitchLayout, "switchLayout", req("id", &R::id))
QV_CASE(A::RestoreLayout, "restoreLayout")
QV_CASE(A::Show, "show", req("element", &R::element))
QV_CASE(A::Hide, "hide", req("element", &R::element))
QV_CASE(A::Flash, "flash", req("element", &R::element), req("seconds", &R::seconds))
QV_CASE(A::ShowBlurb, "showBlurb", req("seconds", &R::seconds))
QV_CASE(A::OpenPoll, "openPoll", opt("id", &R::id))
QV_CASE(A::PinTopQuestion, "pinTopQuestion")
QV_CASE(A::StartQASegment, "startQASegment")
QV_CASE(A::StartTimer, "startTimer")
QV_CASE(A::ShowScene, "showScene", req("scene", &R::scene))

#undef QV_CASE

template <class V, std::size_t... I>
V readOneKey(const Json& j, std::index_sequence<I...>) {
  // Checked before the key lookups below, which make sense only on an object.
  if (!j.is_object()) json::detail::typeMismatch(j, "an object");
  // Counts how many of this variant's case names occur as keys. Keys that name no case are not
  // counted, so {"lastSlide":{},"note":1} gives 1 and is accepted, while
  // {"lastSlide":{},"pollOpened":{}} gives 2 and fails.
  std::size_t known = 0;
  ((known += j.contains(std::string(Case<std::variant_alternative_t<I, V>>::name)) ? 1 : 0), ...);
  if (known != 1) throw OneKeyError();
  std::optional<V> result;
  // Runs once per alternative. The index arrives as an integral_constant, so its type carries the
  // number and the alternative can be named at compile time.
  auto tryCase = [&](auto index) {
    using Alt = std::variant_alternative_t<decltype(index)::value, V>;
    auto it = j.find(std::string(Case<Alt>::name));
    // Taken for every alternative but the one whose key is present.
    if (it == j.end()) return;
    try {
      Alt value{};
      json::readFields(*it, value, qvJsonFields(&value));
      result.emplace(std::in_place_type<Alt>, std::move(value));
    } catch (json::DecodingError& e) {
      // Puts the case name in front of the failing field's path, then rethrows the same exception
      // object, keeping its real type.
      e.prependKey(Case<Alt>::name);
      throw;
    }
  };
  (tryCase(std::integral_constant<std::size_t, I>{}), ...);
  // The count of exactly one guarantees that one tryCase call has filled the result, or has thrown
  // before this point.
  return std::move(*result);
}

// Expands to one index per alternative, so cases added to the variant are covered without a change
// here.
template <class V>
V readOneKey(const Json& j) {
  return readOneKey<V>(j, std::make_index_sequence<std::variant_size_v<V>>{});
}

// The inverse of readOneKey: SlideReached{4} becomes {"slideReached":{"index":4}}.
template <class V>
Json writeOneKey(const V& v) {
  return std::visit(
      [](const auto& value) {
        using Alt = std::decay_t<decltype(value)>;
        Json payload;
        json::writeFields(payload, value, qvJsonFields(&value));
        Json out = Json::object();
        out[std::string(Case<Alt>::name)] = std::move(payload);
        return out;
      },
      v);
}

// The view points at a string literal held by Case, so it stays valid after v is gone.
template <class V>
std::string_view kindOf(const V& v) {
  return std::visit([](const auto& value) { return Case<std::decay_t<decltype(value)>>::name; }, v);
}

// A stored position shown one-based; the top of the range has no successor in 64 bits.
std::string plusOne(std::int64_t position) {
  // Adding 1 to the largest signed value would be undefined behaviour, so the sum is done unsigned
  // and gives 9223372036854775808. An ordinary index 0 gives "1".
  if (position == std::numeric_limits<std::int64_t>::max()) {
    return std::to_string(static_cast<std::uint64_t>(position) + 1);
  }
  return std::to_string(position + 1);
}

// Whole seconds toward zero; not-finite values are written as text.
std::string wholeSeconds(double seconds) {
  // NaN and the infinities must leave before the cast below, which is undefined for them.
  if (std::isnan(seconds)) return "nan";
  if (std::isinf(seconds)) return seconds > 0 ? "inf" : "-inf";
  double whole = std::trunc(seconds);
  // The lower bound, -2^63, fits in 64 bits, but 2^63 does not, hence >= on one side and < on the
  // other. 8.9 prints as "8", and -0.5 prints as "0" because the cast drops the sign of -0.0.
  if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
    return std::to_string(static_cast<std::int64_t>(whole));
  }
  // The largest double has 309 digits before the point; with a sign and the terminator that is 311
  // characters, so 400 hold any value.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  return buffer;
}

// The text includes the case name, so show and hide of the same element hash different strings.
std::size_t hashJson(const Json& j) { return std::hash<std::string>{}(json::dump(j)); }

}  // namespace

// 45 gives "45 s", 120 gives "2 min", 90 gives "1 min 30 s" and 3600 gives "60 min". Zero and
// negative values take the first branch and stay in seconds.
std::string RuleTrigger::duration(std::int64_t s) {
  if (s < 60) return std::to_string(s) + " s";
  if (s % 60 == 0) return std::to_string(s / 60) + " min";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

// Built once, on the first call, and then shared, so the returned reference stays valid until the
// program's static objects are destroyed.
const std::vector<RuleTrigger>& RuleTrigger::catalog() {
  // Positions are zero-based and times use each case's own unit: SectionReached{1} reads as
  // section 2, ElapsedAtLeast{1200} is 20 min in seconds, and ClockTime{1200} is 20:00 in minutes.
  static const std::vector<RuleTrigger> all{
      QuestionNew{},          QuestionPinned{},        UnansweredAtLeast{5},     QaSegmentOpened{},
      QaSegmentClosed{},      SlideChanged{},          SlideReached{0},          SectionReached{1},
      LastSlide{},            PollOpened{},            PollClosed{},             PollVotesAtLeast{20},
      TimeRemainingBelow{120}, ElapsedAtLeast{1200},   ClockTime{1200},          LiveElapsedAtLeast{600},
      SegmentElapsedAtLeast{300, std::nullopt}, NextPressed{StageScene::slides}};
  return all;
}

// std::visit needs the same return type from every branch, so those returning a bare literal
// declare std::string. An alternative without a branch does not compile.
std::string RuleTrigger::label() const {
  return std::visit(
      Overloaded{
          [](const QuestionNew&) -> std::string { return "a new question arrives"; },
          [](const QuestionPinned&) -> std::string { return "a question is pinned"; },
          [](const UnansweredAtLeast& v) { return std::to_string(v.count) + "+ questions are unanswered"; },
          [](const QaSegmentOpened&) -> std::string { return "the Q&A segment opens"; },
          [](const QaSegmentClosed&) -> std::string { return "the Q&A segment closes"; },
          [](const SlideChanged&) -> std::string { return "the slide changes"; },
          [](const SlideReached& v) { return "slide " + plusOne(v.index) + " is reached"; },
          [](const SectionReached& v) { return "section " + plusOne(v.index) + " starts"; },
          [](const LastSlide&) -> std::string { return "the last slide is reached"; },
          [](const PollOpened&) -> std::string { return "a poll opens"; },
          [](const PollClosed&) -> std::string { return "a poll closes"; },
          [](const PollVotesAtLeast& v) { return "a poll reaches " + std::to_string(v.count) + " votes"; },
          [](const TimeRemainingBelow& v) { return duration(v.seconds) + " remain in the section"; },
          [](const ElapsedAtLeast& v) { return duration(v.seconds) + " of the talk have passed"; },
          [](const ClockTime& v) {
            char buffer[64];
            // Minutes since midnight split into hours and minutes: 605 gives 10 and 5, shown as
            // "it is 10:05". The casts match %lld on platforms where int64_t is long.
            std::snprintf(buffer, sizeof buffer, "it is %02lld:%02lld", static_cast<long long>(v.minutes / 60),
                          static_cast<long long>(v.minutes % 60));
            return std::string(buffer);
          },
          [](const LiveElapsedAtLeast& v) { return duration(v.seconds) + " have passed since going live"; },
          [](const SegmentElapsedAtLeast& v) {
            return duration(v.seconds) + " into " + (v.segment ? "section " + plusOne(*v.segment) : "a segment");
          },
          [](const NextPressed& v) -> std::string {
            // On the slides scene the trigger concerns Next after the last slide, so it gets its
            // own wording instead of the scene's name.
            if (v.scene == StageScene::slides) return "the presenter presses Next after the last slide";
            return "the presenter presses Next on the " + std::string(displayName(v.scene)) + " scene";
          },
      },
      value);
}

std::string_view RuleTrigger::kind() const { return kindOf(value); }

RuleCondition::RuleCondition() : value(QaSegment{}) {}

// The phrases must read on after "if ", and LayoutIs stays general because the condition holds
// only an id and no layout name.
std::string RuleCondition::label() const {
  return std::visit(
      Overloaded{
          [](const QaSegment& v) -> std::string {
            return v.open ? "the Q&A segment is open" : "the Q&A segment is closed";
          },
          [](const LayoutIs&) -> std::string { return "a specific layout is showing"; },
          [](const SlideBetween& v) { return "the slide is " + plusOne(v.from) + "\u2013" + plusOne(v.to); },
          [](const Poll& v) -> std::string { return v.active ? "a poll is on" : "no poll is on"; },
          [](const ElementVisible& v) {
            return std::string(displayName(v.element)) + " is " + (v.visible ? "visible" : "hidden");
          },
          [](const SceneIs& v) { return "the " + std::string(displayName(v.scene)) + " scene shows"; },
          [](const LiveElapsedBetween& v) {
            if (!v.to) return RuleTrigger::duration(v.from) + " have passed since going live";
            return "it is " + RuleTrigger::duration(v.from) + "\u2013" + RuleTrigger::duration(*v.to) +
                   " after going live";
          },
      },
      value);
}

std::string_view RuleCondition::kind() const { return kindOf(value); }

// Durations here are doubles and go through wholeSeconds, not RuleTrigger::duration, so a flash of
// 120.0 reads "for 120 s" and not "2 min".
std::string RuleAction::label() const {
  return std::visit(
      Overloaded{
          [](const SwitchLayout&) -> std::string { return "switch layout"; },
          [](const RestoreLayout&) -> std::string { return "back to the slide layout"; },
          [](const Show& v) { return "show " + std::string(displayName(v.element)); },
          [](const Hide& v) { return "hide " + std::string(displayName(v.element)); },
          [](const Flash& v) {
            return "show " + std::string(displayName(v.element)) + " for " + wholeSeconds(v.seconds) + " s";
          },
          [](const ShowBlurb& v) { return "show the question for " + wholeSeconds(v.seconds) + " s"; },
          [](const OpenPoll& v) -> std::string { return v.id ? "open a poll" : "open the next poll"; },
          [](const PinTopQuestion&) -> std::string { return "pin the top question"; },
          [](const StartQASegment&) -> std::string { return "start the Q&A segment"; },
          [](const StartTimer&) -> std::string { return "start the timer"; },
          [](const ShowScene& v) -> std::string {
            if (v.scene == StageScene::slides) return "go back to the slides";
            return "show the full-screen " + std::string(displayName(v.scene)) + " scene";
          },
      },
      value);
}

std::string_view RuleAction::kind() const { return kindOf(value); }

// SlideChanged with Poll{false} and RestoreLayout gives "When the slide changes, if no poll is on,
// back to the slide layout." Actions appear in list order, with ", then " before each one after
// the first.
std::string StageRule::sentence() const {
  std::string s = "When " + trigger.label();
  if (condition) s += ", if " + condition->label();
  s += ", ";
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (i > 0) s += ", then ";
    s += actions[i].label();
  }
  s += ".";
  return s;
}

// The value is assigned only after readOneKey has returned, so a failed read leaves the old one in
// place. The reader and writer below each share the same case table, which keeps both directions
// in step.
void from_json(const Json& j, RuleTrigger& v) { v.value = readOneKey<RuleTrigger::Value>(j); }
void to_json(Json& j, const RuleTrigger& v) { j = writeOneKey(v.value); }
void from_json(const Json& j, RuleCondition& v) { v.value = readOneKey<RuleCondition::Value>(j); }
void to_json(Json& j, const RuleCondition& v) { j = writeOneKey(v.value); }
void from_json(const Json& j, RuleAction& v) { v.value = readOneKey<RuleAction::Value>(j); }
void to_json(Json& j, const RuleAction& v) { j = writeOneKey(v.value); }

// A missing condition means the rule has none, and sentence() then drops its "if" part.
QV_JSON_FRESH_CODING(StageRule,
    req("id", &R::id),
    req("name", &R::name),
    req("enabled", &R::enabled),
    opt("preset", &R::preset),
    req("trigger", &R::trigger),
    opt("condition", &R::condition),
    req("actions", &R::actions))

// Equal values write equal JSON (a -0.0 duration aside, which compares equal to 0 and is
// written as 0 too), so hashing the written form agrees with equality.
std::size_t hashValue(const RuleTrigger& v) { return hashJson(json::encode(v)); }
// Each call builds and prints the whole JSON form, so the cost grows with the payload and is well
// above that of hashing a plain field.
std::size_t hashValue(const RuleCondition& v) { return hashJson(json::encode(v)); }
std::size_t hashValue(const RuleAction& v) { return hashJson(json::encode(v)); }

}  // namespace qv
