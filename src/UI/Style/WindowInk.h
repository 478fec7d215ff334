#pragma once

// Standard controls that read on the window they stand on (dialogs follow their window: StyleEnv.h).

class QWidget;

namespace qv::style {

// A standard label's text in the palette's secondary ink, moved toward the text colour until it
// reads at 4.5:1 on the window, and kept so as its palette changes.
void useSecondaryInk(QWidget* label);

}  // namespace qv::style
