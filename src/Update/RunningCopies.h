#pragma once

// The processes that run a program from an install folder: what an update of that folder must
// wait for. Read from /proc; shared by the updater and its installer helper (no Qt).

#include <filesystem>
#include <string>
#include <vector>

namespace qv::update {

// Every process but those in `except` whose program file lies inside `prefix`. A process of
// another user, whose program link this one may not read, counts when its command line names a
// program inside `prefix` by an absolute path.
std::vector<long> runningFrom(const std::filesystem::path& prefix, const std::vector<long>& except);

// "process 12" / "processes 12, 40".
std::string processList(const std::vector<long>& pids);

}  // namespace qv::update
