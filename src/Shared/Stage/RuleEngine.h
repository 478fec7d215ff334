#pragma once

// The cue rule engine: stage events in, runtime changes and application commands out. The
// stage controller hands it each tick's events (time and clock first), carries out the
// commands in order, expires timed effects and draws the frame from `runtime`.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageElement.h"
#include "Shared/Stage/StageRules.h"

namespace qv {

struct StageEvent {
  struct QuestionNew { std::string id; bool operator==(const QuestionNew&) const = default; };
  struct QuestionPinned { std::string id; bool operator==(const QuestionPinned&) const = default; };
  struct Unanswered { std::int64_t count = 0; bool operator==(const Unanswered&) const = default; };
  struct QaSegment { bool open = false; bool operator==(const QaSegment&) const = default; };
  struct Slide {
    std::int64_t index = 0;
    bool isLast = false;
    bool operator==(const Slide&) const = default;
  };
  struct Section { std::int64_t index = 0; bool operator==(const Section&) const = default; };
  struct PollOpened { std::string id; bool operator==(const PollOpened&) const = default; };
  struct PollClosed { std::string id; bool operator==(const PollClosed&) const = default; };
  struct PollVotes { std::int64_t total = 0; bool operator==(const PollVotes&) const = default; };
  struct Time {
    std::optional<double> remaining;
    std::optional<double> elapsed;
    bool operator==(const Time&) const = default;
  };
  struct Clock {
    std::optional<double> live;
    std::optional<double> segment;
    std::optional<std::int64_t> segmentKey;  // section position, -1 for the Q&A phase
    bool operator==(const Clock&) const = default;
  };
  struct Next { StageScene scene = StageScene::slides; bool operator==(const Next&) const = default; };

  using Value = std::variant<QuestionNew, QuestionPinned, Unanswered, QaSegment, Slide, Section, PollOpened,
                             PollClosed, PollVotes, Time, Clock, Next>;
  Value value;

  StageEvent() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, StageEvent>>>
  StageEvent(T&& v) : value(std::forward<T>(v)) {}  // NOLINT

  // For trace lines: the case and its payload.
  std::string description() const;

  bool operator==(const StageEvent&) const = default;
};

struct StageBlurb {
  std::optional<std::string> questionID;  // absent: the stage picks the question
  Instant since;
  Instant until;
  bool operator==(const StageBlurb&) const = default;
};

struct StageCommand {
  struct OpenPoll { std::optional<Uuid> id; bool operator==(const OpenPoll&) const = default; };
  struct PinTopQuestion { bool operator==(const PinTopQuestion&) const = default; };
  struct StartQASegment { bool operator==(const StartQASegment&) const = default; };
  struct StartTimer { bool operator==(const StartTimer&) const = default; };

  using Value = std::variant<OpenPoll, PinTopQuestion, StartQASegment, StartTimer>;
  Value value;

  StageCommand() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, StageCommand>>>
  StageCommand(T&& v) : value(std::forward<T>(v)) {}  // NOLINT

  bool operator==(const StageCommand&) const = default;
};

struct RuleFiring {
  Uuid ruleID;
  Instant at;
  bool operator==(const RuleFiring&) const = default;
};

struct StageRuntime {
  std::optional<Uuid> switchedLayout;
  std::map<StageElement, bool> visibility;
  std::map<StageElement, Instant> flashes;
  std::optional<StageBlurb> blurb;
  bool blackout = false;
  StageScene scene = StageScene::slides;
  std::optional<StageScene> sceneFrom;
  std::optional<Instant> sceneSince;
  // The engine's memory of the last values it saw, shared by all rules.
  bool qaOpen = false;
  std::int64_t slideIndex = 0;
  bool pollActive = false;
  std::optional<Uuid> currentLayout;
  std::optional<double> lastRemaining;
  std::optional<double> lastElapsed;
  std::optional<std::int64_t> lastClockMinute;
  std::int64_t lastUnanswered = 0;
  std::int64_t lastVotes = 0;
  std::optional<double> lastLive;  // the highest live time seen
  std::optional<double> lastSegment;
  std::optional<std::int64_t> lastSegmentKey;

  // A flash beats explicit visibility, which beats the zone's own flag; the pop-up question
  // shows only while a blurb lasts and nothing hid it.
  bool isVisible(StageElement element, bool zoneDefault, Instant at) const;

  bool operator==(const StageRuntime&) const = default;
};

// Reads the wall-clock minute of the day (hour × 60 + minute) of an instant in one time zone.
class StageCalendar {
 public:
  // The user's current zone.
  static StageCalendar current();
  // A named zone ("Europe/Berlin"); an unknown name reads as UTC.
  static StageCalendar inZone(std::string_view zoneID);

  std::int64_t minuteOfDay(Instant t) const;

 private:
  struct Impl;
  explicit StageCalendar(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

class RuleEngine {
 public:
  static constexpr std::size_t logLimit = 50;

  std::vector<StageRule> rules;
  StageRuntime runtime;
  std::vector<RuleFiring> log;  // oldest first
  StageCalendar calendar;

  explicit RuleEngine(std::vector<StageRule> rules = {}, StageCalendar calendar = StageCalendar::current());

  std::vector<StageCommand> handle(const StageEvent& event, Instant at);
  bool conditionHolds(const std::optional<RuleCondition>& condition, Instant at) const;
  std::vector<StageCommand> apply(const std::vector<RuleAction>& actions, const std::optional<std::string>& questionID,
                                  Instant at);
  void expire(Instant at);
};

}  // namespace qv
