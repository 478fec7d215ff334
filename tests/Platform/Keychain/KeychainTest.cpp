// The keychain against a real Secret Service. Each suite expects the environment its ctest
// case makes with a wrapper script; run directly, a suite fails at once instead of touching
// the user's own keyring.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Keychain/FakeKeyring.h"
#include "Platform/Keychain/PrivateKeyring.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "support/EventLoop.h"

namespace qv {
namespace {

constexpr auto secrets = "org.freedesktop.secrets";

using test::defaultCollection;
using test::lockDefault;
using test::unlockDefault;

// Items in the default keyring, whatever attributes they carry.
int itemCount() {
  QDBusMessage get = QDBusMessage::createMethodCall(secrets, defaultCollection(), "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Items");
  QDBusMessage reply = QDBusConnection::sessionBus().call(get);
  if (reply.type() != QDBusMessage::ReplyMessage) return -1;
  const QVariant items = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
  QList<QDBusObjectPath> paths;
  items.value<QDBusArgument>() >> paths;
  return static_cast<int>(paths.size());
}

// Whether any file under the folder holds the bytes.
bool anyFileHolds(const QString& folder, const std::string& bytes) {
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray::fromStdString(bytes))) return true;
  }
  return false;
}

const SystemKeyring& raw() {
  static const SystemKeyring keyring{std::string(Keychain::service)};
  return keyring;
}

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("QV_TEST_PRIVATE_KEYRING"), nullptr) << "run through run-with-keyring";
    ASSERT_TRUE(SystemKeyring::serviceAvailable());
    ASSERT_FALSE(Keychain::disabled());
  }
};

TEST_F(SecretService, SetReplacesTheItemInPlace) {
  const int before = itemCount();
  ASSERT_GE(before, 0);
  Keychain::set("first-token", "room-alpha");
  EXPECT_EQ(Keychain::get("room-alpha"), "first-token");
  EXPECT_EQ(itemCount(), before + 1);

  testing::internal::CaptureStderr();
  Keychain::set("second-token", "room-alpha");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Keychain::get("room-alpha"), "second-token");
  EXPECT_EQ(itemCount(), before + 1) << "one item per account";
  // Stored in the Secret Service itself, not only in this process.
  SystemKeyring::Reply stored = raw().read("room-alpha", false);
  EXPECT_EQ(stored.status, SystemKeyring::Status::ok);
  EXPECT_EQ(stored.data, "second-token");
  Keychain::set(std::nullopt, "room-alpha");
}

TEST_F(SecretService, EmptyOrAbsentValueDeletes) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  const int before = itemCount();
  for (const Case& c : {Case{"empty", std::string()}, Case{"absent", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    Keychain::set("to-be-deleted", "join-wifi-password");
    ASSERT_EQ(Keychain::get("join-wifi-password"), "to-be-deleted");
    Keychain::set(c.value, "join-wifi-password");
    EXPECT_EQ(Keychain::get("join-wifi-password"), std::nullopt);
    EXPECT_EQ(raw().read("join-wifi-password", false).status, SystemKeyring::Status::notFound);
    EXPECT_EQ(itemCount(), before);
  }
  // Deleting what is not there is quiet.
  testing::internal::CaptureStderr();
  Keychain::set(std::nullopt, "never-stored");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SecretService, AccountsAreSeparateAndTextIsKeptExactly) {
  const std::string unicode = "p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x94\x91;:\\\"";
  Keychain::set(unicode, "provider-key");
  Keychain::set("other", "smtp-password");
  EXPECT_EQ(Keychain::get("provider-key"), unicode);
  EXPECT_EQ(Keychain::get("smtp-password"), "other");
  Keychain::set("", "smtp-password");
  EXPECT_EQ(Keychain::get("provider-key"), unicode);
  EXPECT_EQ(Keychain::get("smtp-password"), std::nullopt);
  EXPECT_EQ(Keychain::get("unknown-account"), std::nullopt);
  Keychain::set(std::nullopt, "provider-key");
}

TEST_F(SecretService, CallsFromAnotherThreadAreServed) {
  std::optional<std::string> seen;
  std::thread worker([&] {
    Keychain::set("from-a-thread", "thread-account");
    seen = Keychain::get("thread-account");
    Keychain::set(std::nullopt, "thread-account");
  });
  worker.join();
  EXPECT_EQ(seen, "from-a-thread");
}

// Locking cannot be undone without a prompt, so this runs in a session of its own.
TEST(LockedKeyring, UnattendedRunIsNeverBlockedAndTheWriteIsKeptForTheRun) {
  ASSERT_NE(std::getenv("QV_TEST_PRIVATE_KEYRING"), nullptr) << "run through run-with-keyring";
  Keychain::set("stored-before", "room-beta");
  ASSERT_EQ(Keychain::get("room-beta"), "stored-before");

  QDBusMessage lock = QDBusMessage::createMethodCall(secrets, "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "Lock");
  lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())});
  ASSERT_EQ(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);

  Keychain::setInteractive(false);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Keychain::get("room-beta"), "stored-before") << "what this run knows is not asked again";
  EXPECT_EQ(Keychain::get("room-zeta"), std::nullopt) << "a locked keyring reads as nothing";

  testing::internal::CaptureStderr();
  Keychain::set("written-while-locked", "room-beta");
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_LT(clock.elapsed(), 5000) << "no wait on a prompt";
  EXPECT_NE(logged.find("could not store the secret of account \"room-beta\""), std::string::npos) << logged;
  EXPECT_EQ(logged.find("written-while-locked"), std::string::npos) << "the secret never reaches the log";
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
  // Not lost for this run.
  EXPECT_EQ(Keychain::get("room-beta"), "written-while-locked");
  Keychain::set(std::nullopt, "room-beta");
  EXPECT_EQ(Keychain::get("room-beta"), std::nullopt) << "a deleted secret does not come back from memory";
  Keychain::setInteractive(true);
}

// A locked keyring whose unlock prompt cannot be shown (no display: the prompter gives up at
// once, as when the presenter dismisses it): reads and deletes are refused, not taken for
// "nothing stored" or "deleted"; the next need asks again and reads the secret once unlocked.
TEST(LockedKeyring, ARefusalIsAskedAgainAtTheNextNeedAndTheStoredSecretStays) {
  ASSERT_NE(std::getenv("QV_TEST_PRIVATE_KEYRING"), nullptr) << "run through run-with-keyring";
  ASSERT_TRUE(unlockDefault("throwaway-login"));  // the suite's other cases lock it
  ASSERT_EQ(raw().write("presenter-token:kept", "stored-token-0123456789", false).status, SystemKeyring::Status::ok);
  ASSERT_EQ(raw().write("join-wifi-password", "stored-wifi", false).status, SystemKeyring::Status::ok);
  lockDefault();
  Keychain::setInteractive(true);

  // The item's own stamp is read without unlocking: the next launch tells what the keyring took.
  const SystemKeyring::Stamp stamp = raw().modified("presenter-token:kept");
  ASSERT_EQ(stamp.status, SystemKeyring::Status::ok) << stamp.error;
  EXPECT_NEAR(static_cast<double>(stamp.changedAt.value_or(0)), static_cast<double>(std::time(nullptr)), 60);
  EXPECT_EQ(raw().modified("never-stored").status, SystemKeyring::Status::notFound);

  Keychain::askAgain();  // the presenter's need: the suite's earlier cases were refused too
  const std::uint64_t promptsBefore = SystemKeyring::unlockPromptsAsked();
  const Keychain::Read refused = Keychain::read("presenter-token:kept");
  EXPECT_EQ(SystemKeyring::unlockPromptsAsked() - promptsBefore, 1u);
  EXPECT_EQ(refused.status, Keychain::Read::Status::failed);
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(Keychain::known("presenter-token:kept"), std::nullopt) << "not taken for nothing stored";
  EXPECT_EQ(Keychain::unreadBecause("presenter-token:kept"), std::optional<std::string>("The keyring is locked"));
  EXPECT_EQ(Keychain::unanswered("presenter-token:kept"), std::nullopt);
  // A delete the locked keyring did not carry out is not reported done.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Keychain::set(std::nullopt, "join-wifi-password"));
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("could not delete the secret of account \"join-wifi-password\""), std::string::npos) << logged;
  EXPECT_EQ(Keychain::kept("join-wifi-password"), Keychain::Kept::removalRefused) << "a view says it is still stored";
  // The refusal stands: a read-ahead, and the same reads again, ask without a prompt.
  const std::uint64_t promptsAfterDelete = SystemKeyring::unlockPromptsAsked();
  Keychain::prefetch({"presenter-token:kept", "account-key", "provider-mt-deepl"});
  ASSERT_TRUE(test::runUntil([] { return Keychain::unreadBecause("provider-mt-deepl").has_value(); }));
  EXPECT_EQ(Keychain::unreadBecause("account-key"), std::optional<std::string>("The keyring is locked"));
  EXPECT_EQ(Keychain::read("account-key").status, Keychain::Read::Status::failed);
  EXPECT_EQ(SystemKeyring::unlockPromptsAsked() - promptsAfterDelete, 0u) << "one prompt, however many read";
  // Until the presenter asks again (a go-live): an account with no item shows no prompt and is
  // nothing stored, and the next read shows its one prompt; dismissed, the refusal stands again.
  Keychain::askAgain();
  EXPECT_EQ(Keychain::read("account-key").status, Keychain::Read::Status::absent);
  EXPECT_EQ(SystemKeyring::unlockPromptsAsked() - promptsAfterDelete, 0u);
  EXPECT_TRUE(Keychain::read("presenter-token:kept").refused);
  EXPECT_TRUE(Keychain::read("provider-mt-deepl").refused);
  EXPECT_EQ(SystemKeyring::unlockPromptsAsked() - promptsAfterDelete, 1u);

  ASSERT_TRUE(unlockDefault("throwaway-login"));
  std::optional<Keychain::Read> next;
  auto need = [&]() -> QCoro::Task<> { next = co_await Keychain::fetchRead("presenter-token:kept"); };
  auto task = need();
  ASSERT_TRUE(test::runUntil([&] { return next.has_value(); }));
  EXPECT_EQ(next->status, Keychain::Read::Status::found);
  EXPECT_EQ(next->value, "stored-token-0123456789");
  EXPECT_EQ(Keychain::unreadBecause("presenter-token:kept"), std::nullopt);
  EXPECT_EQ(raw().read("join-wifi-password", false).data, "stored-wifi") << "the refused delete left the item";
}

// Nobody answers the unlock prompt (the session's prompter takes it and shows it to no one): after
// the call's time it counts as dismissed. The launch's read-ahead opens one prompt, not one a key;
// no key is given up on for the run; the presenter's next need waits on the prompt still up
// rather than opening a second; once the keyring is unlocked every key is read.
TEST(UnansweredPrompt, CountsAsDismissedAndItsKeysAreReadAgainAtTheNextNeedOrOnceUnlocked) {
  ASSERT_NE(std::getenv("QV_TEST_PRIVATE_KEYRING"), nullptr) << "run through run-with-keyring";
  test::SilentPrompter prompter;
  ASSERT_TRUE(prompter.registered());
  const std::vector<std::string> keys = {"presenter-token:quiet", "account-key", "join-wifi-password"};
  for (const std::string& key : keys)
    ASSERT_EQ(raw().write(key, "stored " + key, false).status, SystemKeyring::Status::ok);
  lockDefault();
  Keychain::setInteractive(true);
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  auto fetchAll = [](const std::vector<std::string>& which) {
    std::vector<std::optional<Keychain::Read>> found(which.size());
    std::vector<QCoro::Task<>> tasks;
    for (std::size_t i = 0; i < which.size(); ++i) {
      tasks.push_back([](std::string key, std::optional<Keychain::Read>& into) -> QCoro::Task<> {
        into = co_await Keychain::fetchRead(std::move(key));
      }(which[i], found[i]));
    }
    EXPECT_TRUE(test::runUntil([&] {
      return std::all_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); });
    }));
    return found;
  };

  Keychain::prefetch(keys);
  for (const auto& read : fetchAll(keys)) {
    EXPECT_EQ(read->status, Keychain::Read::Status::failed);
    EXPECT_TRUE(read->refused) << read->error;
  }
  EXPECT_EQ(prompter.begun(), 1) << "one prompt for the read-ahead";
  EXPECT_EQ(SystemKeyring::unlockPromptsAsked(), 1u);
  EXPECT_FALSE(SystemKeyring::unlockAsked()) << "no read waits on it any more";
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Keychain::unreadBecause(key), std::optional<std::string>("The keyring is locked"));
    EXPECT_EQ(Keychain::unanswered(key), std::nullopt);
  }

  // Views read again without a prompt; the presenter's need waits on the one still up.
  (void)fetchAll({"account-key", "join-wifi-password"});
  Keychain::askAgain();
  const auto need = fetchAll({"presenter-token:quiet", "account-key"});
  EXPECT_TRUE(need[0]->refused && need[1]->refused);
  EXPECT_EQ(prompter.begun(), 1) << "never a second prompt beside it";
  EXPECT_EQ(prompter.stopped(), 0) << "nor is it taken down from here";

  // Unlocked: each key is read, with no prompt.
  ASSERT_TRUE(unlockDefault("throwaway-login"));
  const auto unlocked = fetchAll(keys);
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(unlocked[i]->value, "stored " + keys[i]);
  EXPECT_EQ(prompter.begun(), 1);
  EXPECT_FALSE(Keychain::refusalStands());
}

// The prompt a read gave up on is answered later, at the desktop, with the keyring's password:
// the keyring opens, the key the read was refused is read again with nobody asking, and a secret
// typed while the prompt stood, past its own wait, is stored then; meanwhile it is said not saved
// yet, and no second prompt is shown.
TEST(UnansweredPrompt, AnsweredLateItUnlocksReadsTheRefusedKeyAgainAndStoresWhatWasTypedMeanwhile) {
  ASSERT_NE(std::getenv("QV_TEST_PRIVATE_KEYRING"), nullptr) << "run through run-with-keyring";
  test::SilentPrompter prompter;
  ASSERT_TRUE(prompter.registered());
  ASSERT_EQ(raw().write("late-key", "stored late-key", false).status, SystemKeyring::Status::ok);
  lockDefault();
  Keychain::setInteractive(true);
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  Keychain::askAgain();
  const int promptsBefore = prompter.begun();

  std::optional<Keychain::Read> read;
  auto reading = [](std::optional<Keychain::Read>& into) -> QCoro::Task<> {
    into = co_await Keychain::fetchRead("late-key");
  }(read);
  ASSERT_TRUE(test::runUntil([&] { return read.has_value(); }));
  EXPECT_TRUE(read->refused) << read->error;
  EXPECT_EQ(prompter.begun(), promptsBefore + 1);
  ASSERT_TRUE(SystemKeyring::unlockPromptUp()) << "the prompt stays up for the presenter";

  test::Reported reported;
  Keychain::setLater(std::string("typed-while-locked"), "typed-key", reported.callback());
  EXPECT_EQ(Keychain::kept("typed-key"), Keychain::Kept::awaitingUnlock);
  EXPECT_EQ(Keychain::get("typed-key"), "typed-while-locked");
  // The write waits on the prompt, past the time one wait is given.
  ASSERT_TRUE(test::runUntil([] { return SystemKeyring::unlockAsked(); }));
  test::runFor(std::chrono::milliseconds(3500));
  EXPECT_EQ(Keychain::kept("typed-key"), Keychain::Kept::awaitingUnlock);
  EXPECT_TRUE(reported.all().empty());
  EXPECT_EQ(raw().read("typed-key", false).status, SystemKeyring::Status::locked);
  EXPECT_EQ(prompter.begun(), promptsBefore + 1) << "no second prompt beside it";

  prompter.answer("throwaway-login");
  ASSERT_TRUE(test::runUntil([&] { return !reported.all().empty(); }));
  EXPECT_EQ(reported.all(), std::vector<bool>{true});
  EXPECT_EQ(Keychain::kept("typed-key"), Keychain::Kept::keyring);
  EXPECT_EQ(raw().read("typed-key", false).data, "typed-while-locked");
  // The late unlock's own way back: the refused key is read again ahead of need.
  ASSERT_TRUE(test::runUntil([] { return Keychain::known("late-key").has_value(); }));
  EXPECT_EQ(*Keychain::known("late-key"), std::optional<std::string>("stored late-key"));
  EXPECT_FALSE(SystemKeyring::unlockPromptUp());
  EXPECT_EQ(prompter.begun(), promptsBefore + 1);
  Keychain::set(std::nullopt, "typed-key");
  Keychain::set(std::nullopt, "late-key");
}

// Writes handed to the writer thread while the keyring refuses them: the caller never waits,
// a read gives the newest value at once, the refusal is logged once for the whole burst (the
// secret never), and the callback given last says the text was not stored.
TEST(LockedKeyring, LaterWritesAreCoalescedAndTheirRefusalIsLoggedOnce) {
  ASSERT_NE(std::getenv("QV_TEST_PRIVATE_KEYRING"), nullptr) << "run through run-with-keyring";
  QDBusMessage lock = QDBusMessage::createMethodCall(secrets, "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "Lock");
  lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())});
  ASSERT_EQ(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);
  Keychain::setInteractive(false);

  struct Done {
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> results;  // the text each callback was given with
  };
  auto done = std::make_shared<Done>();
  testing::internal::CaptureStderr();
  const std::vector<std::string> typed = {"w", "wi", "wif", "wifi-s3cret"};
  for (const std::string& text : typed) {
    Keychain::setLater(text, "room-delta", [done, text](bool stored) {
      std::lock_guard lock(done->mutex);
      done->results.emplace_back(text, stored);
    });
    EXPECT_EQ(Keychain::get("room-delta"), text);
  }
  ASSERT_TRUE(test::runUntil([&] {
    std::lock_guard lock(done->mutex);
    return !done->results.empty() && done->results.back().first == "wifi-s3cret";
  }));
  {
    std::lock_guard lock(done->mutex);
    EXPECT_FALSE(done->results.back().second);
    EXPECT_LE(done->results.size(), typed.size());
  }
  test::runFor(std::chrono::milliseconds(200));
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  EXPECT_NE(logged.find("could not store the secret of account \"room-delta\""), std::string::npos) << logged;
  EXPECT_EQ(logged.find("s3cret"), std::string::npos) << "the secret never reaches the log";
  // Kept for the run: the last text typed.
  EXPECT_EQ(Keychain::get("room-delta"), "wifi-s3cret");
  Keychain::set(std::nullopt, "room-delta");
  Keychain::setInteractive(true);
}

// Inside a private session whose Secret Service refuses the first read and answers the others
// after SLOW_SECRETS_READ_DELAY_MS (run-with-slow-keyring): a refused read is not "nothing
// stored", and it is asked again at the next need; `fetch` resumes the caller when the keyring
// answers, its event loop turning meanwhile.
TEST(SlowKeyring, ARefusedReadIsAskedAgainAndFetchNeverHoldsTheCaller) {
  ASSERT_STREQ(std::getenv("SLOW_SECRETS_FAIL_READS"), "1") << "run through run-with-slow-keyring";
  ASSERT_EQ(raw().write("refused-account", "stored-before", true).status, SystemKeyring::Status::ok);
  ASSERT_EQ(raw().write("slow-account", "stored-slowly", true).status, SystemKeyring::Status::ok);

  const Keychain::Read first = Keychain::read("refused-account");
  EXPECT_EQ(first.status, Keychain::Read::Status::failed);
  EXPECT_TRUE(first.refused);
  EXPECT_FALSE(first.error.empty());
  EXPECT_EQ(Keychain::known("refused-account"), std::nullopt) << "nothing known from a refused read";
  EXPECT_EQ(Keychain::unanswered("refused-account"), std::nullopt) << "a refusal is not a keyring that is silent";
  EXPECT_EQ(Keychain::unreadBecause("refused-account"), std::optional<std::string>("The keyring refused the read"));
  // The next need asks the keyring again, which answers now.
  std::optional<Keychain::Read> again;
  auto readAgain = [&]() -> QCoro::Task<> { again = co_await Keychain::fetchRead("refused-account"); };
  auto againTask = readAgain();
  ASSERT_TRUE(test::runUntil([&] { return again.has_value(); }));
  EXPECT_EQ(again->status, Keychain::Read::Status::found);
  EXPECT_EQ(again->value, "stored-before");
  EXPECT_EQ(Keychain::unreadBecause("refused-account"), std::nullopt);

  int turns = 0;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start();
  std::optional<std::optional<std::string>> fetched;
  auto read = [&]() -> QCoro::Task<> { fetched = co_await Keychain::fetch("slow-account"); };
  auto task = read();
  EXPECT_FALSE(fetched) << "the caller goes on before the keyring answers";
  ASSERT_TRUE(test::runUntil([&] { return fetched.has_value(); }));
  EXPECT_GE(turns, 5) << "the caller's loop kept turning while the keyring took its time";
  EXPECT_EQ(*fetched, std::optional<std::string>("stored-slowly"));
  EXPECT_EQ(Keychain::known("slow-account"), std::optional<std::string>("stored-slowly"));
  // A key never stored is known absent once its read answered.
  std::optional<std::optional<std::string>> none;
  auto readNone = [&]() -> QCoro::Task<> { none = co_await Keychain::fetch("never-stored"); };
  auto second = readNone();
  ASSERT_TRUE(test::runUntil([&] { return none.has_value(); }));
  EXPECT_EQ(*none, std::nullopt);
  const std::optional<std::optional<std::string>> knownAbsent = Keychain::known("never-stored");
  ASSERT_TRUE(knownAbsent) << "known: nothing stored";
  EXPECT_EQ(*knownAbsent, std::nullopt);
}

TEST(NoSecretService, SecretsStayInMemoryForTheRunAndOneLineSaysSo) {
  ASSERT_NE(std::getenv("QV_TEST_NO_SESSION_BUS"), nullptr) << "run through run-without-session-bus";
  EXPECT_FALSE(SystemKeyring::serviceAvailable());
  EXPECT_EQ(raw().read("any", false).status, SystemKeyring::Status::unavailable);

  const std::string secret = "memory-only-s3cret";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Keychain::get("room-gamma"), std::nullopt);
  Keychain::set(secret, "room-gamma");
  Keychain::set("second-" + secret, "join-wifi-password");
  EXPECT_EQ(Keychain::get("room-gamma"), secret);
  Keychain::set("replaced-" + secret, "room-gamma");
  EXPECT_EQ(Keychain::get("room-gamma"), "replaced-" + secret);
  Keychain::set("", "join-wifi-password");
  EXPECT_EQ(Keychain::get("join-wifi-password"), std::nullopt);
  const std::string logged = testing::internal::GetCapturedStderr();

  EXPECT_EQ(logged,
            "quorvella: keychain: no Secret Service on the session bus; secrets are kept in memory for this run "
            "only\n");
  for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(anyFileHolds(QString::fromLocal8Bit(qgetenv(folder)), secret)) << "never written to a file";
  }
}

TEST(KeychainSwitchedOff, ReadsNothingAndWritesNothing) {
  ASSERT_NE(std::getenv("QV_TEST_PRIVATE_KEYRING"), nullptr) << "run through run-with-keyring";
  ASSERT_STREQ(std::getenv("QUORVELLA_NO_KEYCHAIN"), "") << "switched off by an empty value";
  ASSERT_EQ(raw().write("room-delta", "kept-in-keyring", false).status, SystemKeyring::Status::ok);

  EXPECT_TRUE(Keychain::disabled());
  EXPECT_EQ(Keychain::get("room-delta"), std::nullopt);
  Keychain::set("ignored", "room-epsilon");
  EXPECT_EQ(Keychain::get("room-epsilon"), std::nullopt);
  EXPECT_EQ(raw().read("room-epsilon", false).status, SystemKeyring::Status::notFound);
  Keychain::set(std::nullopt, "room-delta");
  EXPECT_EQ(raw().read("room-delta", false).data, "kept-in-keyring") << "a delete is ignored too";
}

}  // namespace
}  // namespace qv
