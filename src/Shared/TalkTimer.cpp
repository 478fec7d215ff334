/*
 * Works out where a talk stands from stored start instants and the instant the caller passes in;
 * no counter runs between calls. Readings replace that instant by the pause instant while paused,
 * and resume then moves the starts later by the length of the pause, so paused time never counts.
 * Moving to another section sets a new section start, while tick moves it by planned lengths. The
 * JSON mapping at the end covers the plan fields alone.
 */
#include "Shared/TalkTimer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Shared/Foundation/JsonFields.h"

namespace qv {

TalkTimer::Section::Section() : id(Uuid::random()) {}
TalkTimer::Section::Section(std::string name, double minutes)
    : id(Uuid::random()), name(std::move(name)), minutes(minutes) {}
TalkTimer::Section::Section(Uuid id, std::string name, double minutes)
    : id(id), name(std::move(name)), minutes(minutes) {}

TalkTimer::TalkTimer() : sections{Section("Intro", 5), Section("Main part", 20), Section("Wrap-up", 5)} {}

bool TalkTimer::indexValid() const {
  // The sign is tested first, since a negative index would turn into a huge number in the unsigned
  // comparison.
  return index >= 0 && static_cast<std::uint64_t>(index) < sections.size();
}

const TalkTimer::Section* TalkTimer::currentSection() const {
  return indexValid() ? &sections[static_cast<std::size_t>(index)] : nullptr;
}

double TalkTimer::sectionElapsed(Instant now) const {
  if (!sectionStart) return 0;
  return std::max(0.0, secondsBetween(*sectionStart, reference(now)));
}

double TalkTimer::remaining(Instant now) const {
  // Q&A takes over from the section: ten minutes begun eleven minutes ago give -60.
  if (qaStart) return qaMinutes * 60 - secondsBetween(*qaStart, reference(now));
  const Section* s = currentSection();
  if (!s) return 0;
  return s->minutes * 60 - sectionElapsed(now);
}

TalkTimer::Phase TalkTimer::phase(Instant now) const {
  if (!isRunning()) return Phase::idle;
  double left = remaining(now);
  if (left <= 0) return Phase::red;
  // With the default threshold, 121 seconds left is neutral, 120 is amber and 0 is already red.
  if (left <= amberLeft.value_or(defaultAmberLeft)) return Phase::amber;
  return Phase::neutral;
}

double TalkTimer::progress(Instant now) const {
  const Section* s = currentSection();
  if (!s) return 1;
  double planned = qaStart ? qaMinutes * 60 : s->minutes * 60;
  // Written as a negation so that a NaN length also counts as fully used, like zero or a negative
  // one.
  if (!(planned > 0)) return 1;
  // A five-minute section with 75 seconds left gives 1 - 75 / 300 = 0.75.
  double used = 1 - remaining(now) / planned;
  // An infinite planned length gives inf/inf: nothing of it is used yet.
  if (std::isnan(used)) return 0;
  return std::clamp(used, 0.0, 1.0);
}

double TalkTimer::drift(Instant now) const {
  const Section* s = currentSection();
  if (!talkStart || !sectionStart || !s) return 0;
  double plannedBefore = 0;
  for (std::int64_t i = 0; i < index; ++i) plannedBefore += sections[static_cast<std::size_t>(i)].minutes * 60;
  // Suppose 300 seconds were planned before this section, it began 360 seconds into the talk, and
  // it has run 1210 of its 1200 seconds: the drift is 60 + 10 = 70. Time still unused in the
  // section doesn't count as being ahead.
  double overrun = std::max(0.0, sectionElapsed(now) - s->minutes * 60);
  return secondsBetween(*talkStart, *sectionStart) - plannedBefore + overrun;
}

void TalkTimer::pause(Instant now) {
  if (isRunning() && !isPaused()) pausedAt = now;
}

void TalkTimer::resume(Instant now) {
  if (!pausedAt) return;
  Seconds d = now - *pausedAt;
  // A section begun at 100, paused at 160 and resumed at 200 now starts at 140, so its elapsed
  // time is still 60. Starts that are not set stay unset.
  for (auto* start : {&talkStart, &sectionStart, &qaStart}) {
    if (*start) **start += d;
  }
  pausedAt.reset();
}

void TalkTimer::nextSection(Instant now) {
  if (!isRunning() || isQA()) return;
  // The size is made signed before 1 is taken off, so an empty plan gives -1 here and the call
  // returns.
  if (index >= static_cast<std::int64_t>(sections.size()) - 1) return;
  ++index;
  // While paused, the new start is the pause instant: elapsed time reads 0, and resume later moves
  // the start to the moment of resuming.
  sectionStart = reference(now);
}

void TalkTimer::previousSection(Instant now) {
  if (!isRunning() || isQA() || index < 1) return;
  --index;
  sectionStart = reference(now);
}

void TalkTimer::startQA(Instant now) {
  if (isRunning()) qaStart = reference(now);
}

bool TalkTimer::tick(Instant now) {
  // A loop, so a long stall over many finished (or zero-minute) sections costs no stack.
  bool left = false;
  while (autoAdvance && isRunning() && !isPaused() && !isQA() && sectionStart && index >= 0 &&
         index < static_cast<std::int64_t>(sections.size()) - 1) {
    double planned = sections[static_cast<std::size_t>(index)].minutes * 60;
    // With sections of 300 and 1200 seconds begun at 0, a tick at 310 moves the start to 300 and
    // leaves 10 seconds used in the second. The negated test also ends the loop on a NaN length.
    if (!(secondsBetween(*sectionStart, now) >= planned)) break;
    // The overrun carries into the next section, which keeps its planned boundary.
    *sectionStart += Seconds(planned);
    ++index;
    left = true;
  }
  return left;
}

std::string TalkTimer::format(double seconds) {
  // Plan files can hold lengths whose seconds no integer holds: clamp those to the largest
  // count, and show nothing for a value that is not a number.
  constexpr double limit = 9223372036854775808.0;  // 2^63
  std::int64_t whole = 0;
  double magnitude = std::floor(std::fabs(seconds));
  if (std::isnan(magnitude)) {
    whole = 0;
  } else if (magnitude >= limit) {
    whole = INT64_MAX;
  } else {
    whole = static_cast<std::int64_t>(magnitude);
  }
  char text[48];
  // Fractions are dropped from the magnitude: 59.9 gives "0:59" and -75.5 gives "+1:15".
  std::snprintf(text, sizeof text, "%s%" PRId64 ":%02" PRId64, seconds < 0 ? "+" : "", whole / 60, whole % 60);
  return text;
}

QV_JSON_CODING(TalkTimer::Section,
    req("id", &R::id),
    req("name", &R::name),
    req("minutes", &R::minutes))

// Read into a fresh timer: the run state stays unstarted.
QV_JSON_FRESH_CODING(TalkTimer,
    req("sections", &R::sections),
    req("qaMinutes", &R::qaMinutes),
    req("auto", &R::autoAdvance),
    opt("amberLeft", &R::amberLeft))

}  // namespace qv
