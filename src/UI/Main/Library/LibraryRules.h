#pragma once

// What the Library pages show, decided without Qt: counts and texts, orders, the row keys and
// the deck library's listing.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Shared/PollDraft.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/StageShow.h"

namespace qv::library {

inline constexpr const char* eyebrow = "Library \u00B7 reusable";
inline constexpr double maxWidth = 1000;

// ---- shows ----
// Row thumbnails: 128 points in the studio style, 150 elsewhere; every thumbnail is 16:9.
double rowThumbWidth(bool studio);
double thumbHeight(double width);
// The layout a show is previewed with: its default layout, else its first; none without layouts.
const StageLayout* previewLayout(const StageShow& show);
// "2 layouts · 3 rules · 0 sources": rules counted when switched on.
std::string showDetail(const StageShow& show);
std::string editedText(Instant updatedAt, Instant now);
// "Autumn talk copy" or "Autumn talk template".
std::string copyName(const std::string& name, bool asTemplate);
// Ordinary shows or templates, in the listing's order.
std::vector<const StageShow*> showsOfKind(const std::vector<StageShow>& shows, bool templates);

// ---- show inspector ----
std::string seriesText(const std::string& seriesName);
// Whole minutes toward zero; "—" for a length that is not a finite number within 64 bits.
std::string qaMinutesText(double minutes);
std::string pollsAndSections(const StageShow& show);
std::string purposeText(StagePurpose purpose);

// ---- decks ----
struct ListedDeck {
  SlideDeck deck;
  std::filesystem::path folder;
};
// Every entry of the folder holding a readable "deck.json", newest first; equal dates keep the
// listing's order. A missing or unreadable folder lists nothing.
std::vector<ListedDeck> listDecks(const std::filesystem::path& root);
// "12 slides · 14 frames · pdf · Mar 5, 2026".
std::string deckDetail(const SlideDeck& deck);

// ---- branding ----
// The text a picked sRGB colour is stored as: "#RRGGBB", the opacity dropped.
std::string pickedColourText(double r, double g, double b);
std::string logoText(const std::optional<std::string>& logoPath);
std::string sponsorsText(std::size_t count);

// ---- stream layouts ----
std::vector<const StageLayout*> streamLayouts(const StageShow& show);
bool isDefaultStreamLayout(const StageShow& show, const StageLayout& layout);

// ---- poll templates ----
struct SavedPoll {
  const StageShow* show = nullptr;
  const ShowPoll* poll = nullptr;
  // Show id and poll id: a duplicated show keeps its polls' ids.
  std::string key;
};
std::vector<SavedPoll> savedPolls(const std::vector<StageShow>& shows);
std::string savedPollsSubtitle(std::size_t polls, std::size_t shows);
std::string pollTitle(const ShowPoll& poll);
std::string pollDetail(const StageShow& show, const ShowPoll& poll);
// Whether a draft of the talk asks the same question (canonically equal text, nothing trimmed
// or folded).
bool pollAdded(const ShowPoll& poll, const std::vector<PollDraft>& drafts);
// A new draft of the talk from a saved poll (a new id; the slide is not carried over).
PollDraft draftFrom(const ShowPoll& poll);

// ---- music bed ----
bool playsMusic(const std::vector<companion::CompanionRole>& roles);
// "2 phones", or "No phone has the music role".
std::string musicSubtitle(std::size_t phones);
// The reported track, else an em dash.
std::string musicTrackText(const std::optional<companion::MusicStatus>& status);
// The play/pause button: its symbol and the command it sends, from what the phone last reported.
std::string musicPlaySymbol(const std::optional<companion::MusicStatus>& status);
companion::MusicControl musicPlayCommand(const std::optional<companion::MusicStatus>& status);

}  // namespace qv::library
