/*
 * Checks the enterprise settings cards, first through their free helper functions and then through
 * a real widget tree. The fixture joins the view to a real EnterpriseModel, while the keyring, the
 * organisation's state, delivered keys and audio devices are plain fields that callbacks read. A
 * test prepares those fields, calls build(), then acts on widgets found by object name and
 * compares the model with what is shown. Work that the view defers needs the event loop, so
 * helpers end with settle(), and widgets are often looked up again after a change because a card
 * may have been rebuilt.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/UI/EnterpriseSettingsView.h"
#include "Platform/Defaults/UserDefaults.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/StyleEnv.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using namespace EnterpriseCards;

// Channel names count from 1, as "Input 1", while channel indexes in the settings count from 0.
AudioInputDevice device(std::string uid, int channels, bool isDefault) {
  AudioInputDevice d;
  d.uid = uid;
  d.name = "Interface " + uid;
  d.channelCount = channels;
  for (int i = 0; i < channels; ++i) d.channelNames.push_back("Input " + std::to_string(i + 1));
  d.isDefault = isDefault;
  return d;
}

// Covers the helpers that need no widgets. An empty endpoint means the default and raises no
// warning, but one made of spaces is an entry that cannot be used and does.
TEST(EnterpriseCards, EndpointNotesChannelListsAndTexts) {
  struct Row {
    const char* value;
    bool websocket;
    bool warns;
  } rows[] = {
      {"", true, false},
      {"wss://eu.example.com/v1/listen", true, false},
      {"ws://localhost:9000", true, false},
      {"ws://127.0.0.1:9000", true, false},
      {"ws://[::1]:9000", true, false},
      {"ws://example.com", true, true},
      {"   ", true, true},
      {"https://api.example.eu", false, false},
      {"http://translate.example.com", false, true},
      {"wss://user@example.com", true, true},
  };
  for (const Row& r : rows) {
    const auto [warns, text] = endpointNote(r.value, r.websocket);
    EXPECT_EQ(warns, r.warns) << r.value;
    if (warns) {
      EXPECT_EQ(text, r.websocket ? "Use wss:// (plain ws only to localhost); the default is used until then."
                                  : "Use https:// (plain http only to localhost); the default is used until then.");
    } else {
      EXPECT_TRUE(text.starts_with(r.websocket ? "Data residency: send audio" : "Data residency: send text")) << r.value;
    }
  }

  // Add all: a held row keeps what it had (and moves after the new first row); beyond the
  // device's channels rows go; an unplugged device gives way to the default one.
  EnterpriseSettings s;
  ChannelConfig held;
  held.id = "panel";
  held.channel = 1;
  held.label = "Dr. Sato";
  held.locale = "ja_JP";
  held.provider = SpeechProviderKind::deepgram;
  held.backup = true;
  // Channel 5 lies outside a two-channel device, so this row must go although it is otherwise a
  // copy of the held one.
  ChannelConfig beyond = held;
  beyond.id = "far";
  beyond.channel = 5;
  s.channels = {held, beyond};
  s.inputDeviceUID = "two";
  auto added = addAll(s, {device("two", 2, false)}, "en_US");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->size(), 2u);
  // Channel 0 had no row, so a new one is made: its id counts from 1 and its label is the device's
  // own channel name.
  EXPECT_EQ((*added)[0].id, "ch1");
  EXPECT_EQ((*added)[0].label, "Input 1");
  EXPECT_EQ((*added)[0].locale, "en_US");
  EXPECT_TRUE((*added)[0].enabled);
  // The whole row is compared, so provider and backup must survive as well as label and locale.
  EXPECT_EQ((*added)[1], held);
  s.inputDeviceUID = "unplugged";
  added = addAll(s, {device("a", 1, false), device("b", 3, true)}, "en_US");
  ASSERT_TRUE(added);
  // No device has the stored UID, so the default device "b" decides: channel 1 reuses the held row
  // and channels 0 and 2 get new ones, which makes 3.
  EXPECT_EQ(added->size(), 3u);
  // With the stored device gone and no default there is no device to add from, so the result is
  // nullopt. The next line differs: a matching device with no channels gives a list that exists
  // but is empty.
  EXPECT_FALSE(addAll(s, {device("a", 1, false)}, "en_US"));
  EXPECT_TRUE(addAll(s, {device("unplugged", 0, false)}, "en_US")->empty());

  // The current locale is appended when the list lacks it, so a stored choice can still be shown;
  // the second call shows that a listed one is not doubled.
  EXPECT_EQ(locales({"en-US", "de-DE"}, "th_TH"), (std::vector<std::string>{"en-US", "de-DE", "th_TH"}));
  EXPECT_EQ(locales({"en-US", "de-DE"}, "de-DE"), (std::vector<std::string>{"en-US", "de-DE"}));
  EXPECT_EQ(holdText(1.0), "1.0 s");
  // 2.25 is exact in binary and lies halfway between two readouts; the tie goes to the even digit,
  // giving 2.2 and not 2.3.
  EXPECT_EQ(holdText(2.25), "2.2 s");
  EXPECT_EQ(portNote(0), "Starting\u2026");
  EXPECT_EQ(portNote(19510), "Advertised on the local network (port 19510). Nodes on other networks can enter this "
                             "computer's address and port.");
  EnterpriseSettings ext;
  EXPECT_EQ(externalProvider(ext), std::nullopt);
  ext.translationProvider = TranslationProviderKind::deepl;
  EXPECT_EQ(externalProvider(ext), "DeepL");
  ext.speechProvider = SpeechProviderKind::openai;
  // With both providers external, the speech provider is the one named.
  EXPECT_EQ(externalProvider(ext), "OpenAI");
  EXPECT_EQ(endpointPlaceholder("mt.deepl"), "https://api.deepl.com (default, by key type)");
}

// Callbacks read keys, managed, delivered and devices at the time of the call, so a test may
// change these fields directly. Doing so signals nothing; the view has to be built, changed or
// poked to notice. Members are destroyed in reverse order, so root, with the view inside it, goes
// before the model, and the model before the fields it reads.
struct ViewFixture : ::testing::Test {
  test::TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  std::map<std::string, std::string> keys;  // the keyring the view writes and the model reads
  org::ManagedState managed;
  std::map<std::string, std::string> delivered;
  std::vector<AudioInputDevice> devices = {device("two", 2, true)};
  std::unique_ptr<EnterpriseModel> model;
  std::unique_ptr<QWidget> root;
  EnterpriseSettingsView* view = nullptr;

  void SetUp() override {
    EnterpriseModel::Environment env;
    env.defaults = &defaults;
    // Looks the key up on each call, so a key saved through the view is there for the model's next
    // connection test.
    env.keychain = [this](std::string_view account) -> std::optional<std::string> {
      auto it = keys.find(std::string(account));
      if (it == keys.end()) return std::nullopt;
      return it->second;
    };
    model = std::make_unique<EnterpriseModel>(env);
  }
  // The hooks are shared by the whole process, and a test may store lambdas that refer to its own
  // locals, so they are emptied before the next test.
  void TearDown() override { enterpriseNodeHooks() = {}; }

  // Call this after setting the fields the first build should see. edit() works earlier too,
  // because SetUp() has already made the model.
  void build(const style::AppStyle& s = style::AppStyle::native()) {
    EnterpriseViewContext c;
    c.model = model.get();
    c.managed = [this] { return managed; };
    c.deliveredBy = [this](const std::string& provider) -> std::optional<std::string> {
      auto it = delivered.find(provider);
      if (it == delivered.end()) return std::nullopt;
      return it->second;
    };
    c.devices = [this] { return devices; };
    c.storeKey = [this](const std::string& value, const std::string& account) {
      // An empty value means delete, which is how removing a key reaches the map.
      if (value.empty()) keys.erase(account);
      else keys[account] = value;
    };
    root = std::make_unique<QWidget>();
    style::setAppStyle(root.get(), s);
    auto* layout = new QVBoxLayout(root.get());
    view = new EnterpriseSettingsView(std::move(c), true, true, root.get());
    layout->addWidget(view);
    root->resize(820, 1000);
    root->show();
    settle();
  }
  // Runs the event loop for 20 ms so that queued updates happen before the next check.
  void settle() { test::runFor(std::chrono::milliseconds(20)); }
  template <class T = QWidget>
  T* find(QWidget* in, const QString& name) {
    // The search goes down through all descendants and gives null if none matches, which the tests
    // use to check that a row is absent.
    return in->findChild<T*>(name);
  }
  QWidget* card(const char* name) { return find(view, name); }
  void click(QWidget* w) {
    // ASSERT leaves this helper and not the calling test, so a missing widget is reported here and
    // the test carries on.
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }
  // Copies the settings, changes the copy and sets it whole, so the view sees one change however
  // many fields the callback touches.
  void edit(const std::function<void(EnterpriseSettings&)>& change) {
    EnterpriseSettings s = model->settings();
    change(s);
    model->setSettings(s);
    settle();
  }
};

TEST_F(ViewFixture, ProviderCardsEditKeysEndpointsAndTests) {
  build();
  // On-device: no model, endpoint or key rows.
  EXPECT_FALSE(find(card("speechProvidersCard"), "keyRow:stt-deepgram"));
  EXPECT_FALSE(find(card("speechProvidersCard"), "endpointRow:stt.deepgram"));
  // The radio button's own click() needs no mouse position, so it works wherever the button lies
  // in the window.
  find<QRadioButton>(view, "speechProvider:deepgram")->click();
  settle();
  EXPECT_EQ(model->settings().speechProvider, SpeechProviderKind::deepgram);
  QWidget* row = find(view, "keyRow:stt-deepgram");
  ASSERT_TRUE(row);
  auto* field = find<QLineEdit>(row, "keyField");
  auto* save = find<style::PillButton>(row, "saveKey");
  EXPECT_EQ(field->placeholderText(), "Paste API key");
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(find(row, "removeKey")->isVisible());

  // Saved trimmed; the field empties and says the key is kept.
  field->setText("  dg-secret \n");
  EXPECT_TRUE(save->isEnabled());
  click(save);
  EXPECT_EQ(keys["provider-stt-deepgram"], "dg-secret");
  // Found afresh after the save, so the checks read the row that is shown now.
  row = find(view, "keyRow:stt-deepgram");
  field = find<QLineEdit>(row, "keyField");
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(field->placeholderText(), "API key saved in the keyring");
  EXPECT_TRUE(find(row, "removeKey")->isVisible());
  // A draft of spaces may be saved: it deletes the key.
  field->setText("   ");
  click(find(row, "saveKey"));
  EXPECT_FALSE(keys.count("provider-stt-deepgram"));
  EXPECT_EQ(find<QLineEdit>(row, "keyField")->placeholderText(), "Paste API key");

  // The test answers in its result line; without a key it fails, in the warning colour.
  click(find(row, "testConnection"));
  // The result arrives asynchronously, so the loop runs until the model has one. The key was
  // deleted just above, hence the failure expected below.
  ASSERT_TRUE(test::runUntil([&] { return model->testResults().count("stt-deepgram") > 0; }));
  settle();
  auto* result = find(row, "testResult");
  EXPECT_TRUE(result->isVisible());
  EXPECT_EQ(find<style::TextBlock>(result, "resultText")->text().toStdString(), model->testResults().at("stt-deepgram").text);
  EXPECT_FALSE(model->testResults().at("stt-deepgram").ok);

  // Endpoint: stored as typed with every keystroke, flagged until acceptable, removed when cleared.
  QWidget* endpoint = find(view, "endpointRow:stt.deepgram");
  auto* url = find<QLineEdit>(endpoint, "endpointField");
  url->setFocus();
  QTest::keyClicks(url, "ws://example.com");
  // The model is checked without settling: each keystroke is stored at once, even while the
  // address is not acceptable.
  EXPECT_EQ(model->settings().endpoints.at("stt.deepgram"), "ws://example.com");
  EXPECT_TRUE(find(endpoint, "endpointWarning")->isVisible());
  url->clear();
  QTest::keyClicks(url, "ws://localhost:9");
  EXPECT_FALSE(find(endpoint, "endpointWarning")->isVisible());
  EXPECT_EQ(find<QLineEdit>(endpoint, "endpointField"), url);  // typing never rebuilt the card under the field
  auto* region = find<QToolButton>(endpoint, "region");
  ASSERT_TRUE(region && region->menu());
  region->menu()->actions().at(1)->trigger();  // the first preset
  settle();
  EXPECT_TRUE(model->settings().endpoints.at("stt.deepgram").starts_with("wss://"));
  region->menu()->actions().at(0)->trigger();  // Default
  EXPECT_FALSE(model->settings().endpoints.count("stt.deepgram"));

  // Translation: both cloud translators keep a key and an endpoint, whichever is chosen.
  EXPECT_TRUE(find(card("translationProvidersCard"), "keyRow:mt-deepl"));
  EXPECT_TRUE(find(card("translationProvidersCard"), "keyRow:mt-google"));
  EXPECT_TRUE(find(card("translationProvidersCard"), "endpointRow:mt.google"));
  // The picture is not compared with anything and the result of save() is not checked, so this
  // line cannot fail the test.
  root->grab().save(QString(QV_TEST_OUTPUT_DIR "/enterprise-providers.png"));
}

TEST_F(ViewFixture, OrganisationPadlocksTheChoiceAndDeliversKeys) {
  // Set before build() so that the first layout is already padlocked.
  managed = style::padlockedBy("Riverside Choir", org::ManagedKey::providers);
  delivered["deepgram"] = "Riverside Choir";
  edit([](EnterpriseSettings& s) { s.speechProvider = SpeechProviderKind::deepgram; });
  // The keyring holds a key for the same provider too, so the row has to prefer the delivered one
  // over a stored one.
  keys["provider-stt-deepgram"] = "the presenter's own";
  build(style::AppStyle::signal());
  EXPECT_FALSE(find(view, "speechProvider")->isEnabled());
  EXPECT_FALSE(find(view, "translationProvider")->isEnabled());
  auto badges = view->findChildren<style::ManagedBadge*>();
  ASSERT_EQ(badges.size(), 2);
  EXPECT_TRUE(badges[0]->isVisible());
  EXPECT_EQ(badges[0]->label(), "MANAGED BY RIVERSIDE CHOIR");  // the signal style's upper-case labels
  // The delivered key replaces the keyring line; the test still works, the other rows too.
  QWidget* row = find(view, "keyRow:stt-deepgram");
  EXPECT_TRUE(find(row, "deliveredNote"));
  EXPECT_FALSE(find(row, "keyField"));
  // The padlock covers the choice of provider, not the rows beneath it: testing, the other
  // provider's key and the endpoint stay usable.
  EXPECT_TRUE(find(row, "testConnection")->isEnabled());
  EXPECT_TRUE(find(view, "keyRow:mt-deepl")->findChild<QLineEdit*>("keyField")->isEnabled());
  EXPECT_TRUE(find(view, "endpointRow:stt.deepgram")->isEnabled());
  root->grab().save(QString(QV_TEST_OUTPUT_DIR "/enterprise-providers-managed.png"));

  // The padlock lifted: the pickers work again once the view looks again.
  managed = org::ManagedState::none();
  delivered.clear();
  // Clearing the two fields sends no signal, so the view must be told to read its callbacks again.
  view->poke();
  settle();
  EXPECT_TRUE(find(view, "speechProvider")->isEnabled());
  EXPECT_TRUE(find(find(view, "keyRow:stt-deepgram"), "keyField"));
}

TEST_F(ViewFixture, MultichannelRowsAddRemoveAndHandover) {
  build();
  QWidget* mc = card("multichannelCard");
  EXPECT_FALSE(find(mc, "inputDevice"));  // only the switch while off
  // Stored while multichannel is off, so the row exists before the rows can be seen and must be
  // kept by "add all".
  edit([](EnterpriseSettings& s) {
    ChannelConfig c;
    c.id = "panel";
    c.channel = 1;
    c.label = "Dr. Sato";
    c.locale = "xx_YY";
    s.channels = {c};
  });
  find<QCheckBox>(view, "multichannel")->click();
  settle();
  ASSERT_TRUE(find(view, "inputDevice"));
  // No input device is stored, so the default two-channel one is used. Channel 0 gets the new row
  // ch1, and the held row for channel 1 moves to second place.
  click(find(view, "addAllChannels"));
  ASSERT_EQ(model->settings().channels.size(), 2u);
  EXPECT_EQ(model->settings().channels[0].id, "ch1");
  EXPECT_EQ(model->settings().channels[1].label, "Dr. Sato");
  QWidget* panel = find(view, "channel:panel");
  ASSERT_TRUE(panel);
  // The number shown is the channel index plus one: index 1 reads "Ch 2".
  EXPECT_EQ(find<QLabel>(panel, "channelNumber")->text(), "Ch 2");
  // A locale the recognizer does not list stays, as the last choice.
  auto* locale = find<QComboBox>(panel, "channelLocale");
  EXPECT_EQ(locale->currentData().toString(), "xx_YY");
  EXPECT_EQ(locale->currentIndex(), locale->count() - 1);
  // Typing a speaker name keeps the field (no rebuild) and stores each keystroke.
  auto* speaker = find<QLineEdit>(panel, "speaker");
  speaker->setFocus();
  QTest::keyClicks(speaker, " (JP)");
  EXPECT_EQ(model->settings().channels[1].label, "Dr. Sato (JP)");
  EXPECT_EQ(find<QLineEdit>(find(view, "channel:panel"), "speaker"), speaker);
  // Backup switches only while this computer runs as a node; the stored values stay.
  EXPECT_FALSE(find(panel, "channelBackup"));
  // Switching node mode on and off again must not cost the channel rows, so the panel is found
  // once more below.
  edit([](EnterpriseSettings& s) { s.runAsNode = true; });
  EXPECT_TRUE(find(find(view, "channel:panel"), "channelBackup"));
  edit([](EnterpriseSettings& s) { s.runAsNode = false; });
  // The hold readout.
  find<QSlider>(view, "handoverHold")->setValue(200);
  settle();
  EXPECT_EQ(model->settings().handoverHold, 2.0);
  EXPECT_EQ(find<style::TextBlock>(view, "holdValue")->text(), "2.0 s");
  root->grab().save(QString(QV_TEST_OUTPUT_DIR "/enterprise-multichannel.png"));
  click(find(find(view, "channel:panel"), "removeChannel"));
  ASSERT_EQ(model->settings().channels.size(), 1u);
  EXPECT_EQ(model->settings().channels[0].id, "ch1");
  // Off again: the rows go, the list stays.
  find<QCheckBox>(view, "multichannel")->click();
  settle();
  EXPECT_FALSE(find(view, "channel:ch1"));
  EXPECT_EQ(model->settings().channels.size(), 1u);
}

TEST_F(ViewFixture, NodesCardPairingAndNodeMode) {
  std::uint16_t port = 0;
  int started = 0;
  std::function<void()> changed;
  EnterpriseNodeHooks& hooks = enterpriseNodeHooks();
  // The hooks are in place before build(), since the view hands its refresh callback to watch
  // while it is being set up. Port and counter are captured by reference, so the test can change
  // or read them later.
  hooks.serverPort = [&] { return port; };
  hooks.startNodeMode = [&] { ++started; };
  hooks.clientState = [] { return std::string("Looking for the presenter computer\u2026"); };
  hooks.watch = [&](QObject*, std::function<void()> f) { changed = std::move(f); };
  build();
  find<QCheckBox>(view, "acceptNodes")->click();
  settle();
  EXPECT_TRUE(model->settings().acceptNodes);
  EXPECT_EQ(find<style::TextBlock>(view, "pairingCode")->text().toStdString(), model->pairingCode());
  // A code spent by failed pairings is replaced where the technician reads it.
  const std::string spent = model->pairingCode();
  model->renewPairingCode();
  settle();
  EXPECT_NE(model->pairingCode(), spent);
  EXPECT_EQ(find<style::TextBlock>(view, "pairingCode")->text().toStdString(), model->pairingCode());
  EXPECT_EQ(find<style::TextBlock>(view, "portNote")->text(), "Starting\u2026");
  port = 19510;
  // Changing the port variable does not notify the view; the test fires the callback caught by
  // watch, as a server would on starting to listen.
  ASSERT_TRUE(changed);
  changed();
  EXPECT_TRUE(find<style::TextBlock>(view, "portNote")->text().contains("port 19510"));

  find<QCheckBox>(view, "runAsNode")->click();
  settle();
  EXPECT_TRUE(model->settings().runAsNode);
  // The box starts node mode through the hook exactly once, besides storing the setting.
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(find(view, "nodeClientState")->isVisible());
  auto* code = find<QLineEdit>(view, "nodePairingCode");
  auto* save = find(view, "saveNodeCode");
  code->setText("12345");
  EXPECT_FALSE(save->isEnabled());
  // The button goes by the raw text: five characters leave it off, and a space as the sixth turns
  // it on. The code is trimmed when saved, so "12345" is what reaches the keyring.
  code->setText("12345 ");
  EXPECT_TRUE(save->isEnabled());
  click(save);
  EXPECT_EQ(keys["node-pairing-code"], "12345");
  EXPECT_TRUE(code->text().isEmpty());
  root->grab().save(QString(QV_TEST_OUTPUT_DIR "/enterprise-nodes.png"));
}

}  // namespace
}  // namespace qv
