#pragma once

// System-wide key combinations: Control, Alt and Super with a physical key act on the
// application while another application is in front. The keys are key positions (the codes of
// the ANSI layout's keys), not characters, so they sit where the presenter expects them on any
// keyboard layout. Presses run their action on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class HotKeys {
 public:
  // One key: its ANSI virtual key code (M 46, Q 12, A 0, C 8, T 17, N 45, P 35) and its action.
  struct Binding {
    int key = 0;
    std::function<void()> action;
  };

  virtual ~HotKeys() = default;

  // Registers the keys with ids 1, 2, 3 ... in list order; an id registered again gets the new
  // action. A key the system refuses is said once in the log and never fires; the rest work.
  virtual void registerKeys(const std::vector<Binding>& keys) = 0;
  // Runs the action of an id, as a press does; false for an unknown id.
  virtual bool press(unsigned id) = 0;
  // The ids whose combination the system gave us.
  virtual std::vector<unsigned> grantedIds() const = 0;

  // The letter of a known key code ("M" ...), empty for any other.
  static std::string letter(int key);
  // The combination as shown to the presenter: "Ctrl+Alt+Super+Q".
  static std::string combination(int key);
};

// The hot keys of the running desktop: X11 key grabs on the root window; under Wayland, which
// allows no grabs, a layer that registers nothing and says so once.
std::unique_ptr<HotKeys> makeSystemHotKeys();

}  // namespace qv
