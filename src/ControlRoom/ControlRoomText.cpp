/*
 * Turns counts, states, language codes, timer and poll data into the wording, row lists and widths
 * that the cards show, keeping nothing from one call to the next. A style id often picks between
 * variants, with signal using capitals and codes where other styles use lower case or flags. Some
 * results feed other functions: langsByCount orders the counts for topLangs and barCounts, while
 * langCodeLine and barWidths take such a list in the order given. The code from captionCode
 * likewise goes into captionSub and translationRows.
 */
#include "ControlRoom/ControlRoomText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "App/Config.h"
#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/TalkTimer.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Settings/SettingsRules.h"
#include "UI/Style/AppStyle.h"

namespace qv::control {

using style::AppStyle;
using style::AppStyleID;

// Length is counted in graphemes, not bytes: "né" takes three bytes but counts as two, so it is
// not ready.
bool slugReady(std::string_view slug) { return graphemeCount(slug) >= 3; }

// Each topic adds one row whatever its state, so a row keeps its position and the states differ
// only in content. The braces give text, ok, optional and go, in that order; detail is filled only
// when a public link was chosen but is unavailable.
std::vector<PreflightCheck> preflightChecks(const PreflightInputs& in) {
  std::vector<PreflightCheck> rows;
  rows.reserve(7);
  const bool named = slugReady(in.slug);
  rows.push_back({named ? "Meetup name #" + in.slug : "Name your meetup", named, false, "talk"});
  {
    // Both parts may apply and are then joined by a dot, as in "2 language packs to download · "
    // followed by the untranslated text. The row is ready only when neither part wrote anything.
    std::string text = in.missingPairs == 0 ? std::string() : std::to_string(in.missingPairs) + " language packs to download";
    if (!in.untranslated.empty()) text += (text.empty() ? "" : " \u00B7 ") + in.untranslated;
    const bool ready = text.empty();
    rows.push_back({ready ? std::string("Language packs installed") : text, ready, false, "talk"});
  }
  // A loaded deck wins over a presentation file. The test is for presence, so a deck with 0 slides
  // still counts as loaded.
  if (in.deckSlides)
    rows.push_back({"Deck · " + std::to_string(*in.deckSlides) + " slides", true, true, "deck"});
  else if (in.presentationFile)
    rows.push_back({"Keywords · " + *in.presentationFile, true, true, "deck"});
  else
    rows.push_back({"No deck (optional)", false, true, "deck"});
  // The plan row is ok whatever the numbers are, even with no sections.
  rows.push_back({std::to_string(in.planSections) + " sections · " + TalkTimer::format(in.planSeconds), true, false,
                  "plan"});
  rows.push_back({in.preparedPolls > 0 ? std::to_string(in.preparedPolls) + " prepared polls"
                                       : "No prepared polls (optional)",
                  in.preparedPolls > 0, true, "polls"});
  // The row leads to Settings' Link & Network pane, where the mode is chosen.
  if (in.linkMode == LinkMode::publicLink && in.publicLinkUnavailable) {
    // Said here as Settings says it, why included, before going live falls back to Wi-Fi.
    rows.push_back({"Join link · " + settings::publicLinkUnavailable() + " " + *in.publicLinkUnavailable, false,
                    false, std::string(kLinkSettings),
                    settings::modeDetail(LinkMode::publicLink, in.publicLinkUnavailable)});
  } else {
    rows.push_back({"Join link · " + mainwin::linkModeCaption(in.linkMode), true, false, std::string(kLinkSettings)});
  }
  // A recording takes the place of the microphone: its row is the last one and the early return
  // leaves `mic` unread.
  if (in.recording) {
    // The file name is empty for an empty path or one that ends in a slash; the text then leaves
    // out the dot and the name.
    const std::string name = std::filesystem::path(*in.recording).filename().string();
    const std::string text = in.recordingReadable ? "Speech from recording · " + name
                             : name.empty()       ? std::string("Recording can't be read")
                                                  : "Recording can't be read · " + name;
    rows.push_back({text, in.recordingReadable, false, std::nullopt});
    return rows;
  }
  // Only the state not yet asked for is marked optional; a missing or blocked microphone is a
  // failed check that is not optional.
  switch (in.mic) {
    case MicStatus::authorized: rows.push_back({"Microphone allowed", true, false, std::nullopt}); break;
    case MicStatus::notDetermined:
      rows.push_back({"Microphone: asked on go live", false, true, std::nullopt});
      break;
    case MicStatus::noDevice: rows.push_back({"No microphone found", false, false, std::nullopt}); break;
    case MicStatus::denied:
    case MicStatus::restricted:
      rows.push_back({"Microphone blocked in this computer's sound settings", false, false, std::nullopt});
      break;
  }
  return rows;
}

std::string heroMeta(const std::string& presenterName, const std::string& presenterLocale,
                     const std::vector<std::string>& targetLangs, LinkMode mode, bool publicLinkOut) {
  // The presenter's setting is a speech locale and has to be reduced to a language code before the
  // flag lookup. Flags are not deduplicated, so a target language equal to the presenter's shows
  // its flag twice.
  std::string flags = Lang::flag(Lang::fromSpeechLocale(presenterLocale));
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  for (const auto& code : targetLangs) flags += " " + Lang::flag(code);
  QV_GCC12_QUIET_END
  return presenterName + " \u00B7 " + flags + " \u00B7 " + mainwin::linkModeCaption(mode, publicLinkOut);
}

double heroTitleSize(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal: return 24;
    case AppStyleID::native: return 22;
    case AppStyleID::studio: return 18;
    case AppStyleID::aurora: return 24;
    case AppStyleID::editorial: return 30;
  }
  return 22;
}

double heroTitleTracking(AppStyleID id, std::string_view title) {
  // A title that is not tight-safe gets no tracking in any style, so this test comes before the
  // style is looked at.
  if (!AppStyle::isTightSafe(title)) return 0;
  // The 24 here and in the aurora line repeats the sizes from heroTitleSize and must change with
  // them. Signal gives -0.035 * 24 = -0.84 points, aurora -0.72.
  if (id == AppStyleID::signal) return -0.035 * 24;
  if (id == AppStyleID::aurora) return -0.03 * 24;
  return 0;
}

std::string connectionLabel(bool connected, AppStyleID id) {
  if (id == AppStyleID::signal) return connected ? "\u2713 CONNECTED" : "RECONNECTING\u2026";
  return connected ? "connected" : "reconnecting\u2026";
}

std::vector<std::pair<std::string, std::int64_t>> langsByCount(const std::map<std::string, std::int64_t>& byLang) {
  std::vector<std::pair<std::string, std::int64_t>> v(byLang.begin(), byLang.end());
  // The map yields its entries in code order, and the stable sort keeps that order among equal
  // counts: ca 2, en 5, es 2 becomes en, ca, es. A plain sort could swap ca and es between calls.
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return v;
}

namespace {
// Cuts by bytes and raises ASCII letters only, which suits language codes: "pt-BR" gives "PT". A
// shorter or empty code passes through without error.
std::string upperTwo(const std::string& code) {
  return asciiUppercased(code.substr(0, 2));
}
}  // namespace

std::string topLangs(const std::map<std::string, std::int64_t>& byLang, AppStyleID id) {
  if (byLang.empty()) return "\u2014";
  // Sorting comes before the cut to three, so the languages left out are those with the smallest
  // counts.
  const auto sorted = langsByCount(byLang);
  std::string out;
  for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) {
    if (id == AppStyleID::signal) {
      if (i) out += "\u00B7";
      out += upperTwo(sorted[i].first);
    } else {
      if (i) out += " ";
      out += Lang::flag(sorted[i].first);
    }
  }
  return out;
}

std::string langCodeLine(const std::vector<std::pair<std::string, std::int64_t>>& sorted) {
  std::string out;
  for (std::size_t i = 0; i < sorted.size() && i < 4; ++i) {
    if (i) out += " \u00B7 ";
    out += upperTwo(sorted[i].first);
  }
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> barCounts(const std::map<std::string, std::int64_t>& byLang,
                                                            const std::vector<std::string>& targetLangs) {
  // With no audience yet, the configured languages stand in with a count of 1 each, which gives
  // them equal shares of the bar.
  if (!byLang.empty()) return langsByCount(byLang);
  std::vector<std::pair<std::string, std::int64_t>> v;
  // The set drops repeated codes while the list keeps the order of first appearance: es, fr, es
  // gives es 1, fr 1.
  std::set<std::string> seen;
  for (const auto& code : targetLangs)
    if (seen.insert(code).second) v.emplace_back(code, 1);
  return v;
}

std::vector<double> barWidths(const std::vector<std::pair<std::string, std::int64_t>>& counts, double width) {
  std::int64_t total = 0;
  for (const auto& [code, n] : counts) total += n;
  // Keeps the division below valid when the list is empty or all counts are zero.
  total = std::max<std::int64_t>(total, 1);
  const double k = double(counts.size());
  // The gaps between segments are taken off before the rest is shared out. Counts 3 and 1 in a
  // width of 103 leave 100, so the segments are 75 and 25. The inner maximum keeps an empty list
  // from giving a negative number of gaps.
  const double room = width - 3 * std::max(k - 1, 0.0);
  std::vector<double> out;
  for (const auto& [code, n] : counts) out.push_back(std::max(room * double(n) / double(total), 6.0));
  return out;
}

}  // namespace qv::control

namespace qv::control {

std::string captionCode(const std::string& captionLang, const std::string& presenterLocale) {
  // An empty caption language means captions in the language being spoken, so the code comes from
  // the presenter's locale.
  return captionLang.empty() ? Lang::fromSpeechLocale(presenterLocale) : captionLang;
}

std::string captionSub(CaptionMode mode, const std::string& code, AppStyleID id) {
  const std::string word = mode == CaptionMode::additive ? "Additive" : "Live";
  if (id == AppStyleID::signal) return word + " \u00B7 Source " + upperTwo(code);
  return word + " \u00B7 " + Lang::displayName(code);
}

// Rows follow the order of `targetLangs`. The caption's own language is skipped, since its text is
// already the caption, and so is a language without a translation; neither uses up one of the
// three places. With captions in en, targets en, es, fr, de and texts for es and de, the rows are
// es and de. A null `newest` gives no rows.
std::vector<std::pair<std::string, std::string>> translationRows(
    AppStyleID id, const std::map<std::string, std::string>* newest, const std::vector<std::string>& targetLangs,
    const std::string& code) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (id != AppStyleID::signal && id != AppStyleID::aurora) return rows;
  if (!newest) return rows;
  for (const auto& lang : targetLangs) {
    if (lang == code) continue;
    if (auto it = newest->find(lang); it != newest->end()) rows.emplace_back(lang, it->second);
    if (rows.size() == 3) break;
  }
  return rows;
}

std::size_t shownLineCount(AppStyleID id, bool hasRows) {
  // Translation rows take up room, so fewer caption lines are shown beside them. translationRows
  // fills rows for signal and aurora alone, so with its result the 3 below is signal's count.
  if (!hasRows) return 4;
  return id == AppStyleID::aurora ? 1 : 3;
}

}  // namespace qv::control

namespace qv::control {

// Section lengths are stored in minutes and the result is in seconds: sections of 5 and 10 minutes
// give 900 before the start.
double timerSeconds(const TalkTimer& timer, Instant now) {
  if (timer.isRunning()) return timer.remaining(now);
  double total = 0;
  for (const auto& s : timer.sections) total += s.minutes * 60;
  return total;
}

// Positive drift means late. Less than 15 seconds either way counts as on time, while exactly 15
// reads as behind and exactly -15 as ahead. The sign is turned for the last case, so the formatted
// time is positive.
std::string driftText(double d) {
  if (std::abs(d) < 15) return "On time";
  if (d >= 15) return TalkTimer::format(d) + " behind";
  return TalkTimer::format(-d) + " ahead";
}

std::optional<std::string> timerSub(const TalkTimer& timer, AppStyleID id) {
  // The order of the tests matters: a timer that is not running gives its section count, and Q&A
  // is answered before a current section is looked for.
  if (!timer.isRunning()) return std::to_string(timer.sections.size()) + " sections";
  if (timer.isQA()) return std::string("Q&A");
  const TalkTimer::Section* current = timer.currentSection();
  if (id == AppStyleID::signal) {
    // The position counts from 1 and is found by matching the section's id. It stays 0 when there
    // is no current section, so signal then shows "Section 0/4" where the other styles return
    // none.
    std::size_t n = 0;
    if (current)
      for (std::size_t i = 0; i < timer.sections.size(); ++i)
        if (timer.sections[i].id == current->id) {
          n = i + 1;
          break;
        }
    return "Section " + std::to_string(n) + "/" + std::to_string(timer.sections.size());
  }
  if (!current) return std::nullopt;
  return current->name;
}

std::optional<std::string> nextSectionLine(const TalkTimer& timer) {
  // The test for a negative index is needed: -1 would otherwise pass the size test and name the
  // first section. With three sections, index 1 names the third and index 2 gives none.
  if (timer.isQA() || timer.index < 0 || std::size_t(timer.index + 1) >= timer.sections.size()) return std::nullopt;
  return "Next: " + timer.sections[std::size_t(timer.index + 1)].name;
}

// Returns a tick counted from 0, or -1 when no tick is current.
int currentTick(double value, bool running, int ticks) {
  if (!running || ticks <= 0) return -1;
  const double v = std::clamp(value, 0.0, 1.0);
  // A full value would land one past the end: 1.0 with 20 ticks gives 20, which the minimum brings
  // back to 19. A value of 0.5 gives tick 10.
  return std::min(ticks - 1, int(std::floor(v * ticks)));
}

std::string rulerLabel(double value) {
  // The percentage is cut, not rounded, so 0.999 reads 99 and not 100. The value is not clamped
  // here, unlike in currentTick.
  return "Section progress " + std::to_string(static_cast<long long>(std::trunc(value * 100))) + " percent";
}

// The styles differ in how they treat a small value. At 0.01 of a width of 200 the plain fill is
// 2; native raises it to 6, and aurora to the bar's height, or 8 when none is given. At zero,
// native still shows its 6 points while aurora shows nothing.
double trackFill(AppStyleID id, double value, double width, std::optional<double> height) {
  const double w = width * std::clamp(value, 0.0, 1.0);
  switch (id) {
    case AppStyleID::native: return std::max(w, 6.0);
    case AppStyleID::aurora: return value <= 0 ? 0 : std::max(w, height.value_or(8));
    default: return w;
  }
}

}  // namespace qv::control

#include "Shared/PollMath.h"

namespace qv::control {

std::optional<std::string> leadingRow(const std::vector<PollRow>& rows) {
  const PollRow* lead = nullptr;
  for (const auto& r : rows)
    if (!r.hidden && (!lead || r.count > lead->count)) lead = &r;
  if (!lead) return std::nullopt;
  return lead->id;
}

std::string barCountText(const PollRow& row, AppStyleID id) {
  if (id == AppStyleID::signal) return std::to_string(row.percent) + "% \u00B7 " + AppStyle::signal().count(row.count, 2);
  return std::to_string(row.count) + " \u00B7 " + std::to_string(row.percent) + "%";
}

std::string pollStatus(bool open, bool active, std::int64_t total) {
  // An open poll is reported as open whatever `active` says; `active` only decides between closed
  // and none.
  if (open) return "Open \u00B7 " + std::to_string(total) + " votes";
  if (active) return "Closed \u00B7 " + std::to_string(total) + " votes";
  return "None open";
}

}  // namespace qv::control

#include "Shared/RoomRecords.h"

namespace qv::control {

std::string queueSubtitle(bool open, bool moderation) {
  return std::string(open ? "Segment open" : "Segment closed") + (moderation ? " \u00B7 approve first" : "");
}

std::string queueEmptyText(bool open, const std::string& lang) {
  if (open) return "No questions yet. They appear here, translated to " + Lang::displayName(lang) + ".";
  return "No questions yet. Phones can always ask; Open Q&A starts the Q&A countdown on stage.";
}

std::optional<std::string> overflowLine(std::size_t n) {
  // Eight questions count as already shown: 8 gives no line, 9 gives "+ 1 more" and 12 gives "+ 4
  // more". The 9 here and the 8 below belong together.
  if (n < 9) return std::nullopt;
  return "+ " + std::to_string(n - 8) + " more in the speaker view";
}

std::string questionShownText(const QuestionFull& q, const std::string& lang) {
  // A question already in the wanted language shows the asker's own words, even if `texts` has an
  // entry for that language. The original is also the fallback when no translation is there.
  if (lang == q.originalLang || q.texts.empty()) return q.original;
  if (auto it = q.texts.find(lang); it != q.texts.end()) return it->second;
  return q.original;
}

// An unset `anonymous` counts as false; when it is true the author's name is not used at all.
std::string askerName(const QuestionFull& q) { return q.anonymous.value_or(false) ? "Anonymous" : q.author.displayName(); }

std::string signalMeta(const QuestionFull& q, const std::string& lang) {
  std::string s = askerName(q) + " \u00B7 " + q.originalLang.substr(0, 2) + " \u2192 " + lang.substr(0, 2);
  std::string out;
  // Names can hold letters outside ASCII, so ICU does the raising here instead of upperTwo: "José
  // · es → en" becomes "JOSÉ · ES → EN". The root locale keeps the result the same on all systems;
  // under a Turkish locale, i would become a dotted capital. toUTF8String appends, so `out` has to
  // start empty.
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int(s.size()))).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace qv::control

namespace qv::control {

std::string companionRoleLabel(std::string_view role) {
  // The table is built once, on first use. The transparent comparison std::less<> lets find take
  // the string_view without making a string.
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"timer", "Timer"},   {"remote", "Remote"},       {"qna", "Q&A"},
      {"alerts", "Alerts"}, {"display", "Confidence monitor"}, {"mic", "Wireless mic"},
      {"camera", "Camera"}, {"music", "Music bed"},     {"door", "Door check-in"}};
  auto it = labels.find(role);
  return it == labels.end() ? std::string(role) : it->second;
}

std::string companionRolesLine(const std::vector<std::string>& roles) {
  std::string out;
  for (const auto& r : roles) {
    if (!out.empty()) out += " \u00B7 ";
    out += companionRoleLabel(r);
  }
  return out;
}

std::string companionsSubtitle(std::size_t connected, std::size_t total) {
  if (total == 0) return "No phones paired";
  return std::to_string(connected) + " of " + std::to_string(total) + " connected";
}

std::string pairingCodeText(const std::string& code) {
  // Six graphemes in six bytes means one byte per character, so the cut after the third byte
  // cannot split a character.
  if (graphemeCount(code) != 6 || code.size() != 6) return code;
  return code.substr(0, 3) + " " + code.substr(3);
}

}  // namespace qv::control
