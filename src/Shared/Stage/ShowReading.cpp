/*
 * Notes go to the calling thread's innermost collector only, and are dropped without one.
 */
#include "Shared/Stage/ShowReading.h"

namespace qv::showread {

namespace {
thread_local LossCollector* current = nullptr;
}

LossCollector::LossCollector() : outer_(current) { current = this; }
// Collectors must end innermost first, on the thread that made them.
LossCollector::~LossCollector() { current = outer_; }

void noteLoss(std::string_view key) {
  if (current) current->keys_.emplace_back(key);
}

void noteRepair(std::string_view key) {
  if (current) current->repaired_.emplace_back(key);
}

}  // namespace qv::showread
