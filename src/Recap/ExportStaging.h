#pragma once

// A folder written whole or not at all: its files go into a staging folder of the application's
// own (root(), "<pid>-<n>", holding a note of its target), which is moved in once complete. The
// folder is swept at every launch, wherever the presenter exported to: what a killed process
// left is finished or removed there, and nothing is ever left beside the export folder itself.
// A scripted run stages in its own scratch folder instead (useRoot), which goes with the run and,
// after a kill, with the next launch's sweep of scratch folders: the presenter's staging never
// holds, and their next launch never reports, what a scripted run left.

#include <filesystem>
#include <string>
#include <vector>

namespace qv::ExportStaging {

// "Quorvella/ExportStaging" in the user's data folder, or the folder useRoot named.
std::filesystem::path root();

// From now on this process stages in `folder` (made when first needed). Set at start-up,
// before any export or sweep.
void useRoot(std::filesystem::path folder);

// A new, empty staging folder for target in root (made with its parents), named after this
// process ("<pid>-<n>-<start time>"). Throws Err when it can't.
std::filesystem::path make(const std::filesystem::path& target,
                           const std::filesystem::path& root = ExportStaging::root());

// Marks the staging folder complete and moves its files into target: the whole folder at once
// when target doesn't exist, else file by file over the files of the same names (each a rename,
// so no file is ever half there; other files stay). On another file system every file is first
// copied in under a hidden name and renamed only once all are there; a copy that fails (a full
// disk) takes the copies back, so target is left as it was. The staging folder is gone afterwards.
// Throws Err when target can't be made or a file can't be copied or moved.
void commit(const std::filesystem::path& staging, const std::filesystem::path& target);

// Removes a staging folder; errors ignored.
void discard(const std::filesystem::path& staging);

// As commit, for an export cut short (Quorvella quits while it runs): what the staging folder
// holds goes in, and the next launch is told which files (`missing`) it could not make (a note in
// the staging folder's root). A file of those names that an earlier, finished export wrote stays,
// and the next launch says so. When the move fails or is cut short, the
// staging folder stays marked complete, with the names, and the next launch finishes it. Into a
// scripted run's own exports folder ("quorvella-exports-<pid>", which goes with the run) nothing is
// kept: the staging folder is removed (answers false). Throws Err as commit does.
bool commitCut(const std::filesystem::path& staging, const std::filesystem::path& target,
               const std::vector<std::string>& missing);

// An export a process that is gone left: not written at all, or written without some files.
struct Leftover {
  std::string target;
  bool written = false;
  std::vector<std::string> missing;  // when written: the files it lacks
  std::vector<std::string> earlier;  // of those, the ones an earlier export left in the folder
  bool operator==(const Leftover&) const = default;
};

// Staging folders in root whose process is gone: one marked complete is moved in, any other
// removed with the copies it had begun in its target; one for a scripted run's own exports
// folder ("quorvella-exports-<pid>", staged here by earlier versions) is removed and not given.
// Also removes, in exportRoot, the hidden ".<name>.partial-<pid>-<n>" folders that earlier
// versions staged beside the export folder.
// Gives the export folders that were cut short: not written, or (commitCut) written without
// some of their files.
std::vector<Leftover> cleanLeftovers(const std::string& exportRoot,
                                     const std::filesystem::path& root = ExportStaging::root());

}  // namespace qv::ExportStaging
