/*
 * Works over Qt's own xcb connection to set and read window states, to compare and change
 * stacking, and to watch the root window. The public functions other than available() first ask
 * connection() for it and give up early when it is null. A window that is not shown has its
 * properties written directly; for a shown one the window manager is asked through client messages
 * sent to the root. Functions that change something flush at the end, because xcb only buffers
 * requests.
 */
#include "UI/Panels/PanelX11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace qv::panels::x11 {

namespace {

// The connection is borrowed from Qt: callers must not close it.
xcb_connection_t* connection() {
  if (!available()) return nullptr;
  auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x ? x->connection() : nullptr;
}

// Each call is a round trip to the server; nothing is cached. The 0 lets the server create an
// unknown name, so XCB_ATOM_NONE means the request failed, not that the name is unused.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t a = reply->atom;
  // xcb hands replies over to the caller, who releases them with free(); the atom is copied out
  // first.
  std::free(reply);
  return a;
}

// The window's X id as the platform has it now: the platform makes a new X window when a window
// whose stays-on-top hint changed is shown again, and the widget's own winId() keeps the old one.
xcb_window_t windowId(QWidget* window) {
  window->winId();  // makes the native window where there is none yet
  QWindow* handle = window->windowHandle();
  return handle ? static_cast<xcb_window_t>(handle->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

// Takes the first screen of the setup data, which xcb holds locally, so this costs no round trip.
xcb_window_t rootWindow(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Sees the xcb events Qt receives and reports changes of two root properties. Destroying it
// removes the filter but leaves the widened event mask on the root.
class Watch final : public RestackWatch, public QAbstractNativeEventFilter {
 public:
  Watch(xcb_connection_t* c, std::function<void()> changed) : changed_(std::move(changed)) {
    active_ = atom(c, "_NET_ACTIVE_WINDOW");
    stacking_ = atom(c, "_NET_CLIENT_LIST_STACKING");
    root_ = rootWindow(c);
    // Our client's root event mask gains property changes; Qt's own selection stays.
    auto attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr);
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (attrs) {
      // Setting a mask replaces this client's whole selection on the window, so the bits it
      // already has are merged in.
      mask |= attrs->your_event_mask;
      std::free(attrs);
    }
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    // Installed last, when the atoms and the root id that the filter compares with are in place.
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Watch() override {
    // The application object may already be gone when the watch is destroyed at shutdown.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  // Returns false on every path, so Qt still handles the event itself.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent. Without it, 156 becomes 28, the property
    // notify type, so both forms match.
    if ((e->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return false;
    const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
    // One raise can change both properties and so call back twice; the callback must bear repeats.
    if (p->window == root_ && (p->atom == active_ || p->atom == stacking_) && changed_) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
  xcb_atom_t active_ = XCB_ATOM_NONE;
  xcb_atom_t stacking_ = XCB_ATOM_NONE;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

}  // namespace

bool available() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool compositing() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  // The selection of the screen rootWindow() names.
  const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  if (!reply) return false;
  // The atom alone proves nothing, since atom() creates it when asked. A compositing manager shows
  // itself by owning the selection.
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

namespace {

// Shared by the property write and the requests, so both name the same states. Leaving "above" out
// does not clear it on a shown window, as requestPanelStates() only adds; setAbove() takes it
// away.
std::vector<const char*> panelStateNames(bool above) {
  std::vector<const char*> names = {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
  if (above) names.push_back("_NET_WM_STATE_ABOVE");
  return names;
}

// One message carries up to two states, which lets setAboveState() change both names of the above
// layer together. XCB_ATOM_NONE as `b` means there is no second one.
void sendState(xcb_connection_t* c, xcb_window_t id, xcb_atom_t state, bool add, xcb_atom_t a, xcb_atom_t b) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = id;
  ev.type = state;
  ev.data.data32[0] = add ? 1 : 0;
  ev.data.data32[1] = a;
  ev.data.data32[2] = b;
  ev.data.data32[3] = 1;  // from an application
  // Sent to the root with the substructure masks, which is how it reaches the window manager;
  // ev.window tells which window is meant.
  xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
}

}  // namespace

void setPanelStates(QWidget* window, bool above) {
  xcb_connection_t* c = connection();
  if (!c || !window) return;
  // Creates the native window if needed, so the states can be written before the first show.
  const xcb_window_t id = windowId(window);
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  std::vector<xcb_atom_t> atoms;
  for (const char* name : panelStateNames(above)) {
    // A name without an atom is left out and the others still apply.
    if (const xcb_atom_t a = atom(c, name); a != XCB_ATOM_NONE) atoms.push_back(a);
  }
  if (state == XCB_ATOM_NONE || atoms.empty()) return;
  // Written before mapping; Qt adds its own states (above, stays on top) to these when it maps
  // the window. Replaced, so a window whose flags change does not collect copies.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()),
                      atoms.data());
  // Every desktop, also for window managers that keep "sticky" as a desktop number of their own.
  if (const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP"); desktop != XCB_ATOM_NONE) {
    const std::uint32_t all = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
  }
  xcb_flush(c);
}

void requestPanelStates(QWidget* window, bool above) {
  xcb_connection_t* c = connection();
  // A hidden window is left to setPanelStates(), which writes the property instead.
  if (!c || !window || !window->isVisible()) return;
  const xcb_window_t id = windowId(window);
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  if (state == XCB_ATOM_NONE) return;
  const xcb_window_t root = rootWindow(c);
  // One message for each state: three without "above", four with it.
  for (const char* name : panelStateNames(above)) {
    const xcb_atom_t a = atom(c, name);
    if (a != XCB_ATOM_NONE) sendState(c, id, state, true, a, XCB_ATOM_NONE);
  }
  if (const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP"); desktop != XCB_ATOM_NONE) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = id;
    ev.type = desktop;
    ev.data.data32[0] = 0xFFFFFFFFu;  // all desktops
    ev.data.data32[1] = 1;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
  }
  xcb_flush(c);
}

namespace {

void setAboveState(xcb_connection_t* c, xcb_window_t id, bool shown, bool above) {
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  const xcb_atom_t top = atom(c, "_NET_WM_STATE_ABOVE");
  const xcb_atom_t stays = atom(c, "_NET_WM_STATE_STAYS_ON_TOP");
  if (state == XCB_ATOM_NONE || top == XCB_ATOM_NONE) return;
  if (shown) {
    sendState(c, id, state, above, top, stays);
  } else {
    // Not mapped: the state the window manager reads when it is, kept apart from the other states.
    std::vector<xcb_atom_t> atoms;
    // Reads at most 64 units of 32 bits, that is 64 atoms.
    if (auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
      // A property that is not set comes back with format 0, so the list stays empty.
      if (reply->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes are 3 atoms.
        atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
      }
      std::free(reply);
    }
    // Both names go before one is added, so repeated calls leave no copies. Sticky, above and
    // stays-on-top become sticky and above, or sticky alone when `above` is false.
    std::erase_if(atoms, [&](xcb_atom_t a) { return a == top || a == stays; });
    if (above) atoms.push_back(top);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()),
                        atoms.data());
  }
  xcb_flush(c);
}

// The root's child that holds a window: the window manager's frame around a managed one, or
// the window itself; none when the window is gone.
xcb_window_t topOf(xcb_connection_t* c, xcb_window_t w) {
  const xcb_window_t root = rootWindow(c);
  // Climbs one parent per round trip, at most eight. For a framed window the first query finds the
  // frame and the second finds the root as its parent, so the frame is returned.
  for (int depth = 0; depth < 8 && w != XCB_WINDOW_NONE; ++depth) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!tree) return XCB_WINDOW_NONE;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE) return w;
    w = parent;
  }
  return w;
}

// Viewable asks more than mapped: the ancestors must be mapped too. A window that is gone gives no
// reply and counts as not shown.
bool viewable(xcb_connection_t* c, xcb_window_t w) {
  auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  // free() accepts null, so a failed reply needs no branch.
  std::free(a);
  return shown;
}

// True for a window that bypasses the window manager; stackBelow() acts on no other kind.
bool overrideRedirect(xcb_connection_t* c, xcb_window_t w) {
  auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool bypass = a && a->override_redirect;
  std::free(a);
  return bypass;
}

}  // namespace

void setAbove(QWindow* window, bool above) {
  xcb_connection_t* c = connection();
  // Without a platform window, winId() would create one; checking handle() first avoids that.
  if (!c || !window || !window->handle()) return;
  // The server's answer, not Qt's visibility, decides between a request and a property write.
  setAboveState(c, static_cast<xcb_window_t>(window->winId()), viewable(c, static_cast<xcb_window_t>(window->winId())),
                above);
}

// Looks for _NET_WM_STATE_ABOVE alone; the older name by itself gives false.
bool inAboveLayer(QWindow* window) {
  xcb_connection_t* c = connection();
  if (!c || !window || !window->handle()) return false;
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  const xcb_atom_t top = atom(c, "_NET_WM_STATE_ABOVE");
  if (state == XCB_ATOM_NONE || top == XCB_ATOM_NONE) return false;
  bool found = false;
  const auto id = static_cast<xcb_window_t>(window->winId());
  if (auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
    if (reply->format == 32) {
      const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      found = std::find(data, data + xcb_get_property_value_length(reply) / 4, top) != data + xcb_get_property_value_length(reply) / 4;
    }
    std::free(reply);
  }
  return found;
}

bool mapped(QWindow* window) {
  xcb_connection_t* c = connection();
  if (!c || !window || !window->handle()) return false;
  const xcb_window_t top = topOf(c, static_cast<xcb_window_t>(window->winId()));
  // Both are checked because a frame can be viewable while the window inside it is not.
  return top != XCB_WINDOW_NONE && viewable(c, top) && viewable(c, static_cast<xcb_window_t>(window->winId()));
}

bool stackedAbove(QWindow* upper, QWindow* lower) {
  xcb_connection_t* c = connection();
  if (!c || !upper || !lower || !upper->handle() || !lower->handle()) return false;
  // Stacking order exists only among siblings, so both windows are traced to children of the root
  // first.
  const xcb_window_t u = topOf(c, static_cast<xcb_window_t>(upper->winId()));
  const xcb_window_t l = topOf(c, static_cast<xcb_window_t>(lower->winId()));
  if (u == XCB_WINDOW_NONE || l == XCB_WINDOW_NONE || !viewable(c, u) || !viewable(c, l)) return false;
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, rootWindow(c)), nullptr);
  if (!tree) return false;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  // Copied because the child list lies inside the reply freed next.
  const std::vector<xcb_window_t> order(kids, kids + xcb_query_tree_children_length(tree));  // bottom first
  std::free(tree);
  const auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w); };
  // In the order 10, 20, 30, window 30 is above 10 (index 2 against 0). A window that vanished
  // since the earlier queries is not found and gives false, as do two windows with the same top.
  return at(u) != order.end() && at(l) != order.end() && at(u) > at(l);
}

void requestStackBelow(QWidget* window, QWindow* sibling) {
  xcb_connection_t* c = connection();
  if (!c || !window || !window->isVisible() || !sibling || !sibling->handle()) return;
  const xcb_atom_t restack = atom(c, "_NET_RESTACK_WINDOW");
  if (restack == XCB_ATOM_NONE) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = windowId(window);
  ev.type = restack;
  ev.data.data32[0] = 2;  // from a pager: the window manager does not second-guess it
  // The sibling's own id, not its frame: window managers know managed windows by it. stackBelow()
  // talks to the server and needs the frame.
  ev.data.data32[1] = static_cast<std::uint32_t>(sibling->winId());
  ev.data.data32[2] = XCB_STACK_MODE_BELOW;
  xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

void stackBelow(QWidget* window, QWindow* sibling) {
  xcb_connection_t* c = connection();
  if (!c || !window || !window->isVisible() || !sibling || !sibling->handle()) return;
  const xcb_window_t id = windowId(window);
  const xcb_window_t top = topOf(c, static_cast<xcb_window_t>(sibling->winId()));
  // A managed window's request would go to the window manager, which stacks by its own rules.
  if (top == XCB_WINDOW_NONE || top == id || !overrideRedirect(c, id) || !viewable(c, top)) return;
  // The values must follow the order of the mask bits: sibling (32) before stack mode (64).
  const std::uint32_t values[] = {top, XCB_STACK_MODE_BELOW};
  xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  xcb_flush(c);
}

// The watch keeps the callback, so whatever that refers to must outlive the returned object.
std::unique_ptr<RestackWatch> watchRestacking(std::function<void()> changed) {
  xcb_connection_t* c = connection();
  if (!c) return nullptr;
  return std::make_unique<Watch>(c, std::move(changed));
}

}  // namespace qv::panels::x11
