// The keychain layer's reads against a stand-in keyring: reads overtaken by writes, reads
// without an answer asked once per run, refusals (an unlock prompt dismissed or left unanswered)
// told apart from them and asked again, and a presenter's press that may show a dismissed unlock
// prompt once more. Each suite runs in a
// process of its own (the stand-in and what the layer knows are process-wide).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Keychain/FakeKeyring.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/Keychain.h"
#include "support/EventLoop.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::FakeKeyring;
using test::Reported;
using Status = SystemKeyring::Status;

FakeKeyring& fake() { return test::fakeKeyring(); }

// The stand-in locked, holding these items, no prompt shown yet; reads may prompt.
FakeKeyring& lockedWith(std::map<std::string, std::string> items) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.refuse.clear();
    k.items = std::move(items);
    k.readDelay = 0ms;
    k.locked = true;
    k.prompts = 0;
  }
  Keychain::setInteractive(true);
  return k;
}

int promptsShown(FakeKeyring& k) {
  std::lock_guard lock(k.mutex);
  return k.prompts;
}

// A write that ends while a read is under way leaves its value, whichever began first.
TEST(KeychainRefusals, AReadAnsweredAfterAWriteEndedNeverKeepsTheOlderValue) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.items["join-wifi-password"] = "old-password";
    k.readDelay = 400ms;
    k.writeDelay = 100ms;
    k.answerAsAsked = true;
  }
  std::thread writer([] { EXPECT_TRUE(Keychain::set(std::string("new-password"), "join-wifi-password")); });
  std::this_thread::sleep_for(30ms);  // the write has begun, not ended, when the read is asked
  const Keychain::Read read = Keychain::read("join-wifi-password");
  writer.join();
  EXPECT_EQ(read.value, "new-password") << "the read's late answer gives way to the write";
  EXPECT_EQ(Keychain::known("join-wifi-password"), std::optional<std::string>("new-password"));
}

TEST(KeychainRefusals, ARefusalIsAskedAgainAndANoAnswerIsNot) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.items = {{"account-key", "stored-key"}, {"presenter-token:demo", "stored-token"}};
    k.refuse = {{"account-key", Status::locked}, {"presenter-token:demo", Status::noAnswer},
                {"join-wifi-password", Status::failed}};
    k.readDelay = 0ms;
    k.reads = 0;
  }
  struct Case {
    const char* key;
    std::optional<std::string> because;
    bool remembered;
  };
  const Case cases[] = {
      {"account-key", "The keyring is locked", false},
      {"join-wifi-password", "The keyring refused the read", false},
      {"presenter-token:demo", "The keyring is not answering", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Keychain::Read first = Keychain::read(c.key);
    EXPECT_EQ(first.status, Keychain::Read::Status::failed);
    EXPECT_EQ(first.refused, !c.remembered);
    EXPECT_EQ(Keychain::unreadBecause(c.key), c.because);
    EXPECT_EQ(Keychain::unanswered(c.key).has_value(), c.remembered);
    const int before = k.reads;
    (void)Keychain::read(c.key);
    EXPECT_EQ(k.reads - before, c.remembered ? 0 : 1) << "asked again only after a refusal";
  }
  // Unlocked: the next need reads the stored secret, and the reason is gone.
  {
    std::lock_guard lock(k.mutex);
    k.refuse.clear();
  }
  EXPECT_EQ(Keychain::get("account-key"), "stored-key");
  EXPECT_EQ(Keychain::unreadBecause("account-key"), std::nullopt);
  // A write of this run gives the key its value: nothing unread to say.
  Keychain::set(std::string("typed"), "join-wifi-password");
  EXPECT_EQ(Keychain::unreadBecause("join-wifi-password"), std::nullopt);
}

// The presenter dismissed the unlock prompt: no read shows it again, however many ask and
// whichever read-ahead they come from, until the presenter starts a need (one prompt for it,
// however many secrets it reads) or the keyring is unlocked some other way.
TEST(KeychainRefusals, ADismissedPromptStandsUntilThePresenterAsksAgain) {
  FakeKeyring& k = lockedWith({{"locked.key", "stored-key"}, {"locked.token", "stored-token"},
                                {"locked.wifi", "stored-wifi"}, {"locked.smtp", "smtp"}});
  auto prompts = [&k] { return promptsShown(k); };
  auto fetchAll = [](std::vector<std::string> keys) {
    std::vector<std::optional<Keychain::Read>> found(keys.size());
    std::vector<QCoro::Task<>> tasks;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      tasks.push_back([](std::string key, std::optional<Keychain::Read>& into) -> QCoro::Task<> {
        into = co_await Keychain::fetchRead(std::move(key));
      }(keys[i], found[i]));
    }
    EXPECT_TRUE(test::runUntil([&] {
      return std::all_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); });
    }));
    return found;
  };

  // Launch: the read-ahead batches of several features, one prompt between them.
  Keychain::prefetch({"locked.token", "locked.key", "locked.wifi"});
  Keychain::prefetch({"locked.smtp"});
  (void)fetchAll({"locked.token", "locked.key", "locked.wifi", "locked.smtp"});
  EXPECT_EQ(prompts(), 1);
  EXPECT_TRUE(Keychain::refusalStands());
  EXPECT_EQ(Keychain::unreadBecause("locked.key"), std::optional<std::string>("The keyring is locked"));

  // Views and fields that ask again and again: never a prompt.
  for (int i = 0; i < 40; ++i) (void)fetchAll({"locked.wifi", "locked.key"});
  EXPECT_EQ(prompts(), 1);

  // The presenter's own need: one prompt for both of its reads; dismissed, it stands again.
  Keychain::askAgain();
  const auto goLive = fetchAll({"locked.token", "locked.key"});
  EXPECT_EQ(prompts(), 2);
  EXPECT_TRUE(goLive[0]->refused && goLive[1]->refused);
  (void)fetchAll({"locked.key"});
  EXPECT_EQ(prompts(), 2);

  // Unlocked elsewhere: the next read finds the secret without a prompt, and the refusal is over.
  {
    std::lock_guard lock(k.mutex);
    k.locked = false;
  }
  const auto unlocked = fetchAll({"locked.key"});
  EXPECT_EQ(unlocked[0]->value, "stored-key");
  EXPECT_FALSE(Keychain::refusalStands());
  // Locked again later: a read may ask once more.
  {
    std::lock_guard lock(k.mutex);
    k.locked = true;
  }
  (void)fetchAll({"locked.wifi"});
  EXPECT_EQ(prompts(), 3);
  {
    std::lock_guard lock(k.mutex);
    k.locked = false;
  }
  EXPECT_EQ(fetchAll({"locked.wifi"})[0]->value, "stored-wifi");
}

// Nobody answered the launch's unlock prompt: that counts as a dismissed one. The read-ahead's
// other keys show none of their own, no key is given up on for the run, and each is read again
// with one prompt more at the presenter's next need, or once the keyring is unlocked.
TEST(KeychainRefusals, AnUnansweredPromptStandsAsADismissedOneAndItsKeysAreReadAgain) {
  FakeKeyring& k = lockedWith(
      {{"quiet.token", "stored-token"}, {"quiet.key", "stored-key"}, {"quiet.wifi", "stored-wifi"}});
  {
    std::lock_guard lock(k.mutex);
    k.promptsUnanswered = true;
  }
  Keychain::askAgain();  // a fresh launch: nothing refused yet
  auto readsSoFar = [&k] {
    std::lock_guard lock(k.mutex);
    return k.reads;
  };
  auto fetchAll = [](const std::vector<std::string>& keys) {
    std::vector<std::optional<Keychain::Read>> found(keys.size());
    std::vector<QCoro::Task<>> tasks;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      tasks.push_back([](std::string key, std::optional<Keychain::Read>& into) -> QCoro::Task<> {
        into = co_await Keychain::fetchRead(std::move(key));
      }(keys[i], found[i]));
    }
    EXPECT_TRUE(test::runUntil([&] {
      return std::all_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); });
    }));
    return found;
  };
  const std::vector<std::string> keys = {"quiet.token", "quiet.key", "quiet.wifi"};

  Keychain::prefetch(keys);
  for (const auto& read : fetchAll(keys)) {
    EXPECT_EQ(read->status, Keychain::Read::Status::failed);
    EXPECT_TRUE(read->refused);
  }
  EXPECT_EQ(promptsShown(k), 1) << "one prompt for the read-ahead, not one a key";
  EXPECT_TRUE(Keychain::refusalStands());
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Keychain::unreadBecause(key), std::optional<std::string>("The keyring is locked"));
    EXPECT_EQ(Keychain::unanswered(key), std::nullopt) << "not given up on for the run";
  }

  // Views read again without a prompt, and still ask the keyring.
  const int before = readsSoFar();
  for (int i = 0; i < 10; ++i) (void)fetchAll({"quiet.key"});
  EXPECT_EQ(promptsShown(k), 1);
  EXPECT_EQ(readsSoFar() - before, 10);

  // The presenter's next need shows the prompt once more; left unanswered, it stands again.
  Keychain::askAgain();
  (void)fetchAll({"quiet.token", "quiet.key"});
  EXPECT_EQ(promptsShown(k), 2);
  EXPECT_TRUE(Keychain::refusalStands());

  // The prompt left up is answered later: every key of the read-ahead is read again ahead of
  // need, with no prompt, and is known to the views.
  {
    std::lock_guard lock(k.mutex);
    k.locked = false;
    k.promptsUnanswered = false;
  }
  Keychain::unlockedElsewhere();
  ASSERT_TRUE(test::runUntil([&] {
    return std::all_of(keys.begin(), keys.end(), [](const std::string& key) { return Keychain::known(key); });
  }));
  EXPECT_EQ(Keychain::known("quiet.token"), std::optional<std::string>("stored-token"));
  EXPECT_EQ(Keychain::known("quiet.key"), std::optional<std::string>("stored-key"));
  EXPECT_EQ(Keychain::known("quiet.wifi"), std::optional<std::string>("stored-wifi"));
  EXPECT_FALSE(Keychain::refusalStands());
  EXPECT_EQ(promptsShown(k), 2);
}

// The prompt is answered just as the read that waited on it gives up: the late unlock is heard
// before that read's refusal is noted, and the key is read again all the same.
TEST(KeychainRefusals, APromptAnsweredAsItsReadGivesUpStillHasThatKeyRead) {
  FakeKeyring& k = lockedWith({{"edge.token", "stored-token"}});
  {
    std::lock_guard lock(k.mutex);
    k.promptsUnanswered = true;
    k.onGivingUp = [&k] {
      {
        std::lock_guard unlocked(k.mutex);
        k.locked = false;
        k.promptsUnanswered = false;
      }
      Keychain::unlockedElsewhere();
    };
  }
  Keychain::askAgain();
  std::optional<Keychain::Read> first;
  auto read = [](std::optional<Keychain::Read>& into) -> QCoro::Task<> {
    into = co_await Keychain::fetchRead("edge.token");
  }(first);
  ASSERT_TRUE(test::runUntil([&] { return first.has_value(); }));
  EXPECT_TRUE(first->refused);
  ASSERT_TRUE(test::runUntil([] { return Keychain::known("edge.token").has_value(); }));
  EXPECT_EQ(Keychain::known("edge.token"), std::optional<std::string>("stored-token"));
}

// Accepts every message; a send test only reaches it once the key was read.
struct AcceptingSender final : EmailSender {
  std::string label() const override { return "Accepting"; }
  QCoro::Task<std::string> send(EmailMessage) override { co_return "accepted-1"; }
};

// The launch's read-ahead found the keyring locked and its prompt was dismissed: the presenter's
// "Send test" may show the prompt once more, and a read ahead after it may not.
TEST(KeychainRefusals, TheTestEmailButtonMayPromptOnceMoreAfterADismissedPrompt) {
  FakeKeyring& k = lockedWith({{"email.resend.key", "re_behind_the_lock"}});
  auto prompts = [&k] { return promptsShown(k); };
  UserDefaults defaults("quorvella-refusals-email");
  RecapEmailModel model(&defaults);
  model.persist = false;
  model.makeSender = [](const RecapEmailSettings& s) -> std::shared_ptr<EmailSender> {
    return s.senderProblem() ? nullptr : std::make_shared<AcceptingSender>();
  };
  int aheads = 0;
  QObject::connect(&model, &RecapEmailModel::secretsRead, [&] { ++aheads; });
  RecapEmailSettings settings;
  settings.channel = EmailChannel::resend;
  settings.fromAddress = "talks@example.org";
  model.setSettings(settings);  // reads the key ahead
  ASSERT_TRUE(test::runUntil([&] { return aheads == 1; }));
  ASSERT_EQ(prompts(), 1);
  ASSERT_TRUE(Keychain::refusalStands());

  bool done = false;
  auto press = [&]() -> QCoro::Task<> {
    co_await model.sendTest("attendee@example.org");
    done = true;
  };
  auto task = press();
  ASSERT_TRUE(test::runUntil([&] { return done; }));
  EXPECT_EQ(prompts(), 2) << "the press asked the keyring with its prompt";
  EXPECT_EQ(model.note(), "Test failed: Couldn't read the Resend API key from the keyring (the keyring is locked).");
  EXPECT_TRUE(Keychain::refusalStands()) << "dismissed again, the refusal stands again";

  // A settings change reads ahead again: no prompt of its own.
  settings.fromName = "Talks";
  model.setSettings(settings);
  ASSERT_TRUE(test::runUntil([&] { return aheads == 2; }));
  EXPECT_EQ(prompts(), 2);

  {
    std::lock_guard lock(k.mutex);
    k.locked = false;
  }
  done = false;
  auto again = press();
  ASSERT_TRUE(test::runUntil([&] { return done; }));
  EXPECT_EQ(model.note(), "Test sent to attendee@example.org (accepted-1).");
}

TEST(KeychainReadOrder, TheNewestWriteWinsOverAReadThatAnswersAfterIt) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.items["join-wifi-password"] = "old-password";
    k.readDelay = 600ms;
    k.writeDelay = 0ms;
    k.answerAsAsked = false;
  }
  std::optional<std::optional<std::string>> fetched;
  auto read = [&]() -> QCoro::Task<> { fetched = co_await Keychain::fetch("join-wifi-password"); };
  auto task = read();
  // The read is under way on the keyring when the presenter types the new password.
  ASSERT_TRUE(test::runUntil([&] {
    std::lock_guard lock(k.mutex);
    return k.reads == 1;
  }));
  Reported reported;
  Keychain::setLater(std::string("new-password"), "join-wifi-password", reported.callback());
  ASSERT_TRUE(test::runUntil([&] { return !reported.all().empty(); }));
  EXPECT_EQ(reported.all(), std::vector<bool>{true});
  ASSERT_TRUE(test::runUntil([&] { return fetched.has_value(); }));
  EXPECT_EQ(*fetched, std::optional<std::string>("new-password")) << "the late read does not give the old value";
  EXPECT_EQ(Keychain::known("join-wifi-password"), std::optional<std::string>("new-password"))
      << "nor leave it known for the rest of the run";
  EXPECT_EQ(Keychain::get("join-wifi-password"), "new-password");
}

TEST(KeychainReadOrder, AReadWithoutAnswerIsAskedOncePerRunUntilTheKeyIsWritten) {
  FakeKeyring& k = fake();
  {
    std::lock_guard lock(k.mutex);
    k.readDelay = std::nullopt;
    k.writeDelay = 0ms;
    k.reads = 0;
    k.items["account-key"] = "stored-key";
  }
  // The keyring's own time-out: the stand-in gives up after a moment.
  std::thread timeout([&k] {
    std::this_thread::sleep_for(400ms);
    k.release();
  });
  std::optional<Keychain::Read> first;
  auto read = [&]() -> QCoro::Task<> { first = co_await Keychain::fetchRead("account-key"); };
  auto task = read();
  ASSERT_TRUE(test::runUntil([&] { return first.has_value(); }));
  timeout.join();
  EXPECT_EQ(first->status, Keychain::Read::Status::failed);
  EXPECT_EQ(Keychain::unanswered("account-key"), std::optional<std::string>("the keyring did not answer in time"));

  // Later uses do not wait again: they answer at once, without a turn of the loop.
  std::optional<Keychain::Read> second;
  auto again = [&]() -> QCoro::Task<> { second = co_await Keychain::fetchRead("account-key"); };
  auto task2 = again();
  ASSERT_TRUE(second.has_value()) << "answered without waiting";
  EXPECT_EQ(second->status, Keychain::Read::Status::failed);
  std::optional<std::optional<std::string>> third;
  auto fetchIt = [&]() -> QCoro::Task<> { third = co_await Keychain::fetch("account-key"); };
  auto task3 = fetchIt();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*third, std::nullopt);
  Keychain::prefetch({"account-key"});
  EXPECT_EQ(Keychain::read("account-key").status, Keychain::Read::Status::failed);
  test::runFor(100ms);
  {
    std::lock_guard lock(k.mutex);
    EXPECT_EQ(k.reads, 1) << "the keyring was asked once";
  }
  EXPECT_EQ(Keychain::known("account-key"), std::nullopt) << "no answer says nothing of what is stored";

  // A write of the key gives it its value again.
  Reported reported;
  Keychain::setLater(std::string("typed-key"), "account-key", reported.callback());
  EXPECT_EQ(Keychain::unanswered("account-key"), std::nullopt);
  EXPECT_EQ(Keychain::known("account-key"), std::optional<std::string>("typed-key"));
  ASSERT_TRUE(test::runUntil([&] { return !reported.all().empty(); }));
  EXPECT_EQ(Keychain::known("account-key"), std::optional<std::string>("typed-key"));
}

}  // namespace
}  // namespace qv
