#pragma once

// The download of the translation pairs a talk needs and this computer lacks, run for whichever
// screen asked (the Settings window alone included): Apertium pairs come from the system's
// package manager, so the walk reports each missing pair with the package that provides it,
// and it always ends by clearing the model's downloading flag.

#include <functional>
#include <string>
#include <vector>

namespace qv {

class AppModel;

struct PackReport {
  std::vector<std::string> lines;     // what the walk said, in order
  std::vector<std::string> packages;  // the Debian packages that provide the missing pairs
};

// Nothing runs (and nothing is reported) while a download already runs or nothing is missing.
PackReport downloadMissingPairs(AppModel& model, const std::function<void(const std::string&)>& onProgress);

}  // namespace qv
