/*
 * Turns plain values and drafts into the texts, widths and yes-or-no answers the pages show. The
 * functions keep no state between calls, so they can be called in any order and the same input
 * gives the same result, apart from the fresh id of a new poll. Bad numbers are caught where a
 * stored value is cut to whole minutes or sized for the plan bar, and empty input gets a fallback
 * text or value.
 */
#include "Prep/PrepareRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unicode/unistr.h>

#include "App/Config.h"
#include "Polls/PollViewSupport.h"
#include "QA/IcebreakerJobs.h"
#include "Shared/Foundation/Text.h"

namespace qv::prepare {

namespace {
std::string num(std::int64_t n) { return std::to_string(n); }

}  // namespace

std::string audienceHelp(std::size_t chosen, std::size_t available, std::size_t unreached) {
  std::string out = num(std::int64_t(chosen)) + " of " + num(std::int64_t(available)) + " available";
  if (unreached) out += " \u00B7 " + num(std::int64_t(unreached)) + " not translated";
  return out;
}

std::string packsLine(std::size_t missing, bool downloading, const std::string& progress) {
  return num(std::int64_t(missing)) + " language packs to download \u00B7 " +
         (downloading ? progress : std::string("one-time, then fully offline"));
}

std::vector<std::string> withoutLanguage(std::vector<std::string> langs, const std::string& code) {
  // remove moves the kept codes forward and erase cuts the leftover tail. The list came by value,
  // so the caller's copy is unchanged.
  langs.erase(std::remove(langs.begin(), langs.end(), code), langs.end());
  return langs;
}

std::int64_t wholeMinutes(double minutes) {
  // Converting NaN, an infinity or a number beyond the integer's range is undefined, so these give
  // 0 before the cast. The limit lies far inside the 64-bit range.
  if (!std::isfinite(minutes) || std::fabs(minutes) >= 9.0e15) return 0;
  return static_cast<std::int64_t>(std::trunc(minutes));
}

std::string minutesLabel(double minutes) { return num(wholeMinutes(minutes)) + " min"; }

std::string planTotals(const TalkTimer& plan) {
  double seconds = 0;
  for (const auto& s : plan.sections) seconds += s.minutes * 60;
  return num(std::int64_t(plan.sections.size())) + " sections + Q&A \u00B7 " + TalkTimer::format(seconds) + " total";
}

std::string newSectionName(std::size_t count) { return "Section " + num(std::int64_t(count) + 1); }

std::vector<double> planBarWidths(const TalkTimer& plan, double width) {
  double sum = 0;
  for (const auto& s : plan.sections) sum += s.minutes * 60;
  // A plan with no minutes would divide by zero; the floor of one second prevents it.
  const double total = std::max(sum + plan.qaMinutes * 60, 1.0);
  auto block = [&](double seconds) {
    // For a width of 300, sections of 10 and 20 minutes and no Q&A, the total is 1800 seconds and
    // the blocks are 98, 198 and, raised from -2, 4. An infinite length makes the quotient NaN,
    // which also gives 4.
    const double w = width * seconds / total - 2;
    return std::isfinite(w) ? std::max(w, 4.0) : 4.0;
  };
  std::vector<double> out;
  for (const auto& s : plan.sections) out.push_back(block(s.minutes * 60));
  out.push_back(block(plan.qaMinutes * 60));
  return out;
}

std::string planBarLabel(std::size_t index, const std::string& name, bool signal) {
  if (!signal) return name;
  char n[24];
  // Index 0 gives "01 ". The buffer has room for the longest 64-bit index with its space and
  // terminator.
  std::snprintf(n, sizeof n, "%02zu ", index + 1);
  std::string up;
  // ICU does the upper-casing so that letters outside ASCII change too.
  icu::UnicodeString::fromUTF8(name).toUpper().toUTF8String(up);
  return n + up;
}

std::string sectionTooltip(const std::string& name, double minutes) {
  return name + " \u00B7 " + minutesLabel(minutes);
}

std::size_t auroraHueIndex(std::size_t section) {
  // The order repeats after four sections: 0, 3, 2, 4, then 0 again. Index 1 is never returned.
  constexpr std::size_t hues[4] = {0, 3, 2, 4};
  return hues[section % 4];
}

std::string pollTitle(const PollDraft& draft) {
  // A question of nothing but white space counts as empty and gets the fallback title.
  std::string t(trimmedOf(draft.question, " \t\n\r\v\f"));
  return t.empty() ? "Untitled poll" : t;
}

std::string pollSummary(const PollDraft& draft) {
  std::string out = polls::kindLook(draft.kind).label;
  if (hasOptions(draft.kind)) {
    out += " \u00B7 ";
    const auto options = draft.cleanOptions();
    for (std::size_t i = 0; i < options.size(); ++i) out += (i ? " / " : "") + options[i];
  }
  if (draft.duration > 0) out += " \u00B7 closes after " + num(draft.duration) + " s";
  return out;
}

std::string preparedPollsSubtitle(std::size_t closed) {
  return closed >= 1 ? num(std::int64_t(closed)) + " closed this talk" : "Open from here or the poll window";
}

bool pollOpenable(const PollDraft& draft, bool live, bool opening) { return draft.isValid() && live && !opening; }

std::string pollOpenTooltip(bool live) { return live ? "Translate and open now" : "Go live to open polls"; }

std::int64_t answersValue(const PollDraft& draft) {
  // With no limit set, the stepper shows the number of cleaned options, so an attendee may pick
  // them all.
  return draft.maxChoices ? *draft.maxChoices : std::int64_t(draft.cleanOptions().size());
}

// This counts the options as stored, not cleaned, and never falls below 1, so the stepper's range
// stays valid on a draft without options.
std::int64_t answersMaximum(const PollDraft& draft) { return std::max<std::int64_t>(1, std::int64_t(draft.options.size())); }

std::string answersLabel(std::int64_t value) { return "Up to " + num(value) + " answers each"; }

PollKind typeSegment(PollKind kind) { return kind == PollKind::multi ? PollKind::single : kind; }

std::string autoCloseLabel(std::int64_t seconds) { return seconds == 0 ? "Off" : num(seconds) + " s"; }

PollDraft newPoll() {
  PollDraft d;
  d.id = Uuid::random();
  d.kind = PollKind::single;
  return d;
}

std::string showEntryLabel(const std::string& name, bool isTemplate) {
  return isTemplate ? name + " (template)" : name;
}

std::optional<Uuid> chosenLayout(const std::vector<Uuid>& layouts, const std::optional<Uuid>& defaultLayout) {
  if (defaultLayout) return defaultLayout;
  if (!layouts.empty()) return layouts.front();
  return std::nullopt;
}

std::pair<std::string, std::string> preflightLine(std::size_t problems, std::size_t blockers) {
  // No problems means "ok" whatever the blocker count. Otherwise a single blocker makes the line
  // "bad": 3 problems with 0 blockers give "warn", with 1 blocker "bad".
  if (problems == 0) return {"Pre-flight check passed", "ok"};
  return {"Pre-flight: " + num(std::int64_t(problems)) + " to look at in Stage control", blockers >= 1 ? "bad" : "warn"};
}

namespace {
std::string providerLabel(LLMProvider provider) {
  // The label lookup takes a whole configuration, so a default one is made with just the provider
  // filled in.
  Config c;
  c.llmProvider = provider;
  return agentProviderLabel(c);
}
}  // namespace

std::string recapLine(RecapRelease release, LLMProvider provider) {
  const std::string first = release == RecapRelease::autoRelease
                                ? "The attendee recap goes out as soon as it's written."
                                : "You review and edit the summary in Library \u203A Talks, then release it.";
  // The none case is answered first, so the provider label is asked for only when there is a
  // provider.
  const std::string second = provider == LLMProvider::none ? "The summary is written on this computer."
                                                           : providerLabel(provider) + " writes the summary over MCP.";
  return first + " " + second + " Your full record (JSON, CSV, Markdown, PDF) is always saved.";
}

}  // namespace qv::prepare
