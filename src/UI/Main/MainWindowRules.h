#pragma once

// What the main window shows, decided without Qt: titles, the go-live button's state and help,
// the link text, the timer chip, the sidebar counts, the inspector's heading and hints. The views
// beside this file only draw what these return.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "App/Config.h"
#include "App/Workspace.h"
#include "Shared/RoomRecords.h"
#include "Shared/Speech/SpeechLocale.h"
#include "Shared/TalkTimer.h"
#include "UI/Style/AppStyle.h"

namespace qv::mainwin {

using style::AppStyleID;

// The window title: the page's title, "Quorvella" with no page.
std::string windowTitle(const std::optional<Destination>& selection);
// "Live · This run"; empty with no page.
std::string windowSubtitle(const std::optional<Destination>& selection);

// A mac-style chord ("⇧⌘L") as the Linux menus write it ("Ctrl+Shift+L"): ⌘ Ctrl, ⌥ Alt, ⌃ Meta.
std::string chordText(std::string_view glyphs);

// Characters as the reader sees them (a letter with a combining accent counts once).
std::size_t perceivedLength(std::string_view text);

enum class GoLiveState { ready, goingLive, live };
GoLiveState goLiveState(bool isLive, bool isStarting);
bool goLiveEnabled(bool isLive, bool isStarting, const std::string& slug);
std::string goLiveHelp(bool isLive, const std::string& slug);
struct GoLiveLabel {
  std::string text;
  std::optional<std::string> symbol;  // drawn before the text
  std::optional<std::string> keyHint; // drawn after the text, dimmed
  bool spinner = false;
  bool danger = false;
};
GoLiveLabel goLiveLabel(GoLiveState state, AppStyleID style);

// The join link without its scheme, else how phones will join.
std::string linkText(const std::optional<std::string>& joinURL, LinkMode mode, bool publicLinkOut = false);
std::string linkModeCaption(LinkMode mode);
std::string linkModeSymbol(LinkMode mode);
// The same where `publicLinkOut`: a public link is set but phones join on this computer's Wi-Fi
// (its client is missing here, or the live room fell back to the network): said as it holds.
std::string linkModeCaption(LinkMode mode, bool publicLinkOut);
std::string linkModeSymbol(LinkMode mode, bool publicLinkOut);

enum class Role { ink, inkSecondary, inkTertiary, live, warning };
struct TimerChipText {
  std::string icon;  // "T−" text in signal, else the symbol name "timer"
  bool iconIsText = false;
  std::string time;
  Role timeRole = Role::ink;
  std::string segment;
};
TimerChipText timerChip(const TalkTimer& timer, Instant now, AppStyleID style);

// The number on a sidebar row (0: none); `openQuestions`: the shown questions not yet answered.
long long badgeCount(const Destination& d, bool isLive, std::size_t openQuestions, std::size_t polls);
// The row's tooltip: the title, with the menu key for the four pages that have one.
std::string rowToolTip(const Destination& d);
std::optional<std::string> rowShortcut(const Destination& d);

std::string inspectorHeading(const std::optional<InspectorItem>& item);
std::string inspectorHint(const std::optional<Destination>& selection);
// "Inspector / Question" in signal, "Inspector · Question" in aurora, the heading elsewhere.
std::string inspectorHeader(AppStyleID style, const std::optional<InspectorItem>& item);

// A question's text in the presenter's language.
std::string questionText(const QuestionFull& q, const std::string& lang);
std::string askerLine(const QuestionFull& q);

struct SectionFacts {
  std::string name;
  std::string minutes;   // the planned minutes, fraction dropped; "—" when not a finite whole-able number
  std::string startsAt;  // "17:30"
  std::string caption;   // "Section 2 of 3. …"
  bool operator==(const SectionFacts&) const = default;
};
std::optional<SectionFacts> sectionFacts(const TalkTimer& plan, const std::string& sectionId);

// What sending a reply should do with the field.
enum class ReplyOutcome { nothing, clearOnly, sendAndClear, keepNotConnected };
ReplyOutcome replyOutcome(bool questionFound, const std::string& reply, bool roomConnected);

// The onboarding step chip's number: "01" in styles with monospaced data, "1" elsewhere.
std::string stepNumber(int index, bool monoData);

// The first-run sheet's "I speak" picker: one entry per recognised locale (text: the flag of its
// room language, two spaces, its name), matched against the setting by the canonical locale form,
// so "en_US" selects "en-US"; the setting itself is added only when no locale matches it.
struct SpeakerEntry {
  std::string tag;
  std::string text;
  bool operator==(const SpeakerEntry&) const = default;
};
struct SpeakerChoices {
  std::vector<SpeakerEntry> entries;
  std::size_t selected = 0;
};
SpeakerChoices speakerChoices(const std::vector<SpeechLocale>& locales, const std::string& presenterLocale,
                              const std::function<std::string(const std::string& identifier)>& name);

}  // namespace qv::mainwin
