#pragma once

// The menu-bar window's texts, apart from any drawing.

#include <cstdint>
#include <optional>
#include <string>

#include "App/Config.h"

namespace qv::menu {

// While live: "007 in the room · 03 questions" in signal (the counts padded), else
// "7 in the room · 3 questions"; " · reconnecting…" while the relay is not connected.
// Not live: "Not live · " and the link mode's name.
std::string subtitle(bool live, bool signalStyle, std::int64_t attendees, std::int64_t questions, bool connected,
                     LinkMode mode);
// "#slug" while live ("#" without a room), else the talk's title or "Quorvella".
std::string title(bool live, const std::optional<std::string>& slug, const std::string& talkTitle);
// The meetup name needs 3 user-perceived characters or more.
bool nameLongEnough(const std::string& slug);
std::string hint(const std::string& slug);
// A tile's help: the label and its key caption in parentheses ("QR (Ctrl+Alt+Super+Q)"), or the label.
std::string tileHelp(const std::string& label, const std::optional<std::string>& keys);
std::string quitHelp(bool live);

}  // namespace qv::menu
