#pragma once

// The control desk's places on the Control room page: the desk while the stage program runs,
// the full go-live bar on the ready screen.

namespace qv::desk {

void registerDesk();

}  // namespace qv::desk
