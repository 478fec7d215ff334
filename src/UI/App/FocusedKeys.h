#pragma once

// Which keys the focused control keeps for itself while the stage's keys act in every window:
// an open menu or popup list keeps every key, a focused control the keys it acts on itself (a
// button its Space, a kit control what it owns), and a window that names its own keys (the Q&A
// console's letters and arrows) keeps those when no Ctrl, Alt or Meta is held. A control keeps its
// keys only where the keyboard or assistive technology put the focus on it (Tab, Backtab, a screen
// reader), never where Qt handed the focus out by itself or a click did: there a Space steps the
// program. A Space is never lost. A modal dialog or sheet keeps Space and Enter for its focused
// control. Text fields are the stage's own rule and are not asked here.

#include <vector>

class QKeyEvent;
class QObject;
class QWidget;

namespace qv::ui {

// The keys a window's content handles itself (Qt::Key values), without Ctrl, Alt or Meta.
void setKeptKeys(QWidget* window, std::vector<int> keys);
// A window typed into as it opens (the poll composer): no letter typed there acts on the stage,
// whichever of its controls has the focus; the arrows, Page Up, Page Down and a Space that no
// control there keeps still step the program.
void setTypedInto(QWidget* window);
// True when `key`, aimed at `focus` (the application's focused object, or null), is the
// focused control's own.
bool focusedControlKeeps(const QObject* focus, const QKeyEvent& key);

}  // namespace qv::ui
