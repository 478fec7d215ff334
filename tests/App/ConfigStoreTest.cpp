/*
 * Checks how settings and presenter tokens are stored, loaded and carried over from an earlier
 * suite, with the tokens kept apart from the settings text. Most store tests write through one
 * UserDefaults object and read through a new one, so they see what was really stored and not what
 * an object remembers. An in-memory secret store counts writes, which shows when a token is saved
 * and when it is left alone. Further tests cover the record of secrets a run could not finish
 * writing, the environment rule for scripted runs, and one pass through the real keychain.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

#include "App/ConfigStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Keychain.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"

namespace {

using qv::Config;
using qv::ConfigStore;
using qv::UserDefaults;
namespace UnsavedSecrets = qv::UnsavedSecrets;
using qv::json::Json;

// Secrets held in memory, standing in for the keychain at the store's seam.
struct FakeSecrets {
  std::map<std::string, std::string> items;
  // Counts each call to the writer, removals included, so a test can tell a skipped write from a
  // repeated one that leaves the same value.
  int writes = 0;
  // Both functions capture this object by pointer, so it must outlive each store built from them
  // and must not be moved meanwhile.
  qv::SecretStore store() {
    return {[this](const std::string& account) -> std::optional<std::string> {
              auto it = items.find(account);
              if (it == items.end()) return std::nullopt;
              return it->second;
            },
            [this](const std::optional<std::string>& value, const std::string& account) {
              ++writes;
              // A missing value and an empty one both remove the item, so an empty secret is never
              // held.
              if (value && !value->empty()) {
                items[account] = *value;
              } else {
                items.erase(account);
              }
            }};
  }
};

// Every default plan gets fresh section ids; compare records as if they shared ref's.
Config withPlanIdsOfConfigStoreTest(Config c, const Config& ref) {
  // With different section counts the ids stay as they are, and the caller's comparison then fails
  // as it should.
  if (c.talkPlan.sections.size() == ref.talkPlan.sections.size()) {
    for (std::size_t i = 0; i < c.talkPlan.sections.size(); ++i) c.talkPlan.sections[i].id = ref.talkPlan.sections[i].id;
  }
  return c;
}

// The record of a first launch on this computer (Wi-Fi only where it has no tunnel client).
bool isDefault(const Config& c) {
  Config defaults = ConfigStore::fresh();
  return withPlanIdsOfConfigStoreTest(c, defaults) == defaults;
}

// Removes what earlier tests stored; a member ahead of the store's defaults, so they read the
// cleaned folder rather than an earlier test's files.
struct FreshSuites {
  // Removes the whole folder that holds each suite's file, for the current and the earlier suite
  // alike, since a leftover in either would change what load returns.
  FreshSuites() {
    for (std::string_view suite : {std::string_view("Quorvella"), ConfigStore::legacySuite}) {
      QDir(QFileInfo(UserDefaults::pathForSuite(suite)).absolutePath()).removeRecursively();
    }
  }
};

// Members are built in the order they are declared. The store is made from defaults and secrets,
// so it has to come after both.
class ConfigStoreTest : public ::testing::Test {
 protected:
  FreshSuites fresh;

  // Stored as serialized text, not as a JSON object, because the store takes a value that is no
  // text for absent.
  void writeLegacy(const Json& record) {
    UserDefaults(ConfigStore::legacySuite).set(ConfigStore::legacyKey, record.dump());
  }

  // Opens the suite anew so the answer comes from storage and not from the fixture's own object.
  // It is empty when the key is missing or holds no text; text that is not JSON makes the parse
  // fail.
  std::optional<Json> storedJson() {
    UserDefaults fresh("Quorvella");
    auto text = fresh.string(ConfigStore::storageKey);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }

  FakeSecrets secrets;
  UserDefaults defaults{"Quorvella"};
  ConfigStore store{defaults, secrets.store()};
};

TEST_F(ConfigStoreTest, NothingStoredGivesTheDefaultsAndWritesNothing) {
  EXPECT_TRUE(isDefault(store.load(true)));
  EXPECT_FALSE(storedJson());
  // Even with writing allowed, a load that finds nothing must not create the file.
  EXPECT_FALSE(QFileInfo::exists(UserDefaults::pathForSuite("Quorvella")));
}

TEST_F(ConfigStoreTest, SaveThenLoadRoundTrips) {
  Config c;
  c.title = "Saved";
  c.targetLangs = {"de"};
  store.save(c);
  EXPECT_EQ(storedJson()->at("title"), Json("Saved"));
  UserDefaults again("Quorvella");
  // Compared without aligning section ids: a default plan gets fresh ids each time, so equality
  // also shows that the ids were saved.
  EXPECT_EQ(ConfigStore(again, secrets.store()).load(true), c);
}

TEST_F(ConfigStoreTest, UndecodableStoredDataGivesDefaultsAndIsLeftAlone) {
  // The first text does not parse; the other two are valid JSON but hold an array and a string
  // where an object is needed.
  for (const Json& bad : {Json("{not json"), Json("[1,2]"), Json("\"text\"")}) {
    SCOPED_TRACE(bad.dump());
    defaults.set(ConfigStore::storageKey, bad);
    EXPECT_TRUE(isDefault(store.load(true)));
    // Loading was allowed to write here, so the unchanged value shows that the defaults do not
    // replace data the store can't read.
    EXPECT_EQ(UserDefaults("Quorvella").value(ConfigStore::storageKey), bad);
  }
}

TEST_F(ConfigStoreTest, StoredValueThatIsNoTextCountsAsAbsent) {
  // An object under the right key, with a title that must not be picked up. The search has to go
  // on to the earlier record.
  defaults.set(ConfigStore::storageKey, Json{{"title", "object, not data"}});
  writeLegacy(Json{{"title", "Legacy"}});
  EXPECT_EQ(store.load(true).title, "Legacy");
}

TEST_F(ConfigStoreTest, EarlierRecordIsCopiedOnceAndKept) {
  // Kept as text so that the copy can be compared character for character, which a parsed and
  // rewritten record might not pass.
  const std::string legacyText = Json{{"title", "From before"}, {"relayPort", 9100}}.dump();
  UserDefaults(ConfigStore::legacySuite).set(ConfigStore::legacyKey, legacyText);

  Config first = store.load(true);
  EXPECT_EQ(first.title, "From before");
  EXPECT_EQ(first.relayPort, 9100);
  // Copied unchanged; the earlier suite keeps its record.
  EXPECT_EQ(UserDefaults("Quorvella").string(ConfigStore::storageKey), legacyText);
  EXPECT_EQ(UserDefaults(ConfigStore::legacySuite).string(ConfigStore::legacyKey), legacyText);

  // Later runs read the copy, also after the presenter changed settings.
  first.title = "Changed";
  store.save(first);
  UserDefaults again("Quorvella");
  // Both suites now hold a record with different titles. Getting "Changed" shows that the current
  // one wins and is not copied over again.
  EXPECT_EQ(ConfigStore(again, secrets.store()).load(true).title, "Changed");
}

TEST_F(ConfigStoreTest, ScriptedRunUsesTheEarlierRecordWithoutWriting) {
  writeLegacy(Json{{"title", "From before"}, {"tokens", {{"room", "secret-token"}}}});
  // Passing false forbids writing: the earlier record is still read, tokens included, but neither
  // the settings nor the secrets may change.
  Config c = store.load(false);
  EXPECT_EQ(c.title, "From before");
  EXPECT_EQ(c.tokens.at("room"), "secret-token");
  EXPECT_FALSE(storedJson());
  EXPECT_EQ(secrets.writes, 0);
}

TEST_F(ConfigStoreTest, SaveKeepsTokensOutOfTheStoredSettings) {
  Config c;
  c.tokens = {{"room-a", "token-a"}, {"room-b", "token-b"}};
  store.save(c);
  Json stored = *storedJson();
  // The field stays as an empty object; it is not dropped from the record.
  EXPECT_EQ(stored.at("tokens"), Json::object());
  EXPECT_EQ(secrets.items.at(ConfigStore::tokenAccount("room-a")), "token-a");
  EXPECT_EQ(secrets.items.at(ConfigStore::tokenAccount("room-b")), "token-b");
  QFile file(UserDefaults::pathForSuite("Quorvella"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The raw bytes are searched as well, since a token could also end up in the file outside the
  // field checked above.
  const QByteArray raw = file.readAll();
  EXPECT_FALSE(raw.contains("token-a"));
  EXPECT_FALSE(raw.contains("token-b"));
  EXPECT_TRUE(c.tokens.size() == 2);  // the caller's record keeps them for the run

  // Next run: the record has no tokens, the room's token comes from the keychain.
  UserDefaults again("Quorvella");
  ConfigStore next(again, secrets.store());
  Config loaded = next.load(true);
  EXPECT_TRUE(loaded.tokens.empty());
  // The loaded record has no tokens, so this answer must come from the secret store. A token in
  // the record takes precedence, as the "newer" value below shows, and a room known to neither
  // gives nothing.
  EXPECT_EQ(next.presenterToken(loaded, "room-a"), "token-a");
  EXPECT_EQ(next.presenterToken(loaded, "room-c"), std::nullopt);
  loaded.tokens["room-a"] = "newer";
  EXPECT_EQ(next.presenterToken(loaded, "room-a"), "newer");
}

// Every settings change saves the record (each step of a slider): a token reaches the keychain
// once when it changes, not at every save.
TEST_F(ConfigStoreTest, ATokenIsWrittenOnceWhenItChanges) {
  Config c;
  c.tokens = {{"room-a", "token-a"}};
  // Eleven saves with a different font size and the same token, so only the first may write a
  // secret.
  for (int size = 20; size <= 30; ++size) {
    c.captionFontSize = size;
    store.save(c);
  }
  EXPECT_EQ(secrets.writes, 1);
  c.tokens["room-a"] = "token-a2";
  c.tokens["room-b"] = "token-b";
  store.save(c);
  store.save(c);
  // One write from before, one for the changed token and one for the new room make 3; the second
  // identical save adds none.
  EXPECT_EQ(secrets.writes, 3);
  EXPECT_EQ(secrets.items.at(ConfigStore::tokenAccount("room-a")), "token-a2");
  EXPECT_EQ(secrets.items.at(ConfigStore::tokenAccount("room-b")), "token-b");
}

// The load itself does the move. The returned record keeps the token for this run while the stored
// copy loses it, and the other fields come over unchanged.
TEST_F(ConfigStoreTest, ClearTokensFromAnEarlierRecordMoveToTheKeychainAtOnce) {
  writeLegacy(Json{{"title", "From before"}, {"tokens", {{"room", "secret-token"}}}});
  Config c = store.load(true);
  EXPECT_EQ(c.tokens.at("room"), "secret-token");
  EXPECT_EQ(secrets.items.at(ConfigStore::tokenAccount("room")), "secret-token");
  Json stored = *storedJson();
  EXPECT_EQ(stored.at("tokens"), Json::object());
  EXPECT_EQ(stored.at("title"), Json("From before"));
}

TEST_F(ConfigStoreTest, RetiredRelayIsMovedOffOnLoad) {
  // The leading space and the path show that the address is recognized without an exact match. The
  // link mode has to change with it, or it would still ask for a custom relay.
  defaults.set(ConfigStore::storageKey,
               Json{{"relayURL", " wss://eu.relay.nevesk.cloud/x"}, {"linkMode", "customRelay"}}.dump());
  Config c = store.load(true);
  EXPECT_EQ(c.relayURL, Config::defaultRelayURL());
  EXPECT_EQ(c.linkMode, qv::LinkMode::publicLink);
}

// A room whose stored token the keyring would not give (locked): the token a go-live makes
// meanwhile is this run's only, never written over the stored one; once a read answers, the
// room's token is saved again as usual.
TEST_F(ConfigStoreTest, ATokenMadeWhileTheStoredOneWentUnreadIsNotWrittenOverIt) {
  secrets.items[ConfigStore::tokenAccount("room-a")] = "stored-token";
  // Serves as both the reason and the switch. The functions below capture it by reference, so
  // clearing it later unlocks the store that is already built.
  std::optional<std::string> unread = "The keyring is locked";
  qv::SecretStore locked = secrets.store();
  // The account is taken by value so that the coroutine owns its copy; a reference could dangle if
  // the coroutine were suspended.
  locked.fetch = [&](std::string account) -> QCoro::Task<std::optional<std::string>> {
    if (unread) co_return std::nullopt;
    co_return secrets.items.at(account);
  };
  locked.unread = [&](const std::string&) { return unread; };
  ConfigStore guarded(defaults, locked);
  Config c = guarded.load(true);

  // The failed read comes before the save on purpose: it sets up the state in which a new token
  // must not replace the stored one.
  EXPECT_EQ(qv::test::runTask(guarded.fetchPresenterToken(c, "room-a")), std::nullopt);
  c.tokens["room-a"] = "made-while-locked";
  guarded.save(c);
  EXPECT_EQ(secrets.items.at(ConfigStore::tokenAccount("room-a")), "stored-token");
  EXPECT_EQ(secrets.writes, 0);

  // Unlocked: the next need reads it, and a changed token is written again.
  unread.reset();
  // The token made meanwhile is taken out of the record, so the answer below can only come from
  // the secret store.
  c.tokens.erase("room-a");
  EXPECT_EQ(qv::test::runTask(guarded.fetchPresenterToken(c, "room-a")), "stored-token");
  c.tokens["room-a"] = "stored-token";
  guarded.save(c);
  EXPECT_EQ(secrets.writes, 0) << "the token read back is not written again";
  // A value that differs from the one read back, so this save has to write. It shows that the
  // earlier refusal does not outlast the lock.
  c.tokens["room-a"] = "rotated";
  guarded.save(c);
  EXPECT_EQ(secrets.items.at(ConfigStore::tokenAccount("room-a")), "rotated");
}

// Writes a run quit before the keyring had done reach the next launch once, by name only, and
// read as what is true of each: what to do again, or that the old secret is still stored.
TEST_F(ConfigStoreTest, UnsavedSecretsAreToldOnceAtTheNextLaunchAsWhatIsTrue) {
  using U = UnsavedSecrets::Unsaved;
  UnsavedSecrets::record(defaults, {U{"join-wifi-password", false, 100}});
  // The second entry for the Wi-Fi password turns a failed save into a failed removal. Only the
  // later one may remain, since telling both would contradict itself.
  UnsavedSecrets::record(defaults, {U{"presenter-token:demo", false, 200}, U{"join-wifi-password", true, 200}});
  UserDefaults nextLaunch("Quorvella");
  const std::vector<U> told = UnsavedSecrets::recorded(nextLaunch);
  EXPECT_EQ(told, (std::vector<U>{U{"presenter-token:demo", false, 200}, U{"join-wifi-password", true, 200}}))
      << "a later write of an account replaces the earlier";
  // A launch that quits or crashes before its notice is shown leaves the record to the next one.
  UserDefaults later("Quorvella");
  EXPECT_EQ(UnsavedSecrets::recorded(later), told) << "kept until it is shown";
  // Shown: those leave the record; one this run recorded meanwhile stays.
  UnsavedSecrets::record(nextLaunch, {U{"account-key", false, 300}});
  // Takes the list that was shown and does not clear everything, so the entry recorded just before
  // survives.
  UnsavedSecrets::forget(nextLaunch, told);
  // This object was opened before those changes, so it has to read the storage again to see them.
  later.reload();
  EXPECT_EQ(UnsavedSecrets::recorded(later), (std::vector<U>{U{"account-key", false, 300}}));
  // Forgetting the last entry removes the key itself and does not leave an empty list behind.
  UnsavedSecrets::forget(nextLaunch, {U{"account-key", false, 300}});
  EXPECT_FALSE(UserDefaults("Quorvella").contains(UnsavedSecrets::storageKey)) << "told once";
  // The earlier form, accounts only, still reads.
  defaults.set(UnsavedSecrets::storageKey, Json::array({"account-key"}));
  EXPECT_EQ(UnsavedSecrets::recorded(defaults), (std::vector<U>{U{"account-key", false, 0}}));

  const std::string agent = "agent-token.6f1c1c4e-8d1e-4f55-9a55-0e0e0e0e0e0e";
  struct Case {
    std::vector<U> left;
    const char* headline;
    const char* detail;
  };
  // The rows vary the number and kind of entries. Two failed saves share one sentence with plural
  // wording, a mix reports the saves before the removals, and the advice depends on the kind of
  // secret. The two organization entries show that advice common to both is given once.
  const Case cases[] = {
      {{U{"join-wifi-password"}}, "A secret was not saved.",
       "Quorvella quit before the keyring had stored the Wi-Fi password of the join card, so it is not saved. Enter it "
       "again in Settings."},
      {{U{"email.resend.key"}, U{"presenter-token:demo"}}, "Some secrets were not saved.",
       "Quorvella quit before the keyring had stored the Resend API key and the presenter token of the room "
       "\u201Cdemo\u201D, so they are not saved. Enter it again in Settings. Going live uses the token stored "
       "before, or makes a new one."},
      {{U{agent}}, "A secret was not saved.",
       "Quorvella quit before the keyring had stored the fingerprint of the agent token \u201CLaptop agent\u201D, so "
       "it is not saved. Its agent can't connect with that token: give it a new one with Rotate in Settings \u203A "
       "Agents."},
      {{U{"email.smtp.password", true}}, "A secret was not removed.",
       "Quorvella quit before the keyring had removed the SMTP password, so it is still stored in the keyring. "
       "Remove it again in Settings."},
      {{U{"provider-stt-deepgram"}, U{agent, true}}, "Some secrets were not saved or removed.",
       "Quorvella quit before the keyring had stored the Deepgram speech key, so it is not saved. Enter it again in "
       "Settings. Quorvella quit before the keyring had removed the fingerprint of the agent token \u201CLaptop "
       "agent\u201D, so it is still stored in the keyring. The revoked token stays revoked."},
      {{U{"org:state"}, U{"org:tokens"}}, "Some secrets were not saved.",
       "Quorvella quit before the keyring had stored this computer's organization enrolment and this computer's "
       "organization sign-in, so they are not saved. If Settings \u203A Organization shows this computer signed out, "
       "sign in to the organization again."},
      {{U{"org:device-key", true}}, "A secret was not removed.",
       "Quorvella quit before the keyring had removed this computer's organization signing key, so it is still "
       "stored in the keyring. Sign out of the organization again in Settings \u203A Organization."},
  };
  // Turns an agent's account into its display name, so the message need not show the id; other
  // accounts give nothing.
  auto agentName = [&](const std::string& account) -> std::optional<std::string> {
    if (account == agent) return "Laptop agent";
    return std::nullopt;
  };
  for (const Case& c : cases) {
    const auto message = UnsavedSecrets::message(c.left, agentName);
    // The message is optional and is dereferenced below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(message);
    EXPECT_EQ(message->first, c.headline);
    EXPECT_EQ(message->second, c.detail);
  }
  // With nothing left there is no message at all, and the name lookup can be left out.
  EXPECT_FALSE(UnsavedSecrets::message({}));
}

// The launch asks the keyring first: a write whose item changed after the run gave up, and a
// removal whose item is gone, were taken once the run had ended; nothing else is.
TEST(UnsavedSecretsCheck, WritesTheKeyringTookAfterTheRunEndedAreNotTold) {
  using U = UnsavedSecrets::Unsaved;
  using Status = qv::SystemKeyring::Status;
  // What the keyring reports for each account: a status, the time of the last change where it has
  // one, and an error text. The lookup below uses at(), so asking for an account not listed here
  // throws.
  const std::map<std::string, qv::SystemKeyring::Stamp> keyring = {
      {"taken-later", {Status::ok, 1001, {}}},       {"changed-before", {Status::ok, 1000, {}}},
      {"removed-later", {Status::notFound, {}, {}}}, {"still-there", {Status::ok, 900, {}}},
      {"silent", {Status::noAnswer, {}, "no answer"}}, {"never-stored", {Status::notFound, {}, {}}},
  };
  const std::vector<U> left = {U{"taken-later", false, 1000},  U{"changed-before", false, 1000},
                               U{"removed-later", true, 1000}, U{"still-there", true, 1000},
                               U{"silent", false, 1000},       U{"never-stored", false, 1000},
                               U{"taken-later", false, 0}};
  // A save is dropped only if the item changed later than its recorded time: 1001 is after 1000,
  // but 1000 is not. A removal is dropped only if the item is gone; a missing item does not settle
  // a save. No answer keeps the entry. Time 0 means no time is known, so that entry stays although
  // 1001 is larger.
  EXPECT_EQ(UnsavedSecrets::stillUnsaved(left, [&](const std::string& account) { return keyring.at(account); }),
            (std::vector<U>{U{"changed-before", false, 1000}, U{"still-there", true, 1000}, U{"silent", false, 1000},
                            U{"never-stored", false, 1000}, U{"taken-later", false, 0}}));
}

TEST(ConfigRun, ScriptedRunRule) {
  struct Case {
    qv::Environment env;
    bool scripted;
  };
  // The prefix with its underscore is what counts, in capitals and whatever the value, even an
  // empty one. The microphone and debug-window variables are exempt, but they do not hide another
  // variable that does count.
  const std::vector<Case> cases{
      {{}, false},
      {{{"HOME", "/root"}, {"QUORVELLA", "x"}}, false},
      {{{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_DEBUG_WINDOWS", ""}}, false},
      {{{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_UNUSED", ""}}, true},
      {{{"QUORVELLA_TITLE", ""}}, true},
      {{{"quorvella_title", "x"}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The rows have no names, so the index tells which one failed.
    SCOPED_TRACE(i);
    EXPECT_EQ(qv::isScriptedRun(cases[i].env), cases[i].scripted);
  }
}

TEST(ConfigRun, ProcessEnvironmentCountsEmptyValues) {
  qv::Environment env;
  {
    // Named objects keep both variables set until the block ends, so the environment has to be
    // captured inside it.
    const qv::test::ScopedEnv empty("QUORVELLA_TEST_EMPTY", QByteArray(""));
    const qv::test::ScopedEnv withEquals("QUORVELLA_TEST_EQ", QByteArray("a=b"));
    env = qv::processEnvironment();
  }
  ASSERT_TRUE(env.count("QUORVELLA_TEST_EMPTY"));
  EXPECT_EQ(env.at("QUORVELLA_TEST_EMPTY"), "");
  // The value itself contains an equals sign, so an entry may be split only at the first one.
  EXPECT_EQ(env.at("QUORVELLA_TEST_EQ"), "a=b");
  EXPECT_TRUE(qv::isScriptedRun(env));
}

}  // namespace

// Through the real keychain layer; registered to run only inside a private keyring session.
TEST(ConfigKeyring, TokensLiveInTheKeychainAndNeverInTheSettingsFile) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a private keyring session";
  // This test has no fixture to clear the suites, and a leftover current record would keep the
  // earlier one from being read.
  for (std::string_view suite : {std::string_view("Quorvella"), ConfigStore::legacySuite}) {
    QDir(QFileInfo(UserDefaults::pathForSuite(suite)).absolutePath()).removeRecursively();
  }
  UserDefaults(ConfigStore::legacySuite)
      .set(ConfigStore::legacyKey, Json{{"slug", "demo"}, {"tokens", {{"demo", "clear-token-1"}}}}.dump());

  UserDefaults defaults("Quorvella");
  ConfigStore store(defaults, qv::keychainSecrets());
  Config c = store.load(true);
  EXPECT_EQ(c.tokens.at("demo"), "clear-token-1");
  // Read straight from the keychain, not through the store, so a token the store merely remembered
  // would not pass.
  EXPECT_EQ(qv::Keychain::get(ConfigStore::tokenAccount("demo")), "clear-token-1");

  QFile file(UserDefaults::pathForSuite("Quorvella"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray raw = file.readAll();
  EXPECT_FALSE(raw.contains("clear-token-1"));
  EXPECT_EQ(Json::parse(*UserDefaults("Quorvella").string(ConfigStore::storageKey)).at("tokens"), Json::object());

  c.tokens["demo"] = "replaced";
  store.save(c);
  UserDefaults again("Quorvella");
  ConfigStore next(again, qv::keychainSecrets());
  Config loaded = next.load(true);
  // With no token in the record, the replaced value below can only have come from the keychain.
  EXPECT_TRUE(loaded.tokens.empty());
  EXPECT_EQ(next.presenterToken(loaded, "demo"), "replaced");
}
