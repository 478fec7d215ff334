#pragma once

// Whether the public link the settings ask for is out: its client is missing on this computer, or
// the live room fell back to this computer's network. The chip, the sidebar's footer and the
// control room's lines read it, so none of them says "Public link" where phones join on Wi-Fi.

namespace qv {
class AppModel;
}

namespace qv::mainwin {

bool publicLinkOut(const AppModel& model);

}  // namespace qv::mainwin
