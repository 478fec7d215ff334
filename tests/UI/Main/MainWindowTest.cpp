// The main window in the real application frame, offscreen: onboarding, going live from the
// toolbar, the status cluster and the inspector against a real model and the in-process relay.


#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QLayout>
#include <QWheelEvent>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Link/QuickTunnel.h"
#include "UI/App/AppScenes.h"
#include "UI/Main/MainViews.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Main/Onboarding.h"
#include "Shared/Language/Lang.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/StyleEnv.h"
#include "support/AccessibleTree.h"
#include "support/RecordingRelay.h"
#include "support/TextFit.h"
#include "support/TunnelClientOnPath.h"

namespace qv::test {
namespace {

using namespace mainwin;

class MainWindowTest : public AppModelTest {
 protected:
  void build(bool onboarded = true, style::AppStyleID id = style::AppStyleID::native) {
    MicAccess::setReaderForTesting([] { return MicAccess::Status::authorized; });
    setStyle(id, std::nullopt, onboarded);
    model = makeModel();
    workspace = std::make_unique<Workspace>(onboarded);
    scenes = std::make_unique<AppScenes>(*model, *workspace);
    scenes->presentAtLaunch();
    QTest::qWait(10);
  }
  void TearDown() override {
    scenes.reset();
    workspace.reset();
    model.reset();
    MicAccess::setReaderForTesting({});
    setDeckLookHook({});
  }
  static void setStyle(style::AppStyleID id, std::optional<style::ColorMode> mode, std::optional<bool> onboarded = {}) {
    auto& a = style::AppearanceSettings::shared();
    auto rec = a.stored();
    rec.style = id;
    rec.colorMode = mode;
    if (onboarded) rec.onboarded = *onboarded;
    a.setStored(rec);
    QCoreApplication::processEvents();
  }
  QWidget* win() { return scenes->mainWindow(); }
  template <class T>
  T* find(const char* name) {
    QCoreApplication::processEvents();
    return win()->findChild<T*>(name);
  }
  void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  void setSlug(const std::string& slug) {
    model->updateConfig([&](Config& c) {
      c.slug = slug;
      c.linkMode = LinkMode::localNetwork;
    });
  }
  style::PillButton* goLiveButton() { return find<style::PillButton>("goLiveButton"); }
  QString linkShown() {
    auto* t = find<style::TextBlock>("linkText");
    return t ? t->text() : QString();
  }
  // The sidebar footer's link mode: its words and its symbol.
  QString linkFooter() {
    auto* t = find<style::TextBlock>("linkModeCaption");
    return t ? t->text() : QString();
  }
  QString linkSymbol() {
    auto* s = find<QWidget>("linkModeSymbol");
    return s ? s->property("qvSymbol").toString() : QString();
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AppScenes> scenes;
};

TEST_F(MainWindowTest, ReturnThreeTimesEndsOnboardingAndSkipLeavesSettingsAlone) {
  build(false);
  ASSERT_TRUE(runUntil([&] { return win()->findChild<OnboardingSheet*>() != nullptr; }));
  auto* sheet = win()->findChild<OnboardingSheet*>();
  EXPECT_EQ(sheet->size(), QSize(620, 520));
  EXPECT_EQ(sheet->findChild<QWidget*>("back"), nullptr);
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(sheet->step(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet->findChild<style::TextBlock*>("micStatus")->text(), "Microphone allowed");
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(sheet->step(), 2);
  // "Wi-Fi only" is stored the moment it is clicked.
  QCoreApplication::processEvents();
  click(sheet->findChild<QWidget*>("join.Wi-Fi only"));
  EXPECT_EQ(model->config().linkMode, LinkMode::localNetwork);
  QPointer<OnboardingSheet> guard(sheet);
  workspace->setSelection(Destination::deck);
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_FALSE(workspace->showOnboarding());
  EXPECT_TRUE(style::AppearanceSettings::shared().stored().onboarded);
  EXPECT_EQ(workspace->selection(), Destination::talk);
  EXPECT_EQ(win()->windowTitle(), "Talk & languages");
  QTest::qWait(10);
  EXPECT_TRUE(guard.isNull() || !guard->isVisible());

  // Again from the settings' Welcome: Skip ends it with the settings record as it was.
  const Config before = model->config();
  workspace->setShowOnboarding(true);
  ASSERT_TRUE(runUntil([&] {
    auto* s = win()->findChild<OnboardingSheet*>();
    return s && s->isVisible();
  }));
  click(win()->findChild<OnboardingSheet*>()->findChild<QWidget*>("skip"));
  EXPECT_FALSE(workspace->showOnboarding());
  EXPECT_EQ(model->config(), before);
}

// By keyboard on the language step: the chip taken off hands the focus, still the keyboard's, to
// the chip that took its place, and after the last to Add language, so Space after Space takes the
// languages off in order; the list opened from there lies on the screen. Every step reads whole
// to a screen reader, the join choices as radio buttons with the stored one chosen.
TEST_F(MainWindowTest, TheWelcomeSheetByKeyboardTakesLanguagesOffInOrder) {
  build(false);
  ASSERT_TRUE(runUntil([&] { return win()->findChild<OnboardingSheet*>() != nullptr; }));
  model->updateConfig([](Config& c) { c.targetLangs = {"es", "ca", "fr"}; });
  auto* sheet = win()->findChild<OnboardingSheet*>();
  QApplication::setActiveWindow(sheet);
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  QTest::qWait(20);
  const auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString(); };
  const auto removeOf = [](const char* code) { return "Remove " + qs(Lang::displayName(code)); };
  for (int i = 0; i < 12 && focusName() != removeOf("es"); ++i)
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Tab);
  ASSERT_EQ(focusName(), removeOf("es"));
  struct Row {
    std::vector<std::string> left;
    QString focus;
  };
  for (const Row& r : std::vector<Row>{{{"ca", "fr"}, removeOf("ca")}, {{"fr"}, removeOf("fr")}, {{}, "Add language"}}) {
    SCOPED_TRACE(r.focus.toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(model->config().targetLangs, r.left);
    EXPECT_TRUE(runUntil([&] { return focusName() == r.focus; })) << focusName().toStdString();
    EXPECT_TRUE(style::focusedByKeyboard(QApplication::focusWidget()));
  }
  auto* add = dynamic_cast<style::AddLanguageButton*>(QApplication::focusWidget());
  ASSERT_NE(add, nullptr);
  QTest::keyClick(add, Qt::Key_Space);
  ASSERT_TRUE(add->isOpen());
  QCoreApplication::processEvents();
  const QRect screen = sheet->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(add->popover()->frameGeometry())) << add->popover()->frameGeometry().y() << "+"
                                                                << add->popover()->frameGeometry().height();
  add->popover()->hide();

  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    runUntil([&] { return sheet->step() == step; });
    QCoreApplication::processEvents();
    EXPECT_EQ(accessibilityFaults(sheet), std::vector<std::string>{});
    if (step == 2) {
      // A choice made by keyboard keeps the focus, still the keyboard's, through the rebuilt step.
      const auto focusedRow = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
      for (int i = 0; i < 8 && focusedRow() != "join.Custom relay"; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Tab);
      ASSERT_EQ(focusedRow(), "join.Custom relay");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      EXPECT_EQ(model->config().linkMode, LinkMode::customRelay);
      EXPECT_TRUE(runUntil([&] { return focusedRow() == "join.Custom relay" && QApplication::focusWidget()->isVisible(); }));
      EXPECT_TRUE(style::focusedByKeyboard(QApplication::focusWidget()));
      for (auto* row : sheet->findChildren<style::StyledButton*>()) {
        if (!row->objectName().startsWith("join.")) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
        EXPECT_EQ(a->role(), QAccessible::RadioButton);
        EXPECT_EQ(a->state().checked, row->objectName() == "join." + qs(linkModeCaption(model->config().linkMode)));
      }
    }
    QTest::keyClick(sheet, Qt::Key_Return);
  }
}

TEST_F(MainWindowTest, EscapeOnlyTakesTheSheetDown) {
  build(false);
  ASSERT_TRUE(runUntil([&] { return win()->findChild<OnboardingSheet*>() != nullptr; }));
  QTest::keyClick(win()->findChild<OnboardingSheet*>(), Qt::Key_Escape);
  EXPECT_FALSE(workspace->showOnboarding());
  EXPECT_FALSE(style::AppearanceSettings::shared().stored().onboarded);
}

// The stored style at launch, not only a change of style later, decides every column's look.
TEST_F(MainWindowTest, AWindowOpenedInTheSignalStyleBuildsItsColumnsInIt) {
  build(true, style::AppStyleID::signal);
  QStringList texts;
  for (auto* t : find<SidebarView>("sidebar")->findChildren<style::TextBlock*>()) texts << t->text();
  EXPECT_TRUE(texts.contains("A \u2014 LIVE")) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts.contains("Room languages") || texts.contains("ROOM LANGUAGES"));
  // The list, in its scroll area, shows the column's colour like the footer below it.
  auto* sidebar = find<SidebarView>("sidebar");
  // Inside its view, clear of the scroll bar a short window gives it.
  QWidget* list = find<QScrollArea>("sidebarList")->viewport();
  QTest::qWait(20);
  const QImage img = sidebar->grab().toImage();
  const qreal dpr = img.devicePixelRatio();
  const QPoint inList = list->mapTo(sidebar, QPoint(list->width() - 4, list->height() - 4));
  const QPoint inFooter(sidebar->width() / 2, sidebar->height() - 6);
  EXPECT_EQ(img.pixelColor(inList * dpr), img.pixelColor(inFooter * dpr));
  // So does a routed page, built outside the window: its eyebrow is upper case in this style.
  workspace->setSelection(Destination::deck);
  auto* page = find<QWidget>("page.deck");
  ASSERT_NE(page, nullptr);
  QString eyebrow;
  for (auto* t : page->findChildren<style::TextBlock*>())
    if (t->text() == "Prepare") eyebrow = t->shownText();
  EXPECT_EQ(eyebrow, "PREPARE");
  setStyle(style::AppStyleID::native, std::nullopt);
}

// At the window's least size the page list is taller than its column: in every style the list
// scrolls, with the wheel, until its last row shows whole above the footer.
TEST_F(MainWindowTest, TheSidebarScrollsToItsLastRowAtTheLeastWindowSize) {
  build();
  win()->setAttribute(Qt::WA_DontShowOnScreen);
  for (style::AppStyleID id : style::allStyleIDs) {
    SCOPED_TRACE(std::string(style::rawValue(id)));
    setStyle(id, std::nullopt);
    win()->resize(1, 1);
    QTest::qWait(20);
    auto* list = find<QAbstractScrollArea>("sidebarList");
    ASSERT_NE(list, nullptr);
    QWidget* last = nullptr;
    for (auto* row : list->findChildren<style::StyledButton*>())
      if (row->property("qvDestination").isValid() && (!last || row->y() > last->y())) last = row;
    ASSERT_NE(last, nullptr);
    auto whole = [&] {
      const QRect r(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
      return list->viewport()->rect().contains(r);
    };
    ASSERT_FALSE(whole()) << "the list fits: the window no longer shows what this checks";
    for (int i = 0; i < 40 && !whole(); ++i) {
      const QPoint at = list->viewport()->rect().center();
      QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(list->viewport(), &wheel);
      QCoreApplication::processEvents();
    }
    EXPECT_TRUE(whole());
  }
  setStyle(style::AppStyleID::native, std::nullopt);
}

// The least content size is the whole window's, menu bar and toolbar included, on every page, in
// every style, idle and live with the inspector shown: the pages scroll, so no column needs more
// height, and at that size every column gets what it needs.
TEST_F(MainWindowTest, TheWindowsLeastHeightIsItsContentsOnEveryPageInEveryStyle) {
  build();
  setSlug("least-room");
  win()->setAttribute(Qt::WA_DontShowOnScreen);
  auto* split = find<QSplitter>("mainSplit");
  ASSERT_NE(split, nullptr);
  for (bool live : {false, true}) {
    if (live) goLive(*model);
    for (style::AppStyleID id : style::allStyleIDs) {
      setStyle(id, std::nullopt);
      for (const Destination& d : Destination::builtIn()) {
        SCOPED_TRACE(std::string(style::rawValue(id)) + " " + d.id() + (live ? " live" : " idle"));
        workspace->setSelection(d);
        workspace->setInspectorShown(live);
        QTest::qWait(10);
        win()->resize(1, 1);
        QTest::qWait(10);
        // 640 with the menu bar and toolbar, as long as every column fits in what they leave.
        EXPECT_EQ(win()->minimumSize().height(), 640);
        // The width still follows the columns (more than 980 with the inspector shown).
        EXPECT_EQ(win()->minimumSize().width(), std::max(980, win()->layout()->totalMinimumSize().width()));
        EXPECT_EQ(win()->size(), win()->minimumSize());
        for (int i = 0; i < split->count(); ++i) {
          QWidget* column = split->widget(i);
          if (!column->isVisible()) continue;
          const QSize need = column->minimumSize().expandedTo(column->minimumSizeHint());
          EXPECT_GE(column->height(), need.height()) << column->objectName().toStdString();
          EXPECT_GE(column->width(), need.width()) << column->objectName().toStdString();
        }
        if (const QString out = qEnvironmentVariable("QV_MAIN_SNAPSHOTS"); !out.isEmpty() && d == (live ? Destination::live : Destination::talk))
          win()->grab().save(QDir(out).filePath(QString("least-%1-%2.png").arg(qs(std::string(style::rawValue(id))), live ? "live" : "idle")));
      }
    }
  }
  setStyle(style::AppStyleID::native, std::nullopt);
}

TEST_F(MainWindowTest, TheStandardSidebarListMovesItsSelectionWithTheArrowKeys) {
  build();
  win()->resize(1000, 660);
  QTest::qWait(20);
  for (auto id : {style::AppStyleID::native, style::AppStyleID::studio, style::AppStyleID::editorial}) {
    SCOPED_TRACE(std::string(style::rawValue(id)));
    setStyle(id, std::nullopt);
    workspace->setSelection(Destination::talk);
    click(find<QWidget>("row.plan"));
    auto* sidebar = find<SidebarView>("sidebar");
    ASSERT_TRUE(sidebar->hasFocus());
    EXPECT_EQ(workspace->selection(), Destination::plan);
    // Each key lands on the rebuilt list, which keeps the keyboard.
    const std::vector<std::pair<Qt::Key, Destination>> steps = {
        {Qt::Key_Down, Destination::polls}, {Qt::Key_Down, Destination::qna},   {Qt::Key_Up, Destination::polls},
        {Qt::Key_Home, Destination::live},  {Qt::Key_Up, Destination::live},    {Qt::Key_Down, Destination::talk},
        {Qt::Key_End, Destination::page("hosted-chats")}, {Qt::Key_Down, Destination::page("hosted-chats")},
        {Qt::Key_Up, Destination::hosted}};
    for (const auto& [key, expected] : steps) {
      QTest::keyClick(QApplication::focusWidget(), key);
      EXPECT_EQ(workspace->selection(), expected) << QTest::toString(key);
    }
    // The mark moved with the selection: the old row draws as any unselected row.
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>("row.hosted")->property("qvSelected").toBool());
    EXPECT_FALSE(find<QWidget>("row.plan")->property("qvSelected").toBool());
    const QImage marked = find<QWidget>("row.hosted")->grab().toImage();
    workspace->setSelection(Destination::plan);
    EXPECT_NE(find<QWidget>("row.hosted")->grab().toImage(), marked);
    workspace->setSelection(Destination::hosted);
    EXPECT_EQ(find<QWidget>("row.hosted")->grab().toImage(), marked);
    // The row moved to stays in view in a short window.
    QCoreApplication::processEvents();
    auto* list = find<QWidget>("sidebarList");
    auto* row = find<QWidget>("row.hosted");
    ASSERT_NE(row, nullptr);
    const QRect shown(row->mapTo(list, QPoint(0, 0)), row->size());
    EXPECT_TRUE(list->rect().contains(shown)) << shown.y() << " in " << list->height();
    // With no selection the first key selects the first row.
    workspace->setSelection(std::nullopt);
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(workspace->selection(), Destination::live);
  }
  // The custom list of signal has no key handling of its own.
  setStyle(style::AppStyleID::signal, std::nullopt);
  workspace->setSelection(Destination::plan);
  auto* sidebar = find<SidebarView>("sidebar");
  QTest::keyClick(sidebar, Qt::Key_Down);
  EXPECT_EQ(workspace->selection(), Destination::plan);
  setStyle(style::AppStyleID::native, std::nullopt);
}

// Where the public link cannot open (its client is missing) the chip and the sidebar's footer say
// that phones join on Wi-Fi, with the Wi-Fi symbol; never "Public link".
TEST_F(MainWindowTest, ThePublicLinkThatCannotOpenIsNotShownAsThePublicLink) {
  const TunnelClientOnPath noClient(TunnelClientOnPath::Kind::missing);
  ASSERT_TRUE(QuickTunnel::clientMissing());
  build();
  model->updateConfig([](Config& c) {
    c.slug = "out-room";
    c.linkMode = LinkMode::publicLink;
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(linkShown(), "Wi-Fi only (no public link)");
  EXPECT_EQ(linkFooter(), "Wi-Fi only (no public link)");
  EXPECT_EQ(linkSymbol(), "wifi");
  model->updateConfig([](Config& c) { c.linkMode = LinkMode::localNetwork; });
  QCoreApplication::processEvents();
  EXPECT_EQ(linkFooter(), "Wi-Fi only");
}

// A public-link client that is there but opens no link (the tunnel service out of reach): before
// going live the footer says "Public link"; live, the room falls back to this computer's network,
// and the footer says phones join on Wi-Fi, with the Wi-Fi symbol.
TEST_F(MainWindowTest, ALivePublicLinkThatCannotOpenFallsBackToTheLocalLinkAndSaysSo) {
  const TunnelClientOnPath failing(TunnelClientOnPath::Kind::failing);
  ASSERT_FALSE(QuickTunnel::clientMissing());
  build();
  model->updateConfig([](Config& c) {
    c.slug = "fall-room";
    c.linkMode = LinkMode::publicLink;
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(linkFooter(), "Public link");
  EXPECT_EQ(linkSymbol(), "globe");
  click(goLiveButton());
  ASSERT_TRUE(runUntil([&] { return model->isLive() && !model->linkPending(); }));
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::local);
  ASSERT_TRUE(model->joinURL());
  EXPECT_TRUE(model->joinURL()->ends_with(":" + std::to_string(*model->hostedPort()) + "/m/fall-room"))
      << *model->joinURL();
  EXPECT_EQ(model->lastError(), "No internet for a public link, so phones must join this computer's Wi-Fi or hotspot.");
  EXPECT_EQ(linkFooter(), "Wi-Fi only (no public link)");
  EXPECT_EQ(linkSymbol(), "wifi");
}

TEST_F(MainWindowTest, GoLiveFromTheToolbarCopyTheLinkAndCountPhones) {
  build();
  setSlug("ab");
  ASSERT_NE(goLiveButton(), nullptr);
  EXPECT_FALSE(goLiveButton()->isEnabled());
  EXPECT_EQ(goLiveButton()->toolTip(), "Name your meetup first (Prepare \u203A Talk & languages)");
  EXPECT_EQ(linkShown(), "Wi-Fi only");
  setSlug("ab" "e\u0301");
  EXPECT_TRUE(goLiveButton()->isEnabled());
  setSlug("abc-room");
  click(goLiveButton());
  EXPECT_EQ(goLiveButton()->text(), "Going live\u2026");
  ASSERT_TRUE(runUntil([&] { return model->isLive() && model->relayState() == RelayClient::State::connected; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(goLiveButton()->text().startsWith("End"));
  EXPECT_EQ(workspace->selection(), Destination::live);
  EXPECT_EQ(find<style::TextBlock>("toolbarSubtitle")->text(), "Live \u00B7 This run");
  ASSERT_TRUE(model->joinURL());
  const QString url = QString::fromStdString(*model->joinURL());
  EXPECT_FALSE(linkShown().contains("http://"));
  EXPECT_TRUE(url.endsWith(linkShown()));

  auto* cluster = find<StatusCluster>("statusCluster");
  click(find<QWidget>("copyLink"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
  EXPECT_TRUE(cluster->copied());
  // The copied look goes after 1.2 s; on a busy machine the timer may run late.
  EXPECT_TRUE(runUntil([&] { return !cluster->copied(); }));

  TestAttendee ann(*model->hostedPort(), "abc-room", "ann-000001", "en");
  ASSERT_TRUE(runUntil([&] { return model->attendees() == 1; }));
  EXPECT_EQ(find<style::TextBlock>("phones")->text(), "1");
  setStyle(style::AppStyleID::signal, std::nullopt);
  ASSERT_TRUE(runUntil([&] { return find<style::TextBlock>("phones") && find<style::TextBlock>("phones")->text() == "001"; }));
  // In every style the count and the timer are held at the widest figure a talk reaches, so the
  // cluster beside them never moves: up to 999 phones (a larger room widens it), 100 minutes,
  // ten minutes over time; and no wider, so no empty digit cells stand beside the count.
  for (const auto id : {style::AppStyleID::signal, style::AppStyleID::aurora, style::AppStyleID::studio,
                        style::AppStyleID::native}) {
    setStyle(id, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return find<style::TextBlock>("phones") && find<style::TextBlock>("timerTime"); }));
    const std::pair<const char*, QStringList> holds[] = {
        {"phones", {"9", "99", "999"}},
        {"timerTime", {"45:00", "+10:00", "100:00", "+100:00", "+999:59"}},
    };
    for (const auto& [name, figures] : holds) {
      auto* block = find<style::TextBlock>(name);
      const int held = block->minimumWidth();
      const QString shown = block->text();
      for (const QString& figure : figures) {
        SCOPED_TRACE(qPrintable(QString("%1 %2 in style %3").arg(name, figure).arg(int(id))));
        block->setText(figure);
        EXPECT_GE(held, block->sizeHint().width());
      }
      block->setText(shown);
    }
    auto* phones = find<style::TextBlock>("phones");
    const int held = phones->minimumWidth();
    const QString shown = phones->text();
    phones->setText("0000");
    EXPECT_LT(held, phones->sizeHint().width()) << int(id);
    phones->setText(shown);
  }
  setStyle(style::AppStyleID::native, std::nullopt);
  // A count past three digits widens the hold, which stays while the session lasts.
  model->setAttendees(12345);
  ASSERT_TRUE(runUntil([&] { return find<style::TextBlock>("phones") && find<style::TextBlock>("phones")->text() == "12345"; }));
  const int grown = find<style::TextBlock>("phones")->minimumWidth();
  EXPECT_GE(grown, find<style::TextBlock>("phones")->sizeHint().width());
  model->setAttendees(1);
  ASSERT_TRUE(runUntil([&] { return find<style::TextBlock>("phones") && find<style::TextBlock>("phones")->text() == "1"; }));
  EXPECT_EQ(find<style::TextBlock>("phones")->minimumWidth(), grown);

  workspace->setSelection(Destination::deck);
  click(goLiveButton());
  ASSERT_TRUE(runUntil([&] { return !model->isLive(); }));
  EXPECT_EQ(workspace->selection(), Destination::deck);
}

TEST_F(MainWindowTest, GoingLiveShowsTheControlRoomOnceThenPhonesComeAndGoWithoutMovingThePage) {
  build();
  setSlug("phones-room");
  workspace->setSelection(Destination::talk);
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
  EXPECT_EQ(workspace->selection(), Destination::live);

  // The presenter goes back to "Talk & languages"; a phone joins and leaves meanwhile.
  workspace->setSelection(Destination::talk);
  int roomChanges = 0;
  QObject::connect(model.get(), &AppModel::roomChanged, [&] { ++roomChanges; });
  {
    TestAttendee ann(*model->hostedPort(), "phones-room", "ann-000001", "en");
    ASSERT_TRUE(runUntil([&] { return model->room() && model->room()->attendeeCount == 1; }));
  }
  ASSERT_TRUE(runUntil([&] { return model->room() && model->room()->attendeeCount == 0; }));
  EXPECT_GE(roomChanges, 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(workspace->selection(), Destination::talk);
  runTask(model->endSession(false));
  EXPECT_EQ(workspace->selection(), Destination::talk);
}

TEST_F(MainWindowTest, ModerateAndReplyFromTheInspector) {
  build();
  setSlug("ask-room");
  goLive(*model);
  TestAttendee ann(*model->hostedPort(), "ask-room", "ann-000001", "en");
  TestAttendee bob(*model->hostedPort(), "ask-room", "bob-000002", "en");
  ann.send(R"({"type":"question.ask","text":"Will the slides be shared?"})");
  ASSERT_TRUE(runUntil([&] { return !model->questions().empty(); }));
  const std::string id = model->questions().front().id;
  workspace->setSelection(Destination::live);
  workspace->setInspector(InspectorItem::question(id));
  workspace->setInspectorShown(true);
  QCoreApplication::processEvents();
  ASSERT_TRUE(find<InspectorPane>("inspector")->isVisible());

  auto questionFlag = [&](const char* flag) {
    for (const auto& q : model->questions())
      if (q.id == id) return std::string(flag) == "pinned" ? q.pinned : q.hidden;
    return false;
  };
  click(find<QWidget>("Put on stage"));
  ASSERT_TRUE(runUntil([&] { return questionFlag("pinned"); }));
  ASSERT_TRUE(runUntil([&] { return find<QWidget>("Take off stage") != nullptr; }));
  // A second phone sees the question on stage.
  EXPECT_TRUE(runUntil([&] {
    return bob.find("question.upsert", [](const QJsonObject& f) { return f["question"].toObject()["pinned"].toBool(); });
  }));

  auto* field = find<QLineEdit>("replyField");
  ASSERT_NE(field, nullptr);
  field->setFocus();
  field->setText(QString(600, 'a'));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(field->text().isEmpty());
  ASSERT_TRUE(runUntil([&] {
    for (const auto& q : model->questions())
      if (q.id == id && q.replies && !q.replies->empty()) return true;
    return false;
  }));
  for (const auto& q : model->questions()) {
    if (q.id == id) {
      EXPECT_EQ(q.replies->front().original, std::string(500, 'a'));
    }
  }

  // The thread grew and the inspector was rebuilt: the new field still has the keyboard.
  field = find<QLineEdit>("replyField");
  EXPECT_TRUE(runUntil([&] { return find<QLineEdit>("replyField")->hasFocus(); }));
  field->setText("   ");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(field->text().isEmpty());

  // The control room's row counts the open question until it is hidden.
  auto rowCount = [&] {
    auto* row = find<QWidget>("row.live");
    QStringList texts;
    for (auto* t : row->findChildren<style::TextBlock*>()) texts << t->text();
    return texts.join("/");
  };
  EXPECT_EQ(rowCount(), "Control room/1");
  click(find<QWidget>("Mark answered"));
  EXPECT_TRUE(runUntil([&] { return rowCount() == "Control room"; })) << rowCount().toStdString();
  click(find<QWidget>("Not answered"));
  EXPECT_TRUE(runUntil([&] { return rowCount() == "Control room/1"; })) << rowCount().toStdString();
  click(find<QWidget>("Hide"));
  EXPECT_TRUE(runUntil([&] { return questionFlag("hidden"); }));
  EXPECT_TRUE(runUntil([&] { return rowCount() == "Control room"; })) << rowCount().toStdString();
  EXPECT_TRUE(runUntil([&] { return bob.find("question.remove") != nullptr; }));
}

TEST_F(MainWindowTest, PuttingAQuestionOnStageSendsExactlyOneModerationFrameToACustomRelay) {
  build();
  RecordingRelay relay;
  relay.setWelcome(R"({"type":"presenter.welcome","room":{"slug":"own-relay","title":"T","presenterName":"P",)"
                   R"("presenterLang":"en","languages":["en"],"llmEnabled":false,"live":true,"attendeeCount":1},)"
                   R"("questions":[{"id":"q1","author":{"uid":"u1","name":"Ann","avatar":"fox","color":"#336699"},)"
                   R"("original":"Will the slides be shared?","originalLang":"en","texts":{},"likes":0,)"
                   R"("answered":false,"pinned":false,"hidden":false,"createdAt":1700000000000}],"pendingJobs":[]})");
  model->updateConfig([&](Config& c) {
    c.slug = "own-relay";
    c.linkMode = LinkMode::customRelay;
    c.relayURL = relay.baseUrl();
  });
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return !model->questions().empty(); }));
  workspace->setSelection(Destination::live);
  workspace->setInspector(InspectorItem::question("q1"));
  workspace->setInspectorShown(true);
  QCoreApplication::processEvents();

  click(find<QWidget>("Put on stage"));
  ASSERT_TRUE(runUntil([&] { return !relay.framesOfType("question.moderate").empty(); }));
  runFor(std::chrono::milliseconds(200));
  const auto frames = relay.framesOfType("question.moderate");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames.front(), (QJsonObject{{"type", "question.moderate"}, {"id", "q1"}, {"pinned", true}}));
}

TEST_F(MainWindowTest, AQuestionNoLongerInTheRoomShowsOnlyTheRemovalNote) {
  build();
  // Not live: the subject is not in the list, so the inspector says it was removed.
  workspace->setSelection(Destination::live);
  workspace->setInspector(InspectorItem::question("q1"));
  workspace->setInspectorShown(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(find<QLineEdit>("replyField"), nullptr);
}

TEST_F(MainWindowTest, SnapshotLayoutPaintsTheWindowDotsAndTheInspectorColumn) {
  build();
  workspace->setSelection(Destination::live);
  workspace->setInspectorShown(true);
  const QString out = qEnvironmentVariable("QV_MAIN_SNAPSHOTS");
  for (auto id : {style::AppStyleID::signal, style::AppStyleID::aurora, style::AppStyleID::native}) {
    SCOPED_TRACE(std::string(style::rawValue(id)));
    setStyle(id, style::ColorMode::light);
    std::unique_ptr<QWidget> shot(makeSnapshotLayout(*model, *workspace));
    style::StyledRoot::apply(shot.get());
    shot->resize(1320, 820);
    shot->show();
    QTest::qWait(20);
    const QImage img = shot->grab().toImage();
    if (!out.isEmpty()) img.save(QDir(out).filePath(QString("snapshot-%1.png").arg(QString::fromStdString(std::string(style::rawValue(id))))));
    const qreal dpr = img.devicePixelRatio();
    EXPECT_EQ(img.pixelColor(QPoint(26, 26) * dpr), QColor(255, 95, 87));
    EXPECT_EQ(img.pixelColor(QPoint(46, 26) * dpr), QColor(254, 188, 46));
    EXPECT_EQ(img.pixelColor(QPoint(66, 26) * dpr), QColor(40, 200, 64));
    EXPECT_NE(shot->findChild<InspectorPane*>("inspector"), nullptr);
  }
}

TEST_F(MainWindowTest, RouterAndInspectorTakeTheOwnersViews) {
  build();
  registerPage("deck", [](AppModel&, bool scrolls) {
    auto* w = new QWidget();
    w->setProperty("scrolls", scrolls);
    w->setProperty("owners", true);
    return w;
  });
  registerInspector("poll", [](AppModel&, Workspace&, const std::string& id) {
    auto* w = new QWidget();
    w->setObjectName(QString::fromStdString("poll:" + id));
    return w;
  });
  workspace->setSelection(Destination::deck);
  auto* deck = find<QWidget>("page.deck");
  ASSERT_NE(deck, nullptr);
  EXPECT_TRUE(deck->property("owners").toBool());
  EXPECT_TRUE(deck->property("scrolls").toBool());
  std::unique_ptr<QWidget> missing(makePage(Destination::page("Hosted-Chats"), *model, true));
  EXPECT_NE(missing->findChild<style::TextBlock*>(), nullptr);
  EXPECT_EQ(missing->findChild<style::TextBlock*>()->text(), "Missing page Hosted-Chats");
  workspace->setSelection(Destination::polls);
  workspace->setInspector(InspectorItem::poll("P-1"));
  workspace->setInspectorShown(true);
  EXPECT_NE(find<QWidget>("poll:P-1"), nullptr);
  registerPage("deck", {});
  registerInspector("poll", {});
}

TEST_F(MainWindowTest, SlidesAreRestyledOnceAtFirstAndOnlyWhenTheLookSignatureChanges) {
  int syncs = 0;
  setDeckLookHook({[](AppModel& m) { return m.config().presenterName; }, [&](AppModel&) { ++syncs; }});
  build();
  EXPECT_EQ(syncs, 1);
  model->updateConfig([](Config& c) { c.slug = "other-room"; });
  EXPECT_EQ(syncs, 1);
  model->updateConfig([](Config& c) { c.presenterName = "Sam"; });
  EXPECT_EQ(syncs, 2);
}

// Renders the window in every style, light and dark, idle and live, for looking at; the images
// go to QV_MAIN_SNAPSHOTS when it names a folder.
// In the aurora style the sidebar's room languages are the kit's language dots, in the languages'
// hues and speaking their names, and the toolbar's status sits in the kit's chips.
TEST_F(MainWindowTest, AuroraUsesTheKitsLanguageDotsAndChips) {
  build(true, style::AppStyleID::aurora);
  model->updateConfig([](Config& c) {
    c.presenterLocale = "en-US";
    c.targetLangs = {"es", "ca", "fr", "de", "it", "pt", "nl"};
  });
  setSlug("aurora-room");
  goLive(*model);
  auto* dots = find<style::AuroraLangDots>("roomLanguageDots");
  ASSERT_NE(dots, nullptr);
  EXPECT_EQ(dots->dotCount(), 6);
  QStringList names;
  for (const char* code : {"en", "es", "ca", "fr", "de", "it", "pt", "nl"})
    names << QString::fromStdString(Lang::displayName(code));
  EXPECT_EQ(dots->accessibleName(), names.join(", "));
  QStringList texts;
  for (auto* t : find<SidebarView>("sidebar")->findChildren<style::TextBlock*>()) texts << t->text();
  EXPECT_TRUE(texts.contains("8 room languages")) << texts.join(" | ").toStdString();

  for (const char* name : {"linkChip", "micChip", "phonesChip", "timerChip"}) {
    auto* chip = find<style::AuroraChip>(name);
    ASSERT_NE(chip, nullptr) << name;
    EXPECT_EQ(chip->height(), 28) << name;
  }
  EXPECT_EQ(find<style::AuroraChip>("phonesChip")->toolTip(), "Phones in the room");
  // The link and the phone count are written in the chip's own font.
  for (const auto& [chip, text] : {std::pair{"linkChip", "linkText"}, std::pair{"phonesChip", "phones"}}) {
    auto* t = find<style::AuroraChip>(chip)->findChild<style::TextBlock*>(text);
    ASSERT_NE(t, nullptr) << text;
    EXPECT_EQ(t->fontSpec(), style::AuroraChip::contentFont()) << text;
  }
  const QImage img = win()->grab().toImage();
  if (const QString out = qEnvironmentVariable("QV_MAIN_SNAPSHOTS"); !out.isEmpty())
    img.save(QDir(out).filePath("aurora-kit-views.png"));
  setStyle(style::AppStyleID::native, std::nullopt);
}

// A join link longer than the toolbar holds is cut in its middle: its start and its room name
// both stay in view, in every design, at 1366 × 768.
TEST_F(MainWindowTest, ALongJoinLinkIsCutInItsMiddle) {
  build();
  setSlug("quarterly-platform-engineering-meetup");
  win()->resize(1366, 768);
  click(goLiveButton());
  ASSERT_TRUE(runUntil([&] { return model->isLive() && model->joinURL(); }));
  for (const auto id : {style::AppStyleID::signal, style::AppStyleID::native, style::AppStyleID::studio,
                        style::AppStyleID::aurora, style::AppStyleID::editorial}) {
    setStyle(id, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return find<style::TextBlock>("linkText") != nullptr; }));
    QTest::qWait(20);
    auto* link = find<style::TextBlock>("linkText");
    const QString whole = link->text();
    const QString drawn = link->drawnLine();
    SCOPED_TRACE(std::string(style::rawValue(id)) + ": " + drawn.toStdString());
    ASSERT_NE(drawn, whole);
    EXPECT_TRUE(drawn.contains(QChar(0x2026)));
    EXPECT_TRUE(drawn.endsWith(whole.right(6)));
    EXPECT_TRUE(drawn.startsWith(whole.left(4)));
  }
  setStyle(style::AppStyleID::native, std::nullopt);
}

TEST_F(MainWindowTest, RendersInEveryStyle) {
  build();
  setSlug("look-room");
  const QString out = qEnvironmentVariable("QV_MAIN_SNAPSHOTS");
  auto shoot = [&](const QString& name) {
    QCoreApplication::processEvents();
    QTest::qWait(30);
    const QImage img = win()->grab().toImage();
    EXPECT_FALSE(img.isNull());
    if (!out.isEmpty()) img.save(QDir(out).filePath(name + ".png"));
  };
  const std::pair<style::AppStyleID, const char*> styles[] = {{style::AppStyleID::signal, "signal"},
                                                              {style::AppStyleID::native, "native"},
                                                              {style::AppStyleID::studio, "studio"},
                                                              {style::AppStyleID::aurora, "aurora"},
                                                              {style::AppStyleID::editorial, "editorial"}};
  std::unique_ptr<TestAttendee> ann;
  for (bool live : {false, true}) {
    if (live) {
      goLive(*model);
      ann = std::make_unique<TestAttendee>(*model->hostedPort(), "look-room", "ann-000001", "en");
      ann->send(R"({"type":"question.ask","text":"How do phones join without Wi-Fi?"})");
      ASSERT_TRUE(runUntil([&] { return !model->questions().empty(); }));
      workspace->setInspector(InspectorItem::question(model->questions().front().id));
      workspace->setInspectorShown(true);
    }
    for (auto [id, name] : styles)
      for (auto mode : {style::ColorMode::light, style::ColorMode::dark}) {
        setStyle(id, mode);
        shoot(QString("%1-%2-%3").arg(name, mode == style::ColorMode::dark ? "dark" : "light", live ? "live" : "idle"));
        // The control room's row while live: a count box in signal, a dot elsewhere; native has no
        // wordmark above the list.
        SCOPED_TRACE(name);
        auto* sidebar = find<SidebarView>("sidebar");
        auto* box = sidebar->findChild<style::TextBlock*>("liveCount");
        EXPECT_EQ(box ? box->text() : QString(), live && id == style::AppStyleID::signal ? "1" : "");
        EXPECT_EQ(sidebar->findChild<QWidget*>("liveDot") != nullptr, live && id != style::AppStyleID::signal);
        bool wordmark = false;
        for (auto* t : sidebar->findChildren<style::TextBlock*>()) wordmark = wordmark || t->text().toLower() == "quorvella";
        EXPECT_EQ(wordmark, id != style::AppStyleID::native);
        if (!live && mode == style::ColorMode::light) {
          // The first-run sheet on its language step with five audience languages, and on its
          // join step, in this style: every text whole.
          const std::vector<std::string> langs = model->config().targetLangs;
          for (int step : {0, 2}) {
            SCOPED_TRACE(step);
            if (step == 0) model->updateConfig([](Config& c) { c.targetLangs = {"es", "ca", "fr", "de", "it"}; });
            auto* sheet = new OnboardingSheet(*model, *workspace, step, win());
            sheet->show();
            QTest::qWait(20);
            const QImage img = sheet->grab().toImage();
            EXPECT_FALSE(img.isNull());
            if (!out.isEmpty()) img.save(QDir(out).filePath(QString("onboarding-%1-%2.png").arg(name).arg(step)));
            EXPECT_EQ(cutTexts(sheet), std::vector<std::string>{});
            EXPECT_EQ(cutKitControls(sheet), std::vector<std::string>{});
            // Apart and reachable: the chips clear of the note below them, every button in view
            // or scrolled to (in the four designs offered; the retired one's taller header is
            // left as it was).
            if (id != style::AppStyleID::editorial) {
              EXPECT_EQ(overlaps(sheet), std::vector<std::string>{});
              EXPECT_EQ(unreachableControls(sheet), std::vector<std::string>{});
            }
            delete sheet;
            model->updateConfig([&](Config& c) { c.targetLangs = langs; });
          }
        }
      }
  }
}

}  // namespace
}  // namespace qv::test

