#pragma once

// What the Prepare pages (talk, plan, polls, show and after) write, count and enable, without
// Qt: the views take every text and every decision from here.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MCP/LLMProvider.h"
#include "Shared/PollDraft.h"
#include "Shared/RecapRecords.h"
#include "Shared/TalkTimer.h"
#include "Shared/Foundation/Uuid.h"

namespace qv::prepare {

// ---- talk and languages ----
// "2 of 19 available": the audience languages phones read translated against those this computer
// translates to (languageCounts); " · 3 not translated" follows for the audience languages it
// does not, so every chosen language is counted once.
std::string audienceHelp(std::size_t chosen, std::size_t available, std::size_t unreached = 0);
// The language-pack line: "3 language packs to download · " and the progress or the promise.
std::string packsLine(std::size_t missing, bool downloading, const std::string& progress);
// The audience list without every occurrence of one code.
std::vector<std::string> withoutLanguage(std::vector<std::string> langs, const std::string& code);

// ---- talk plan ----
// The whole minutes a stored value shows ("7" for 7.5); 0 for values no integer holds.
std::int64_t wholeMinutes(double minutes);
std::string minutesLabel(double minutes);  // "7 min"
// "3 sections + Q&A · 30:00 total" (Q&A minutes not counted).
std::string planTotals(const TalkTimer& plan);
// The name of a section added to a plan of `count` sections: "Section 4" on three.
std::string newSectionName(std::size_t count);
// The plan bar's blocks: one width per section, then the Q&A block, for a bar `width` wide.
std::vector<double> planBarWidths(const TalkTimer& plan, double width);
// A section label in the signal style ("01 INTRO") or as typed.
std::string planBarLabel(std::size_t index, const std::string& name, bool signal);
std::string sectionTooltip(const std::string& name, double minutes);  // "Intro · 5 min"
// The aurora hue of section i (its index into the style's hues).
std::size_t auroraHueIndex(std::size_t section);

// ---- polls ----
// The question trimmed, or "Untitled poll".
std::string pollTitle(const PollDraft& draft);
// "Single choice · Yes / No · closes after 30 s".
std::string pollSummary(const PollDraft& draft);
// "2 closed this talk", or "Open from here or the poll window".
std::string preparedPollsSubtitle(std::size_t closed);
bool pollOpenable(const PollDraft& draft, bool live, bool opening);
std::string pollOpenTooltip(bool live);
// The answers stepper of a multiple-choice draft: its value and its range's top (bottom 1).
std::int64_t answersValue(const PollDraft& draft);
std::int64_t answersMaximum(const PollDraft& draft);
std::string answersLabel(std::int64_t value);  // "Up to 2 answers each"
// The type segment a kind shows: "single" for both kinds with options.
PollKind typeSegment(PollKind kind);
// "Off", "30 s".
std::string autoCloseLabel(std::int64_t seconds);
// A fresh draft of "Add poll": single choice, empty.
PollDraft newPoll();

// ---- show and after ----
std::string showEntryLabel(const std::string& name, bool isTemplate);  // "Dark stage (template)"
// The chosen layout among a show's layout ids: the default one, else the first, else none.
std::optional<Uuid> chosenLayout(const std::vector<Uuid>& layouts, const std::optional<Uuid>& defaultLayout);
// The pre-flight line: text and whether it is ok, bad or warn ("ok", "bad", "warn").
std::pair<std::string, std::string> preflightLine(std::size_t problems, std::size_t blockers);
std::string recapLine(RecapRelease release, LLMProvider provider);

}  // namespace qv::prepare
