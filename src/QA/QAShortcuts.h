#pragma once

#include "QA/QAViewKit.h"

class QKeyEvent;

namespace qv::qa {

// The single-key shortcuts of the console; true when the key was used.
struct QAShortcuts {
  static bool handle(const QKeyEvent& event, AppModel& model);
};

}  // namespace qv::qa
