#pragma once

// The library of stage shows on disk: one folder per show named by its id (upper-case UUID),
// holding "show.json", an optional embedded deck "deck" and imported media. A plain value over
// its root folder with no cache: every call works on the files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Stage/StageShow.h"

namespace qv {

// A file-system failure of the store, in the system's words.
class ShowStoreError : public Err {
 public:
  using Err::Err;
};

// A copy stopped on request; nothing of it is left in the library.
class ShowStoreCancelled : public ShowStoreError {
 public:
  ShowStoreCancelled() : ShowStoreError("The copy was cancelled.") {}
};

class ShowStore {
 public:
  // Told the bytes copied so far and the bytes to copy, before the first file and after each;
  // returning false stops the copy (ShowStoreCancelled). Runs on the copying thread.
  using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

  static constexpr std::string_view backupName = "show.json.bak";
  static constexpr std::string_view deckManifestName = "deck.json";

  explicit ShowStore(std::filesystem::path root) : root_(std::move(root)) {}

  // QUORVELLA_SHOWS_DIR when set; else in a scripted run a per-process temporary folder
  // "quorvella-shows-<pid>"; else "Quorvella/Shows" in the user's data folder. Read anew on
  // every call from the process's environment and arguments; never created here. A tool mode's
  // own folder (`useLibraryRoot`) comes before all of them.
  static std::filesystem::path libraryRoot();
  // The library of a tool mode for as long as it runs (none: back to the rule above). Safe while
  // other threads ask for the root; the environment is never written for it.
  static void useLibraryRoot(std::optional<std::filesystem::path> root);
  static std::filesystem::path libraryRoot(const std::map<std::string, std::string>& environment,
                                           const std::vector<std::string>& arguments, std::int64_t pid);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder(const StageShow& show) const;

  // Writes the show with `updatedAt` set to `time` (whole seconds) and returns that copy.
  StageShow save(const StageShow& show, Instant time) const;
  // The same copy at once, its file written by the process's one writer thread: writes keep
  // their order, a newer show for a file still waiting replaces the waiting one, a file written
  // a moment ago is written again only a quarter of a second after that (with the newest show
  // by then), and `failed` gets the reason on the writer thread when the write fails. Every
  // other call of a store (and `flushWrites`) first waits for the queued writes.
  StageShow saveLater(StageShow show, Instant time, std::function<void(std::string)> failed) const;
  // Returns once every queued write has reached the disk or failed.
  static void flushWrites();
  // Every readable show, newest `updatedAt` first; never fails.
  std::vector<StageShow> list() const;
  // The embedded or referenced deck folder holding "deck.json", else the library deck by id.
  std::optional<std::filesystem::path> deckFolder(const StageShow& show, const std::filesystem::path& decksRoot) const;
  // Copies a deck folder into the show as "deck" and points the show at it (not saved).
  void embedDeck(const std::filesystem::path& source, StageShow& into) const;
  // Copies a file into `subfolder` (one plain folder name) of the show under a free name and
  // returns "subfolder/name".
  std::string importAsset(const std::filesystem::path& source, const StageShow& into, const std::string& subfolder) const;
  // A saved copy with a new id, name and template flag, its folder copied whole. Copies a
  // whole embedded deck: run it off the main thread. `progress` is told within large files too.
  // The copy is made in a hidden ".incoming-<id>" folder of the library, removed on failure, on
  // cancel and at quit.
  StageShow duplicate(const StageShow& show, const std::string& name, bool asTemplate, Instant now,
                      const CopyProgress& progress = {}) const;

  // Removes the ".incoming-" folders of copies cut short by a crash or a kill, and what a deck
  // embedding cut short left in a show folder (a show it left without a deck gets its earlier
  // deck back); what another process is still making stays. At launch.
  void removeLeftovers() const;

  // A path the show stores (logo, sponsor logos, end image, deck) as a file of this
  // computer: absolute paths as they are, relative ones inside the show folder; none for a
  // relative path that climbs out of it.
  std::optional<std::filesystem::path> resolve(const StageShow& show, const std::string& path) const;

 private:
  std::filesystem::path root_;
};

}  // namespace qv
