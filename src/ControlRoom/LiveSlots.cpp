/*
 * Holds the slot factories and the recap link hook in function-local statics, built on first use,
 * so registration does not depend on the order of static initialisation across files.
 */
#include "ControlRoom/LiveSlots.h"

#include <map>

namespace qv::control {

namespace {

std::map<LiveSlot, SlotFactory>& slotTable() {
  static std::map<LiveSlot, SlotFactory> s;
  return s;
}

RecapLinkHook& linkHook() {
  static RecapLinkHook h;
  return h;
}

}  // namespace

// A later registration for the same slot replaces the earlier one.
void registerSlot(LiveSlot slot, SlotFactory factory) { slotTable()[slot] = std::move(factory); }

QWidget* makeSlot(LiveSlot slot, AppModel& model) {
  auto it = slotTable().find(slot);
  return it != slotTable().end() && it->second ? it->second(model) : nullptr;
}

void slotConditionChanged() { emit SlotNotifier::instance().changed(); }

SlotNotifier& SlotNotifier::instance() {
  static SlotNotifier n;
  return n;
}

void setRecapLinkHook(RecapLinkHook hook) { linkHook() = std::move(hook); }
const RecapLinkHook& recapLinkHook() { return linkHook(); }

}  // namespace qv::control
