/*
 * Runs window capture, the pre-show probe and the slide-show remote against windows that the tests
 * open themselves on an Xvfb server. TestWindows holds an X connection of its own, so the code
 * under test meets these windows as it would another program's. Its changes end in a round trip or
 * a wait until the window is viewable, so that the server has handled them before another
 * connection looks. Results are then checked as window ids, pixels or counted key presses. The
 * last test takes the display away and expects each start to be declined.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "Platform/Capture/X11Capture.h"
#include "Stage/CaptureMatching.h"
#include "Stage/LinuxSourceProbe.h"
#include "Stage/SlideshowRemote.h"
#include "Stage/StageCapture.h"
#include "Stage/StageController.h"
#include "Stage/StageSources.h"
#include "Shared/Stage/StageTemplates.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/EventLoop.h"
#include "Stage/support/XvfbDisplay.h"

namespace qv {
namespace {

using Kind = SourceRecord::Kind;

// Plain windows of the test's own on the Xvfb display, each one fill colour.
class TestWindows {
 public:
  TestWindows() {
    // Xvfb refuses some connections made in quick succession; another try gets through.
    for (int attempt = 0; attempt < 20; ++attempt) {
      // xcb_connect returns an object even when it fails, which is why the error is asked for
      // separately and why a failed attempt still has to be disconnected.
      c_ = xcb_connect(nullptr, nullptr);
      // The last attempt is kept even if it failed, since c_ must stay a pointer that the check
      // below and the destructor can use. The pauses before it add up to 19 × 20 = 380 ms.
      if (!xcb_connection_has_error(c_) || attempt == 19) break;
      xcb_disconnect(c_);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(xcb_connection_has_error(c_), 0);
    // Points into the connection's own setup data, so it lives as long as c_ and is never freed
    // here.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  // Closing the connection makes the server destroy the windows created on it, so a test need not
  // destroy each one.
  ~TestWindows() { xcb_disconnect(c_); }

  // The position is that of the outer corner, border included, while w and h leave the border out:
  // 40 × 30 with a border of 4 covers 48 × 38 on the screen.
  std::uint32_t make(const std::string& title, const std::string& cls, int x, int y, int w, int h, std::uint32_t rgb,
                     int border = 0) {
    const xcb_window_t id = xcb_generate_id(c_);
    // The values must come in the order of their mask bits: back pixel, border pixel, event mask.
    // Without the key-press mask keys() would see nothing.
    const std::uint32_t values[] = {rgb, 0xFFFFFF, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen_->root, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                      std::uint16_t(h), std::uint16_t(border), XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(title.size()), title.data());
    // WM_CLASS is two null-terminated strings, instance and then class. Both get the same text, so
    // "qvnotes" is sent as 16 bytes.
    const std::string wmClass = cls + '\0' + cls + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(wmClass.size()), wmClass.data());
    map(id);
    return id;
  }

  // A window of the server's 32-bit visual, filled with one premultiplied ARGB value; 0 when the
  // server has no such visual.
  std::uint32_t makeTranslucent(int x, int y, int w, int h, std::uint32_t argb) {
    xcb_visualid_t visual = 0;
    // The inner break leaves just the visual loop; the test of visual here is what ends the search
    // through the depths.
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem && !visual; xcb_depth_next(&d)) {
      if (d.data->depth != 32) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
          visual = v.data->visual_id;
          break;
        }
      }
    }
    if (!visual) return 0;
    const xcb_colormap_t colormap = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
    const xcb_window_t id = xcb_generate_id(c_);
    // A window whose depth differs from its parent's can't inherit a border or a colormap. Both
    // are given here, because the server refuses such a window with a Match error if either is
    // left out.
    const std::uint32_t values[] = {argb, 0, colormap};
    xcb_create_window(c_, 32, id, screen_->root, std::int16_t(x), std::int16_t(y), std::uint16_t(w), std::uint16_t(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    map(id);
    return id;
  }

  // Mapping is only a request, so the state is polled until the window is viewable, for at most
  // 200 × 10 ms, about two seconds. The method returns either way.
  void map(std::uint32_t id) {
    xcb_map_window(c_, id);
    xcb_flush(c_);
    for (int i = 0; i < 200; ++i) {
      auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      // XCB replies are allocated for the caller, who frees them; free also accepts the null of a
      // failed reply.
      std::free(a);
      if (viewable) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void unmap(std::uint32_t id) {
    xcb_unmap_window(c_, id);
    xcb_aux();
  }
  // With the default bit gravity the server drops the old contents on a change of size and fills
  // the window with its background, so the colour is right at the new size without a repaint.
  void resize(std::uint32_t id, int w, int h) {
    const std::uint32_t size[] = {std::uint32_t(w), std::uint32_t(h)};
    xcb_configure_window(c_, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_aux();
  }

  void repaint(std::uint32_t id, std::uint32_t colour) {
    // A new background pixel alone leaves the shown pixels as they are. Clearing then paints it; a
    // width and height of zero reach to the window's far edges.
    xcb_change_window_attributes(c_, id, XCB_CW_BACK_PIXEL, &colour);
    xcb_clear_area(c_, 0, id, 0, 0, 0, 0);
    xcb_aux();
  }
  void destroy(std::uint32_t id) {
    xcb_destroy_window(c_, id);
    xcb_aux();
  }

  // Key presses that reach `window` within the time, by key code.
  std::map<int, int> keys(std::uint32_t window, std::chrono::milliseconds quiet) {
    std::map<int, int> out;
    // The time is a silence to wait out, not a total, because each key press moves the end on.
    // Presses at 0, 100 and 200 ms with a quiet time of 500 ms return after about 700 ms.
    auto until = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < until) {
      xcb_generic_event_t* e = xcb_poll_for_event(c_);
      if (!e) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      // The top bit marks an event that a client sent with SendEvent; masking it off counts those
      // and real key presses alike.
      if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        // Events for other windows are taken off the queue and lost, so a later call for another
        // window can't count them.
        if (k->event == window) ++out[k->detail];
        until = std::chrono::steady_clock::now() + quiet;
      }
      std::free(e);
    }
    return out;
  }

  void focus(std::uint32_t id) {
    // The second argument says where the focus goes if this window stops being viewable: to its
    // parent, here the root. The server refuses the focus to a window that isn't viewable, so it
    // must be mapped first.
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_aux();
  }
  std::uint32_t focused() {
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    // 0 stands for a failed reply as well as for a focus of None; neither equals a window's id.
    const std::uint32_t id = r ? r->focus : 0;
    std::free(r);
    return id;
  }
  // A key pressed on the keyboard, as a person would: it goes wherever the focus is.
  void press(int keycode) {
    // The press needs its release, or the key would stay down on the server and a later press of
    // it would not be a new one.
    xcb_test_fake_input(c_, XCB_KEY_PRESS, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_aux();
  }

  // Key codes depend on the server's keyboard map, so they are looked up by symbol. The result is
  // the lowest key code that carries the symbol in any column, or -1.
  int keycode(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* m = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, std::uint8_t(count)),
                                             nullptr);
    int found = -1;
    // The reply is one flat table with a fixed number of symbols for each key. With key codes from
    // 8 and 7 symbols each, entry 15 is k = 2, i = 1 and belongs to key code 10.
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m);
    for (int k = 0; k < count && found < 0; ++k) {
      for (int i = 0; i < m->keysyms_per_keycode; ++i) {
        if (syms[k * m->keysyms_per_keycode + i] == keysym) found = setup->min_keycode + k;
      }
    }
    std::free(m);
    return found;
  }

 private:
  // A round trip. The server handles one connection's requests in order, so once this reply is in,
  // whatever was sent before it has been done. A flush would only send the requests, and code on
  // another connection could overtake them.
  void xcb_aux() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

// The class name goes into both ref and bundleID, and windowTitle stays unset when no title is
// given. The name then falls back to "Source", which is what the onMissing callbacks collect.
SourceRecord sourceStageCaptureTest(Kind kind, std::optional<std::string> bundle, std::optional<std::string> title = std::nullopt) {
  SourceRecord s;
  s.kind = kind;
  s.name = title.value_or("Source");
  s.ref = bundle.value_or("");
  s.bundleID = bundle;
  s.windowTitle = title;
  return s;
}

class StageCaptureTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies can count on a display.
  void SetUp() override {
    if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  }
  // gtest builds a new fixture object for each test, so each gets its own server and no window or
  // focus carries over.
  test::XvfbDisplay xvfb;
};

TEST_F(StageCaptureTest, MatchesWindowsByClassAndTitle) {
  TestWindows w;
  const auto meeting = w.make("Meeting Notes", "qvnotes", 0, 0, 300, 200, 0x336699);
  const auto notes = w.make("Notes", "qvnotes", 400, 0, 200, 100, 0xCC3300);
  const auto small = w.make("Slide Show", "libreoffice-impress", 0, 300, 200, 150, 0x00FF00);
  const auto large = w.make("Slide Show - full", "libreoffice-impress", 300, 300, 800, 600, 0x0000FF);
  w.make("Other", "qvother", 0, 0, 50, 50, 0x000000);
  const auto windows = x11::windows();
  struct Case {
    SourceRecord record;
    std::optional<std::uint32_t> expected;
  };
  // "Notes" is contained in both titles, so the exact title has to beat the larger window. Class
  // and title match in any case, and a title found nowhere, "Budget", falls back to the class:
  // there 300 × 200 is expected over 200 × 100, as 800 × 600 is over 200 × 150 for the slide show.
  const std::vector<Case> cases{
      {sourceStageCaptureTest(Kind::window, "qvnotes", "Notes"), notes},
      {sourceStageCaptureTest(Kind::window, "QVNotes", "meeting"), meeting},
      {sourceStageCaptureTest(Kind::window, "qvnotes", "Budget"), meeting},
      {sourceStageCaptureTest(Kind::window, "qvnotes"), meeting},
      {sourceStageCaptureTest(Kind::powerpoint, std::nullopt), large},
      {sourceStageCaptureTest(Kind::keynote, std::nullopt), std::nullopt},
      {sourceStageCaptureTest(Kind::window, "nobody"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.bundleID.value_or("-") + " / " + c.record.windowTitle.value_or("-"));
    const auto chosen = CaptureMatching::choose(windows, c.record);
    EXPECT_EQ(chosen ? std::optional<std::uint32_t>(chosen->id) : std::nullopt, c.expected);
  }
  (void)small;
  // The pre-show check's look-up: containment both ways, and an application with no window.
  LinuxSourceProbe probe;
  EXPECT_EQ(probe.windowInfo(std::string("qvnotes"), std::string("Notes"))->number, notes);
  // Here the wanted title contains the window's "Notes"; on the next line "meet" lies within
  // "Meeting Notes".
  EXPECT_EQ(probe.windowInfo(std::string("qvnotes"), std::string("Notes, edited"))->number, notes);
  EXPECT_EQ(probe.windowInfo(std::string("qvnotes"), std::string("meet"))->number, meeting);
  EXPECT_FALSE(probe.windowInfo(std::string("nobody"), std::nullopt));
  EXPECT_TRUE(probe.isGranted(StagePermission::screenRecording()));
}

TEST_F(StageCaptureTest, ScreensAreRandROutputs) {
  const auto screens = x11::screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_FALSE(screens[0].name.empty());
  EXPECT_EQ(screens[0].width, 1920);
  LinuxSourceProbe probe;
  EXPECT_TRUE(probe.screenConnected(screens[0].name));
  // A real name with something added must fail, so a matching start is not enough.
  EXPECT_FALSE(probe.screenConnected(screens[0].name + "-not"));
}

TEST_F(StageCaptureTest, CapturesTheWindowsPixels) {
  TestWindows w;
  const auto notes = w.make("Meeting Notes", "qvnotes", 0, 0, 320, 240, 0x336699);
  // Partly covers the first; the captured window is drawn off screen, so it still reads whole.
  w.make("Notes", "qvnotes", 100, 100, 200, 100, 0xCC3300);
  StageCapture capture;
  std::map<Uuid, StageImage> frames;
  capture.onFrame = [&](const Uuid& id, const StageImage& image) { frames[id] = image; };
  std::vector<std::string> missing;
  capture.onMissing = [&](const SourceRecord& s) { missing.push_back(s.name); };

  const auto window = sourceStageCaptureTest(Kind::window, "qvnotes", "Meeting Notes");
  ASSERT_TRUE(capture.start(window));
  EXPECT_FALSE(capture.start(window));
  auto screen = sourceStageCaptureTest(Kind::screen, std::nullopt);
  // An output that no screen has does not stop the start: the checks below expect this source to
  // deliver a full 1920 × 1080 picture.
  screen.ref = "no such output";
  ASSERT_TRUE(capture.start(screen));
  EXPECT_FALSE(capture.start(sourceStageCaptureTest(Kind::camera, std::nullopt)));
  EXPECT_FALSE(capture.start(sourceStageCaptureTest(Kind::window, "nobody")));
  // Three starts were refused, yet only the window that can't be found is reported. A source
  // already running and a camera are turned down in silence.
  EXPECT_EQ(missing, (std::vector<std::string>{"Source"}));

  // The window's own picture, although another window covers part of it; the screen as shown.
  const auto colour = [&](const Uuid& id, QPoint at) {
    // Before the first frame this gives an invalid colour, which equals none of the expected ones,
    // so the waits below go on instead of failing.
    auto it = frames.find(id);
    return it == frames.end() ? QColor() : QColor(it->second->pixel(at));
  };
  // The point lies under the second window, which spans 100 to 299 across and 100 to 199 down. The
  // first window starts at the screen's corner, so the same point serves for both sources.
  EXPECT_TRUE(test::runUntil([&] { return colour(window.id, {150, 150}) == QColor(0x33, 0x66, 0x99); }));
  EXPECT_TRUE(test::runUntil([&] { return colour(screen.id, {150, 150}) == QColor(0xCC, 0x33, 0x00); }));
  EXPECT_EQ(frames[window.id]->size(), QSize(320, 240));
  EXPECT_EQ(frames[screen.id]->size(), QSize(1920, 1080));
  // Frames share the capture's buffers: one the stage still holds is never drawn over.
  const StageImage held = frames[window.id];
  w.repaint(notes, 0x00AA00);
  EXPECT_TRUE(test::runUntil([&] { return colour(window.id, {10, 10}) == QColor(0x00, 0xAA, 0x00); }));
  EXPECT_EQ(QColor(held->pixel(10, 10)), QColor(0x33, 0x66, 0x99));
  capture.stopAll();
  EXPECT_EQ(capture.count(), 0u);
  // Stopping again with nothing running must do no harm.
  capture.stopAll();
}

// Pixels as BGRA bytes, read straight from a frame.
std::uint32_t pixelAt(const x11::Frame& f, int x, int y) {
  std::uint32_t v;
  // Rows are packed without padding: in a frame 320 wide, pixel (150, 150) starts at byte (150 ×
  // 320 + 150) × 4 = 192600. On a little-endian machine the four bytes read as 0xAARRGGBB.
  std::memcpy(&v, f.data() + (std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 4, 4);
  return v;
}

// The server composites frames into shared memory where it can; without RENDER, or without
// shared memory, frames are read the plain ways. Each way gives the same pixels, opaque, and
// follows a window that is resized, unmapped or destroyed between frames.
TEST(X11CaptureServersTest, EveryWayReadsTheSamePixels) {
  const std::vector<std::pair<const char*, QStringList>> servers{
      {"full", {}}, {"no RENDER", {"-extension", "RENDER"}}, {"no MIT-SHM", {"-extension", "MIT-SHM"}}};
  for (const auto& [name, args] : servers) {
    SCOPED_TRACE(name);
    test::XvfbDisplay xvfb(args);
    if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
    TestWindows w;
    const auto covered = w.make("Covered", "qvcap", 0, 0, 320, 240, 0x336699);
    w.make("Cover", "qvcap", 100, 100, 200, 100, 0xCC3300);
    // Premultiplied half-transparent: shown over black, as its opaque colour bytes.
    const auto translucent = w.makeTranslucent(400, 0, 64, 48, 0x80402010);

    const auto frame = x11::grabWindow(covered);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
    EXPECT_EQ(pixelAt(*frame, 150, 150), 0xFF336699u);
    EXPECT_EQ(pixelAt(*frame, 319, 239), 0xFF336699u);
    const auto area = x11::grabArea(50, 20, 400, 200);
    ASSERT_TRUE(area);
    // Positions count from the area's corner at (50, 20). So (0, 0) is the first window alone,
    // (100, 100) is (150, 120) on the screen and inside the cover, and (399, 0) is (449, 20) in
    // the translucent window. Over black its premultiplied 402010 stays as it is and only the
    // alpha becomes FF.
    EXPECT_EQ(pixelAt(*area, 0, 0), 0xFF336699u);
    EXPECT_EQ(pixelAt(*area, 100, 100), 0xFFCC3300u);
    EXPECT_EQ(pixelAt(*area, 399, 0), 0xFF402010u);
    EXPECT_EQ(pixelAt(*area, 399, 199), 0xFF000000u);  // the bare root
    // 1800 + 200 = 2000 passes the width of 1920, and the grab is refused whole rather than
    // clipped.
    EXPECT_FALSE(x11::grabArea(1800, 0, 200, 100));     // off the screen's edge
    // A white border around the window is not part of its picture.
    const auto framed = x11::grabWindow(w.make("Framed", "qvcap", 600, 0, 40, 30, 0x00AA00, 4));
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->width, 40);
    EXPECT_EQ(framed->height, 30);
    EXPECT_EQ(pixelAt(*framed, 0, 0), 0xFF00AA00u);
    EXPECT_EQ(pixelAt(*framed, 39, 29), 0xFF00AA00u);
    if (translucent) {
      const auto t = x11::grabWindow(translucent);
      ASSERT_TRUE(t);
      EXPECT_EQ(pixelAt(*t, 10, 10), 0xFF402010u);
    }

    // The stream's callback and the polling below share `latest`, so both take the lock. The two
    // are declared before the stream so that they outlive it.
    std::mutex lock;
    std::optional<x11::Frame> latest;
    x11::CaptureStream::Target target;
    target.window = covered;
    x11::CaptureStream stream(target, 30, [&](x11::Frame&& f) {
      std::lock_guard<std::mutex> hold(lock);
      latest = std::move(f);
    });
    const auto newest = [&](int width, int height, std::uint32_t bgra) {
      return test::runUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        // The size is compared first, since reading the far corner of a smaller, older frame would
        // run past its end.
        return latest && latest->width == width && latest->height == height &&
               pixelAt(*latest, width - 1, height - 1) == bgra;
      });
    };
    EXPECT_TRUE(newest(320, 240, 0xFF336699u));
    w.resize(covered, 200, 120);
    EXPECT_TRUE(newest(200, 120, 0xFF336699u));
    // After shrinking, the window grows beyond its first 320 × 240, so buffers kept at the first
    // size would not be enough.
    w.resize(covered, 480, 360);
    w.repaint(covered, 0x00AA00);
    EXPECT_TRUE(newest(480, 360, 0xFF00AA00u));
    // Nothing is read from a window that isn't shown, nor from one that is gone (after a
    // second for a grab already under way).
    const auto quiet = [&] {
      test::runFor(std::chrono::seconds(1));
      const auto before = stream.framesGrabbed();
      test::runFor(std::chrono::milliseconds(400));
      return stream.framesGrabbed() == before;
    };
    w.unmap(covered);
    EXPECT_TRUE(quiet());
    w.map(covered);
    // Counted once the window is back: growth from here shows that the same stream resumes without
    // being started again.
    const auto shown = stream.framesGrabbed();
    EXPECT_TRUE(test::runUntil([&] { return stream.framesGrabbed() > shown; }));
    w.destroy(covered);
    EXPECT_TRUE(quiet());
    stream.stop();
  }
}

TEST_F(StageCaptureTest, RemotePressesArrowsInTheSlideShowWindow) {
  TestWindows w;
  const auto show = w.make("Deck - Slide Show", "libreoffice-impress", 0, 0, 640, 480, 0x202020);
  const int right = w.keycode(0xff53), left = w.keycode(0xff51);
  ASSERT_GT(right, 0);
  ASSERT_GT(left, 0);
  const auto impress = sourceStageCaptureTest(Kind::powerpoint, std::nullopt);
  // The sign picks the arrow and the size the number of presses: 3 is Right three times, -1 is
  // Left once. Comparing the whole map also rules out stray keys.
  ASSERT_TRUE(SlideshowRemote::step(impress, 3));
  EXPECT_EQ(w.keys(show, std::chrono::milliseconds(500)), (std::map<int, int>{{right, 3}}));
  ASSERT_TRUE(SlideshowRemote::step(impress, -1));
  EXPECT_EQ(w.keys(show, std::chrono::milliseconds(500)), (std::map<int, int>{{left, 1}}));
  EXPECT_FALSE(SlideshowRemote::step(sourceStageCaptureTest(Kind::keynote, std::nullopt), 1));
  // The window exists and its class fits, but the record's kind decides whether there is a remote.
  EXPECT_FALSE(SlideshowRemote::step(sourceStageCaptureTest(Kind::window, "libreoffice-impress"), 1));
  w.destroy(show);
  EXPECT_FALSE(SlideshowRemote::step(impress, 1));
}

// The presses go to the slide show, and the keyboard then comes back: the next key the presenter
// presses (B for the blackout) reaches the window they were in, not LibreOffice.
TEST_F(StageCaptureTest, TheKeyboardComesBackAfterTheRemotePresses) {
  TestWindows w;
  const auto desk = w.make("Quorvella", "quorvella", 700, 0, 320, 240, 0x303030);
  const auto show = w.make("Deck - Slide Show", "libreoffice-impress", 0, 0, 640, 480, 0x202020);
  // Keysyms of Latin letters equal their character codes, so 'b' can be passed as one.
  const int right = w.keycode(0xff53), b = w.keycode('b');
  ASSERT_GT(right, 0);
  ASSERT_GT(b, 0);
  w.focus(desk);
  ASSERT_EQ(w.focused(), desk);
  ASSERT_TRUE(SlideshowRemote::step(sourceStageCaptureTest(Kind::powerpoint, std::nullopt), 1));
  EXPECT_EQ(w.keys(show, std::chrono::milliseconds(500)), (std::map<int, int>{{right, 1}}));
  // The focus may return after step() has, so it is waited for; a B pressed too early could land
  // in the slide show.
  EXPECT_TRUE(test::runUntil([&] { return w.focused() == desk; }, std::chrono::seconds(5)));
  w.press(b);
  EXPECT_EQ(w.keys(desk, std::chrono::milliseconds(500)), (std::map<int, int>{{b, 1}}));
  w.destroy(show);
  w.destroy(desk);
}

// The stage starts the show's capture sources, says which one has nothing to capture, and
// hands Next to the captured slide show on the program instead of the deck.
TEST_F(StageCaptureTest, TheStageCapturesAndStepsItsSlideShow) {
  TestWindows w;
  const auto show = w.make("Deck - Slide Show", "libreoffice-impress", 0, 0, 640, 480, 0x202020);
  const int right = w.keycode(0xff53);
  test::TempDir dir;
  StageController stage(ShowStore(dir.pathStd() + "/shows"));
  std::vector<std::int64_t> deckSteps;
  stage.hooks.stepDeck = [&](std::int64_t n) { deckSteps.push_back(n); };
  std::vector<std::string> missing;
  stage.sources().onMissing = [&](const SourceRecord& s) { missing.push_back(s.name); };

  StageShow s = StageTemplates::newShow("Talk", 16.0 / 9.0, instantFromSecondsSince1970(1'780'000'000));
  auto impress = sourceStageCaptureTest(Kind::powerpoint, std::nullopt);
  impress.name = "Impress";
  auto gone = sourceStageCaptureTest(Kind::window, "nobody");
  gone.name = "Gone";
  s.sources = {impress, gone};
  StageLayout& main = s.layouts[0];
  ASSERT_EQ(main.purpose, StagePurpose::projector);
  // Both sources get a zone in the layout that becomes the default. The copies in s.sources keep
  // their ids, so impress.id still finds its source after the show is opened.
  for (const auto* record : {&impress, &gone}) {
    StageZone z;
    z.sourceID = record->id;
    main.zones.push_back(z);
  }
  s.defaultLayoutID = main.id;
  stage.open(s);
  ASSERT_TRUE(stage.preflight());
  stage.start();
  EXPECT_EQ(missing, (std::vector<std::string>{"Gone"}));
  stage.tick(instantFromSecondsSince1970(1'780'000'001));
  ASSERT_TRUE(stage.capturedSlideshow());
  EXPECT_EQ(stage.capturedSlideshow()->id, impress.id);
  stage.step(1);
  EXPECT_TRUE(deckSteps.empty());
  EXPECT_EQ(w.keys(show, std::chrono::milliseconds(500)), (std::map<int, int>{{right, 1}}));
  EXPECT_TRUE(test::runUntil([&] { return stage.media().sourceFrames.count(impress.id) > 0; }));
  stage.stop();
  EXPECT_FALSE(stage.capturedSlideshow());
  // The slide show's window is still there, so it is the stopped stage that sends this step to the
  // deck hook.
  stage.step(1);
  EXPECT_EQ(deckSteps, (std::vector<std::int64_t>{1}));
}

TEST(StageCaptureNoDisplayTest, NothingStartsWithoutX11) {
  const test::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  StageCapture capture;
  int missing = 0;
  capture.onMissing = [&](const SourceRecord&) { ++missing; };
  EXPECT_FALSE(x11::available());
  EXPECT_FALSE(capture.start(sourceStageCaptureTest(Kind::screen, std::nullopt)));
  // Having no display is not the same as a source having nothing to capture, so onMissing stays
  // silent.
  EXPECT_EQ(missing, 0);
  EXPECT_FALSE(SlideshowRemote::step(sourceStageCaptureTest(Kind::keynote, std::nullopt), 1));
  EXPECT_FALSE(LinuxSourceProbe().isGranted(StagePermission::screenRecording()));
}

}  // namespace
}  // namespace qv
