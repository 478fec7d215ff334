#pragma once

// The floating panels' text rules, apart from any drawing: what the QR, timer and captions
// panels show, and how their size tools step. Plain values in, plain text out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"

namespace qv {
struct TalkTimer;
}

namespace qv::panels::rules {

// A panel window's title, as window lists and the desktop show it: the panel's own name ("Quick
// poll", "Poll on stage"); "Quorvella" for a panel without one.
std::string windowTitle(const std::string& panelId);

// The QR panel's audience line: the room's flags joined by spaces, then "  ·  N here" with one
// attendee or more.
std::string audienceLine(const std::vector<std::string>& flags, std::int64_t attendees);

// The timer panel before the talk: "3 sections · 25:00" (always plural).
std::string planSummary(const TalkTimer& timer);
// "On time" within 15 s of the plan, else "1:15 behind" / "0:15 ahead".
std::string driftText(double drift);
// The new-question ring: on for 2.5 s from the alert.
bool questionGlowOn(const std::optional<Instant>& at, Instant now);

// Sizes the settings record accepts as stored; one that is not a finite number above 0 reads as
// the default, so no panel divides by it.
double captionSize(double stored);  // default 34
double qaSize(double stored);       // default 16
// The captions panel's Smaller (-4, not below 20) and Larger (+4, not above 72).
double smallerCaption(double stored);
double largerCaption(double stored);
// The Q&A panel's Smaller (-2, not below 12) and Larger (+2, not above 40).
double smallerQA(double stored);
double largerQA(double stored);

// Live captions: how many characters fit an area at a size (estimated, not measured).
struct CaptionBudget {
  int columns = 10;
  int rows = 1;
  int chars() const { return columns * rows; }
};
CaptionBudget captionBudget(double width, double height, double size);
// The newest line cut from the front to the budget: "… " and the tail, starting at a word when
// the tail's first space lies within its first 20 characters.
std::string fitLiveCaption(const std::string& text, const CaptionBudget& budget);

// Additive captions: the settled texts of the last 30 lines and the live text of the last line
// while it is spoken, joined by single spaces. `lines` holds (caption text, final) oldest first.
std::string additiveParagraph(const std::vector<std::pair<std::string, bool>>& lines);

}  // namespace qv::panels::rules
