#pragma once

// "--update-check [feed]" and "--update-install [feed]": the updater without any window, for
// release checks and unattended machines. One result line each on standard output, exit 0 or 1.
// A feed address right after the switch (not starting with "--") replaces the feed for the run.

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Update/Updater.h"

namespace qv::update {

struct ModeOptions {
  Updater::Options updater;
  std::function<void(const std::string& line)> print;  // empty: standard output, flushed
  std::chrono::milliseconds deadline{0};                // zero: the mode's own (30 s, 120 s)
  qint64 waitFor = 0;                                   // the process the installer waits for; 0: this one
};

// The bodies, run with their own event loop; the exit status.
int runUpdateCheck(ModeOptions options);
int runUpdateInstall(ModeOptions options);

}  // namespace qv::update

namespace qv::UpdateCheck {
std::optional<int> runIfRequested(const std::vector<std::string>& arguments);
}

namespace qv::UpdateInstall {
std::optional<int> runIfRequested(const std::vector<std::string>& arguments);
}
