#include "Shared/Stage/StageRules.h"
#include "Shared/Foundation/Overloaded.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>

namespace qv {

namespace {

using json::Json;

// The description a reader of the three rule enumerations fails with when the object names no
// case or more than one.
constexpr const char* oneKeyProblem = "Invalid number of keys found, expected one.";

class OneKeyError : public json::DecodingError {
 public:
  OneKeyError() : DecodingError("", oneKeyProblem) {}
  const char* what() const noexcept override { return oneKeyProblem; }
};

template <class T>
struct Case;

#define QV_CASE0(Type, Name)                        \
  template <>                                       \
  struct Case<Type> {                               \
    static constexpr std::string_view name = Name;  \
    template <class V, class F>                     \
    static void each(V&, F&&) {}                    \
  };
#define QV_CASE1(Type, Name, A)                     \
  template <>                                       \
  struct Case<Type> {                               \
    static constexpr std::string_view name = Name;  \
    template <class V, class F>                     \
    static void each(V& v, F&& f) {                 \
      f(#A, v.A);                                   \
    }                                               \
  };
#define QV_CASE2(Type, Name, A, B)                  \
  template <>                                       \
  struct Case<Type> {                               \
    static constexpr std::string_view name = Name;  \
    template <class V, class F>                     \
    static void each(V& v, F&& f) {                 \
      f(#A, v.A);                                   \
      f(#B, v.B);                                   \
    }                                               \
  };

using T = RuleTrigger;
QV_CASE0(T::QuestionNew, "questionNew")
QV_CASE0(T::QuestionPinned, "questionPinned")
QV_CASE1(T::UnansweredAtLeast, "unansweredAtLeast", count)
QV_CASE0(T::QaSegmentOpened, "qaSegmentOpened")
QV_CASE0(T::QaSegmentClosed, "qaSegmentClosed")
QV_CASE0(T::SlideChanged, "slideChanged")
QV_CASE1(T::SlideReached, "slideReached", index)
QV_CASE1(T::SectionReached, "sectionReached", index)
QV_CASE0(T::LastSlide, "lastSlide")
QV_CASE0(T::PollOpened, "pollOpened")
QV_CASE0(T::PollClosed, "pollClosed")
QV_CASE1(T::PollVotesAtLeast, "pollVotesAtLeast", count)
QV_CASE1(T::TimeRemainingBelow, "timeRemainingBelow", seconds)
QV_CASE1(T::ElapsedAtLeast, "elapsedAtLeast", seconds)
QV_CASE1(T::ClockTime, "clockTime", minutes)
QV_CASE1(T::LiveElapsedAtLeast, "liveElapsedAtLeast", seconds)
QV_CASE2(T::SegmentElapsedAtLeast, "segmentElapsedAtLeast", seconds, segment)
QV_CASE1(T::NextPressed, "nextPressed", scene)

using C = RuleCondition;
QV_CASE1(C::QaSegment, "qaSegment", open)
QV_CASE1(C::LayoutIs, "layoutIs", id)
QV_CASE2(C::SlideBetween, "slideBetween", from, to)
QV_CASE1(C::Poll, "poll", active)
QV_CASE2(C::ElementVisible, "elementVisible", element, visible)
QV_CASE1(C::SceneIs, "sceneIs", scene)
QV_CASE2(C::LiveElapsedBetween, "liveElapsedBetween", from, to)

using A = RuleAction;
QV_CASE1(A::SwitchLayout, "switchLayout", id)
QV_CASE0(A::RestoreLayout, "restoreLayout")
QV_CASE1(A::Show, "show", element)
QV_CASE1(A::Hide, "hide", element)
QV_CASE2(A::Flash, "flash", element, seconds)
QV_CASE1(A::ShowBlurb, "showBlurb", seconds)
QV_CASE1(A::OpenPoll, "openPoll", id)
QV_CASE0(A::PinTopQuestion, "pinTopQuestion")
QV_CASE0(A::StartQASegment, "startQASegment")
QV_CASE0(A::StartTimer, "startTimer")
QV_CASE1(A::ShowScene, "showScene", scene)

#undef QV_CASE0
#undef QV_CASE1
#undef QV_CASE2

template <class F>
void readField(const json::Reader& r, std::string_view key, F& field) {
  if constexpr (json::IsOptional<F>::value) {
    r.opt(key, field);
  } else {
    r.req(key, field);
  }
}

template <class F>
void writeField(json::Writer& w, std::string_view key, const F& field) {
  if constexpr (json::IsOptional<F>::value) {
    w.opt(key, field);
  } else {
    w.put(key, field);
  }
}

template <class V, std::size_t... I>
V readOneKey(const Json& j, std::index_sequence<I...>) {
  if (!j.is_object()) json::detail::typeMismatch(j, "an object");
  std::size_t known = 0;
  ((known += j.contains(std::string(Case<std::variant_alternative_t<I, V>>::name)) ? 1 : 0), ...);
  if (known != 1) throw OneKeyError();
  std::optional<V> result;
  auto tryCase = [&](auto index) {
    using Alt = std::variant_alternative_t<decltype(index)::value, V>;
    auto it = j.find(std::string(Case<Alt>::name));
    if (it == j.end()) return;
    try {
      if (!it->is_object()) json::detail::typeMismatch(*it, "an object");
      json::Reader r(*it);
      Alt value{};
      Case<Alt>::each(value, [&](std::string_view key, auto& field) { readField(r, key, field); });
      result.emplace(std::in_place_type<Alt>, std::move(value));
    } catch (json::DecodingError& e) {
      e.prependKey(Case<Alt>::name);
      throw;
    }
  };
  (tryCase(std::integral_constant<std::size_t, I>{}), ...);
  return std::move(*result);
}

template <class V>
V readOneKey(const Json& j) {
  return readOneKey<V>(j, std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class V>
Json writeOneKey(const V& v) {
  return std::visit(
      [](const auto& value) {
        using Alt = std::decay_t<decltype(value)>;
        Json payload = Json::object();
        json::Writer w(payload);
        Case<Alt>::each(value, [&](std::string_view key, const auto& field) { writeField(w, key, field); });
        Json out = Json::object();
        out[std::string(Case<Alt>::name)] = std::move(payload);
        return out;
      },
      v);
}

template <class V>
std::string_view kindOf(const V& v) {
  return std::visit([](const auto& value) { return Case<std::decay_t<decltype(value)>>::name; }, v);
}

// A stored position shown one-based; the top of the range has no successor in 64 bits.
std::string plusOne(std::int64_t position) {
  if (position == std::numeric_limits<std::int64_t>::max()) {
    return std::to_string(static_cast<std::uint64_t>(position) + 1);
  }
  return std::to_string(position + 1);
}

// Whole seconds toward zero; not-finite values are written as text.
std::string wholeSeconds(double seconds) {
  if (std::isnan(seconds)) return "nan";
  if (std::isinf(seconds)) return seconds > 0 ? "inf" : "-inf";
  double whole = std::trunc(seconds);
  if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
    return std::to_string(static_cast<std::int64_t>(whole));
  }
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  return buffer;
}

std::size_t hashJson(const Json& j) { return std::hash<std::string>{}(json::dump(j)); }

}  // namespace

std::string RuleTrigger::duration(std::int64_t s) {
  if (s < 60) return std::to_string(s) + " s";
  if (s % 60 == 0) return std::to_string(s / 60) + " min";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

const std::vector<RuleTrigger>& RuleTrigger::catalog() {
  static const std::vector<RuleTrigger> all{
      QuestionNew{},          QuestionPinned{},        UnansweredAtLeast{5},     QaSegmentOpened{},
      QaSegmentClosed{},      SlideChanged{},          SlideReached{0},          SectionReached{1},
      LastSlide{},            PollOpened{},            PollClosed{},             PollVotesAtLeast{20},
      TimeRemainingBelow{120}, ElapsedAtLeast{1200},   ClockTime{1200},          LiveElapsedAtLeast{600},
      SegmentElapsedAtLeast{300, std::nullopt}, NextPressed{StageScene::slides}};
  return all;
}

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
            std::snprintf(buffer, sizeof buffer, "it is %02lld:%02lld", static_cast<long long>(v.minutes / 60),
                          static_cast<long long>(v.minutes % 60));
            return std::string(buffer);
          },
          [](const LiveElapsedAtLeast& v) { return duration(v.seconds) + " have passed since going live"; },
          [](const SegmentElapsedAtLeast& v) {
            return duration(v.seconds) + " into " + (v.segment ? "section " + plusOne(*v.segment) : "a segment");
          },
          [](const NextPressed& v) -> std::string {
            if (v.scene == StageScene::slides) return "the presenter presses Next after the last slide";
            return "the presenter presses Next on the " + std::string(displayName(v.scene)) + " scene";
          },
      },
      value);
}

std::string_view RuleTrigger::kind() const { return kindOf(value); }

RuleCondition::RuleCondition() : value(QaSegment{}) {}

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

void from_json(const Json& j, RuleTrigger& v) { v.value = readOneKey<RuleTrigger::Value>(j); }
void to_json(Json& j, const RuleTrigger& v) { j = writeOneKey(v.value); }
void from_json(const Json& j, RuleCondition& v) { v.value = readOneKey<RuleCondition::Value>(j); }
void to_json(Json& j, const RuleCondition& v) { j = writeOneKey(v.value); }
void from_json(const Json& j, RuleAction& v) { v.value = readOneKey<RuleAction::Value>(j); }
void to_json(Json& j, const RuleAction& v) { j = writeOneKey(v.value); }

void from_json(const Json& j, StageRule& v) {
  json::Reader r(j);
  StageRule rule;
  r.req("id", rule.id);
  r.req("name", rule.name);
  r.req("enabled", rule.enabled);
  r.opt("preset", rule.preset);
  r.req("trigger", rule.trigger);
  r.opt("condition", rule.condition);
  r.req("actions", rule.actions);
  v = std::move(rule);
}

void to_json(Json& j, const StageRule& v) {
  j = Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("name", v.name);
  w.put("enabled", v.enabled);
  w.opt("preset", v.preset);
  w.put("trigger", v.trigger);
  w.opt("condition", v.condition);
  w.put("actions", v.actions);
}

// Equal values write equal JSON (a -0.0 duration aside, which compares equal to 0 and is
// written as 0 too), so hashing the written form agrees with equality.
std::size_t hashValue(const RuleTrigger& v) { return hashJson(json::encode(v)); }
std::size_t hashValue(const RuleCondition& v) { return hashJson(json::encode(v)); }
std::size_t hashValue(const RuleAction& v) { return hashJson(json::encode(v)); }

}  // namespace qv
