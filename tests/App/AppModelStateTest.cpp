// The model's start-up decisions, the settings observer and its derived values.

#include "AppModelFixture.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/RelayMessage.h"
#include "Platform/Translation/Translator.h"

using namespace qv;
using namespace qv::test;

namespace {

// Rereads the storage first, so the tests judge what was written out and not a value still held in
// memory. A missing key gives a null Json, which the test of a scripted run relies on.
json::Json stored(UserDefaults& defaults) {
  defaults.reload();
  std::optional<std::string> text = defaults.string(ConfigStore::storageKey);
  return text ? json::parse(*text) : json::Json();
}

}  // namespace

TEST_F(AppModelTest, FirstPersistentStartSavesAFreshSlugAndKeepsTheLanRewriteInMemory) {
  // These two variables leave saving on, whereas the unknown name in the next test turns it off.
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_DEBUG_WINDOWS", "1"}});
  EXPECT_TRUE(model->persistConfig());
  const std::string slug = model->config().slug;
  EXPECT_FALSE(slug.empty());
  EXPECT_EQ(model->config().relayURL, "http://127.0.0.1:8787");

  json::Json record = stored(defaults);
  // The saved slug must be the one in use, or the next start would open a different room.
  EXPECT_EQ(record.at("slug"), slug);
  EXPECT_EQ(record.at("relayURL"), Config::defaultRelayURL());

  // Later writes still keep the stored address, and the rewrite never reaches the file.
  model->updateConfig([](Config& c) { c.title = "Renamed"; });
  record = stored(defaults);
  EXPECT_EQ(record.at("title"), "Renamed");
  EXPECT_EQ(record.at("relayURL"), Config::defaultRelayURL());
}

TEST_F(AppModelTest, ScriptedRunSavesNothing) {
  // The value is empty on purpose: the variable's presence alone makes the run a scripted one.
  auto model = makeModel({{"QUORVELLA_ANYTHING", ""}});
  EXPECT_FALSE(model->persistConfig());
  model->updateConfig([](Config& c) { c.title = "Not saved"; });
  EXPECT_TRUE(stored(defaults).is_null());
}

TEST_F(AppModelTest, OnlyTheExactDefaultRelayAddressIsRewritten) {
  Config c;
  c.slug = "kept-slug";
  c.relayURL = Config::defaultRelayURL() + "/";
  // Must be stored before makeModel, because the model takes up its settings as it starts. The
  // added slash makes the address differ from the default by one character, enough to leave it
  // alone.
  defaults.set(ConfigStore::storageKey, json::dump(json::encode(c)));
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  EXPECT_EQ(model->config().relayURL, Config::defaultRelayURL() + "/");
  EXPECT_EQ(model->config().slug, "kept-slug");
}

TEST_F(AppModelTest, EnvironmentOverridesApplyAfterTheStartUpAdjustments) {
  auto model = makeModel({{"QUORVELLA_SLUG", "env-room"}, {"QUORVELLA_LINK", "local"}});
  EXPECT_EQ(model->config().slug, "env-room");
  EXPECT_EQ(model->config().linkMode, LinkMode::localNetwork);
}

TEST_F(AppModelTest, SettingsObserverNotifiesOnChangeAndHandsTheGlossaryOn) {
  auto model = makeModel();
  int notified = 0;
  // Connected after the model is built, so that changes made during start-up are not counted.
  QObject::connect(model.get(), &AppModel::configChanged, [&] { ++notified; });
  model->setConfig(model->config());
  EXPECT_EQ(notified, 0);
  model->updateConfig([](Config& c) { c.glossary = {"Quorvella", "Kubernetes"}; });
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(model->translator().glossary, (std::vector<std::string>{"Quorvella", "Kubernetes"}));
}

TEST_F(AppModelTest, ErrorsAreEchoedEveryTimeTheyAreWritten) {
  auto model = makeModel();
  int notified = 0;
  QObject::connect(model.get(), &AppModel::lastErrorChanged, [&] { ++notified; });
  testing::internal::CaptureStderr();
  model->setLastError("Something failed");
  model->setLastError("Something failed");
  model->setLastError(std::nullopt);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "quorvella error: Something failed\nquorvella error: Something failed\n");
  // Three writes give two signals: the repeated text changes nothing, while clearing it does.
  // Clearing prints no line.
  EXPECT_EQ(notified, 2);
}

TEST(AppModelHelpers, JoinLinkTrimsBlanksAndSlashesOfTheBase) {
  struct Row {
    std::string base, expected;
  };
  // Blanks and slashes can be mixed at the end: in the third row the slash only becomes the last
  // character once the space and tab are gone. An empty base still gives a path.
  const std::vector<Row> rows = {
      {"https://x.example", "https://x.example/m/room"},
      {"https://x.example/", "https://x.example/m/room"},
      {" https://x.example/ \t", "https://x.example/m/room"},
      {"http://10.0.0.2:8787//", "http://10.0.0.2:8787/m/room"},
      {"", "/m/room"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    EXPECT_EQ(AppModel::joinURL(row.base, "room"), row.expected);
  }
}

TEST(AppModelHelpers, LocalSlugIsAdjectiveNounAndATwoDigitNumber) {
  // The slug is random, so many draws are needed to make a number outside 10 to 99 likely to show.
  for (int i = 0; i < 300; ++i) {
    const std::string slug = AppModel::localSlug();
    const auto last = slug.rfind('-');
    // Stops here without a hyphen: npos + 1 wraps to 0, and stoi would then throw on a word.
    ASSERT_NE(last, std::string::npos);
    const int number = std::stoi(slug.substr(last + 1));
    EXPECT_GE(number, 10);
    EXPECT_LE(number, 99);
    // Exactly two hyphens mean neither word has one of its own and the number carries no minus
    // sign.
    EXPECT_EQ(std::count(slug.begin(), slug.end(), '-'), 2);
  }
}

TEST_F(AppModelTest, CaptionTextAndRoomLanguagesFollowTheSettings) {
  auto model = makeModel();
  model->updateConfig([](Config& c) { c.targetLangs = {"es", "de"}; });
  // The spoken language comes first, though targetLangs does not name it.
  EXPECT_EQ(model->roomLangs(), (std::vector<std::string>{"en", "es", "de"}));

  const TranscriptLine line{1, "hello", true, {{"es", "hola"}}};
  struct Row {
    std::string captionLang, expected;
  };
  // Only "es" has a translation in this line. No choice, the spoken language and the missing "de"
  // all fall back to the original text.
  for (const Row& row : std::vector<Row>{{"", "hello"}, {"en", "hello"}, {"es", "hola"}, {"de", "hello"}}) {
    SCOPED_TRACE(row.captionLang);
    model->updateConfig([&](Config& c) { c.captionLang = row.captionLang; });
    EXPECT_EQ(model->captionText(line), row.expected);
  }

  // While live the room's own list holds, whatever the settings say since.
  RelayMessage::RoomUpdate update;
  update.room.slug = "r";
  update.room.languages = {"en", "fr"};
  model->handle(RelayMessage{update});
  model->updateConfig([](Config& c) { c.targetLangs = {"ja"}; });
  // Read from the settings, the list would be en and ja.
  EXPECT_EQ(model->roomLangs(), (std::vector<std::string>{"en", "fr"}));
}

TEST_F(AppModelTest, WifiJoinCodeOnlyOnTheLocalNetworkWithANetworkName) {
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::publicLink;
    c.showWifiCode = true;
    c.joinWifiSSID = "Cafe";
  });
  EXPECT_FALSE(model->joinWifiPayload());
  EXPECT_FALSE(model->joinWifiWanted());
  // showWifiCode is still true from the update above, since each update edits the current
  // settings. Only the blank name keeps the code away now.
  model->updateConfig([](Config& c) { c.linkMode = LinkMode::localNetwork; c.joinWifiSSID = "  \t "; });
  EXPECT_FALSE(model->joinWifiPayload());
  EXPECT_FALSE(model->joinWifiWanted());
  model->updateConfig([](Config& c) { c.joinWifiSSID = " Cafe;1 "; });
  // Wanted turns true from the settings alone, before any payload has been fetched.
  EXPECT_TRUE(model->joinWifiWanted());
  // No password is kept for the network: the code has none once the keychain has answered (a
  // read the QR panel starts as it opens; none starts here, at each change of the settings).
  EXPECT_EQ(runTask(model->fetchJoinWifiPayload()), "WIFI:T:nopass;S:Cafe\\;1;;");
  // The fetched payload is kept, so the plain getter now returns it too. The name loses its outer
  // blanks, and its semicolon gets a backslash because a bare one would end the field.
  EXPECT_EQ(model->joinWifiPayload(), "WIFI:T:nopass;S:Cafe\\;1;;");
}
