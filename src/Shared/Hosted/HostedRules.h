#pragma once

// The hosted portal's small rules: the statistics trace line, the registrants' languages for the
// room, recap batches, the poll period, the export file name, the door trace time and the new
// event's link name and languages. Pure functions, no Qt.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Hosted/PortalRecords.h"

namespace qv::hosted {

// "live stats 3/10 checked in (de 1/4, en 2/6)".
std::string statsLine(const PortalStats& stats);

// The languages by demand whose base language is not the presenter's, spelled as the portal does.
std::vector<std::string> registrantLanguages(const PortalStats& stats, const std::string& presenterLang);

// Recap pages in batches of at most 6,000,000 bytes (each page costs its HTML's bytes plus 64),
// codes in ascending order; a page over the limit travels alone.
std::vector<std::map<std::string, std::string>> recapBatches(const std::map<std::string, std::string>& pages);
inline constexpr std::int64_t recapBatchLimit = 6'000'000;

// QUORVELLA_PORTAL_POLL_MS as milliseconds: 10000 when missing, unreadable, not finite or not
// above 0; never under 250.
int pollPeriodMs(const std::optional<std::string>& value);

// The event's slug and "-registrants.csv", reduced to one file name component.
std::string exportFileName(const std::string& slug);

// "2026-12-17 18:30:00 +0000".
std::string utcStamp(Instant t);

// A slug the portal's routes can carry as one path segment: not empty, ".", or "..".
bool isUsableSlug(std::string_view slug);

// The link name of a title: folded (case, marks), ASCII letters and digits kept, every other run
// one "-", no "-" at the ends' start or end, at most 60 characters. No transliteration.
std::string slugify(std::string_view title);

// The link name after the title changed: follows the title while it equals the link name of the
// title without its last character (or is empty); else left alone.
std::string followedSlug(const std::string& slug, const std::string& newTitle);

// The new-event sheet's languages: the presenter's and the targets' primary codes, first
// occurrences, joined with ", ".
std::string sheetLanguages(const std::string& presenterLocale, const std::vector<std::string>& targets);

// The typed languages split at commas and blanks, lower-cased; "en" when none. Repeats kept.
std::vector<std::string> parseLanguages(std::string_view text);

// Milliseconds since 1970, halves away from zero.
double roundedMs(double secondsSince1970);

// Whether a title has anything but spaces and tabs.
bool hasTitle(std::string_view title);

}  // namespace qv::hosted
