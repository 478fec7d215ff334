// The program on a real X server (Xvfb with the openbox window manager): the global hot keys
// reach it while another window has the keyboard, the panels it opens keep their hands off the
// focus, float above a full-screen window when the setting asks for it, and show codes a phone
// can read. A combination another client holds is said once; scripted runs grab nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <set>

#include <xcb/xcb.h>

#include "App/ConfigStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Stage/support/XvfbDisplay.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/QRCodes.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr std::uint16_t kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

QString run(const QString& program, const QStringList& args, const QString& display) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  p.setProcessEnvironment(env);
  p.start(program, args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// One X server with a window manager, for the whole suite.
class XServer {
 public:
  XServer() {
    if (!QFile::exists("/usr/bin/Xvfb") || !QFile::exists("/usr/bin/openbox") || !QFile::exists("/usr/bin/xdotool")) return;
    display = QString::fromStdString(XvfbDisplay::start(xvfb));
    if (display.isEmpty()) return;
    c = xcb_connect(display.toUtf8().constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) return;
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    wm.setProcessEnvironment(env);
    wm.start("/usr/bin/openbox", {});
    ok = runUntil([&] { return !run("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, display).contains("not found"); },
                  std::chrono::seconds(10));
  }
  ~XServer() {
    if (c) xcb_disconnect(c);
    for (QProcess* p : {&wm, xvfb.get()}) {
      if (!p) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(2000);
    }
  }
  // The screen as it is now.
  QImage screenshot() const {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u), nullptr);
    if (!reply) return {};
    QImage img(xcb_get_image_data(reply), s->width_in_pixels, s->height_in_pixels, QImage::Format_RGB32);
    QImage copy = img.copy();
    std::free(reply);
    return copy;
  }
  // A window of another application, with the keyboard (the slide show).
  xcb_window_t slideShow() {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {s->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 800, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    const char* title = "Slide show";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(std::strlen(title)),
                        title);
    xcb_map_window(c, w);
    xcb_flush(c);
    runUntil([&] { return !run("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Slide show$"}, display).isEmpty(); },
             std::chrono::seconds(5));
    run("/usr/bin/xdotool", {"windowactivate", "--sync", QString::number(w)}, display);
    return w;
  }
  QString focus() const { return run("/usr/bin/xdotool", {"getwindowfocus"}, display); }
  void key(const QString& keys) const { run("/usr/bin/xdotool", {"key", keys}, display); }
  QString visible(const QString& name) const {
    return run("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", name}, display);
  }
  bool grab(std::uint8_t keycode) {
    auto cookie = xcb_grab_key_checked(c, 1, root, kChord, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* e = xcb_request_check(c, cookie);
    std::free(e);
    return e == nullptr;
  }
  void ungrab(std::uint8_t keycode) {
    xcb_ungrab_key(c, keycode, root, kChord);
    xcb_flush(c);
  }

  bool ok = false;
  QString display;
  std::unique_ptr<QProcess> xvfb;
  QProcess wm;
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
};

std::set<std::string> readCodes(const QImage& image) {
  const std::vector<std::string> codes = qv::test::readQRCodes(image);
  return {codes.begin(), codes.end()};
}

class Program : public AppProcess {
 public:
  Program(const XServer& x, const TempDir& home, bool aboveFullscreen, const QStringList& arguments = {})
      : AppProcess(environment(x, home, aboveFullscreen), arguments, home.path()) {}

  static QProcessEnvironment environment(const XServer& x, const TempDir& home, bool aboveFullscreen) {
    for (const char* d : {"config", "data", "cache", "runtime"}) QDir(home.path()).mkpath(d);
    QFile::setPermissions(home.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The venue network shown as a second code; no password stored.
    UserDefaults defaults = UserDefaults::atPath(home.file("config") + "/Quorvella/defaults.json");
    json::Json config = {{"linkMode", "localNetwork"}, {"showWifiCode", true}, {"joinWifiSSID", "Cafe;Guest"},
                         {"slug", "hot-keys"},         {"relayPort", 0},      {"panelsAboveFullscreen", aboveFullscreen},
                         {"goLive", {{"scope", "full"}, {"overlay", true}, {"elements", json::Json::array()}}}};
    defaults.set(std::string(ConfigStore::storageKey), config.dump());
    QProcessEnvironment env = appEnvironment(home);
    env.insert("DISPLAY", x.display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", home.file("runtime"));
    env.insert("QUORVELLA_NO_MIC", "1");
    return env;
  }
  std::string joinLink() const {
    const auto m = QRegularExpression("room created, join (\\S+)").match(QString::fromUtf8(err));
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
  }
  // Goes live from the main window's Presenter menu shortcut.
  bool goLive(const XServer& x) {
    auto mainWindow = [&] {
      return run("/usr/bin/xdotool", {"search", "--onlyvisible", "--class", "quorvella"}, x.display).split('\n').first();
    };
    if (!runUntil([&] { return !mainWindow().isEmpty(); }, std::chrono::seconds(60))) return false;
    const QString main = mainWindow();
    run("/usr/bin/xdotool", {"windowactivate", "--sync", main}, x.display);
    x.key("ctrl+shift+l");
    return says("goLive: room created, join");
  }
};

XServer* server = nullptr;

class HotKeysX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server || !server->ok) GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
  }
  XServer& x() { return *server; }
};

TEST_F(HotKeysX11, KeysOpenPanelsWithoutTakingTheFocusAndEachActsOnce) {
  TempDir home;
  // Another client holds Ctrl+Alt+Super+T: the program says so once and the other keys work.
  ASSERT_TRUE(x().grab(28));
  struct Ungrab {
    XServer& x;
    ~Ungrab() { x.ungrab(28); }
  } ungrab{x()};
  Program app(x(), home, false);
  ASSERT_TRUE(app.says("hot keys: Ctrl+Alt+Super+T is taken by another application")) << app.err.toStdString();
  ASSERT_TRUE(app.goLive(x())) << app.err.toStdString();
  const std::string join = app.joinLink();
  ASSERT_FALSE(join.empty());
  // Overlay mode (the whole show): going live opens the QR panel; hide it for the key test.
  ASSERT_TRUE(runUntil([&] { return !x().visible("^Scan to join$").isEmpty(); }, std::chrono::seconds(10)));
  const xcb_window_t show = x().slideShow();
  const QString focused = x().focus();
  ASSERT_EQ(focused, QString::number(show));
  x().key("ctrl+alt+super+q");
  ASSERT_TRUE(runUntil([&] { return x().visible("^Scan to join$").isEmpty(); }, std::chrono::seconds(10)));

  x().key("ctrl+alt+super+q");
  ASSERT_TRUE(runUntil([&] { return !x().visible("^Scan to join$").isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(x().focus(), focused);  // the slide show keeps the keyboard
  const QString wid = x().visible("^Scan to join$").split('\n').first();
  QString props;
  runUntil(
      [&] {
        props = run("/usr/bin/xprop", {"-id", wid, "_NET_WM_STATE", "_NET_WM_DESKTOP", "WM_HINTS"}, x().display);
        return props.contains("_NET_WM_STATE_SKIP_PAGER") && props.contains("4294967295");
      },
      std::chrono::seconds(5));
  for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
    EXPECT_TRUE(props.contains(state)) << state << "\n" << props.toStdString();
  // On every desktop: openbox keeps "sticky" as the desktop number of all desktops.
  EXPECT_TRUE(props.contains("_NET_WM_STATE_STICKY") || props.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295"))
      << props.toStdString();
  EXPECT_TRUE(props.contains("Client accepts input or input focus: False")) << props.toStdString();
  // A phone reads both codes off the screen: the venue network, then the room.
  bool read = false;
  std::set<std::string> codes;
  runUntil(
      [&] {
        codes = readCodes(x().screenshot());
        read = codes.count(join) && codes.count("WIFI:T:nopass;S:Cafe\\;Guest;;");
        return read;
      },
      std::chrono::seconds(10));
  EXPECT_TRUE(read) << codes.size() << " codes read";

  // Each key acts once: a second action would close what the first opened.
  x().key("ctrl+alt+super+c");
  EXPECT_TRUE(runUntil([&] { return !x().visible("^Captions$").isEmpty(); }, std::chrono::seconds(10)));
  x().key("ctrl+alt+super+a");
  EXPECT_TRUE(runUntil([&] { return !x().visible("^Q&A$").isEmpty(); }, std::chrono::seconds(10)));
  x().key("ctrl+alt+super+t");  // held by the other client: nothing here
  // The composer opens and takes the keyboard.
  x().key("ctrl+alt+super+p");
  ASSERT_TRUE(runUntil([&] { return !x().visible("^Quick poll$").isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(runUntil([&] { return x().focus() == x().visible("^Quick poll$").split('\n').first(); },
                       std::chrono::seconds(5)));
  EXPECT_TRUE(x().visible("^Timer$").isEmpty());
  x().key("ctrl+alt+super+q");
  EXPECT_TRUE(runUntil([&] { return x().visible("^Scan to join$").isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(app.err.count("is taken by another application"), 1);

  // With the application's own window in front, the key acts once too: not also through the
  // Presenter menu's combination.
  const QString main = run("/usr/bin/xdotool", {"search", "--onlyvisible", "--class", "quorvella"}, x().display);
  for (const QString& w : main.split('\n')) {
    if (!w.isEmpty() && x().visible("^(Scan to join|Captions|Q&A|Quick poll|Timer)$").split('\n').contains(w)) continue;
    run("/usr/bin/xdotool", {"windowactivate", "--sync", w}, x().display);
    break;
  }
  const bool captionsOpen = !x().visible("^Captions$").isEmpty();
  x().key("ctrl+alt+super+c");
  EXPECT_TRUE(runUntil([&] { return x().visible("^Captions$").isEmpty() == captionsOpen; },
                       std::chrono::seconds(10)));
  runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(x().visible("^Captions$").isEmpty(), captionsOpen);
}

TEST_F(HotKeysX11, AboveAFullScreenWindowWhenTheSettingIsOn) {
  TempDir home;
  Program app(x(), home, true);
  ASSERT_TRUE(app.goLive(x())) << app.err.toStdString();
  const std::string join = app.joinLink();
  ASSERT_TRUE(runUntil([&] { return !x().visible("^Scan to join$").isEmpty(); }, std::chrono::seconds(10)));
  const xcb_window_t show = x().slideShow();
  run("/usr/bin/xdotool", {"windowstate", "--add", "FULLSCREEN", QString::number(show)}, x().display);
  run("/usr/bin/xdotool", {"windowactivate", "--sync", QString::number(show)}, x().display);
  std::set<std::string> codes;
  EXPECT_TRUE(runUntil(
      [&] {
        codes = readCodes(x().screenshot());
        return codes.count(join) > 0;
      },
      std::chrono::seconds(10)))
      << "the QR panel is not above the full-screen window";
  EXPECT_EQ(x().focus(), QString::number(show));
}

TEST_F(HotKeysX11, AScriptedRunGrabsNothing) {
  TempDir home;
  Program app(x(), home, false, {"--autolive"});
  ASSERT_TRUE(app.says("goLive: room created")) << app.err.toStdString();
  // Every combination is still free for another client.
  for (std::uint8_t code : {58, 24, 38, 54, 28, 57, 33}) {
    EXPECT_TRUE(x().grab(code)) << int(code);
    x().ungrab(code);
  }
}

}  // namespace
