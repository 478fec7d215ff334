#pragma once

#include "Shared/Foundation/Clock.h"

namespace qv {

class AppModel;

// A question reached the presenter: when the presenter wants question alerts, the alert center
// posts one now (it may hold it back), and the time of a posted one is noted for the views.
void postQuestionAlert(AppModel& model, const Clock& clock);

}  // namespace qv
