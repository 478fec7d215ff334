#pragma once

// Test hooks for unattended end-to-end runs of the recap path, switched on by the model's
// environment: QUORVELLA_E2E_END_AFTER ends the session that many seconds after going live
// (keeping the recap link), QUORVELLA_E2E_ANSWER_ALL=1 marks every new question answered on the
// relay 1.5 s after it arrives.

#include <optional>
#include <string>

namespace qv {

class AppModel;
struct QuestionFull;

namespace E2EHooks {

void afterGoLive(AppModel& app);
void questionArrived(const QuestionFull& question, AppModel& app);

// The whole text as a decimal number (optional sign, fraction, exponent; no blanks) that is
// finite and whose whole part fits a signed 64-bit integer; otherwise none.
std::optional<double> seconds(const std::string& text);

}  // namespace E2EHooks
}  // namespace qv
