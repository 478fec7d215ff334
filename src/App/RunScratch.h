#pragma once

// The scratch folders a scripted run keeps in the temporary folder: its shows
// ("quorvella-shows-<pid>", unless the presenter named a shows folder), its imported decks
// ("quorvella-run-<pid>") and its exports ("quorvella-exports-<pid>"). The run holds them from its
// start, so they go at its quit (off the quitting thread, within the quit deadline; the one an
// export stages in once the export's last move is through), and a later launch removes what a
// killed run left.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class HeldFolder;

namespace RunScratch {

using Environment = std::map<std::string, std::string>;

// The folders of the run with this pid: none unless it is a scripted run.
std::vector<std::filesystem::path> foldersOf(const Environment& environment, const std::vector<std::string>& arguments,
                                             std::int64_t pid);

// Where a run whose exports are its own (a QUORVELLA_* variable set, so they go to
// "quorvella-exports-<pid>" or a folder it names) stages them: "ExportStaging" in its
// "quorvella-run-<pid>", so what an export quit or killed midway left goes with that folder.
// None for a presenter's run: they stage in their own data folder, which their next launch
// finishes or reports.
std::optional<std::filesystem::path> exportStagingOf(const Environment& environment, std::int64_t pid);

// Makes and holds this run's folders. One that can't be made is said on the log, and the run
// goes on without holding it.
std::vector<std::unique_ptr<HeldFolder>> hold(const Environment& environment,
                                              const std::vector<std::string>& arguments);

// Whether `folder` is a scratch folder of ours that a run other than `ownPid` left: one of the
// names above, and its process gone (or its pid now another process's, started after the
// folder last changed). A folder the presenter named (QUORVELLA_SHOWS_DIR) never is.
bool leftBehind(const std::filesystem::path& folder, const Environment& environment, std::int64_t ownPid);

// Removes, in the temporary folders, what `leftBehind` names and no living process holds;
// answers how many. May take long: `sweepLater` runs it on a thread of its own.
std::size_t sweep(const Environment& environment, std::int64_t ownPid);
void sweepLater(const Environment& environment);

}  // namespace RunScratch

}  // namespace qv
