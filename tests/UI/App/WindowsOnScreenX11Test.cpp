// The real program on an X server of the test's own with openbox, on a desktop's and a laptop's
// screen, with and without a panel reserving an edge: the main window, the welcome sheet, Settings
// and the technician view open with their whole frame (the window manager's decorations included)
// inside the available area the window manager announces, at a size they can be used at; and so
// do Settings and the technician view opened again once the presenter has moved the main window
// partly off the screen.

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "Platform/Capture/X11Capture.h"
#include "Stage/support/XvfbDisplay.h"
#include "UI/Delegate/X11AppEnvironment.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/Openbox.h"
#include "support/TempDir.h"

using namespace qv::test;

namespace {

enum class Panel { none, bottom, top };

struct Screen {
  const char* name;
  int width;
  int height;
  Panel panel = Panel::none;
  int panelHeight = 0;
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

constexpr int kTitleBar = 30;

std::string shown(const QRect& r) {
  return QString("%1x%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

// What the window manager shows of the desktop and its windows, through a connection of the test's own.
class Desktop {
 public:
  explicit Desktop(std::string display) : display_(std::move(display)) {}
  ~Desktop() {
    if (c_) xcb_disconnect(c_);
  }
  // Whether the test is connected to the server; tries once if not. A server that has just said
  // it is ready may still turn a client away while servers starting beside it pick their numbers.
  bool connect() {
    if (c_) return true;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    c_ = c;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = s->root;
    visual_ = s->root_visual;
    black_ = s->black_pixel;
    return true;
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The available area of the current desktop (_NET_WORKAREA), none before the window manager sets it.
  std::optional<QRect> workArea() {
    const std::vector<std::uint32_t> area = cardinals(root_, "_NET_WORKAREA");
    const std::vector<std::uint32_t> current = cardinals(root_, "_NET_CURRENT_DESKTOP");
    const std::size_t at = 4 * (current.empty() ? 0 : current[0]);
    if (area.size() < at + 4) return std::nullopt;
    return QRect(int(area[at]), int(area[at + 1]), int(area[at + 2]), int(area[at + 3]));
  }

  struct Placed {
    QRect frame;   // decorations included (_NET_FRAME_EXTENTS)
    QRect client;  // the window's own content
    QSize minimum;
  };
  // Where a window lies once the window manager has mapped and framed it.
  std::optional<Placed> placed(xcb_window_t w) {
    auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    const std::vector<std::uint32_t> extents = cardinals(w, "_NET_FRAME_EXTENTS");
    if (!viewable || extents.size() != 4) return std::nullopt;
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    auto* origin = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    std::optional<Placed> out;
    if (geometry && origin) {
      Placed p;
      p.client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
      p.frame = p.client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
      // WM_NORMAL_HINTS: flags, then x, y, width, height, and the minimum size when PMinSize (16) is set.
      const std::vector<std::uint32_t> hints = cardinals(w, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
      if (hints.size() >= 7 && (hints[0] & 16)) p.minimum = QSize(int(hints[5]), int(hints[6]));
      out = p;
    }
    std::free(geometry);
    std::free(origin);
    return out;
  }

  // A dock along the bottom or top edge reserving its band, as a desktop's panel does.
  void reservePanel(Panel edge, int thickness, int width, int height) {
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {black_};
    const int y = edge == Panel::top ? 0 : height - thickness;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, std::int16_t(y), std::uint16_t(width), thickness, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // Left, right, top, bottom, then the start and end of each band along its edge.
    std::uint32_t strut[12] = {};
    if (edge == Panel::top) {
      strut[2] = thickness;
      strut[9] = std::uint32_t(width - 1);
    } else {
      strut[3] = thickness;
      strut[11] = std::uint32_t(width - 1);
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    xcb_map_window(c_, w);
    xcb_flush(c_);
  }

  // Asks the window manager to close a window, as its close button does.
  void close(xcb_window_t w) { ask(w, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, 2); }

  // Asks the window manager to activate a window as a taskbar does (one asking for itself may be
  // refused as stealing the focus), and waits until it has. Asked again every two seconds until
  // then: a request taken while the window manager still settles a window just closed (the sheet
  // that held the focus) can end with the focus elsewhere, and nothing would ask once more.
  bool activate(xcb_window_t w) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> asked;
    return runUntil([&] {
      const std::vector<std::uint32_t> active = cardinals(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
      if (!active.empty() && active[0] == w) return true;
      if (!asked || Clock::now() - *asked >= std::chrono::seconds(2)) {
        ask(w, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME);
        asked = Clock::now();
      }
      return false;
    });
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  // A request about a window to the window manager; source 2 is a pager's or taskbar's, taken as
  // the user's own.
  void ask(xcb_window_t w, const char* message, std::uint32_t first, std::uint32_t second) {
    xcb_client_message_event_t e = {};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = atom(message);
    e.data.data32[0] = first;
    e.data.data32[1] = second;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }
  std::vector<std::uint32_t> cardinals(xcb_window_t w, const char* property, xcb_atom_t type = XCB_ATOM_CARDINAL) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(property), type, 0, 64), nullptr);
    std::vector<std::uint32_t> out;
    if (r && r->format == 32) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
  }

  std::string display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_visualid_t visual_ = 0;
  std::uint32_t black_ = 0;
};

// The program's top-level window of that title; with none, its window titled none of `others`
// (the main window, whose title follows its page). 0 while there is none.
xcb_window_t windowOf(qint64 pid, const QString& title, const QStringList& others = {}) {
  for (const qv::x11::Window& w : qv::x11::windows()) {
    if (w.pid != pid) continue;
    const QString t = QString::fromStdString(w.title);
    if (title.isEmpty() ? !others.contains(t) : t == title) return w.id;
  }
  return 0;
}

class WindowsOnScreenX11 : public ::testing::TestWithParam<Screen> {};

TEST_P(WindowsOnScreenX11, EachWindowOpensInsideTheAvailableArea) {
  const Screen& screen = GetParam();
  XvfbDisplay xvfb({}, QString("%1x%2x24").arg(screen.width).arg(screen.height));
  if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  Desktop desktop(xvfb.name());
  ASSERT_TRUE(runUntil([&] { return desktop.connect(); })) << "the X server turns clients away";
  Openbox wm;
  if (!wm.ok) GTEST_SKIP() << "needs openbox, xprop and xdotool";
  if (screen.panel != Panel::none) desktop.reservePanel(screen.panel, screen.panelHeight, screen.width, screen.height);
  std::optional<QRect> announced;
  ASSERT_TRUE(runUntil([&] {
    announced = desktop.workArea();
    return announced && announced->height() == screen.height - screen.panelHeight;
  })) << "the window manager announces no available area of the panel's screen";
  const QRect area = *announced;

  TempDir home;
  AppProcess app(x11AppEnvironment(home, xvfb), {}, home.path());
  const qint64 pid = app.process.processId();
  const QStringList named = {"Welcome to Quorvella", "Settings", "Technician"};

  // Waits for the window to lie inside the area (the program may fit it again once it sees the
  // window manager's real frame), and checks it kept the size it asked for as far as the area allows.
  auto expectInside = [&](const QString& title, QSize wanted, const char* when) -> xcb_window_t {
    xcb_window_t id = 0;
    std::optional<Desktop::Placed> p;
    const bool inside = runUntil([&] {
      id = windowOf(pid, title, named);
      p = id ? desktop.placed(id) : std::nullopt;
      return p && area.contains(p->frame);
    });
    const std::string name = title.isEmpty() ? std::string("the main window") : title.toStdString();
    if (!p) {
      ADD_FAILURE() << name << " " << when << ": not shown\n" << app.err.toStdString();
      return 0;
    }
    EXPECT_TRUE(inside) << name << " " << when << ": frame " << shown(p->frame) << " outside the available area " << shown(area);
    // Shrunk only as far as the area needs, less at most a title bar's allowance (taken before the
    // window manager has framed any window).
    const QSize room = area.size() - (p->frame.size() - p->client.size()) - QSize(kTitleBar, kTitleBar);
    EXPECT_GE(p->client.width(), std::min(wanted.width(), room.width())) << name << " " << when << ": " << shown(p->client);
    EXPECT_GE(p->client.height(), std::min(wanted.height(), room.height())) << name << " " << when << ": " << shown(p->client);
    EXPECT_TRUE(p->client.width() >= p->minimum.width() && p->client.height() >= p->minimum.height())
        << name << " " << when << ": " << shown(p->client) << " below its minimum size";
    return id;
  };
  auto gone = [&](const QString& title) {
    return runUntil([&] { return windowOf(pid, title) == 0; });
  };
  // Opens a window from the main window's menu shortcut.
  auto openFrom = [&](xcb_window_t main, const char* keys) {
    if (!desktop.activate(main)) return false;
    Openbox::key(keys);
    return true;
  };

  const xcb_window_t main = expectInside({}, QSize(1320, 880), "at launch");
  ASSERT_NE(main, 0u);
  const xcb_window_t welcome = expectInside("Welcome to Quorvella", QSize(620, 520), "at launch");
  ASSERT_NE(welcome, 0u);
  desktop.close(welcome);
  ASSERT_TRUE(gone("Welcome to Quorvella"));

  for (const bool mainMoved : {false, true}) {
    const char* when = mainMoved ? "with the main window moved" : "fresh";
    ASSERT_TRUE(openFrom(main, "ctrl+comma")) << "the main window never got the keyboard";
    const xcb_window_t settings = expectInside("Settings", QSize(940, 680), when);
    ASSERT_NE(settings, 0u);
    ASSERT_TRUE(openFrom(main, "ctrl+alt+t")) << "the main window never got the keyboard";
    const xcb_window_t technician = expectInside("Technician", QSize(980, 680), when);
    ASSERT_NE(technician, 0u);
    if (mainMoved) break;

    // Closed, so that each opens afresh; then the presenter drags the main window partly past the
    // lower right corner.
    desktop.close(settings);
    desktop.close(technician);
    ASSERT_TRUE(gone("Settings") && gone("Technician"));
    const QPoint to(area.right() - 400, area.bottom() - 300);
    xTool("/usr/bin/xdotool", {"windowmove", QString::number(main), QString::number(to.x()), QString::number(to.y())});
    std::optional<Desktop::Placed> dragged;
    ASSERT_TRUE(runUntil([&] {
      dragged = desktop.placed(main);
      return dragged && !area.contains(dragged->frame);
    })) << "the main window did not move: " << shown(dragged ? dragged->frame : QRect());
  }
  EXPECT_EQ(app.process.state(), QProcess::Running) << app.err.toStdString();
}

// A desktop's and a common laptop's screen, bare, with a top bar and with a taskbar.
INSTANTIATE_TEST_SUITE_P(Screens, WindowsOnScreenX11,
                         ::testing::Values(Screen{"Desktop", 1920, 1080}, Screen{"Laptop", 1366, 768},
                                           Screen{"LaptopPanelBelow", 1366, 768, Panel::bottom, 32},
                                           Screen{"LaptopTaskbar", 1366, 768, Panel::bottom, 48},
                                           Screen{"DesktopPanelAbove", 1920, 1080, Panel::top, 48}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// Going live on one screen: the program's rehearsal window opens beside the main window, both
// inside the available area (title bars included), neither over the other.
class ProgramWindowX11 : public ::testing::TestWithParam<Screen> {};

TEST_P(ProgramWindowX11, OpensBesideTheMainWindow) {
  const Screen& screen = GetParam();
  XvfbDisplay xvfb({}, QString("%1x%2x24").arg(screen.width).arg(screen.height));
  if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  Desktop desktop(xvfb.name());
  ASSERT_TRUE(runUntil([&] { return desktop.connect(); })) << "the X server turns clients away";
  Openbox wm;
  if (!wm.ok) GTEST_SKIP() << "needs openbox, xprop and xdotool";
  std::optional<QRect> area;
  ASSERT_TRUE(runUntil([&] { return (area = desktop.workArea()).has_value(); }));

  TempDir home;
  QProcessEnvironment env = x11AppEnvironment(home, xvfb);
  env.insert("QUORVELLA_LINK", "local");
  AppProcess app(env, {}, home.path());
  const qint64 pid = app.process.processId();
  xcb_window_t main = 0, welcome = 0;
  ASSERT_TRUE(runUntil([&] {
    welcome = windowOf(pid, "Welcome to Quorvella");
    main = windowOf(pid, {}, {"Welcome to Quorvella"});
    return welcome && main && desktop.placed(main);
  })) << app.err.toStdString();
  desktop.close(welcome);
  ASSERT_TRUE(runUntil([&] { return windowOf(pid, "Welcome to Quorvella") == 0; }));
  ASSERT_TRUE(desktop.activate(main)) << "the main window never got the keyboard";
  Openbox::key("ctrl+shift+l");

  // The program window, once the main window has made room for it.
  std::optional<Desktop::Placed> program, mainPlaced;
  const bool apart = runUntil([&] {
    xcb_window_t id = 0;
    for (const qv::x11::Window& w : qv::x11::windows())
      if (w.pid == pid && QString::fromStdString(w.title).startsWith(QString::fromUtf8("Program \u00B7"))) id = w.id;
    program = id ? desktop.placed(id) : std::nullopt;
    mainPlaced = desktop.placed(main);
    return program && mainPlaced && !program->frame.intersects(mainPlaced->frame) && area->contains(program->frame) &&
           area->contains(mainPlaced->frame);
  });
  ASSERT_TRUE(program) << "no program window\n" << app.err.toStdString();
  ASSERT_TRUE(mainPlaced);
  EXPECT_TRUE(apart) << "program " << shown(program->frame) << ", main window " << shown(mainPlaced->frame)
                     << ", available " << shown(*area);
  EXPECT_GE(program->client.width(), 320) << shown(program->client);
  EXPECT_EQ(app.process.state(), QProcess::Running) << app.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramWindowX11,
                         ::testing::Values(Screen{"Desktop", 1920, 1080}, Screen{"Laptop", 1366, 768}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
