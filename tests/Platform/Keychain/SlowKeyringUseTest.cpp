// The features whose secrets live in the keyring, against a Secret Service that takes its time
// (or refuses) to answer reads (run-with-slow-keyring): the loop keeps turning while a secret is
// read, the secret is used once it arrives, and a read without answer fails with a sentence.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "Enterprise/EnterpriseModel.h"
#include "MCP/AgentAccess.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/Keychain.h"
#include "support/EventLoop.h"

namespace qv {
namespace {

// Writes through SystemKeyring directly rather than through the models, which is why the tests can
// still expect them to know nothing of the value afterwards. The ASSERT leaves only this helper
// when it fails: the failure is recorded, but the calling test runs on.
void store(const std::string& account, const std::string& value) {
  ASSERT_EQ(SystemKeyring(std::string(Keychain::service)).write(account, value, true).status, SystemKeyring::Status::ok);
}

// Counts turns of the event loop.
struct Turns {
  // Declared before the ticker whose callback increments it, so it outlives the timer.
  int count = 0;
  QTimer ticker;
  Turns() {
    // At 20 ms a tick, the tests' minimum of 5 turns takes about 100 ms of a running loop. A call
    // that blocked the thread would not get there, since a QTimer does not catch up on the
    // timeouts it missed.
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [this] { ++count; });
    ticker.start();
  }
};

// Records the key it was made with and accepts every message.
struct KeyedSender final : EmailSender {
  explicit KeyedSender(std::string key) : key(std::move(key)) {}
  std::string key;
  std::string label() const override { return "Keyed"; }
  QCoro::Task<std::string> send(EmailMessage) override { co_return "accepted-1"; }
};

// The model keeps a pointer to `defaults`, so the caller's object must outlive it. `usedKey` is
// shared because the sender factory stored in the model writes to it later, during a send.
std::unique_ptr<RecapEmailModel> resendModel(UserDefaults& defaults, std::shared_ptr<std::string> usedKey) {
  auto model = std::make_unique<RecapEmailModel>(&defaults);
  model->persist = false;
  model->makeSender = [usedKey](const RecapEmailSettings& s) -> std::shared_ptr<EmailSender> {
    // Returning here leaves *usedKey as the caller set it, which tells "no sender made" apart from
    // "made with an empty key".
    if (s.senderProblem()) return nullptr;
    auto sender = std::make_shared<KeyedSender>(EmailSecrets::get(EmailSecret::resendKey).value_or(""));
    *usedKey = sender->key;
    return sender;
  };
  RecapEmailSettings s;
  s.channel = EmailChannel::resend;
  s.fromAddress = "talks@example.org";
  model->setSettings(s);
  return model;
}

// Both references are kept in the coroutine's frame, so the model and the flag must live until it
// finishes. `done` means finished, not succeeded: the refused-keyring test waits on it for a send
// that fails.
QCoro::Task<> sendTest(RecapEmailModel& model, bool& done) {
  co_await model.sendTest("attendee@example.org");
  done = true;
}

TEST(SlowKeyringUse, ATestEmailWaitsForItsKeyWithoutHoldingTheLoop) {
  ASSERT_NE(std::getenv("QV_TEST_SLOW_KEYRING"), nullptr) << "run through run-with-slow-keyring";
  store("email.resend.key", "re_kept_in_the_keyring");
  UserDefaults defaults("quorvella-slow-email");
  auto usedKey = std::make_shared<std::string>();
  auto model = resendModel(defaults, usedKey);
  // Nothing known yet: the pane shows what it has and never asks the keyring itself.
  EXPECT_EQ(model->settings().senderProblem(), "Paste your Resend API key.");
  // Connected before the loop first turns, so the signal cannot slip by unseen.
  int secretsRead = 0;
  QObject::connect(model.get(), &RecapEmailModel::secretsRead, [&] { ++secretsRead; });

  Turns turns;
  bool done = false;
  // A QCoro task starts at once and runs to its first suspension, so the checks just below see a
  // send already under way without the loop having turned.
  auto task = sendTest(*model, done);
  EXPECT_FALSE(done) << "the send goes on once the key is read, not before";
  EXPECT_TRUE(model->testing()) << "the button says the send is under way meanwhile";
  ASSERT_TRUE(test::runUntil([&] { return done; }));
  EXPECT_GE(turns.count, 5) << "the loop kept turning while the keyring took its time";
  EXPECT_EQ(model->note(), "Test sent to attendee@example.org (accepted-1).");
  EXPECT_EQ(*usedKey, "re_kept_in_the_keyring");
  EXPECT_FALSE(model->testing());
  ASSERT_TRUE(test::runUntil([&] { return secretsRead > 0; })) << "the read ahead told the views";
  EXPECT_EQ(model->settings().senderProblem(), std::nullopt);
}

TEST(SlowKeyringUse, AnAgentTokenFromAnEarlierRunIsAdmittedOnceItsFingerprintIsRead) {
  ASSERT_NE(std::getenv("QV_TEST_SLOW_KEYRING"), nullptr) << "run through run-with-slow-keyring";
  // Stands in for an earlier run: the token's record goes into the defaults and the hex of its
  // fingerprint into the keyring, while the secret itself is stored in neither. Both must be in
  // place before AgentAccess is constructed.
  const std::string secret = "qvt_token-made-in-an-earlier-run-0123456789";
  const AgentToken token{Uuid::random(), "Laptop agent", systemNow(), std::nullopt};
  store(AgentAccess::account(token.id), crypto::toHex(AgentAccess::fingerprint(secret)));
  UserDefaults defaults("quorvella-slow-agents");
  defaults.set(AgentAccess::tokensKey, json::dump(json::Json(std::vector<AgentToken>{token})));

  Turns turns;
  AgentAccess::Options options;
  options.load = true;
  options.defaults = &defaults;
  options.environment = std::map<std::string, std::string>{};
  AgentAccess access(options);
  // The list comes from the defaults and is there at once; only checking a secret has to wait for
  // the keyring.
  EXPECT_EQ(access.tokens().size(), 1u);
  EXPECT_FALSE(access.verify(secret)) << "the constructor did not wait for the keyring";

  std::optional<AgentAccess::Decision> decision;
  // The captures live in the closure, not in the coroutine's frame, so the lambda needs a name
  // that outlasts the task; a temporary called on the spot would leave them dangling after the
  // first suspension.
  auto admit = [&]() -> QCoro::Task<> {
    co_await access.tokensRead();
    decision = access.authorize(true, "192.168.1.20", "Bearer " + secret, systemNow());
  };
  auto task = admit();
  ASSERT_TRUE(test::runUntil([&] { return decision.has_value(); }));
  EXPECT_GE(turns.count, 5) << "the loop kept turning while the keyring took its time";
  const auto* peer = std::get_if<AgentPeer>(&*decision);
  ASSERT_NE(peer, nullptr) << "a valid token is admitted, not refused as unknown";
  EXPECT_EQ(peer->tokenID, token.id);
}

TEST(SlowKeyringUse, AProviderKeyIsReadAheadAndTheRouterTakesItUp) {
  ASSERT_NE(std::getenv("QV_TEST_SLOW_KEYRING"), nullptr) << "run through run-with-slow-keyring";
  const std::string account = *keychainAccount(TranslationProviderKind::deepl);
  store(account, "deepl-key-in-the-keyring");
  UserDefaults defaults("quorvella-slow-enterprise");

  Turns turns;
  EnterpriseModel model(EnterpriseModel::Environment{{}, &defaults, {}, systemClock()});
  EXPECT_EQ(model.key(account), "") << "nothing known yet, and the constructor did not wait";
  bool read = false;
  QObject::connect(&model, &EnterpriseModel::keysRead, [&] { read = true; });
  ASSERT_TRUE(test::runUntil([&] { return read; }));
  EXPECT_GE(turns.count, 5) << "the loop kept turning while the keyring took its time";
  EXPECT_EQ(model.key(account), "deepl-key-in-the-keyring");

  // The outer optional tells whether the coroutine has finished, the inner one is readKey's own
  // answer. The loop is not turned before the check, so a readKey that suspended would leave the
  // outer one empty.
  std::optional<std::optional<std::string>> unread;
  auto check = [&]() -> QCoro::Task<> { unread = co_await model.readKey(account, "DeepL"); };
  auto task = check();
  ASSERT_TRUE(unread) << "a key already read answers at once";
  EXPECT_EQ(*unread, std::nullopt);
}

// Against a Secret Service that refuses every read: what needs the secret fails and says why.
TEST(RefusedKeyringUse, SendsAndProviderCallsThatNeedAnUnreadSecretFailWithASentence) {
  ASSERT_NE(std::getenv("SLOW_SECRETS_FAIL_READS"), nullptr) << "run through run-with-slow-keyring";
  store("email.resend.key", "re_never_read");
  UserDefaults defaults("quorvella-refused-email");
  // Seeded with a word no key lookup gives: a sender made without its key would have put an empty
  // string here.
  auto usedKey = std::make_shared<std::string>("untouched");
  auto model = resendModel(defaults, usedKey);
  bool done = false;
  auto task = sendTest(*model, done);
  ASSERT_TRUE(test::runUntil([&] { return done; }));
  const std::string note = model->note().value_or("");
  // Searching backwards from position 0 makes this a prefix test: 0 on a match, npos otherwise.
  // The text after the bracket is left open.
  EXPECT_EQ(note.rfind("Test failed: Couldn't read the Resend API key from the keyring (", 0), 0u) << note;
  EXPECT_EQ(*usedKey, "untouched") << "no sender was made without its key";
  EXPECT_FALSE(model->testing());

  // This test stores no Deepgram key, so the sentence expected below comes from the refused read
  // alone.
  EnterpriseModel enterprise(EnterpriseModel::Environment{{}, &defaults, {}, systemClock()});
  bool tested = false;
  auto runTest = [&]() -> QCoro::Task<> {
    co_await enterprise.testSpeech(SpeechProviderKind::deepgram);
    tested = true;
  };
  auto speech = runTest();
  ASSERT_TRUE(test::runUntil([&] { return tested; }));
  const auto result = enterprise.testResults().at("stt-deepgram");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text.rfind("Couldn't read the Deepgram key from the keyring (", 0), 0u) << result.text;
}

}  // namespace
}  // namespace qv
