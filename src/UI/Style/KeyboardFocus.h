#pragma once

// Which widget holds the focus because the user moved it there with the keyboard: Tab, Backtab,
// a mnemonic, or a key the control itself moves the focus with (a picker's arrows); back from a
// popup, a menu or a modal dialog it is held as it was before. A screen reader or a switch device
// moving the focus through the accessibility interface is the presenter's own choice too. Qt also hands the focus out by
// itself (a window activated, a focused widget hidden or rebuilt, a click), and such a focus is
// no one's choice: it draws no focus mark and keeps no key from the application's own keys. Every
// focus mark (the kit's and Qt's controls') and the stage's key rule ask `focusedByKeyboard`.

class QWidget;

namespace qv::style {

// Watches the application's focus changes from now on; once per process, any later call is free.
void trackKeyboardFocus();
// True while `w` has the focus and the keyboard acts on it: it got the focus by the keyboard, it
// takes typing, or it is in a modal dialog or sheet that is up.
bool focusedByKeyboard(const QWidget* w);
// True when `w` is in a modal dialog or sheet that is up.
bool inModalWindow(const QWidget* w);
// Gives `w` the focus as assistive technology asks it to (its window activated first): held as
// by the keyboard, its mark shown.
void focusByAssistiveTechnology(QWidget* w);
// Gives `w` the focus in place of a control it replaces (a row rebuilt), held as the one
// replaced was: by the keyboard when `byKeyboard`.
void refocus(QWidget* w, bool byKeyboard);

}  // namespace qv::style
