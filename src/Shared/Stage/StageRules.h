#pragma once

// Cue rules: a trigger, an optional condition and a list of actions, stored in the one-key
// form ({"case":{payload}}), with the English phrases the rule editor shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

struct RuleTrigger {
  struct QuestionNew { bool operator==(const QuestionNew&) const = default; };
  struct QuestionPinned { bool operator==(const QuestionPinned&) const = default; };
  struct UnansweredAtLeast { std::int64_t count = 0; bool operator==(const UnansweredAtLeast&) const = default; };
  struct QaSegmentOpened { bool operator==(const QaSegmentOpened&) const = default; };
  struct QaSegmentClosed { bool operator==(const QaSegmentClosed&) const = default; };
  struct SlideChanged { bool operator==(const SlideChanged&) const = default; };
  struct SlideReached { std::int64_t index = 0; bool operator==(const SlideReached&) const = default; };
  struct SectionReached { std::int64_t index = 0; bool operator==(const SectionReached&) const = default; };
  struct LastSlide { bool operator==(const LastSlide&) const = default; };
  struct PollOpened { bool operator==(const PollOpened&) const = default; };
  struct PollClosed { bool operator==(const PollClosed&) const = default; };
  struct PollVotesAtLeast { std::int64_t count = 0; bool operator==(const PollVotesAtLeast&) const = default; };
  struct TimeRemainingBelow { std::int64_t seconds = 0; bool operator==(const TimeRemainingBelow&) const = default; };
  struct ElapsedAtLeast { std::int64_t seconds = 0; bool operator==(const ElapsedAtLeast&) const = default; };
  struct ClockTime { std::int64_t minutes = 0; bool operator==(const ClockTime&) const = default; };
  struct LiveElapsedAtLeast { std::int64_t seconds = 0; bool operator==(const LiveElapsedAtLeast&) const = default; };
  struct SegmentElapsedAtLeast {
    std::int64_t seconds = 0;
    std::optional<std::int64_t> segment;
    bool operator==(const SegmentElapsedAtLeast&) const = default;
  };
  struct NextPressed { StageScene scene = StageScene::slides; bool operator==(const NextPressed&) const = default; };

  using Value = std::variant<QuestionNew, QuestionPinned, UnansweredAtLeast, QaSegmentOpened, QaSegmentClosed,
                             SlideChanged, SlideReached, SectionReached, LastSlide, PollOpened, PollClosed,
                             PollVotesAtLeast, TimeRemainingBelow, ElapsedAtLeast, ClockTime, LiveElapsedAtLeast,
                             SegmentElapsedAtLeast, NextPressed>;
  Value value;

  RuleTrigger() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, RuleTrigger>>>
  RuleTrigger(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit from a case

  // Follows "When " in the rule sentence.
  std::string label() const;
  // The case name, also the JSON key.
  std::string_view kind() const;
  // 45 s, 2 min, 1 min 30 s; minutes are never turned into hours.
  static std::string duration(std::int64_t seconds);
  // One trigger of each kind, in case order, with the values a newly chosen one starts from.
  static const std::vector<RuleTrigger>& catalog();

  bool operator==(const RuleTrigger&) const = default;
};

struct RuleCondition {
  struct QaSegment { bool open = false; bool operator==(const QaSegment&) const = default; };
  struct LayoutIs { Uuid id; bool operator==(const LayoutIs&) const = default; };
  struct SlideBetween { std::int64_t from = 0, to = 0; bool operator==(const SlideBetween&) const = default; };
  struct Poll { bool active = false; bool operator==(const Poll&) const = default; };
  struct ElementVisible {
    StageElement element = StageElement::slide;
    bool visible = false;
    bool operator==(const ElementVisible&) const = default;
  };
  struct SceneIs { StageScene scene = StageScene::slides; bool operator==(const SceneIs&) const = default; };
  struct LiveElapsedBetween {
    std::int64_t from = 0;
    std::optional<std::int64_t> to;
    bool operator==(const LiveElapsedBetween&) const = default;
  };

  using Value = std::variant<QaSegment, LayoutIs, SlideBetween, Poll, ElementVisible, SceneIs, LiveElapsedBetween>;
  Value value;

  RuleCondition();  // qaSegment(open: false)
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, RuleCondition>>>
  RuleCondition(T&& v) : value(std::forward<T>(v)) {}  // NOLINT

  // Follows "if " in the rule sentence.
  std::string label() const;
  std::string_view kind() const;

  bool operator==(const RuleCondition&) const = default;
};

struct RuleAction {
  struct SwitchLayout { Uuid id; bool operator==(const SwitchLayout&) const = default; };
  struct RestoreLayout { bool operator==(const RestoreLayout&) const = default; };
  struct Show { StageElement element = StageElement::slide; bool operator==(const Show&) const = default; };
  struct Hide { StageElement element = StageElement::slide; bool operator==(const Hide&) const = default; };
  struct Flash {
    StageElement element = StageElement::slide;
    double seconds = 0;
    bool operator==(const Flash&) const = default;
  };
  struct ShowBlurb { double seconds = 0; bool operator==(const ShowBlurb&) const = default; };
  struct OpenPoll { std::optional<Uuid> id; bool operator==(const OpenPoll&) const = default; };
  struct PinTopQuestion { bool operator==(const PinTopQuestion&) const = default; };
  struct StartQASegment { bool operator==(const StartQASegment&) const = default; };
  struct StartTimer { bool operator==(const StartTimer&) const = default; };
  struct ShowScene { StageScene scene = StageScene::slides; bool operator==(const ShowScene&) const = default; };

  using Value = std::variant<SwitchLayout, RestoreLayout, Show, Hide, Flash, ShowBlurb, OpenPoll, PinTopQuestion,
                             StartQASegment, StartTimer, ShowScene>;
  Value value;

  RuleAction() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, RuleAction>>>
  RuleAction(T&& v) : value(std::forward<T>(v)) {}  // NOLINT

  // Stands after a comma or "then" in the rule sentence.
  std::string label() const;
  std::string_view kind() const;

  bool operator==(const RuleAction&) const = default;
};

struct StageRule {
  Uuid id = Uuid::random();
  std::string name;
  bool enabled = true;
  std::optional<std::string> preset;  // the built-in preset that made it
  RuleTrigger trigger;
  std::optional<RuleCondition> condition;
  std::vector<RuleAction> actions;

  // "When <trigger>[, if <condition>], <action>, then <action>."
  std::string sentence() const;

  bool operator==(const StageRule&) const = default;
};

// The one-key form; reading fails on no known case key or more than one ("Invalid number of
// keys found, expected one."), a non-object payload or a missing or mistyped payload field.
QV_JSON_DECLARE(RuleTrigger);
QV_JSON_DECLARE(RuleCondition);
QV_JSON_DECLARE(RuleAction);
// Strict: "id", "name", "enabled", "trigger" and "actions" are required.
QV_JSON_DECLARE(StageRule);

// Hashes consistent with equality.
std::size_t hashValue(const RuleTrigger& v);
std::size_t hashValue(const RuleCondition& v);
std::size_t hashValue(const RuleAction& v);

}  // namespace qv

template <>
struct std::hash<qv::RuleTrigger> {
  std::size_t operator()(const qv::RuleTrigger& v) const noexcept { return qv::hashValue(v); }
};
template <>
struct std::hash<qv::RuleCondition> {
  std::size_t operator()(const qv::RuleCondition& v) const noexcept { return qv::hashValue(v); }
};
template <>
struct std::hash<qv::RuleAction> {
  std::size_t operator()(const qv::RuleAction& v) const noexcept { return qv::hashValue(v); }
};
