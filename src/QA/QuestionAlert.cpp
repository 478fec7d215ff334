/*
 * Reads the clock once, then stores the changed copy of the alert center back even when it posted
 * nothing.
 */
#include "QA/QuestionAlert.h"

#include <optional>
#include <utility>

#include "App/AppModel.h"

namespace qv {

void postQuestionAlert(AppModel& model, const Clock& clock) {
  if (!model.config().questionAlerts) return;
  const Instant at = clock();
  AlertCenter next = model.alerts();
  const bool posted = next.question(at).has_value();
  model.setAlerts(std::move(next));
  if (posted) model.setQuestionAlertAt(at);
}

}  // namespace qv
