#pragma once

// A folder written whole or not at all: its files go into a hidden staging folder beside it
// (".<name>.partial-<pid>-<n>", so moving them in is a rename), which is moved in once complete.
// A staging folder that a killed process left is finished or removed at the next launch.

#include <filesystem>
#include <string>

namespace qv::ExportStaging {

// A new, empty staging folder for target (made with its parents). Throws Err when it can't.
std::filesystem::path make(const std::filesystem::path& target);

// Marks the staging folder complete and moves its files into target: the whole folder at once
// when target doesn't exist, else file by file over the files of the same names (each a rename,
// so no file is ever half there; other files stay). The staging folder is gone afterwards.
// Throws Err when target can't be made or a file can't be moved.
void commit(const std::filesystem::path& staging, const std::filesystem::path& target);

// Removes a staging folder; errors ignored.
void discard(const std::filesystem::path& staging);

// Staging folders under root whose process is gone: one marked complete is moved in, any other
// removed.
void cleanLeftovers(const std::string& root);

}  // namespace qv::ExportStaging
