#pragma once

// Which widget holds the focus because the user moved it there with the keyboard: Tab, Backtab,
// or a key the control itself moves the focus with (a picker's arrows). Qt also hands the focus
// out by itself (a window activated with no focus widget, a focused widget hidden or rebuilt, a
// click), and such a focus is no one's choice: it draws no focus mark and keeps no key from the
// application's own keys.

class QWidget;

namespace qv::style {

// Watches the application's focus changes from now on; once per process, any later call is free.
void trackKeyboardFocus();
// True while `w` has the focus and got it by the keyboard.
bool focusedByKeyboard(const QWidget* w);
// Gives `w` the focus in place of a control it replaces (a row rebuilt), held as the one
// replaced was: by the keyboard when `byKeyboard`.
void refocus(QWidget* w, bool byKeyboard);

}  // namespace qv::style
