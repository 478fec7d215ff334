/*
 * Builds the message of a partly finished export from its file lists and reason, and keeps the
 * same parts as fields for a catcher that needs them singly.
 */
#include "Recap/PartialExport.h"

#include <utility>

namespace qv {

namespace {

std::string sentence(const std::string& folder, const std::vector<std::string>& written,
                     const std::vector<std::string>& missing, const std::string& reason) {
  return "Exported " + listedNames(written) + " to " + folder + ", but not " + listedNames(missing) + ": " + reason +
         " Export the talk again from Talks to add " + (missing.size() == 1 ? "it." : "them.");
}

}  // namespace

// The base is initialised first, so sentence() reads all four parameters before the moves below
// empty them.
PartialExport::PartialExport(std::string folder_, std::vector<std::string> written_,
                             std::vector<std::string> missing_, std::string reason_)
    : Err(sentence(folder_, written_, missing_, reason_)),
      folder(std::move(folder_)),
      written(std::move(written_)),
      missing(std::move(missing_)),
      reason(std::move(reason_)) {}

PartialExport::~PartialExport() = default;

std::string listedNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 adds a comma and i = 2, the last, adds "and"; no names give an empty
    // string.
    if (i) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace qv
