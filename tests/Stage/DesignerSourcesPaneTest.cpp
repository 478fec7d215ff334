// The designer's Sources pane: the Window menu on an X server of the test's own (other clients'
// windows listed in the server's order, never this process's), app names from .desktop files,
// and the rows' findings, fixes and empty state.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "DesignerFixture.h"
#include "Stage/DesktopApps.h"
#include "Stage/SourcesPane.h"
#include "Stage/StagePaneTexts.h"
#include "Stage/support/XvfbDisplay.h"

namespace qv::test {
namespace {

// Tests the Sources pane from its parts up to the live window list. Lookup in .desktop files and
// the window filter are checked on plain data; then two windows are created on a private X server
// and travel through the pane's refresh, its menu and a menu click into the saved show. The last
// test covers the empty state and how preflight findings are assigned to a source row or to the
// show as a whole. After a change to the show the event loop is turned three times, so that the
// pane has caught up before its widgets are read.
void settleDesignerSourcesPaneTest() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(DesktopAppsTest, NamesFromDesktopFiles) {
  TempDir dir;
  const std::filesystem::path apps = dir.pathStd();
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a lookup reads the folder.
  auto write = [&](const std::string& file, const std::string& text) {
    std::ofstream(apps / file) << text;
  };
  write("org.example.Notes.desktop", "[Desktop Entry]\nName=Notes\nName[de]=Notizen\n");
  write("gimp.desktop", "[Desktop Entry]\nName=GNU Image Manipulation Program\nStartupWMClass=Gimp-2.10\n");
  // The Name of the action group comes first in the file and must be passed over: only the one
  // under [Desktop Entry] counts. The ending ".app" is then cut off, leaving "Odd".
  write("odd.desktop", "[Desktop Action new]\nName=Wrong\n[Desktop Entry]\nName=Odd.app\n");
  struct Case {
    std::string id;
    std::optional<std::string> name;
  };
  // An id matches by the full file name, by its last dotted part ("Notes" for org.example.Notes),
  // without regard to case, or by StartupWMClass. An unknown id and an empty one both give no
  // name.
  for (const Case& c : std::vector<Case>{{"org.example.Notes", "Notes"}, {"Notes", "Notes"}, {"notes", "Notes"},
                                         {"Gimp-2.10", "GNU Image Manipulation Program"}, {"odd", "Odd"},
                                         {"nothing", std::nullopt}, {"", std::nullopt}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(DesktopApps::displayName(c.id, {apps}), c.name);
  }
}

TEST(SourcesPaneTest, OwnWindowsAndWindowsWithoutAnAppAreLeftOut) {
  // 42 is passed as the own process id, so that entry goes, and so does the one with an empty app
  // name. The other three stay in their order: a process id of 0, an empty title or a repeated
  // entry is no reason to leave a window out.
  const std::vector<WindowCandidate> all{{10, "Notes", "Field notes"}, {42, "quorvella", "Show designer"},
                                         {11, "", "No class"}, {0, "Notes", ""}, {10, "Notes", "Field notes"}};
  const auto windows = SourcesPane::capturable(all, 42);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].title, "Field notes");
  EXPECT_EQ(windows[1].title, "");
  EXPECT_EQ(windows[2], windows[0]);
  EXPECT_EQ(PaneTexts::windowEntry(windows[1].app, windows[1].title), windows[1].app + " \u2014 untitled");
}

TEST(SourcesPaneTest, WindowMenuListsAnotherClientsWindowOnXvfb) {
  XvfbDisplay xvfb;
  if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  xcb_connection_t* c = nullptr;
  for (int attempt = 0; attempt < 20; ++attempt) {
    // xcb_connect() returns an object even when it fails, and that object has to be released with
    // xcb_disconnect(). Resetting the pointer makes the assertion after the loop fail once all 20
    // attempts, 20 ms apart, have been used up.
    c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) break;
    xcb_disconnect(c);
    c = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(c);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto atom = [&](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  // Creates and maps a window with the properties by which a window list can tell its title, app
  // and process. Both windows come from this one connection; just the process id written on them
  // makes one look foreign and the other our own.
  auto make = [&](const std::string& title, const std::string& cls, std::optional<std::uint32_t> pid) {
    const xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(title.size()),
                        title.data());
    // WM_CLASS holds two strings, the instance and the class, each ended by a NUL. The size passed
    // below includes both NULs.
    const std::string wmClass = cls + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(wmClass.size()), wmClass.data());
    if (pid) xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*pid);
    xcb_map_window(c, id);
  };
  make("Field notes & plans", "Notes", 999999);
  make("Show designer", "quorvella", static_cast<std::uint32_t>(QCoreApplication::applicationPid()));
  xcb_flush(c);
  // A flush only sends the requests. The server handles those of one connection in order, so a
  // reply to this last one shows that the windows exist before the pane asks for them.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server has them all

  DesignerFixture f;
  SourcesPane pane(*f.designer);
  pane.refreshWindows();
  ASSERT_EQ(pane.windows().size(), 1u);
  EXPECT_EQ(pane.windows()[0].bundle, "Notes");
  EXPECT_EQ(pane.windows()[0].title, "Field notes & plans");
  pane.rebuild();
  auto* menu = pane.widget()->findChild<QToolButton*>("windowMenu");
  ASSERT_TRUE(menu && menu->menu());
  ASSERT_EQ(menu->menu()->actions().size(), 1);
  // Another program's title is plain text: its "&" is no mnemonic.
  EXPECT_EQ(menu->menu()->actions()[0]->text(), QString::fromUtf8("Notes \u2014 Field notes && plans"));
  menu->menu()->actions()[0]->trigger();
  settleDesignerSourcesPaneTest();
  const StageShow after = f.saved();
  const SourceRecord& added = after.sources.back();
  EXPECT_EQ(added.kind, SourceRecord::Kind::window);
  // The doubled "&" belongs to the menu text alone. The source keeps the title as the window has
  // it, with a single one.
  EXPECT_EQ(added.windowTitle, std::optional<std::string>("Field notes & plans"));
  EXPECT_EQ(added.bundleID, std::optional<std::string>("Notes"));
  // Stays at the end, because the server destroys a client's windows when its connection closes.
  xcb_disconnect(c);
}

TEST(SourcesPaneTest, RowsShowFindingsAndTheEmptyState) {
  DesignerFixture f;
  SourcesPane pane(*f.designer);
  settleDesignerSourcesPaneTest();
  EXPECT_TRUE(pane.widget()->findChild<QLabel*>("noSources"));
  EXPECT_FALSE(pane.widget()->findChild<QPushButton*>("prefetchAll")->isEnabled());
  f.designer->addCapture(SourceRecord::Kind::keynote, std::string("com.apple.iWork.Keynote"), std::nullopt,
                         "com.apple.iWork.Keynote");
  settleDesignerSourcesPaneTest();
  EXPECT_EQ(f.undoText(), "Edit");
  EXPECT_EQ(f.saved().sources.back().name, "Keynote slideshow");
  // Having a source is not enough to enable the button: a Keynote capture leaves nothing for it to
  // fetch.
  EXPECT_FALSE(pane.widget()->findChild<QPushButton*>("prefetchAll")->isEnabled());
  PreflightReport report;
  PreflightItem ok, warning, general;
  ok.sourceID = warning.sourceID = f.show().sources.back().id;
  ok.message = "Fine";
  warning.severity = PreflightItem::Severity::warning;
  warning.message = "Keynote isn't running.";
  warning.fix = PreflightItem::Fix{PreflightItem::Fix::Grant{StagePermission::automation("com.apple.iWork.Keynote")}};
  general.severity = PreflightItem::Severity::blocker;
  general.title = "Deck";
  general.message = "No deck.";
  // Both ok and warning belong to the same source, with ok first. findingFor() must pass over it
  // and return the warning. The general item has no source id, so it is listed among the checks of
  // the show.
  report.items = {ok, warning, general};
  EXPECT_EQ(PaneTexts::findingFor(report, *ok.sourceID), warning);
  EXPECT_EQ(PaneTexts::fixLabel(warning.fix), std::optional<std::string>("Grant Automation (Keynote)"));
  EXPECT_EQ(PaneTexts::showChecks(report), std::vector<PreflightItem>{general});
  // A Relink fix has no label, in contrast to the Grant fix above, so an empty result doesn't mean
  // that the finding has no fix.
  EXPECT_FALSE(PaneTexts::fixLabel(PreflightItem::Fix{PreflightItem::Fix::Relink{Uuid::random()}}));
  EXPECT_EQ(PaneTexts::kindCaption(SourceRecord::Kind::cloud), "Cloud file");
}

}  // namespace
}  // namespace qv::test
