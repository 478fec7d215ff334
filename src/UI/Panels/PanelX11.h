#pragma once

// What the floating panels need of the X11 window system, through xcb: the window states that
// keep a panel on every desktop and out of the task bar and pager, and a watch on the root
// window's stacking and active window, so that panels the window manager does not manage can be
// raised again when another window comes to the front. Nothing here acts outside X11.

#include <functional>
#include <memory>

class QWidget;
class QWindow;

namespace qv::panels::x11 {

// True when the application runs on the X11 platform plugin.
bool available();

// True when a compositing manager holds the first screen's _NET_WM_CM_S0 selection. Without
// one, translucent window pixels show as black; false outside X11.
bool compositing();

// Adds _NET_WM_STATE_STICKY, _SKIP_TASKBAR, _SKIP_PAGER and, with `above`, _ABOVE to a window
// that is not yet mapped (the window manager reads them when the window is shown).
void setPanelStates(QWidget* window, bool above = true);
// The same states for a window that is already shown: asked of the window manager, since the
// platform rewrites the state property when it maps a window.
void requestPanelStates(QWidget* window, bool above = true);
// Puts a window into the window manager's layer above normal windows, or takes it out of it
// (_NET_WM_STATE_ABOVE and the older _STAYS_ON_TOP): asked of the window manager where the
// window is shown, written into its state where it is not.
void setAbove(QWindow* window, bool above);
// True when the window's state names that layer (as asked for, or as the window manager keeps it).
bool inAboveLayer(QWindow* window);

// True when the window (or the frame the window manager put around it) is mapped and viewable.
bool mapped(QWindow* window);
// True when `upper` (the frame the window manager put around it, or the window itself) lies
// above `lower` in the X server's stacking order; false when either is not a shown window.
bool stackedAbove(QWindow* upper, QWindow* lower);
// Asks the window manager to stack a managed window directly below `sibling` (_NET_RESTACK_WINDOW).
void requestStackBelow(QWidget* window, QWindow* sibling);
// Restacks a window no window manager manages directly below `sibling` (or its frame). Nothing
// for a managed window: the window manager keeps its stacking by its own layers.
void stackBelow(QWidget* window, QWindow* sibling);

// Calls `changed` whenever the root window's stacking order or active window changes; stops when
// the returned object is destroyed. Null outside X11.
class RestackWatch {
 public:
  virtual ~RestackWatch() = default;
};
std::unique_ptr<RestackWatch> watchRestacking(std::function<void()> changed);

}  // namespace qv::panels::x11
