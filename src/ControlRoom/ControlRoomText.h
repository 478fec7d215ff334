#pragma once

// The Control room's texts and figures as plain functions of plain values, so every rule the
// cards show can be checked in a table without drawing anything.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Foundation/Clock.h"

namespace qv {
enum class LinkMode;
namespace style {
enum class AppStyleID;
}
}  // namespace qv

namespace qv::control {

// The microphone's state as the readiness checks see it.
enum class MicStatus { notDetermined, restricted, denied, authorized, noDevice };

struct PreflightInputs {
  std::string slug;
  std::size_t missingPairs = 0;
  // The audience languages phones read untranslated for want of more than a pack, as one text;
  // empty when there are none.
  std::string untranslated;
  std::optional<std::size_t> deckSlides;  // a deck is loaded
  std::optional<std::string> presentationFile;
  std::size_t planSections = 0;
  double planSeconds = 0;
  std::size_t preparedPolls = 0;
  LinkMode linkMode{};
  // Why this computer cannot open a public link (the tunnel client is missing), none when it can.
  std::optional<std::string> publicLinkUnavailable;
  MicStatus mic = MicStatus::notDetermined;
  // Captions come from this recording instead of the microphone; `recordingReadable` says
  // whether the file can be read.
  std::optional<std::string> recording;
  bool recordingReadable = false;
};

// One pre-flight row; `go` names the main-window page that fixes it ("talk", "deck", "plan",
// "polls"), none when the row leads nowhere; `detail`, the whole of what the row sums up
// (its hover text), where there is more to say.
// Where the join-link row leads: the Settings window's Link & Network pane.
inline constexpr std::string_view kLinkSettings = "settings:link";

struct PreflightCheck {
  std::string text;
  bool ok = false;
  bool optional = false;
  std::optional<std::string> go;
  std::optional<std::string> detail = std::nullopt;
  bool operator==(const PreflightCheck&) const = default;
};

// The seven rows, in their fixed order.
std::vector<PreflightCheck> preflightChecks(const PreflightInputs& in);

// The meetup name is long enough to go live.
bool slugReady(std::string_view slug);

// "Pat · 🇺🇸 🇪🇸 · Wi-Fi only": presenter, flags of the presenter's and the target languages, link mode.
std::string heroMeta(const std::string& presenterName, const std::string& presenterLocale,
                     const std::vector<std::string>& targetLangs, LinkMode mode, bool publicLinkOut = false);

// The hero title's size and letter spacing in a style.
double heroTitleSize(style::AppStyleID id);
double heroTitleTracking(style::AppStyleID id, std::string_view title);

// The session strip's relay label.
std::string connectionLabel(bool connected, style::AppStyleID id);

// Languages by attendee count, largest first; ties keep the code order.
std::vector<std::pair<std::string, std::int64_t>> langsByCount(const std::map<std::string, std::int64_t>& byLang);
// The stats strip's top-three languages: "EN·ES·CA" in signal, flags elsewhere; "—" with none.
std::string topLangs(const std::map<std::string, std::int64_t>& byLang, style::AppStyleID id);
// The aurora tile's code line: the first four codes, "EN · ES".
std::string langCodeLine(const std::vector<std::pair<std::string, std::int64_t>>& sorted);
// The counts the aurora language bar shows: the audience, or each configured language once.
std::vector<std::pair<std::string, std::int64_t>> barCounts(const std::map<std::string, std::int64_t>& byLang,
                                                            const std::vector<std::string>& targetLangs);
// Segment widths of the language bar in `width` points, 3 points apart, none under 6.
std::vector<double> barWidths(const std::vector<std::pair<std::string, std::int64_t>>& counts, double width);

}  // namespace qv::control

namespace qv {
enum class CaptionMode;
}

namespace qv::control {

// The captions monitor: the caption language, the card's subtitle, the newest line's
// translation rows (signal and aurora only, at most three) and how many caption lines show.
std::string captionCode(const std::string& captionLang, const std::string& presenterLocale);
std::string captionSub(CaptionMode mode, const std::string& code, style::AppStyleID id);
std::vector<std::pair<std::string, std::string>> translationRows(
    style::AppStyleID id, const std::map<std::string, std::string>* newestTranslations,
    const std::vector<std::string>& targetLangs, const std::string& captionCode);
std::size_t shownLineCount(style::AppStyleID id, bool hasTranslationRows);

}  // namespace qv::control

namespace qv {
struct TalkTimer;
}

namespace qv::control {

// The timer card: the seconds shown (time left while running, else the planned total), the
// drift words, the subtitle, the next-section line and the tick ruler's current tick and label.
double timerSeconds(const TalkTimer& timer, Instant now);
// "On time", "1:05 behind", "0:40 ahead" (upper-cased for signal by the caller).
std::string driftText(double drift);
std::optional<std::string> timerSub(const TalkTimer& timer, style::AppStyleID id);
std::optional<std::string> nextSectionLine(const TalkTimer& timer);
int currentTick(double value, bool running, int ticks);
std::string rulerLabel(double value);
// The fill width of a progress track in a style, for a bar `width` wide.
double trackFill(style::AppStyleID id, double value, double width, std::optional<double> height);

}  // namespace qv::control

namespace qv {
struct PollRow;
}

namespace qv::control {

// The poll result bars: the leading visible row (first of the largest count) and a row's count text.
std::optional<std::string> leadingRow(const std::vector<PollRow>& rows);
std::string barCountText(const PollRow& row, style::AppStyleID id);
// "Open · 12 votes", "Closed · 3 votes" or "None open".
std::string pollStatus(bool open, bool active, std::int64_t total);

}  // namespace qv::control

namespace qv {
struct QuestionFull;
}

namespace qv::control {

// The question queue: subtitle, empty note, overflow line, a question's shown text, the asker
// and signal's meta line.
std::string queueSubtitle(bool segmentOpen, bool moderation);
std::string queueEmptyText(bool segmentOpen, const std::string& presenterLang);
std::optional<std::string> overflowLine(std::size_t visible);
std::string questionShownText(const QuestionFull& q, const std::string& presenterLang);
std::string askerName(const QuestionFull& q);
std::string signalMeta(const QuestionFull& q, const std::string& presenterLang);

}  // namespace qv::control

namespace qv::control {

// The companions card: a role's label ("display" reads "Confidence monitor"; an unknown role
// reads as given), a phone's roles joined with " · ", the subtitle and the shown pairing code
// ("123 456" for six characters, else unchanged).
std::string companionRoleLabel(std::string_view role);
std::string companionRolesLine(const std::vector<std::string>& roles);
std::string companionsSubtitle(std::size_t connected, std::size_t total);
std::string pairingCodeText(const std::string& code);

}  // namespace qv::control
