#pragma once

// Where a window opens: inside the available area of its screen (the part no panel or dock
// reserves), whatever size and position it asked for or kept from last time. A window larger
// than the area shrinks to it, down to its minimum size; one past an edge moves in; one that
// cannot fit even at its minimum keeps its title bar on the screen.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QScreen;
class QWidget;

namespace qv::windows {

// The frame (decorations included) a window of frame `frame` takes in `area`, never smaller
// than `minimum` (a frame size too).
QRect fitFrame(const QRect& frame, const QSize& minimum, const QRect& area);

// The screen a frame lies on most; the primary screen's when it lies on none.
QScreen* screenFor(const QRect& frame);

// The available area a window opening now goes to: the main window's screen while it is shown
// (a window opened from it comes up where the presenter works), else the primary screen.
QRect openingArea();

// Sizes and places a top-level window before it is shown. `geometry` is the window's content
// rectangle as wanted (its default size, or a kept frame); without `positioned` it is centred in
// `area` (the opening area when none is given), else it keeps its place as far as it fits.
// Once shown, when the window manager's frame turns out larger than allowed for, it is fitted
// again once with the real frame.
void place(QWidget* window, const QRect& geometry, bool positioned, std::optional<QRect> area = std::nullopt);

// The same for a window about to be shown again (the main window reopened): fitted only where it
// no longer lies inside the area of the screen it is on (a screen detached or resized since).
void keepInside(QWidget* window);

// The window manager's frame around a window: its own once it has been shown, else that of a
// shown window, else an allowance for a title bar.
QMargins frameMargins(const QWidget* window);

}  // namespace qv::windows
