#pragma once

// "--snapshot-enterprise <folder>": the technician window of a sample panel discussion drawn
// into technician.png (2000 × 1280), from temporary stores, then exit.

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace qv {

class EnterpriseModel;

namespace EnterpriseSnapshot {

// Fills the model with the sample panel (its settings are not saved) at `now`.
void fillSample(EnterpriseModel& model, double now);
// technician.png and settings-providers.png into the folder, from temporary stores; false when
// an image can't be written (said on standard error).
bool render(const QString& folder);
// The exit status when the switch with a folder after it is on the command line.
std::optional<int> runIfRequested(const std::vector<std::string>& arguments);

}  // namespace EnterpriseSnapshot

}  // namespace qv
