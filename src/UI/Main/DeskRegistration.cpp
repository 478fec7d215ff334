/*
 * Fills two Control room slots with factories that make a new widget at each call, the bar in its
 * non-compact form.
 */
#include "UI/Main/DeskRegistration.h"

#include "ControlRoom/LiveSlots.h"
#include "UI/Main/ControlDesk.h"
#include "UI/Main/GoLiveBar.h"

namespace qv::desk {

void registerDesk() {
  control::registerSlot(control::LiveSlot::controlDesk, [](AppModel&) -> QWidget* { return new ControlDesk; });
  control::registerSlot(control::LiveSlot::goLiveBar, [](AppModel&) -> QWidget* { return new GoLiveBar(false); });
}

}  // namespace qv::desk
