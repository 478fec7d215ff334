#pragma once

// Deck folders on disk: the deck library, saving and reading "deck.json", and resolving the
// relative paths a deck document stores.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <optional>
#include <string_view>

#include "Shared/Slides/SlideDeck.h"

namespace qv {

namespace DeckFolder {

// "Quorvella/Decks" in the per-user application data folder ($XDG_DATA_HOME, default
// ~/.local/share); in a scripted run "quorvella-run-<pid>/Decks" in the temporary folder
// ($TMPDIR, default /tmp), so the presenter's library stays as it was. Reading it creates nothing.
std::filesystem::path libraryRoot();
std::filesystem::path libraryRoot(const std::map<std::string, std::string>& environment,
                                  const std::vector<std::string>& arguments, std::int64_t pid);

// Whether this process is a scripted run ("--autolive", or any QUORVELLA_ variable that
// scripts a run): it keeps its shows, decks and last show out of the presenter's own.
bool scriptedRun();
bool scriptedRun(const std::map<std::string, std::string>& environment, const std::vector<std::string>& arguments);
// The temporary folder a scripted run's folders go in: $TMPDIR, else /tmp.
std::filesystem::path temporaryBase(const std::map<std::string, std::string>& environment);

// Creates the folder and its parents, then replaces "deck.json" atomically (temporary file and
// rename). Throws Err naming the step that failed; the previous document stays whole.
void save(const SlideDeck& deck, const std::filesystem::path& folder);

// The deck stored in a folder; none when "deck.json" is missing, unreadable or doesn't decode.
std::optional<SlideDeck> load(const std::filesystem::path& folder);

// A stored relative path inside the folder. An absolute path, one holding "..", or one that
// leads out of the folder through a symbolic link counts as missing.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder, std::string_view relative);

// Reads a whole file (at most maxBytes); none when it can't be read or is larger.
std::optional<std::string> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// Writes bytes to a file atomically (the settings layer's writer), creating its folder. Throws Err.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace DeckFolder

}  // namespace qv
