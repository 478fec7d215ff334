/*
 * Turns stage rules, outputs, screens, sources and preflight results into short display texts, and
 * turns edited values and chosen tags back into model objects. Rule triggers make a round trip:
 * one function exposes the trigger's number with a range, and another builds a new trigger from
 * the edited number. Conditions and actions work from tables of tag and wording, whose tags are
 * matched by string in the factory functions. Nothing is remembered between calls except constant
 * tables built on first use, so callers pass in the current layouts, outputs or report and store
 * the results themselves.
 */
#include "Stage/StagePaneTexts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "Shared/Foundation/Overloaded.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Stage/StageTemplates.h"

namespace qv::PaneTexts {

namespace {
// n + 1 and n − 1 without overflowing at the ends of the integer range.
std::int64_t plusOne(std::int64_t n) { return n == std::numeric_limits<std::int64_t>::max() ? n : n + 1; }
}  // namespace

// Collapses each run of digits in the label to a single N, so triggers that differ only in their
// number share one entry: a label "slide 12" would become "slide N".
std::string triggerEntry(const RuleTrigger& trigger) {
  const std::string label = trigger.label();
  std::string out;
  for (std::size_t i = 0; i < label.size();) {
    // The cast matters because isdigit is undefined for negative values, which bytes of non-ASCII
    // text can be where char is signed.
    if (std::isdigit(static_cast<unsigned char>(label[i]))) {
      out += 'N';
      while (i < label.size() && std::isdigit(static_cast<unsigned char>(label[i]))) ++i;
    } else {
      out += label[i++];
    }
  }
  return out;
}

// std::clamp needs min <= max, so callers must pass an ordered range.
std::int64_t clampShown(std::int64_t value, std::int64_t min, std::int64_t max) { return std::clamp(value, min, max); }

// Gives the trigger's number in the units people read, with its range and the words around it.
// Indexes are stored from 0 and shown from 1, and elapsed time is stored in seconds but shown in
// whole minutes: 150 seconds shows as 2 min, while 20 seconds divides to 0 and is raised to 1.
// Triggers with no number to edit give nullopt. Units and offsets here must mirror withStepper.
std::optional<Stepper> triggerStepper(const RuleTrigger& trigger) {
  using T = RuleTrigger;
  auto make = [](std::int64_t v, std::int64_t min, std::int64_t max, std::string prefix, std::string suffix) {
    return Stepper{clampShown(v, min, max), min, max, std::move(prefix), std::move(suffix)};
  };
  return std::visit(Overloaded{
                        [&](const T::UnansweredAtLeast& v) -> std::optional<Stepper> { return make(v.count, 1, 200, "", ""); },
                        [&](const T::SlideReached& v) -> std::optional<Stepper> { return make(plusOne(v.index), 1, 999, "slide ", ""); },
                        [&](const T::SectionReached& v) -> std::optional<Stepper> { return make(plusOne(v.index), 1, 20, "section ", ""); },
                        [&](const T::PollVotesAtLeast& v) -> std::optional<Stepper> { return make(v.count, 1, 10000, "", " votes"); },
                        [&](const T::TimeRemainingBelow& v) -> std::optional<Stepper> { return make(v.seconds, 5, 3600, "", " s"); },
                        [&](const T::ElapsedAtLeast& v) -> std::optional<Stepper> { return make(v.seconds / 60, 1, 600, "", " min"); },
                        [](const auto&) -> std::optional<Stepper> { return std::nullopt; },
                    },
                    trigger.value);
}

// Inverse of triggerStepper: n is in shown units, so slide 3 becomes index 2 and 2 minutes becomes
// 120 seconds. Indexes are floored at 0, but the stepper's ranges are not applied here. A trigger
// without a number comes back unchanged.
RuleTrigger withStepper(const RuleTrigger& trigger, std::int64_t n) {
  using T = RuleTrigger;
  return std::visit(Overloaded{
                        [&](const T::UnansweredAtLeast&) -> RuleTrigger { return T::UnansweredAtLeast{n}; },
                        [&](const T::SlideReached&) -> RuleTrigger { return T::SlideReached{std::max<std::int64_t>(0, n - 1)}; },
                        [&](const T::SectionReached&) -> RuleTrigger { return T::SectionReached{std::max<std::int64_t>(0, n - 1)}; },
                        [&](const T::PollVotesAtLeast&) -> RuleTrigger { return T::PollVotesAtLeast{n}; },
                        [&](const T::TimeRemainingBelow&) -> RuleTrigger { return T::TimeRemainingBelow{n}; },
                        [&](const T::ElapsedAtLeast&) -> RuleTrigger { return T::ElapsedAtLeast{n * 60}; },
                        [&](const auto&) -> RuleTrigger { return trigger; },
                    },
                    trigger.value);
}

// Pairs of tag and wording. The tags must stay in step with the strings compared in condition();
// "none" stands for a rule with no condition.
const std::vector<std::pair<std::string, std::string>>& conditionEntries() {
  static const std::vector<std::pair<std::string, std::string>> entries{{"none", "always"},
                                                                        {"qaSegment", "the Q&A segment is open"},
                                                                        {"poll", "a poll is on"},
                                                                        {"slideBetween", "the slide is between\u2026"}};
  return entries;
}

std::string conditionTag(const std::optional<RuleCondition>& condition) {
  return condition ? std::string(condition->kind()) : std::string("none");
}

// Builds a condition with starting values from its tag. "none" and any unknown tag both give
// nullopt. Passing a tag from conditionTag() yields these defaults, not the values the existing
// condition held.
std::optional<RuleCondition> condition(std::string_view tag) {
  if (tag == "qaSegment") return RuleCondition(RuleCondition::QaSegment{true});
  if (tag == "poll") return RuleCondition(RuleCondition::Poll{true});
  if (tag == "slideBetween") return RuleCondition(RuleCondition::SlideBetween{0, 4});
  return std::nullopt;
}

// The keys must match those tested in makeAction, where an unmatched key silently becomes the
// showBlurb action.
const std::vector<std::pair<std::string, std::string>>& actionKinds() {
  static const std::vector<std::pair<std::string, std::string>> kinds{
      {"showBlurb", "show the question"}, {"show", "show"},
      {"hide", "hide"},                   {"flash", "show for a while"},
      {"switchLayout", "switch layout"},  {"restoreLayout", "back to slide layout"},
      {"openPoll", "open a poll"},        {"pinTopQuestion", "pin the top question"},
      {"startQASegment", "start Q&A"},    {"startTimer", "start the timer"}};
  return kinds;
}

// Creates an action with default settings for the chosen key.
RuleAction makeAction(std::string_view key, const std::vector<StageLayout>& layouts) {
  using A = RuleAction;
  if (key == "show") return A::Show{StageElement::joinQR};
  if (key == "hide") return A::Hide{StageElement::captions};
  if (key == "flash") return A::Flash{StageElement::poll, 20};
  if (key == "switchLayout") {
    // front() on an empty vector is undefined, so with no layouts to switch to the result is
    // RestoreLayout instead.
    if (layouts.empty()) return A::RestoreLayout{};
    return A::SwitchLayout{layouts.front().id};
  }
  if (key == "restoreLayout") return A::RestoreLayout{};
  if (key == "openPoll") return A::OpenPoll{std::nullopt};
  if (key == "pinTopQuestion") return A::PinTopQuestion{};
  if (key == "startQASegment") return A::StartQASegment{};
  if (key == "startTimer") return A::StartTimer{};
  // Reached by "showBlurb", which has no test of its own, and by any unrecognised key.
  return A::ShowBlurb{8};
}

// Drops the fraction and limits the result to min..max, so 12.9 becomes 12 before the limits
// apply. Positive infinity gives max; negative infinity and NaN give min, since NaN > 0 is false.
std::int64_t wholeSeconds(double seconds, std::int64_t min, std::int64_t max) {
  if (!std::isfinite(seconds)) return seconds > 0 ? max : min;
  // The inner clamp must come before the cast, because converting a double outside the int64 range
  // is undefined. 9e15 is also below 2^53, where doubles still hold whole numbers exactly.
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp<double>(std::trunc(seconds), -9e15, 9e15)),
                                  min, max);
}

std::string newOutputName(StageOutputConfig::Kind kind, const std::vector<StageOutputConfig>& outputs) {
  switch (kind) {
    case StageOutputConfig::Kind::recording: return "Recording";
    case StageOutputConfig::Kind::stream: return "Stream feed";
    case StageOutputConfig::Kind::projector: break;
  }
  // Only projectors are counted, so two projectors and a recording lead to "Screen 3". The list
  // should not yet contain the output being named.
  const auto projectors = std::count_if(outputs.begin(), outputs.end(),
                                        [](const auto& o) { return o.kind == StageOutputConfig::Kind::projector; });
  return "Screen " + std::to_string(projectors + 1);
}

// Returns a filled-in output with a fresh random id; adding it to the list is left to the caller.
StageOutputConfig newOutput(StageOutputConfig::Kind kind, const std::vector<StageOutputConfig>& outputs) {
  StageOutputConfig o;
  o.id = Uuid::random();
  o.kind = kind;
  o.name = newOutputName(kind, outputs);
  o.layoutID.reset();
  o.follow = true;
  o.screenName.reset();
  o.width = 1920;
  o.height = 1080;
  o.fps = 30;
  o.safeArea = SafeArea::uniform(0.05);
  o.codec = "h264";
  o.enabled = true;
  return o;
}

std::string sizeValue(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Reads the form sizeValue writes: "1920x1080" gives 1920 and 1080. Pieces containing a non-digit
// are dropped, and exactly two numbers must remain, so "1920" and "1920x1080x60" both give
// nullopt.
std::optional<std::pair<std::int64_t, std::int64_t>> parseSize(std::string_view text) {
  std::vector<std::int64_t> numbers;
  for (const std::string& piece : piecesBetween(text, "x")) {
    // Any 18-digit number fits in 64 bits, so this limit keeps stoll from throwing on overflow.
    if (piece.size() <= 18 &&
        std::all_of(piece.begin(), piece.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      numbers.push_back(std::stoll(piece));
    }
  }
  if (numbers.size() != 2) return std::nullopt;
  return std::make_pair(numbers[0], numbers[1]);
}

std::string ownLayoutEntry(StageOutputConfig::Kind kind) {
  return kind == StageOutputConfig::Kind::recording ? "Same as projector" : "Show default";
}

// Projector outputs are offered only layouts made for projectors; other kinds are offered every
// layout.
bool offersLayout(StageOutputConfig::Kind kind, const StageLayout& layout) {
  return kind != StageOutputConfig::Kind::projector || layout.purpose == StagePurpose::projector;
}

std::string screenEntry(const std::string& name, std::int64_t width, std::int64_t height) {
  // Converting to double first avoids integer division, which would turn 1920/1080 into 1. A
  // height of zero or less gives an aspect of 0 instead of dividing.
  const double aspect = height > 0 ? double(width) / double(height) : 0;
  return name + " \u2014 " + std::to_string(width) + "\u00D7" + std::to_string(height) + " (" +
         StageTemplates::aspectLabel(aspect) + ")";
}

std::string kindCaption(SourceRecord::Kind kind) {
  constexpr std::array<std::string_view, 8> captions{"File",   "Folder", "Cloud file",        "Window",
                                                     "Screen", "Keynote slideshow", "PowerPoint slideshow", "Camera"};
  // The enumerator's numeric value is the index, so the captions must follow the enum's order and
  // grow with it.
  return std::string(captions[static_cast<std::size_t>(kind)]);
}

// Picks one item for a source: the first that is not ok, in report order rather than by severity,
// or else the first ok one. With ok, problem, problem, the second is returned. nullopt means there
// is no report or nothing in it for this source.
std::optional<PreflightItem> findingFor(const std::optional<PreflightReport>& report, const Uuid& source) {
  if (!report) return std::nullopt;
  const PreflightItem* first = nullptr;
  for (const auto& item : report->items) {
    if (item.sourceID != source) continue;
    if (item.severity != PreflightItem::Severity::ok) return item;
    if (!first) first = &item;
  }
  if (first) return *first;
  return std::nullopt;
}

// Collects problems tied to no source, the ones findingFor cannot return. An empty result can mean
// no report as well as no problems.
std::vector<PreflightItem> showChecks(const std::optional<PreflightReport>& report) {
  std::vector<PreflightItem> out;
  if (!report) return out;
  for (const auto& item : report->items) {
    if (!item.sourceID && item.severity != PreflightItem::Severity::ok) out.push_back(item);
  }
  return out;
}

// nullopt covers both no fix and a fix of a kind that has no label here.
std::optional<std::string> fixLabel(const std::optional<PreflightItem::Fix>& fix) {
  if (!fix) return std::nullopt;
  using F = PreflightItem::Fix;
  return std::visit(Overloaded{
                        [](const F::Prefetch&) -> std::optional<std::string> { return "Pre-fetch"; },
                        [](const F::Grant& g) -> std::optional<std::string> { return "Grant " + g.permission.label(); },
                        [](const F::OpenApp&) -> std::optional<std::string> { return "Open app"; },
                        [](const auto&) -> std::optional<std::string> { return std::nullopt; },
                    },
                    fix->value);
}

std::string windowEntry(const std::string& app, const std::string& title) {
  return app + " \u2014 " + (title.empty() ? std::string("untitled") : title);
}

bool cacheable(SourceRecord::Kind kind) {
  return kind == SourceRecord::Kind::file || kind == SourceRecord::Kind::folder || kind == SourceRecord::Kind::cloud;
}

const std::vector<std::pair<StageLook, std::string>>& lookEntries() {
  static const std::vector<std::pair<StageLook, std::string>> looks{
      {StageLook::matchApp, "Match app style"}, {StageLook::classic, "Classic"},
      {StageLook::studio, "Studio \u00B7 broadcast"}, {StageLook::glass, "Glass"},
      {StageLook::paper, "Paper"},                 {StageLook::signal, "Signal \u00B7 ink and paper"},
      {StageLook::aurora, "Aurora \u00B7 luminous"}};
  return looks;
}

const std::vector<std::string>& stageLanguages() {
  static const std::vector<std::string> codes{"en", "es", "de", "fr", "th", "ja", "zh", "ko", "vi"};
  return codes;
}

}  // namespace qv::PaneTexts
