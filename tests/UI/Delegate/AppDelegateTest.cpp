// The application delegate against plain top-level widgets named as the application's windows.

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

#include "App/AppModelFixture.h"
#include "UI/App/AppDelegate.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"

using namespace qv;
using namespace qv::test;

namespace {

namespace probe {
// A window class inside a namespace: the dump names it without its qualification.
class ProbeWindow : public QWidget {
  Q_OBJECT
};
}  // namespace probe

// Top-level windows that go away with the test.
class Windows {
 public:
  QWidget* add(const QString& id, bool shown = true, const QString& title = {}) {
    auto w = std::make_unique<QWidget>();
    return keep(std::move(w), id, shown, title);
  }
  // The object name is the id by which the delegate tells windows apart, so it is set before the
  // window shows. The returned pointer stays valid while the list grows, since the vector moves
  // its unique_ptrs and not the widgets.
  QWidget* keep(std::unique_ptr<QWidget> w, const QString& id, bool shown, const QString& title) {
    w->setObjectName(id);
    w->setWindowTitle(title);
    w->resize(320, 200);
    if (shown) w->show();
    list.push_back(std::move(w));
    return list.back().get();
  }
  std::vector<std::unique_ptr<QWidget>> list;
};

// Sets an environment variable for one scope and restores it after.
using qv::test::ScopedEnv;

// One call to the delegate's scheduling hook, kept so that a test can check the delay and run the
// work itself without waiting.
struct Scheduled {
  std::chrono::milliseconds delay;
  std::function<void()> work;
};

// The hooks for the updater and the crash reporter only count here, so a test sees whether a
// launch would start them without starting either.
class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() {
    delegate.startUpdater = [this] { ++updaterStarts; };
    delegate.startCrashReporter = [this] { ++crashReporterStarts; };
  }
  // Call it before the launch, which is when the delegate schedules its work. Tests that don't
  // call it keep the delegate's own scheduler.
  void injectScheduler() {
    delegate.after = [this](std::chrono::milliseconds delay, std::function<void()> work) {
      scheduled.push_back({delay, std::move(work)});
    };
  }

  Windows windows;
  AppDelegate delegate;
  int updaterStarts = 0;
  int crashReporterStarts = 0;
  std::vector<Scheduled> scheduled;
};

TEST_F(AppDelegateTest, UnattendedRunHidesOnlyTheMainWindowOnTheEventLoopAndStartsNothing) {
  for (const char* flag : {"--autolive", "--org-e2e"}) {
    SCOPED_TRACE(flag);
    // Each flag gets fresh windows and a fresh delegate, so the second round again begins with a
    // visible main window. The counters are shared and must stay at 0 through both.
    Windows local;
    QWidget* setup = local.add("setup");
    // An id that merely begins with "setup" must not be taken for the main window.
    QWidget* setupLike = local.add("setup-sheet");
    QWidget* talks = local.add("talks");
    AppDelegate run;
    run.startUpdater = [this] { ++updaterStarts; };
    run.startCrashReporter = [this] { ++crashReporterStarts; };
    std::vector<std::string> lines;
    run.writeDump = [&](std::string_view line) { lines.emplace_back(line); };
    // The variable is set to an empty value, which is enough to turn the dump on in a regular
    // start.
    ScopedEnv debug("QUORVELLA_DEBUG_WINDOWS", QByteArray());

    run.applicationDidFinishLaunching({"quorvella", flag});
    EXPECT_TRUE(run.accessory());
    EXPECT_TRUE(setup->isVisible()) << "hidden later, on the event loop";
    ASSERT_TRUE(runUntil([&] { return !setup->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(setupLike->isVisible());
    EXPECT_TRUE(talks->isVisible());
    EXPECT_EQ(updaterStarts, 0);
    EXPECT_EQ(crashReporterStarts, 0);
    runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(lines.empty());
  }
}

TEST_F(AppDelegateTest, RegularStartActivatesTheMainWindowStartsTheServicesAndDumpsLater) {
  injectScheduler();
  QWidget* talks = windows.add("talks", true, "Talks");
  QWidget* setup = windows.add("setup", true, "Quorvella");
  // The other window is made active first and waited for. Otherwise the main window might be
  // active just from being shown, and the check after the launch would prove nothing.
  talks->activateWindow();
  ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == talks; }, std::chrono::seconds(5)));
  // A switch written otherwise is no unattended run.
  delegate.applicationDidFinishLaunching({"quorvella", "--Autolive", "--autolive=1"});
  EXPECT_FALSE(delegate.accessory());
  EXPECT_EQ(updaterStarts, 1);
  EXPECT_EQ(crashReporterStarts, 1);
  EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == setup; }, std::chrono::seconds(5)));

  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].delay, std::chrono::milliseconds(1500));
  std::vector<std::string> lines;
  // The hook is set only after the launch, which works because the scheduled work looks up both
  // the hook and the variable when it runs. So the same work can run twice here, first without the
  // variable and then with it.
  delegate.writeDump = [&](std::string_view line) { lines.emplace_back(line); };
  {
    // nullopt removes the variable for this block, while the empty QByteArray below sets it to an
    // empty value.
    ScopedEnv debug("QUORVELLA_DEBUG_WINDOWS", std::nullopt);
    scheduled[0].work();
    EXPECT_TRUE(lines.empty()) << "no dump without the variable";
  }
  ScopedEnv debug("QUORVELLA_DEBUG_WINDOWS", QByteArray());
  scheduled[0].work();
  // The dump has a line for each top-level widget but leaves menus out, so the counts agree only
  // as long as no menu exists in this test.
  EXPECT_EQ(lines.size(), QApplication::topLevelWidgets().size());
  // The space after the id keeps a longer id that starts with "setup" from matching.
  const auto setupLine = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("win id=setup "); });
  ASSERT_NE(setupLine, lines.end());
  // The window system picks the position, which may be negative, so the pattern accepts any
  // numbers for the frame and fixes the rest.
  EXPECT_TRUE(QRegularExpression(R"(^win id=setup title=Quorvella frame=\(-?\d+, -?\d+, \d+, \d+\) visible=true class=QWidget\n$)")
                  .match(QString::fromStdString(*setupLine))
                  .hasMatch())
      << *setupLine;
}

TEST_F(AppDelegateTest, DumpLinesNameUnnamedHiddenAndNamespacedWindows) {
  windows.keep(std::make_unique<probe::ProbeWindow>(), "", false, "Just a title");
  // A menu is a top-level widget in Qt but no window of the application.
  windows.keep(std::make_unique<QMenu>(), "Presenter", false, "");
  const std::vector<std::string> lines = AppDelegate::windowLines();
  ASSERT_EQ(lines.size(), 1u);
  // An empty id is written as "-". The window was never shown, so its frame is still at 0, 0 with
  // the 320 by 200 that keep() gave it.
  EXPECT_EQ(lines[0], "win id=- title=Just a title frame=(0, 0, 320, 200) visible=false class=ProbeWindow\n");
}

class AppDelegateOpenTest : public AppModelTest {
 protected:
  void SetUp() override {
    model = makeModel();
    // The model pointer is static and shared by all delegates, so each test has to set it and
    // clear it again.
    AppDelegate::model = model.get();
    delegate.openPlan = [this](const QUrl& url, AppModel& m, Workspace*) {
      // Compares addresses: the hook must receive the very model that was set, not a copy.
      EXPECT_EQ(&m, model.get());
      opened.push_back(url.toLocalFile().toStdString());
    };
  }
  // Runs before the fixture's members are destroyed, so the static pointer never refers to a
  // deleted model.
  void TearDown() override { AppDelegate::model = nullptr; }

  std::unique_ptr<AppModel> model;
  AppDelegate delegate;
  std::vector<std::string> opened;
};

TEST_F(AppDelegateOpenTest, OnlyTalkPlanFilesAreOpenedInOrder) {
  // A URL counts as a plan when it is a local file whose extension matches in any mix of capitals.
  // The web address, the ".bak" file and the name without a dot each fail one part of that.
  struct Case {
    const char* name;
    QList<QUrl> urls;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"two plans in order",
       {QUrl::fromLocalFile("/talks/b.quorvella-plan"), QUrl::fromLocalFile("/talks/a.quorvella-plan")},
       {"/talks/b.quorvella-plan", "/talks/a.quorvella-plan"}},
      {"extension in capitals", {QUrl::fromLocalFile("/talks/KEYNOTE.QUORVELLA-PLAN")}, {"/talks/KEYNOTE.QUORVELLA-PLAN"}},
      {"others among plans",
       {QUrl::fromLocalFile("/talks/notes.txt"), QUrl::fromLocalFile("/talks/one.quorvella-plan"),
        QUrl("https://example.com/two.quorvella-plan"), QUrl::fromLocalFile("/talks/one.quorvella-plan.bak"),
        QUrl::fromLocalFile("/talks/quorvella-plan"), QUrl::fromLocalFile("/talks/three.Quorvella-Plan")},
       {"/talks/one.quorvella-plan", "/talks/three.Quorvella-Plan"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list belongs to the fixture, so without this a case would also see the plans of the one
    // before.
    opened.clear();
    delegate.openURLs(c.urls);
    EXPECT_EQ(opened, c.opened);
  }
}

TEST_F(AppDelegateOpenTest, PlansBeforeTheModelExistsAreDroppedAndAnEmptyHookOpensNothing) {
  AppDelegate::model = nullptr;
  delegate.openURLs({QUrl::fromLocalFile("/talks/a.quorvella-plan")});
  EXPECT_TRUE(opened.empty());

  AppDelegate::model = model.get();
  // This delegate has no openPlan hook, so the call has to return normally without one.
  AppDelegate bare;
  bare.openURLs({QUrl::fromLocalFile("/talks/a.quorvella-plan")});  // logs that plans cannot open yet
  EXPECT_TRUE(opened.empty());
}

TEST_F(AppDelegateTest, ReopenBringsTheMainWindowForwardEvenBehindOthers) {
  QWidget* setup = windows.add("setup");
  QWidget* talks = windows.add("talks");
  talks->raise();
  talks->activateWindow();
  ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == talks; }, std::chrono::seconds(5)));
  // False means the delegate dealt with the reopening itself; true, as in the next test, leaves it
  // to the default.
  EXPECT_FALSE(delegate.handleReopen());
  EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == setup; }, std::chrono::seconds(5)));

  // A closed main window comes back.
  setup->close();
  // close() only hides a widget that isn't set to delete itself on closing, so the pointer is
  // still good.
  ASSERT_FALSE(setup->isVisible());
  EXPECT_FALSE(delegate.handleReopen());
  // Checked without running the event loop, so the window must be shown within the call.
  EXPECT_TRUE(setup->isVisible());
}

// None of the three is the main window: one has another id, one is also hidden, and "my-setup"
// only ends like the right id.
TEST_F(AppDelegateTest, ReopenWithoutAMainWindowIsLeftToTheDefault) {
  QWidget* talks = windows.add("talks");
  windows.add("technician", false);
  windows.add("my-setup");
  EXPECT_TRUE(delegate.handleReopen());
  EXPECT_TRUE(talks->isVisible());
  EXPECT_FALSE(AppDelegate::shouldTerminateAfterLastWindowClosed());
}

}  // namespace

#include "AppDelegateTest.moc"
