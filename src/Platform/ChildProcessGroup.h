#pragma once

// A child's process group as /proc shows it. What a child started in a group of its own leaves
// when it is killed or dies: members that outlive it for a moment (a browser's helpers, writing
// into a profile that is about to go), and socket files it bound where no folder of ours holds
// them (LibreOffice puts its pipes in /tmp whatever TMPDIR says), which, taken while it runs, are
// the ones to remove once it has ended.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The paths of the Unix sockets that the processes of the group have bound (listening, or
// accepted on such a socket); abstract names aside. Empty when the group has ended.
std::vector<std::string> boundSocketPaths(pid_t processGroup);

// Removes each path that is still a socket; anything else at a path is left as it is.
void removeSocketFiles(const std::vector<std::string>& paths);

// Whether a process of the group runs (zombies, which run nothing, aside).
bool groupRunning(pid_t processGroup);

// Kills every process of the group (unless its id has gone to another program since) and waits
// until none runs, or the time is over; the keeper is told it ended.
void endGroup(pid_t processGroup, std::chrono::milliseconds wait);

// The processes of the group, zombies aside.
std::vector<pid_t> groupMembers(pid_t processGroup);

// What tells a recorded process id from the same id reused by another program: the process's
// arguments (none when it is gone or unreadable), and whether this user owns it.
std::optional<std::vector<std::string>> commandLineOf(pid_t pid);
bool ownedByThisUser(pid_t pid);

}  // namespace qv
