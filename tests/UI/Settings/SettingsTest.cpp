// The Settings window on the offscreen platform against a real application model: the pane list,
// the sidebar and page frame, and every control of the built-in panes writing its stored record.

#include <functional>

#include <QApplication>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QStyleOptionComboBox>
#include <QStyle>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

#include "App/AppModelFixture.h"
#include "App/FakeAvailability.h"
#include "App/Workspace.h"
#include "MCP/AgentSettingsPane.h"
#include "QA/IcebreakerJobs.h"
#include "Recap/Email/RecapEmailCards.h"
#include "Recap/RecapModel.h"
#include "Platform/Keychain/PrivateKeyring.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "Translate/LanguageWiring.h"
#include "UI/Panels/QR.h"
#include "UI/Settings/AppearancePane.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Settings/SettingsRootView.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Fields.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleEnv.h"
#include "UI/PlainText.h"
#include "UI/Style/Symbols.h"
#include "support/AccessibleText.h"
#include "support/AccessibleTree.h"
#include "support/Contrast.h"
#include "support/TextFit.h"

namespace qv::test {
namespace {

using namespace settings;
using style::AppStyleID;

std::vector<std::string> ids(const std::vector<SettingsPaneEntry>& panes) {
  std::vector<std::string> out;
  for (const auto& p : panes) out.push_back(p.id);
  return out;
}

TEST(SettingsPaneList, ElevenPanesInOrderWithStableTiesAndSelection) {
  const std::vector<SettingsPaneEntry> all = allPanes(Extensions::settingsPanes());
  EXPECT_EQ(ids(all), (std::vector<std::string>{"general", "speech", "ai", "link", "companions", "appearance", "agents",
                                                "privacy", "email", "organization", "advanced"}));
  std::vector<std::string> titles;
  for (const auto& p : all) titles.push_back(p.title);
  EXPECT_EQ(titles.front(), "General");
  EXPECT_EQ(titles[6], "Agents");

  // Equal orders keep the concatenation: built-in first, then registered in registry order.
  const std::vector<SettingsPaneEntry> ties = allPanes({{"x", "X", "gearshape", 60, {}}, {"y", "Y", "gearshape", 60, {}}});
  const auto order = ids(ties);
  const auto at = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_EQ(at("appearance") + 1, at("x"));
  EXPECT_EQ(at("x") + 1, at("y"));

  struct Row {
    std::optional<std::string> selection;
    std::optional<std::size_t> shown, highlighted;
  };
  const std::vector<Row> rows = {
      {std::string("general"), 0, 0}, {std::string("agents"), 6, 6}, {std::string("gone"), 0, std::nullopt},
      {std::nullopt, 0, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.selection.value_or("(none)"));
    EXPECT_EQ(shownPane(all, r.selection), r.shown);
    EXPECT_EQ(highlightedRow(all, r.selection), r.highlighted);
  }
  EXPECT_EQ(shownPane({}, std::string("general")), std::nullopt);
}

TEST(SettingsPageFrame, MeasuresAndTrackingPerStyle) {
  struct Row {
    AppStyleID id;
    PageMetrics metrics;
    bool upper;
  };
  const std::vector<Row> rows = {
      {AppStyleID::signal, {22, 5, 24, -0.84}, true}, {AppStyleID::native, {24, 3, 20, 0}, false},
      {AppStyleID::studio, {16, 3, 16, 0}, false},    {AppStyleID::aurora, {22, 5, 24, -0.72}, false},
      {AppStyleID::editorial, {32, 3, 28, 0}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(style::rawValue(r.id)));
    EXPECT_EQ(pageMetrics(r.id), r.metrics);
    EXPECT_EQ(sidebarUppercase(r.id), r.upper);
    EXPECT_EQ(titleTracking(r.id, "General"), r.metrics.headingTracking);
    // Thai and Chinese titles are never tightened.
    EXPECT_EQ(titleTracking(r.id, "\u0E15\u0E31\u0E49\u0E07\u0E04\u0E48\u0E32"), 0);
    EXPECT_EQ(titleTracking(r.id, "\u8BBE\u7F6E"), 0);
  }
}

TEST(SettingsTexts, PaneRules) {
  EXPECT_EQ(captionSizeText(34.0), "34 pt");
  EXPECT_EQ(captionSizeText(33.9), "33 pt");
  EXPECT_EQ(captionModeHelp(CaptionMode::live), "Only what's being said right now");
  EXPECT_EQ(captionModeHelp(CaptionMode::additive), "A continuous, scrolling transcript");
  const auto choices = captionLanguageChoices("en_US", {});
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].value, "");
  EXPECT_TRUE(choices[0].label.ends_with("  Original"));
  ASSERT_EQ(shortcuts().size(), 8u);
  EXPECT_EQ(shortcuts()[0].keys, "Ctrl+Alt+Super+M");
  EXPECT_EQ(shortcuts()[7].keys, "Ctrl+Shift+L");
  EXPECT_EQ(languagesLine(12, 3), "12 on this computer (Apertium) + 3 extended");
  EXPECT_EQ(languagesLine(12, 0, 80), "12 on this computer (Apertium) + 0 extended + 80 through your organisation's provider");
  EXPECT_EQ(installCommand({"apertium-eng-spa", "apertium-en-es"}), "sudo apt-get install apertium-eng-spa apertium-en-es");
  EXPECT_EQ(thresholdText(thresholdFromStep(60)), "0.60");
  EXPECT_EQ(thresholdText(thresholdFromStep(95)), "0.95");
  EXPECT_EQ(stepFromThreshold(0.82), 82);
  EXPECT_EQ(publicLinkPreview("", "quorvella.app"), "Your link: <meetup>.quorvella.app");

  // Only a leading home folder becomes "~".
  struct Path {
    const char* path;
    const char* shown;
  };
  for (const Path& p : std::vector<Path>{{"/home/pat/Exports", "~/Exports"},
                                          {"/home/pat", "~"},
                                          {"/home/patrick/Exports", "/home/patrick/Exports"},
                                          {"/srv/home/pat/x", "/srv/home/pat/x"},
                                          {"/media/home/pat", "/media/home/pat"}}) {
    SCOPED_TRACE(p.path);
    EXPECT_EQ(abbreviateHome(p.path, "/home/pat"), p.shown);
  }
  EXPECT_EQ(chatLine(""), "Post-talk chats live on this computer and are deleted when the chat window ends.");
  EXPECT_TRUE(chatLine("https://chat.example.org").starts_with("Post-talk chats move to Quorvella Cloud"));
  EXPECT_TRUE(localDataLine(std::nullopt).second);
  const auto external = localDataLine(std::string("Deepgram"));
  EXPECT_FALSE(external.second);
  EXPECT_NE(external.first.find("Deepgram"), std::string::npos);
  EXPECT_EQ(orgRetentionLine("Acme", 1), "Acme keeps personal data at most 1 days on this computer");
  EXPECT_EQ(orgRetentionLine("", 30), std::nullopt);
}

TEST(SettingsTexts, OrganisationAndLinkModes) {
  using L = LinkMode;
  struct Row {
    const char* name;
    LinkOrgState org;
    std::vector<bool> allowed;
    bool badge;
    std::optional<std::string> note;
  };
  const std::vector<Row> rows = {
      {"not enrolled", {}, {true, true, true}, false, std::nullopt},
      {"locked to local", {"Acme", true, {L::localNetwork}}, {false, true, false}, true, std::nullopt},
      {"locked, empty list", {"Acme", true, {}}, {true, true, true}, true, std::nullopt},
      {"public or relay", {"Acme", false, {L::publicLink, L::customRelay}}, {true, false, true}, false,
       std::string("Acme allows public link or relay on its devices.")},
      {"all three", {"Acme", false, {L::publicLink, L::localNetwork, L::customRelay}}, {true, true, true}, false,
       std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(linkModeAllowed(r.org, allLinkModes[i]), r.allowed[i]);
    EXPECT_EQ(linkBadgeShown(r.org), r.badge);
    EXPECT_EQ(linkOrgNote(r.org), r.note);
  }
}

TEST(SettingsSymbols, EverySidebarAndCardSymbolHasAGlyph) {
  for (const SettingsPaneEntry& p : allPanes(Extensions::settingsPanes()))
    EXPECT_TRUE(style::symbolAvailable(p.icon)) << p.icon;
  for (const ProviderInfo& p : providers()) EXPECT_TRUE(style::symbolAvailable(p.image)) << p.image;
  for (const char* n : {"captions.bubble", "command", "hand.wave", "cpu", "lock.shield", "folder",
                        "arrow.up.forward.app", "icloud", "calendar.badge.clock", "macwindow.on.rectangle",
                        "stethoscope", "slider.horizontal.3", "number", "globe", "wifi", "server.rack", "network"})
    EXPECT_TRUE(style::symbolAvailable(n)) << n;
}

// ---- the window against a real model ---------------------------------------------------------

class SettingsWindowTest : public AppModelTest {
 protected:
  // Persisting settings, as a presenter's run does (stored in the test's own defaults file).
  void build(Environment environment = {{"QUORVELLA_NO_MIC", "1"}}, bool persistent = true) {
    // The registered panes' features hand over their views, as start-up does.
    registerAgentViews();
    registerRecapEmailViews();
    model = makeModel(std::move(environment));
    ASSERT_EQ(model->persistConfig(), persistent);
    workspace = std::make_unique<Workspace>(true);
    appearance = std::make_unique<style::AppearanceSettings>(defaults, true, Environment{});
    context.model = model.get();
    context.workspace = workspace.get();
    context.appearance = appearance.get();
    context.openWindow = [this](const QString& id) { opened.push_back(id.toStdString()); };
    context.home = "/home/pat";
    root = std::make_unique<SettingsRootView>(context);
    root->resize(940, 680);
    style::setAppStyle(root.get(), style::AppStyle::native());
    root->show();
  }
  void TearDown() override {
    root.reset();
    appearance.reset();
    workspace.reset();
    model.reset();
  }

  // Runs `check` on every pane in the five styles, light and dark, each selected in a fresh
  // window that does not scroll; `name` is "<style>-<light|dark>-<pane>". The appearance is
  // restored after.
  void forEveryPaneAndLook(const std::function<void(const std::string& name, QWidget* pane)>& check) {
    build();
    style::setAnimationsEnabled(false);
    style::StyledRoot::apply(root.get());
    setSettingsScrolls(root.get(), false);
    auto& shared = style::AppearanceSettings::shared();
    const style::AppearanceStored before = shared.stored();
    for (AppStyleID id : style::allStyleIDs) {
      for (style::ColorMode mode : {style::ColorMode::light, style::ColorMode::dark}) {
        style::AppearanceStored rec = shared.stored();
        rec.style = id;
        rec.colorMode = mode;
        shared.setStored(rec);
        for (const SettingsPaneEntry& pane : std::vector<SettingsPaneEntry>(root->panes())) {
          const std::string name = std::string(style::rawValue(id)) + "-" +
                                   (mode == style::ColorMode::dark ? "dark" : "light") + "-" + pane.id;
          SCOPED_TRACE(name);
          root->select(pane.id);
          QCoreApplication::processEvents();
          QWidget* p = root->pane();
          EXPECT_NE(p, nullptr);
          if (p) check(name, p);
        }
      }
    }
    shared.setStored(before);
    style::setAnimationsEnabled(true);
  }

  void open(const std::string& id) {
    root->select(id);
    QCoreApplication::processEvents();
    ASSERT_EQ(root->shownPaneId(), id);
  }
  template <class T = QWidget>
  T* find(const char* name) {
    QCoreApplication::processEvents();
    T* w = root->pane() ? root->pane()->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // The settings record as saved.
  json::Json stored(std::string_view key = ConfigStore::storageKey) {
    defaults.reload();
    return json::parse(defaults.string(key).value_or("{}"));
  }
  static void type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
  }
  // A port field takes its text when editing ends (Return or leaving the field).
  static void commit(QLineEdit* e, const QString& text) {
    type(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  static void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<style::AppearanceSettings> appearance;
  SettingsContext context;
  std::unique_ptr<SettingsRootView> root;
  std::vector<std::string> opened;
};

TEST_F(SettingsWindowTest, OpensOnGeneralAndRebuildsEachPaneOnEverySwitch) {
  build();
  EXPECT_EQ(root->selection(), "general");
  EXPECT_EQ(root->shownPaneId(), "general");
  EXPECT_EQ(root->panes().size(), 11u);
  ASSERT_NE(root->sidebar()->list(), nullptr);  // native: the system list
  EXPECT_EQ(root->sidebar()->list()->currentRow(), 0);
  auto* page = qobject_cast<QWidget*>(root->pane());
  ASSERT_NE(dynamic_cast<SettingsPage*>(page), nullptr);
  EXPECT_EQ(dynamic_cast<SettingsPage*>(page)->titleView()->text(), "General");

  // A field being edited is local state: switching away and back starts afresh.
  open("link");
  model->updateConfig([](Config& c) { c.linkMode = LinkMode::localNetwork; c.showWifiCode = true; });
  QPointer<QWidget> first = root->pane();
  open("advanced");
  open("link");
  EXPECT_NE(root->pane(), first.data());
  EXPECT_TRUE(runUntil([&] { return first.isNull(); }));

  // A selection that matches no pane shows the first while no row is highlighted.
  root->select(std::string("removed-pane"));
  EXPECT_EQ(root->shownPaneId(), "general");
  EXPECT_EQ(root->sidebar()->list()->currentRow(), -1);

  // Registered panes: the landed views inside the frame, the organisation frame alone.
  open("agents");
  EXPECT_EQ(dynamic_cast<SettingsPage*>(root->pane())->titleView()->text(), "Agents");
  EXPECT_NE(root->pane()->findChild<QWidget*>("agentSettingsPane"), nullptr);
  open("organization");
  EXPECT_EQ(dynamic_cast<SettingsPage*>(root->pane())->titleView()->text(), "Organization");
  open("companions");
  EXPECT_EQ(dynamic_cast<SettingsPage*>(root->pane())->titleView()->text(), "Companions");
}

TEST_F(SettingsWindowTest, SidebarRowsDrawnPerStyleSelectOnClick) {
  build();
  style::setAppStyle(root.get(), style::AppStyle::signal());
  ASSERT_TRUE(runUntil([&] { return !root->sidebar()->rows().empty(); }));
  const auto rows = root->sidebar()->rows();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_TRUE(rows[0]->selected());
  EXPECT_EQ(rows[3]->shownTitle(), "LINK & NETWORK");
  // The page title keeps its case.
  EXPECT_EQ(dynamic_cast<SettingsPage*>(root->pane())->titleView()->shownText(), "General");
  click(rows[6]);
  EXPECT_EQ(root->shownPaneId(), "agents");
  EXPECT_TRUE(root->sidebar()->rows()[6]->selected());
  EXPECT_FALSE(root->sidebar()->rows()[0]->selected());
}

TEST_F(SettingsWindowTest, PageFrameWithoutScrollingTakesItsFullHeightAtTheTop) {
  build();
  setSettingsScrolls(root.get(), false);
  open("privacy");
  auto* page = dynamic_cast<SettingsPage*>(root->pane());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->scrolling());
  EXPECT_EQ(page->findChild<QScrollArea*>("settingsScroll"), nullptr);
  EXPECT_EQ(page->column()->y(), 0);
  setSettingsScrolls(root.get(), true);
  open("advanced");
  EXPECT_TRUE(dynamic_cast<SettingsPage*>(root->pane())->scrolling());
}

TEST_F(SettingsWindowTest, GeneralControlsWriteTheStoredRecord) {
  build();
  model->updateConfig([](Config& c) { c.targetLangs = {"de", "ja"}; });
  open("general");
  auto* picker = find<style::PillPicker>("captionMode");
  click(picker->segment(1));
  EXPECT_EQ(stored().at("captionMode"), "additive");
  // The help follows the mode at once (the row is made anew).
  EXPECT_EQ(find<style::FieldRow>("modeRow")->property("qv.mode").toInt(), static_cast<int>(CaptionMode::additive));

  auto* lang = find<QComboBox>("captionLang");
  ASSERT_EQ(lang->count(), 3);
  lang->setCurrentIndex(2);
  emit lang->activated(2);
  EXPECT_EQ(stored().at("captionLang"), "ja");
  lang->setCurrentIndex(0);
  emit lang->activated(0);
  EXPECT_EQ(stored().at("captionLang"), "");

  auto* slider = find<QSlider>("captionFontSize");
  slider->setValue(slider->minimum());
  EXPECT_EQ(stored().at("captionFontSize").get<double>(), 20.0);
  slider->setValue(slider->maximum());
  EXPECT_EQ(stored().at("captionFontSize").get<double>(), 72.0);
  slider->setValue(339);
  EXPECT_EQ(find<style::TextBlock>("captionSizeReadout")->text(), "33 pt");

  click(find("showWelcome"));
  EXPECT_TRUE(workspace->showOnboarding());
  EXPECT_EQ(opened, std::vector<std::string>{"setup"});
  EXPECT_EQ(root->pane()->findChildren<QWidget*>("shortcut").size(), 8);
}

TEST_F(SettingsWindowTest, AdvancedPortsAndThreshold) {
  build();
  open("advanced");
  auto* relay = find<QLineEdit>("relayPort");
  EXPECT_EQ(find<QLineEdit>("mcpPort")->text(), "8799");
  commit(relay, "9000");
  EXPECT_EQ(stored().at("relayPort"), 9000);
  commit(relay, "70000");
  EXPECT_EQ(stored().at("relayPort"), 9000);
  EXPECT_EQ(relay->text(), "9000");
  commit(relay, "abc");
  EXPECT_EQ(model->config().relayPort, 9000);
  commit(find<QLineEdit>("mcpPort"), "8800");
  EXPECT_EQ(stored().at("mcpPort"), 8800);

  auto* slider = find<QSlider>("mergeThreshold");
  EXPECT_EQ(find<style::TextBlock>("mergeThresholdText")->text(), "0.82");
  slider->setValue(slider->minimum());
  EXPECT_EQ(stored().at("mergeThreshold").get<double>(), 0.6);
  EXPECT_EQ(find<style::TextBlock>("mergeThresholdText")->text(), "0.60");
  slider->setValue(slider->maximum());
  EXPECT_EQ(stored().at("mergeThreshold").get<double>(), 0.95);
  EXPECT_EQ(find<style::TextBlock>("mergeThresholdText")->text(), "0.95");

  click(find("technicianView"));
  click(find("talksWindow"));
  EXPECT_EQ(opened, (std::vector<std::string>{"technician", "talks"}));
}

// The relay address and the two ports, typed or set whole through the accessibility interface
// (as a voice-control tool sets a field): the settings as saved hold what the field shows, and
// each field is named. A port's digits typed on the way are taken only when editing ends.
TEST_F(SettingsWindowTest, FieldsSavedHoweverTheirTextCame) {
  enum class Arrival { typed, value, replaced };
  struct Row {
    const char* pane;
    const char* field;
    bool big;
    const char* text;
    json::Json saved;
  };
  const Row rows[] = {
      {"link", "relayURL", true, "https://relay.example.org", "https://relay.example.org"},
      {"advanced", "relayPort", false, "9000", 9000},
      {"advanced", "mcpPort", false, "8800", 8800},
  };
  build();
  for (const Row& r : rows) {
    for (const Arrival arrival : {Arrival::typed, Arrival::value, Arrival::replaced}) {
      SCOPED_TRACE(std::string(r.field) + " / " + std::to_string(int(arrival)));
      model->updateConfig([](Config& c) {
        c.relayURL.clear();
        c.relayPort = 8787;
        c.mcpPort = 8799;
      });
      open("general");  // the pane built afresh from the settings
      open(r.pane);
      if (std::string(r.pane) == "link") click(find("mode:customRelay"));
      QLineEdit* e = r.big ? find<style::BigField>(r.field)->edit() : find<QLineEdit>(r.field);
      ASSERT_NE(e, nullptr);
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e);
      ASSERT_NE(a, nullptr);
      EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
      switch (arrival) {
        case Arrival::typed:
          if (r.big) type(e, r.text);
          else commit(e, r.text);
          break;
        case Arrival::value:
          ASSERT_TRUE(test::setThroughAccessibility(e, test::AccessibleSet::value, r.text));
          break;
        case Arrival::replaced:
          ASSERT_TRUE(test::setThroughAccessibility(e, test::AccessibleSet::replaced, r.text));
          break;
      }
      QCoreApplication::processEvents();
      EXPECT_EQ(stored().at(r.field), r.saved);
    }
  }
  // Typing a port stores nothing before editing ends.
  open("advanced");
  auto* relay = find<QLineEdit>("relayPort");
  type(relay, "70");
  EXPECT_EQ(stored().at("relayPort"), 8787);

  // The Wi-Fi password set whole reaches the keyring as a typed one does, once typing would pause.
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.showWifiCode = true;
    c.joinWifiSSID = "Venue";
  });
  open("general");
  open("link");
  QAccessibleInterface* password = QAccessible::queryAccessibleInterface(find<QLineEdit>("wifiPassword"));
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->text(QAccessible::Name), "Password");
  password->setText(QAccessible::Value, "p;w");
  EXPECT_TRUE(runUntil([&] { return model->joinWifiPayload() == "WIFI:T:WPA;S:Venue;P:p\\;w;;"; }));
}

TEST_F(SettingsWindowTest, LinkModesWifiCodeAndRelay) {
  build();
  open("link");
  click(find("mode:customRelay"));
  EXPECT_EQ(stored().at("linkMode"), "customRelay");
  EXPECT_TRUE(find("customRelayDetails")->isVisible());
  type(find<style::BigField>("relayURL")->edit(), "https://relay.example.org");
  EXPECT_EQ(stored().at("relayURL"), "https://relay.example.org");

  click(find("mode:localNetwork"));
  EXPECT_EQ(stored().at("linkMode"), "localNetwork");
  EXPECT_FALSE(find("wifiRows")->isVisible());
  find<QCheckBox>("showWifiCode")->click();
  EXPECT_EQ(stored().at("showWifiCode"), true);
  EXPECT_TRUE(find("wifiRows")->isVisible());
  type(find<style::BigField>("joinWifiSSID")->edit(), "Venue");
  EXPECT_EQ(stored().at("joinWifiSSID"), "Venue");

  // The password is handed on once typing pauses.
  auto* password = find<QLineEdit>("wifiPassword");
  type(password, "p;w");
  EXPECT_TRUE(runUntil([&] { return model->joinWifiPayload() == "WIFI:T:WPA;S:Venue;P:p\\;w;;"; }));
  type(password, "");
  EXPECT_TRUE(runUntil([&] { return model->joinWifiPayload() == "WIFI:T:nopass;S:Venue;;"; }));
  // Or as the field is left.
  commit(password, "p;w");
  EXPECT_EQ(model->joinWifiPayload(), "WIFI:T:WPA;S:Venue;P:p\\;w;;");
  // The password never reaches the settings file.
  {
    QFile settingsFile(defaults.filePath());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settingsFile.readAll().contains("p;w"));
  }
  // Without a Secret Service the row says the password cannot be stored, once the write is done.
  if (!Keychain::persistent()) {
    EXPECT_TRUE(runUntil([&] { return find<style::TextBlock>("passwordNote")->text().contains("cannot be stored"); }));
    // Shown whole, to its last words, at the window's width and at its narrowest.
    for (int width : {940, root->minimumWidth()}) {
      SCOPED_TRACE(width);
      root->resize(width, 680);
      QCoreApplication::processEvents();
      auto* note = find<style::TextBlock>("passwordNote");
      EXPECT_GE(note->height(), note->heightForWidth(note->width()));
      EXPECT_EQ(cutTexts(root->pane()), std::vector<std::string>{});
    }
    root->resize(940, 680);
  }

  // The code on the join card, read back from its QR image.
  const QString zbar = QStandardPaths::findExecutable("zbarimg");
  if (zbar.isEmpty()) GTEST_SKIP() << "zbarimg not installed";
  const std::optional<QImage> qr = QR::image(*model->joinWifiPayload(), 480);
  ASSERT_TRUE(qr);
  const QString file = dir.file("wifi.png");
  ASSERT_TRUE(qr->save(file));
  QProcess p;
  p.start(zbar, {"--raw", "-q", file});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "WIFI:T:WPA;S:Venue;P:p\\;w;;");
}

TEST_F(SettingsWindowTest, LinkModesTheOrganisationDoesNotAllowAreDimmedAndRefused) {
  build();
  context.linkOrg = [] { return LinkOrgState{"Acme", true, {LinkMode::localNetwork}}; };
  root = std::make_unique<SettingsRootView>(context);
  root->show();
  open("link");
  EXPECT_FALSE(find("mode:publicLink")->isEnabled());
  EXPECT_TRUE(find("mode:localNetwork")->isEnabled());
  EXPECT_NE(find("mode:customRelay")->graphicsEffect(), nullptr);
  EXPECT_NE(root->pane()->findChild<QWidget*>("managedBadge"), nullptr);
  const LinkMode before = model->config().linkMode;
  click(find("mode:customRelay"));
  EXPECT_EQ(model->config().linkMode, before);
}

TEST_F(SettingsWindowTest, AppearanceSwatchesAndFloatingWindows) {
  build();
  style::AppearanceStored start = appearance->stored();
  start.colorMode = style::ColorMode::dark;
  start.onboarded = true;
  appearance->setStored(start);
  open("appearance");
  std::vector<StyleSwatch*> swatches;
  for (QWidget* w : root->pane()->findChildren<QWidget*>())
    if (auto* s = dynamic_cast<StyleSwatch*>(w)) swatches.push_back(s);
  ASSERT_EQ(swatches.size(), 4u);
  std::vector<AppStyleID> order;
  for (StyleSwatch* s : swatches) order.push_back(s->styleID());
  EXPECT_EQ(order, (std::vector<AppStyleID>{AppStyleID::native, AppStyleID::signal, AppStyleID::studio, AppStyleID::aurora}));

  int changes = 0;
  QObject::connect(appearance.get(), &style::AppearanceSettings::storedChanged, [&] { ++changes; });
  click(find("swatch:studio"));
  EXPECT_EQ(appearance->stored().style, AppStyleID::studio);
  EXPECT_EQ(appearance->stored().colorMode, style::ColorMode::dark);
  EXPECT_TRUE(appearance->stored().onboarded);
  EXPECT_EQ(stored("quorvella.appearance.v1").at("style"), "studio");
  click(find("swatch:studio"));
  EXPECT_EQ(changes, 1);

  auto* picker = find<style::PillPicker>("panelStyle");
  EXPECT_FALSE(find("clearNote")->isVisible());
  click(picker->segment(2));
  EXPECT_EQ(stored().at("panelStyle"), "clear");
  EXPECT_TRUE(find("clearNote")->isVisible());
  EXPECT_LE(picker->width(), 320);
  auto* onTop = find<QCheckBox>("panelsAboveFullscreen");
  onTop->click();
  EXPECT_EQ(stored().at("panelsAboveFullscreen"), !Config().panelsAboveFullscreen);
}

TEST_F(SettingsWindowTest, AgentProviderTestStateAndMcpAddress) {
  build();
  open("ai");
  EXPECT_FALSE(find("testConnection")->isVisible());
  click(find("provider:custom"));
  EXPECT_EQ(stored().at("llmProvider"), "custom");
  EXPECT_TRUE(find("customCommand")->isVisible());
  EXPECT_FALSE(find("modelPicker")->isVisible());
  type(find<style::BigField>("customCommand")->edit(), "my-agent");
  EXPECT_EQ(stored().at("customCommand"), "my-agent");
  click(find("provider:claude"));
  EXPECT_EQ(stored().at("llmProvider"), "claude");
  EXPECT_EQ(stored().at("llmModel"), "");
  EXPECT_TRUE(find("modelPicker")->isVisible());

  EXPECT_EQ(find<QLabel>("mcpURL")->text(), "http://127.0.0.1:8799/mcp");
  model->updateConfig([](Config& c) { c.mcpPort = 8811; });
  EXPECT_EQ(find<QLabel>("mcpURL")->text(), "http://127.0.0.1:8811/mcp");
  QGuiApplication::clipboard()->setText("something else");
  click(find("copyMCP"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://127.0.0.1:8811/mcp");
}

TEST_F(SettingsWindowTest, PrivacyExportsFolderAndLines) {
  build({{"QUORVELLA_NO_MIC", "1"}});
  open("privacy");
  const QString shown = find<QLabel>("exportPath")->toolTip();
  EXPECT_TRUE(shown.endsWith("Quorvella/Exports</p>")) << shown.toStdString();
  EXPECT_TRUE(find<style::StatusLine>("chatLine") != nullptr);
  EXPECT_FALSE(find<QCheckBox>("iCloudSync")->isEnabled());
  EXPECT_TRUE(find<style::TextBlock>("syncNote")->text().startsWith("Needs a signed Quorvella build"));

  // A chosen folder under the home folder is shown with "~" and stored in the recap record.
  RecapSettings s = model->recap().settings();
  s.exportDir = "/home/pat/Talks/Exports";
  model->recap().setSettings(s);
  EXPECT_EQ(find<QLabel>("exportPath")->toolTip(), plainToolTip("~/Talks/Exports"));
  EXPECT_EQ(stored(RecapSettings::key).at("exportDir"), "/home/pat/Talks/Exports");
}

TEST_F(SettingsWindowTest, ExportDirFromTheEnvironmentWins) {
  build({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_EXPORT_DIR", "/srv/exports"}}, false);
  open("privacy");
  EXPECT_EQ(find<QLabel>("exportPath")->toolTip(), plainToolTip("/srv/exports"));
  RecapSettings s = model->recap().settings();
  s.exportDir = "/home/pat/Elsewhere";
  model->recap().setSettings(s);
  EXPECT_EQ(find<QLabel>("exportPath")->toolTip(), plainToolTip("/srv/exports"));
  EXPECT_EQ(model->recap().settings().exportDir, "/home/pat/Elsewhere");
}

// Translation pairs a test chooses; the real catalogue underneath names their packages.
TEST_F(SettingsWindowTest, SpeechPaneCountsAndADownloadThatRunsWithoutTheTalkPage) {
  auto fake = std::make_shared<FakeAvailability>();
  fake->languages = {"en", "gl"};
  // Galician: a pair Debian packages and this machine lacks.
  fake->pairs = {{{"en", "gl"}, PairStatus::needsDownload}, {{"gl", "en"}, PairStatus::needsDownload}};
  translation = fake;
  build();
  model->updateConfig([](Config& c) { c.targetLangs = {"gl"}; });
  ASSERT_TRUE(runUntil([&] { return !model->translationLangs().empty(); }));
  runTask(model->languages().refreshMissingPairs());
  ASSERT_FALSE(model->languages().missingPairs().empty());
  open("speech");
  // Galician needs its packs, so it is not counted as on this computer; the helper's languages
  // are not counted either where the helper is not installed (as here).
  EXPECT_EQ(find<style::TextBlock>("languagesLine")->text().toStdString(), languagesLine(0, 0));
  EXPECT_FALSE(find("packsInstalled")->isVisible());
  EXPECT_TRUE(find("download")->isVisible());
  EXPECT_TRUE(find("download")->isEnabled());

  // With no talk page on screen the walk still runs, names the packages and ends the download.
  click(find("download"));
  EXPECT_FALSE(model->languages().downloadingPairs());
  EXPECT_TRUE(find<style::TextBlock>("downloadReport")->text().contains("apertium"))
      << find<style::TextBlock>("downloadReport")->text().toStdString();
  const QString command = find<QLabel>("installCommand")->text();
  EXPECT_TRUE(command.startsWith("sudo apt-get install ")) << command.toStdString();
  EXPECT_TRUE(command.contains("apertium-en-gl")) << command.toStdString();
  EXPECT_TRUE(find("download")->isEnabled());

  for (const char* code : {"gl", "th"}) {
    fake->pairs[{"en", code}] = PairStatus::installed;
    fake->pairs[{code, "en"}] = PairStatus::installed;
  }
  model->setTranslationLanguages({"en", "gl", "th", "sw"}, {"en", "gl", "th"}, {"sw"});
  EXPECT_EQ(find<style::TextBlock>("languagesLine")->text(), "2 on this computer (Apertium) + 0 extended");
}

// Every pane in the five styles, light and dark, at its full height; saved as PNGs when
// QV_SETTINGS_RENDER_DIR names a folder.
TEST_F(SettingsWindowTest, EveryPaneRendersInEveryStyleLightAndDark) {
  const QString out = qEnvironmentVariable("QV_SETTINGS_RENDER_DIR");
  forEveryPaneAndLook([&](const std::string& name, QWidget* p) {
    // The full height of the page at the detail column's width, wrapped lines included.
    const int natural = p->hasHeightForWidth() ? p->heightForWidth(p->width()) : p->sizeHint().height();
    root->resize(940, std::max(680, natural));
    QCoreApplication::processEvents();
    const QImage img = root->grab().toImage();
    ASSERT_FALSE(img.isNull());
    // Something is drawn beyond the background: the detail column is not one colour.
    const QColor corner = img.pixelColor(img.width() - 2, img.height() - 2);
    bool drawn = false;
    for (int y = 10; y < 200 && !drawn; y += 3)
      for (int x = 260; x < 700 && !drawn; x += 3) drawn = img.pixelColor(x, y) != corner;
    EXPECT_TRUE(drawn);
    if (!out.isEmpty()) img.save(QDir(out).filePath(QString::fromStdString(name) + ".png"));
  });
}

// A screen reader in every pane of every style: the window, the sidebar's rows with the shown one
// chosen, and each control of the pane, with its role, name and state.
TEST_F(SettingsWindowTest, EveryControlOfEveryPaneHasItsNameRoleAndState) {
  forEveryPaneAndLook([&](const std::string& name, QWidget*) {
    if (name.find("-dark-") != std::string::npos) return;  // the scheme changes no name or role
    EXPECT_EQ(accessibilityFaults(root.get()), std::vector<std::string>{});
    int chosen = 0;
    for (QWidget* w : root->findChildren<QWidget*>())
      if (w->isVisible() && w->objectName().startsWith("row:")) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (a && a->state().checked) ++chosen;
      }
    // The native list tells its current row itself.
    if (name.rfind("native-", 0) != 0) {
      EXPECT_EQ(chosen, 1);
    }
  });
}

// Every field's text and placeholder and every unchecked box's edge stand out from their ground, as
// drawn, in every style and appearance (4.5:1 for text, 3:1 for a control's edge): in the dark-only
// styles the fields once drew their values near black on the dark field.
TEST_F(SettingsWindowTest, FieldTextPlaceholdersAndBoxEdgesAreLegibleInEveryLook) {
  forEveryPaneAndLook([&](const std::string&, QWidget* p) {
    root->resize(940, 680);
    QCoreApplication::processEvents();
    std::vector<std::string> faint;
    const auto note = [&](const QWidget* w, const QString& what, double ratio) {
      faint.push_back(describe(w, what) + " " + std::to_string(ratio));
    };
    // Only what the window shows whole: a pane taller than the window is cut at its foot.
    std::vector<QWidget*> shown;
    for (QWidget* w : drawnWidgets(p))
      if (w->isEnabled() && root->rect().contains(QRect(w->mapTo(root.get(), QPoint()), w->size())) &&
          w->visibleRegion().boundingRect() == w->rect())
        shown.push_back(w);
    const QImage picture = root->grab().toImage();
    // Every text at 4.5:1 and every symbol at 3:1, the page list's too.
    for (const std::string& line : faintMarks(picture, root.get(), root.get())) faint.push_back(line);
    for (QWidget* w : shown) {
      if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->text().isEmpty()) {
        if (const double c = fieldTextContrast(picture, e, root.get()); c < 4.5) note(e, e->text(), c);
      } else if (auto* b = qobject_cast<QCheckBox*>(w); b && !b->isChecked()) {
        if (const double c = checkBoxEdgeContrast(picture, b, root.get()); c < 3) note(b, "edge", c);
      }
    }
    // The placeholders, each field emptied in turn; a placeholder is read as text is.
    for (QWidget* w : shown) {
      auto* e = qobject_cast<QLineEdit*>(w);
      if (!e || e->placeholderText().isEmpty()) continue;
      const QSignalBlocker quiet(e);
      const QString was = e->text();
      e->setText({});
      if (const double c = fieldTextContrast(root->grab().toImage(), e, root.get()); c < 4.5)
        note(e, e->placeholderText(), c);
      e->setText(was);
    }
    EXPECT_EQ(faint, std::vector<std::string>{});
  });
}

// At the window's narrowest width, in every style and appearance, nothing of a pane lies beyond
// its right edge, no picker is narrower than its shown entry and no wrapping text is cut.
TEST_F(SettingsWindowTest, EveryPaneFitsTheNarrowestWindow) {
  forEveryPaneAndLook([&](const std::string& name, QWidget* p) {
    root->resize(root->minimumWidth(), 680);
    QCoreApplication::processEvents();
    const int natural = p->hasHeightForWidth() ? p->heightForWidth(p->width()) : p->sizeHint().height();
    root->resize(root->minimumWidth(), std::max(680, natural));
    QCoreApplication::processEvents();
    EXPECT_EQ(beyondRightEdge(p), std::vector<std::string>{});
    EXPECT_EQ(cutPickers(p), std::vector<std::string>{});
    // Card subtitles are cut to one line by design in the three styles that set them on the
    // header's row; every other text is whole.
    std::vector<std::string> cut = cutTexts(p);
    if (name.rfind("signal", 0) == 0 || name.rfind("studio", 0) == 0 || name.rfind("aurora", 0) == 0)
      std::erase_if(cut, [](const std::string& line) { return line.find("'cardSubtitle'") != std::string::npos; });
    EXPECT_EQ(cut, std::vector<std::string>{});
    EXPECT_EQ(cutKitControls(p), std::vector<std::string>{});
    // Every note and help that wraps shows all its lines.
    std::vector<std::string> cutNotes;
    for (QWidget* w : drawnWidgets(p)) {
      auto* t = qobject_cast<style::TextBlock*>(w);
      if (t && t->hasHeightForWidth() && !t->text().trimmed().isEmpty() && t->heightForWidth(t->width()) > t->height() + 1)
        cutNotes.push_back(describe(t, t->shownText()));
    }
    EXPECT_EQ(cutNotes, std::vector<std::string>{});
  });
}

// Inside a private keyring session (run-with-keyring): the join Wi-Fi password goes to the
// Secret Service and comes back into a fresh pane; clearing the field deletes it.
class SettingsKeyring : public SettingsWindowTest {
 protected:
  // The Link pane with the Wi-Fi code on for the network "Venue".
  void openWifiCode() {
    ASSERT_TRUE(Keychain::persistent());
    build();
    model->updateConfig([](Config& c) {
      c.linkMode = LinkMode::localNetwork;
      c.showWifiCode = true;
      c.joinWifiSSID = "Venue";
    });
    open("link");
  }
};

TEST_F(SettingsKeyring, JoinWifiPasswordRoundTrip) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a private keyring session";
  openWifiCode();
  commit(find<QLineEdit>("wifiPassword"), "s3cret;x");
  EXPECT_FALSE(find("passwordNote")->isVisible());
  EXPECT_EQ(Keychain::get("join-wifi-password"), "s3cret;x");
  EXPECT_EQ(model->joinWifiPayload(), "WIFI:T:WPA;S:Venue;P:s3cret\\;x;;");
  open("general");
  open("link");
  EXPECT_EQ(find<QLineEdit>("wifiPassword")->text(), "s3cret;x");
  commit(find<QLineEdit>("wifiPassword"), "");
  EXPECT_EQ(Keychain::get("join-wifi-password"), std::nullopt);
  EXPECT_EQ(model->joinWifiPayload(), "WIFI:T:nopass;S:Venue;;");
}

// A password typed while the keyring's unlock prompt stands unanswered (a read gave up on it):
// the row says it is not saved yet, past the time a write waits, and once the presenter answers
// the prompt it is stored and the note goes.
TEST_F(SettingsKeyring, APasswordTypedWhileTheUnlockPromptStandsIsSavedOnceItIsAnswered) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a private keyring session";
  SilentPrompter prompter;
  ASSERT_TRUE(prompter.registered());
  openWifiCode();
  const SystemKeyring raw{std::string(Keychain::service)};
  ASSERT_EQ(raw.write("account-key", "stored account-key", false).status, SystemKeyring::Status::ok);
  lockDefault();
  Keychain::setInteractive(true);
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  Keychain::askAgain();
  EXPECT_TRUE(runTask(Keychain::fetchRead("account-key")).refused);
  ASSERT_TRUE(SystemKeyring::unlockPromptUp());

  commit(find<QLineEdit>("wifiPassword"), "typed-at-the-prompt");
  auto note = [&] { return find<style::TextBlock>("passwordNote"); };
  ASSERT_TRUE(runUntil([&] { return note()->isVisible(); }));
  EXPECT_TRUE(note()->text().contains("not saved yet")) << note()->text().toStdString();
  ASSERT_TRUE(runUntil([] { return SystemKeyring::unlockAsked(); }));
  runFor(std::chrono::milliseconds(2000));
  EXPECT_TRUE(note()->text().contains("not saved yet")) << note()->text().toStdString();
  EXPECT_EQ(model->joinWifiPayload(), "WIFI:T:WPA;S:Venue;P:typed-at-the-prompt;;");

  prompter.answer("throwaway-login");
  ASSERT_TRUE(runUntil([&] { return !note()->isVisible(); }, std::chrono::seconds(30)));
  EXPECT_EQ(raw.read("join-wifi-password", false).data, "typed-at-the-prompt");
  EXPECT_EQ(prompter.begun(), 1);
  Keychain::set(std::nullopt, "join-wifi-password");
}

// The keyring locked with no prompt up yet: the password's own write opens the unlock prompt,
// after the row was drawn. The row says it is not saved yet while the prompt stands unanswered,
// past the time one write waits on it, and the note goes once the prompt is answered and the
// password is stored.
TEST_F(SettingsKeyring, APasswordWhoseWriteOpensTheUnlockPromptIsSaidNotSavedUntilItIsAnswered) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a private keyring session";
  SilentPrompter prompter;
  ASSERT_TRUE(prompter.registered());
  openWifiCode();
  lockDefault();
  Keychain::setInteractive(true);
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  ASSERT_FALSE(SystemKeyring::unlockPromptUp());
  const int promptsBefore = prompter.begun();

  commit(find<QLineEdit>("wifiPassword"), "typed-before-the-prompt");
  auto note = [&] { return find<style::TextBlock>("passwordNote"); };
  ASSERT_TRUE(runUntil([&] { return note()->isVisible(); })) << "the write's own prompt came up unsaid";
  EXPECT_TRUE(note()->text().contains("not saved yet")) << note()->text().toStdString();
  EXPECT_TRUE(SystemKeyring::unlockPromptUp());
  runFor(std::chrono::milliseconds(2500));
  EXPECT_TRUE(note()->isVisible());
  EXPECT_TRUE(note()->text().contains("not saved yet")) << note()->text().toStdString();

  prompter.answer("throwaway-login");
  ASSERT_TRUE(runUntil([&] { return !note()->isVisible(); }, std::chrono::seconds(30)));
  const SystemKeyring raw{std::string(Keychain::service)};
  EXPECT_EQ(raw.read("join-wifi-password", false).data, "typed-before-the-prompt");
  EXPECT_EQ(prompter.begun(), promptsBefore + 1);
  Keychain::set(std::nullopt, "join-wifi-password");
}

// Inside a private D-Bus session whose Secret Service takes 5 s to answer every write
// (run-with-slow-keyring): typing the password never waits for the keyring, the keyring is handed
// the text once typing pauses (never each keystroke, so a write still under way when the
// application quits is never a part of the password), and what is typed while a write is under
// way makes one more write, of the last text, which is the one stored.
class SettingsSlowKeyring : public SettingsKeyring {};

TEST_F(SettingsSlowKeyring, TypingNeverWaitsAndTheLastTextIsStored) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_SLOW_KEYRING")) GTEST_SKIP() << "needs the slow keyring session";
  openWifiCode();
  const QString logFile = qEnvironmentVariable("SLOW_SECRETS_LOG");
  auto writes = [&] {
    QStringList lines;
    QFile f(logFile);
    if (f.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return lines;
  };
  auto* field = find<QLineEdit>("wifiPassword");
  field->setFocus();
  QTest::keyClicks(field, "venue");
  // One write once typing pauses, of the whole word: none for its first letters.
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes() == QStringList{"begin store join-wifi-password venue"}; }, 20000))
      << writes().join("\n").toStdString();
  // It is under way, for 5 s: the rest is typed meanwhile, each keystroke handled at once.
  QTest::keyClicks(field, ";2026");
  EXPECT_EQ(field->text(), "venue;2026");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->joinWifiPayload() == "WIFI:T:WPA;S:Venue;P:venue\\;2026;;"; }, 2000))
      << "the join card reads the newest text before the keyring answers";
  EXPECT_EQ(writes(), QStringList{"begin store join-wifi-password venue"});
  EXPECT_EQ(Keychain::get("join-wifi-password"), "venue;2026");

  // Then one more write, of the last text: none for the keystrokes between.
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes().size() == 4; }, 60000)) << writes().join("\n").toStdString();
  EXPECT_EQ(writes(), (QStringList{"begin store join-wifi-password venue", "end store join-wifi-password venue",
                                   "begin store join-wifi-password venue;2026",
                                   "end store join-wifi-password venue;2026"}));
  EXPECT_FALSE(find("passwordNote")->isVisible());
  // Read back from the keyring itself, in a fresh pane.
  open("general");
  open("link");
  EXPECT_EQ(find<QLineEdit>("wifiPassword")->text(), "venue;2026");
}

}  // namespace
}  // namespace qv::test
