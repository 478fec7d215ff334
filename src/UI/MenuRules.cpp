/*
 * Composes the menu window's short texts from plain values, with no state kept between calls. The
 * hint relies on the same name length rule that callers can ask for directly, so the two cannot
 * disagree.
 */
#include "UI/MenuRules.h"

#include "Shared/Foundation/CompilerQuirks.h"
#include "UI/Main/MainWindowRules.h"

namespace qv::menu {

namespace {

// Fills up with leading zeros but never cuts: 7 at width 3 gives "007", 1234 stays "1234".
// Negative numbers are left unpadded, as zeros would land before the minus sign.
std::string padded(std::int64_t n, int width, bool pad) {
  std::string s = std::to_string(n);
  if (pad && n >= 0 && int(s.size()) < width) s.insert(0, std::size_t(width) - s.size(), '0');
  return s;
}

}  // namespace

std::string subtitle(bool live, bool signalStyle, std::int64_t attendees, std::int64_t questions, bool connected,
                     LinkMode mode) {
  // Without a session the counts and the connection state are ignored.
  if (!live) {
    return "Not live \u00B7 " + mainwin::linkModeCaption(mode);
  }
  std::string s = padded(attendees, 3, signalStyle) + " in the room \u00B7 " + padded(questions, 2, signalStyle) +
                  (questions == 1 ? " question" : " questions");
  if (!connected) s += " \u00B7 reconnecting\u2026";
  return s;
}

std::string title(bool live, const std::optional<std::string>& slug, const std::string& talkTitle) {
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  if (live) return "#" + slug.value_or("");
  QV_GCC12_QUIET_END
  return talkTitle.empty() ? "Quorvella" : talkTitle;
}

// Counts perceived characters, not bytes, so an accented letter is one however it is encoded.
bool nameLongEnough(const std::string& slug) { return mainwin::perceivedLength(slug) >= 3; }

std::string hint(const std::string& slug) {
  return nameLongEnough(slug) ? "Go live / End" : "Name your meetup (3+ characters) to go live.";
}

std::string tileHelp(const std::string& label, const std::optional<std::string>& keys) {
  return keys ? label + " (" + *keys + ")" : label;
}

std::string quitHelp(bool live) {
  return live ? "Ends the session and quits (" + mainwin::chordText("\u2318Q") + ")"
              : "Quit Quorvella (" + mainwin::chordText("\u2318Q") + ")";
}

}  // namespace qv::menu
