#pragma once

// The socket files a child process binds where no folder of ours holds them (LibreOffice puts
// its pipes in /tmp whatever TMPDIR says). A child that is killed, or dies, leaves them behind:
// taken from /proc while it runs, they are the ones to remove once it has ended.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv {

// The paths of the Unix sockets that the processes of the group have bound (listening, or
// accepted on such a socket); abstract names aside. Empty when the group has ended.
std::vector<std::string> boundSocketPaths(pid_t processGroup);

// Removes each path that is still a socket; anything else at a path is left as it is.
void removeSocketFiles(const std::vector<std::string>& paths);

}  // namespace qv
