#pragma once

#include <vector>

#include "QA/QAViewKit.h"

class QKeyEvent;

namespace qv::qa {

// The single-key shortcuts of the console; true when the key was used.
struct QAShortcuts {
  static bool handle(const QKeyEvent& event, AppModel& model);
  // The keys handle uses (its arrows and letters), which the console's window keeps from the stage.
  static const std::vector<int>& keys();
};

}  // namespace qv::qa
