/*
 * Turns stage events into changes of the engine's runtime and a list of commands for the caller.
 * For an event that is not dropped, the engine first stores the new readings, then walks the rules
 * in list order: trigger, then condition, then actions. Threshold triggers compare the previous
 * reading with the new one, so events must arrive in order. Runtime is shared by all rules, so an
 * earlier rule's actions already count for a later rule's condition. Timed effects carry their own
 * end instant, which the visibility check honours even before expiry removes them.
 */
#include "Shared/Stage/RuleEngine.h"

#include <cmath>
#include <sstream>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/Overloaded.h"

namespace qv {

namespace {

// Streams with the default six significant digits, so 12345.678 prints as 12345.7; the text suits
// traces, not reading values back.
template <class T>
std::string optionalText(const std::optional<T>& v) {
  if (!v) return "nil";
  std::ostringstream out;
  out << *v;
  return out.str();
}

}  // namespace

// The visitor has no catch-all case, so a new event kind does not compile until it gets a text
// here.
std::string StageEvent::description() const {
  return std::visit(
      Overloaded{
          [](const QuestionNew& e) { return "questionNew(" + e.id + ")"; },
          [](const QuestionPinned& e) { return "questionPinned(" + e.id + ")"; },
          [](const Unanswered& e) { return "unanswered(" + std::to_string(e.count) + ")"; },
          [](const QaSegment& e) { return std::string("qaSegment(") + (e.open ? "true" : "false") + ")"; },
          [](const Slide& e) {
            return "slide(" + std::to_string(e.index) + ", " + (e.isLast ? "last" : "not last") + ")";
          },
          [](const Section& e) { return "section(" + std::to_string(e.index) + ")"; },
          [](const PollOpened& e) { return "pollOpened(" + e.id + ")"; },
          [](const PollClosed& e) { return "pollClosed(" + e.id + ")"; },
          [](const PollVotes& e) { return "pollVotes(" + std::to_string(e.total) + ")"; },
          [](const Time& e) { return "time(" + optionalText(e.remaining) + ", " + optionalText(e.elapsed) + ")"; },
          [](const Clock& e) {
            return "clock(" + optionalText(e.live) + ", " + optionalText(e.segment) + ", " +
                   optionalText(e.segmentKey) + ")";
          },
          [](const Next& e) { return "next(" + std::string(rawText(e.scene)) + ")"; },
      },
      value);
}

// The pop-up question ignores both the zone flag and flashes: an explicit hide wins, and an
// explicit show alone is not enough without a running blurb. For other elements a flash is looked
// up before visibility, so it can reveal a hidden element for its duration. End instants are
// exclusive: at the very instant a flash or blurb ends, it no longer counts.
bool StageRuntime::isVisible(StageElement element, bool zoneDefault, Instant at) const {
  if (element == StageElement::qaBlurb) {
    if (auto it = visibility.find(element); it != visibility.end() && !it->second) return false;
    return blurb && blurb->until > at;
  }
  if (auto it = flashes.find(element); it != flashes.end() && it->second > at) return true;
  if (auto it = visibility.find(element); it != visibility.end()) return it->second;
  return zoneDefault;
}

// Defined here so that the header needs no ICU types. Copies of a calendar share one zone through
// the shared pointer and only read it.
struct StageCalendar::Impl {
  std::unique_ptr<icu::TimeZone> zone;
};

StageCalendar StageCalendar::current() {
  auto impl = std::make_shared<Impl>();
  impl->zone.reset(icu::TimeZone::createDefault());
  return StageCalendar(std::move(impl));
}

StageCalendar StageCalendar::inZone(std::string_view zoneID) {
  auto impl = std::make_shared<Impl>();
  // The length is passed explicitly because a string view need not end in a null character.
  impl->zone.reset(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(zoneID.data(), static_cast<std::int32_t>(zoneID.size())))));
  return StageCalendar(std::move(impl));
}

// Adds the zone's raw and daylight offsets to the UTC time and reduces the result to 0 through
// 1439. An instant that is not finite gives 0, and a failed zone lookup falls back to UTC.
std::int64_t StageCalendar::minuteOfDay(Instant t) const {
  double utcMs = secondsSince1970(t) * 1000.0;
  if (!std::isfinite(utcMs)) return 0;
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The false argument says that the time passed in is UTC, not local.
  if (impl_ && impl_->zone) impl_->zone->getOffset(utcMs, false, raw, dst, status);
  if (U_FAILURE(status)) raw = dst = 0;
  // Floor rather than truncation keeps times before 1970 in the right minute: half a minute before
  // the epoch becomes minute -1. The remainder keeps that sign, so 1440 is added below and gives
  // 1439, the last minute of the day.
  double localMinutes = std::floor((utcMs + raw + dst) / 60000.0);
  double minute = std::fmod(localMinutes, 1440.0);
  if (minute < 0) minute += 1440;
  return static_cast<std::int64_t>(minute);
}

namespace {

// A trigger of that kind, whatever its values.
template <class Trigger>
bool isA(const RuleTrigger& t) {
  return std::holds_alternative<Trigger>(t.value);
}

// An "at least N" trigger the count has just reached: below N before, N or more now.
template <class Trigger>
bool reached(const RuleTrigger& t, std::int64_t before, std::int64_t now) {
  // With a threshold of 5, going from 3 to 7 fires and 7 to 8 does not. Dropping to 2 and climbing
  // back to 5 fires again.
  auto* v = std::get_if<Trigger>(&t.value);
  return v && before < v->count && now >= v->count;
}

}  // namespace

RuleEngine::RuleEngine(std::vector<StageRule> r, StageCalendar c) : rules(std::move(r)), calendar(std::move(c)) {}

// Returns the commands of all rules that fired, in rule order. Each case copies the old reading it
// needs before overwriting it, then tries the rules, so conditions already see the new state.
std::vector<StageCommand> RuleEngine::handle(const StageEvent& event, Instant at) {
  std::vector<StageCommand> commands;
  std::optional<std::string> questionID;
  // Conditions are checked just before each rule's actions, not for all rules up front. A firing
  // is logged even when its actions yield no command.
  auto tryRules = [&](auto&& matches) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const StageRule& rule = rules[i];
      if (!rule.enabled || !matches(rule.trigger)) continue;
      if (!conditionHolds(rule.condition, at)) continue;
      auto more = apply(rule.actions, questionID, at);
      commands.insert(commands.end(), more.begin(), more.end());
      log.push_back(RuleFiring{rule.id, at});
    }
  };
  using T = RuleTrigger;
  auto& rt = runtime;

  bool handled = std::visit(
      Overloaded{
          [&](const StageEvent::QuestionNew& e) {
            // Set before the rules run so that a blurb they show names this question. Other event
            // kinds leave it empty.
            questionID = e.id;
            tryRules(isA<T::QuestionNew>);
            return true;
          },
          [&](const StageEvent::QuestionPinned& e) {
            questionID = e.id;
            tryRules(isA<T::QuestionPinned>);
            return true;
          },
          [&](const StageEvent::Unanswered& e) {
            std::int64_t o = rt.lastUnanswered;
            rt.lastUnanswered = e.count;
            tryRules([&](const T& t) { return reached<T::UnansweredAtLeast>(t, o, e.count); });
            return true;
          },
          [&](const StageEvent::QaSegment& e) {
            // A repeat of the current state is dropped before any rule is tried, so open and close
            // triggers fire only on a real change.
            if (e.open == rt.qaOpen) return false;
            rt.qaOpen = e.open;
            tryRules([&](const T& t) {
              return e.open ? std::holds_alternative<T::QaSegmentOpened>(t.value)
                            : std::holds_alternative<T::QaSegmentClosed>(t.value);
            });
            return true;
          },
          [&](const StageEvent::Slide& e) {
            std::int64_t o = rt.slideIndex;
            rt.slideIndex = e.index;
            // The change trigger needs a different index, and since the stored index starts at 0,
            // a first event for slide 0 is no change. The reached and last-slide triggers look
            // only at the event itself, so they match again if the same slide is reported twice.
            tryRules([&](const T& t) {
              if (std::holds_alternative<T::SlideChanged>(t.value)) return e.index != o;
              if (auto* v = std::get_if<T::SlideReached>(&t.value)) return v->index == e.index;
              return e.isLast && std::holds_alternative<T::LastSlide>(t.value);
            });
            return true;
          },
          [&](const StageEvent::Section& e) {
            tryRules([&](const T& t) {
              auto* v = std::get_if<T::SectionReached>(&t.value);
              return v && v->index == e.index;
            });
            return true;
          },
          [&](const StageEvent::PollOpened&) {
            rt.pollActive = true;
            // Vote thresholds start afresh with each poll; otherwise a high total from the
            // previous poll would keep them from being crossed.
            rt.lastVotes = 0;
            tryRules(isA<T::PollOpened>);
            return true;
          },
          [&](const StageEvent::PollClosed&) {
            rt.pollActive = false;
            tryRules(isA<T::PollClosed>);
            return true;
          },
          [&](const StageEvent::PollVotes& e) {
            std::int64_t o = rt.lastVotes;
            rt.lastVotes = e.total;
            tryRules([&](const T& t) { return reached<T::PollVotesAtLeast>(t, o, e.total); });
            return true;
          },
          [&](const StageEvent::Time& e) {
            auto oRemaining = rt.lastRemaining;
            auto oElapsed = rt.lastElapsed;
            rt.lastRemaining = e.remaining;
            rt.lastElapsed = e.elapsed;
            std::int64_t minute = calendar.minuteOfDay(at);
            bool minuteChanged = false;
            // The first time event only records the minute, so an engine started during 10:15 does
            // not fire a rule for 10:15 (minute 615).
            if (!rt.lastClockMinute) {
              rt.lastClockMinute = minute;
            } else if (*rt.lastClockMinute != minute) {
              rt.lastClockMinute = minute;
              minuteChanged = true;
            }
            tryRules([&](const T& t) {
              // Needs an earlier reading at or above the limit: with 300 seconds, 300.4 then 299.9
              // fires, while a first reading of 200 does not.
              if (auto* v = std::get_if<T::TimeRemainingBelow>(&t.value)) {
                auto s = static_cast<double>(v->seconds);
                return e.remaining && *e.remaining < s && oRemaining && *oRemaining >= s;
              }
              // Unlike the remaining-time trigger, a missing earlier reading counts as below the
              // limit, so a first reading already past it fires.
              if (auto* v = std::get_if<T::ElapsedAtLeast>(&t.value)) {
                auto s = static_cast<double>(v->seconds);
                return e.elapsed && *e.elapsed >= s && (!oElapsed || *oElapsed < s);
              }
              // Matches only on the event where the minute changes; a minute that falls between
              // two time events is not made up for later.
              if (auto* v = std::get_if<T::ClockTime>(&t.value)) return minuteChanged && v->minutes == minute;
              return false;
            });
            return true;
          },
          [&](const StageEvent::Clock& e) {
            bool liveOffered = false;
            std::optional<double> oLive = rt.lastLive;
            // Keeps the highest live time, so a clock that steps back cannot fire a threshold
            // twice. With a limit of 600, 598 then 601 fires; after a drop to 590 the stored value
            // stays 601, and 602 does not fire again.
            if (e.live) {
              rt.lastLive = oLive ? std::max(*e.live, *oLive) : *e.live;
              liveOffered = oLive ? *e.live >= *oLive : *e.live >= 0;
            }
            // The earlier segment time counts only under the same key. In a new segment it is
            // empty, so a threshold can fire there again, even on the first reading.
            std::optional<double> p = e.segmentKey == rt.lastSegmentKey ? rt.lastSegment : std::nullopt;
            rt.lastSegment = e.segment;
            rt.lastSegmentKey = e.segmentKey;
            bool segmentOffered = e.segment && e.segmentKey;
            tryRules([&](const T& t) {
              if (auto* v = std::get_if<T::LiveElapsedAtLeast>(&t.value)) {
                auto s = static_cast<double>(v->seconds);
                return liveOffered && *e.live >= s && (!oLive || *oLive < s);
              }
              if (auto* v = std::get_if<T::SegmentElapsedAtLeast>(&t.value)) {
                auto s = static_cast<double>(v->seconds);
                // The offered flag is tested first, so both optionals hold values when they are
                // read. A trigger without a segment matches any segment.
                QV_GCC12_OPTIONAL_QUIET_BEGIN
                return segmentOffered && (!v->segment || *v->segment == *e.segmentKey) && *e.segment >= s &&
                       (!p || *p < s);
                QV_GCC12_QUIET_END
              }
              return false;
            });
            return true;
          },
          [&](const StageEvent::Next& e) {
            tryRules([&](const T& t) {
              auto* v = std::get_if<T::NextPressed>(&t.value);
              return v && v->scene == e.scene;
            });
            return true;
          },
      },
      event.value);
  if (!handled) return {};
  // Keeps the newest entries: with 52 in the log, the first two go.
  if (log.size() > logLimit) log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(logLimit));
  return commands;
}

// A rule without a condition always passes. The check reads runtime as it stands and changes
// nothing.
bool RuleEngine::conditionHolds(const std::optional<RuleCondition>& condition, Instant at) const {
  if (!condition) return true;
  using C = RuleCondition;
  const auto& rt = runtime;
  return std::visit(
      Overloaded{
          [&](const C::QaSegment& c) { return rt.qaOpen == c.open; },
          [&](const C::LayoutIs& c) { return rt.currentLayout && *rt.currentLayout == c.id; },
          [&](const C::SlideBetween& c) { return c.from <= rt.slideIndex && rt.slideIndex <= std::max(c.from, c.to); },
          [&](const C::Poll& c) { return rt.pollActive == c.active; },
          [&](const C::ElementVisible& c) { return rt.isVisible(c.element, true, at) == c.visible; },
          [&](const C::SceneIs& c) { return rt.scene == c.scene; },
          [&](const C::LiveElapsedBetween& c) {
            // The range is half open: from 60 to 120 accepts 60 but not 120, and without an end it
            // stays true. It uses the highest live time seen and fails before there is one.
            return rt.lastLive && *rt.lastLive >= static_cast<double>(c.from) &&
                   (!c.to || *rt.lastLive < static_cast<double>(*c.to));
          },
      },
      condition->value);
}

// Layout, visibility, blurb and scene actions change runtime at once; the others only queue a
// command for the caller. Actions run in list order, so a later one can override an earlier one.
std::vector<StageCommand> RuleEngine::apply(const std::vector<RuleAction>& actions,
                                            const std::optional<std::string>& questionID, Instant at) {
  std::vector<StageCommand> commands;
  using A = RuleAction;
  auto& rt = runtime;
  for (const auto& action : actions) {
    std::visit(Overloaded{
                   [&](const A::SwitchLayout& a) { rt.switchedLayout = a.id; },
                   [&](const A::RestoreLayout&) { rt.switchedLayout.reset(); },
                   [&](const A::Show& a) {
                     rt.visibility[a.element] = true;
                     // Explicit show and hide end a running flash, which would otherwise outrank a
                     // hide until it ran out. A flash leaves the stored visibility alone, so that
                     // takes over again afterwards.
                     rt.flashes.erase(a.element);
                   },
                   [&](const A::Hide& a) {
                     rt.visibility[a.element] = false;
                     rt.flashes.erase(a.element);
                   },
                   [&](const A::Flash& a) { rt.flashes[a.element] = addSeconds(at, a.seconds); },
                   [&](const A::ShowBlurb& a) {
                     // While the pop-up question is explicitly hidden, the blurb is not even
                     // stored, so a later show does not bring it up. Otherwise a new blurb
                     // replaces the running one.
                     if (auto it = rt.visibility.find(StageElement::qaBlurb); it != rt.visibility.end() && !it->second) {
                       return;
                     }
                     rt.blurb = StageBlurb{questionID, at, addSeconds(at, a.seconds)};
                   },
                   [&](const A::OpenPoll& a) { commands.emplace_back(StageCommand::OpenPoll{a.id}); },
                   [&](const A::PinTopQuestion&) { commands.emplace_back(StageCommand::PinTopQuestion{}); },
                   [&](const A::StartQASegment&) { commands.emplace_back(StageCommand::StartQASegment{}); },
                   [&](const A::StartTimer&) { commands.emplace_back(StageCommand::StartTimer{}); },
                   [&](const A::ShowScene& a) {
                     // Asking for the current scene changes nothing, so its start time and the
                     // scene before it are kept.
                     if (a.scene == rt.scene) return;
                     rt.sceneFrom = rt.scene;
                     rt.sceneSince = at;
                     rt.scene = a.scene;
                   },
               },
               action.value);
  }
  return commands;
}

// Drops flashes and the blurb once their end is reached, using the same exclusive end as the
// visibility check. Erasing returns the next entry, which keeps the loop valid.
void RuleEngine::expire(Instant at) {
  for (auto it = runtime.flashes.begin(); it != runtime.flashes.end();) {
    it = it->second > at ? std::next(it) : runtime.flashes.erase(it);
  }
  if (runtime.blurb && !(runtime.blurb->until > at)) runtime.blurb.reset();
}

}  // namespace qv
