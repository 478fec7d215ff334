#include "Platform/Keychain/SystemKeyring.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <qt6keychain/keychain.h>

#include "Platform/ServiceThread.h"
#include "Shared/Foundation/QtText.h"

namespace qv {

namespace {

constexpr auto secretsName = "org.freedesktop.secrets";
constexpr auto secretsPath = "/org/freedesktop/secrets";

// The one thread on which every QtKeychain job runs. Jobs need an event loop; running them here
// keeps callers from spinning nested loops and lets any thread call in.
ServiceThread& keyringThread() {
  static ServiceThread& shared = ServiceThread::forProcess("quorvella.keychain");
  return shared;
}

using Reply = SystemKeyring::Reply;
using Status = SystemKeyring::Status;

constexpr int busTimeoutMs = static_cast<int>(std::chrono::milliseconds(SystemKeyring::quietTimeout).count());

// A D-Bus call that failed: no answer in time, or an answer that refused.
Reply busFailure(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  const bool silent = name == "org.freedesktop.DBus.Error.NoReply" ||
                      name == "org.freedesktop.DBus.Error.Timeout" ||
                      name == "org.freedesktop.DBus.Error.TimedOut";
  if (silent) return {Status::noAnswer, std::nullopt, "the keyring did not answer in time"};
  return {Status::failed, std::nullopt, reply.errorMessage().toStdString()};
}

bool answered(const QDBusMessage& reply) {
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// The default collection's object path, or why there is none to use.
std::variant<QString, Reply> defaultCollectionPath(int timeoutMs) {
  QDBusMessage alias = QDBusMessage::createMethodCall(secretsName, secretsPath, "org.freedesktop.Secret.Service",
                                                      "ReadAlias");
  alias << QStringLiteral("default");
  QDBusMessage aliasReply = QDBusConnection::sessionBus().call(alias, QDBus::Block, timeoutMs);
  if (!answered(aliasReply)) return busFailure(aliasReply);
  const QString path = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().constFirst()).path();
  // No default keyring yet: making one would ask for its password.
  if (path.isEmpty() || path == "/")
    return Reply{Status::locked, std::nullopt, "there is no default keyring"};
  return path;
}

// Whether the default collection can be used without asking anyone: it exists and is unlocked.
// Runs on the keyring thread, before a job that would otherwise prompt, and after one whose
// prompt may have been dismissed.
Reply checkUnlocked(int timeoutMs) {
  std::variant<QString, Reply> collection = defaultCollectionPath(timeoutMs);
  if (Reply* none = std::get_if<Reply>(&collection)) return std::move(*none);
  QDBusMessage get = QDBusMessage::createMethodCall(secretsName, std::get<QString>(collection),
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  QDBusMessage getReply = QDBusConnection::sessionBus().call(get, QDBus::Block, timeoutMs);
  if (!answered(getReply)) return busFailure(getReply);
  const bool locked = qvariant_cast<QDBusVariant>(getReply.arguments().constFirst()).variant().toBool();
  if (locked) return {Status::locked, std::nullopt, "the keyring is locked"};
  return {Status::ok, std::nullopt, {}};
}

// True only when the default collection exists and is locked.
bool defaultLocked() {
  const Reply state = checkUnlocked(busTimeoutMs);
  return state.status == Status::locked && state.error == "the keyring is locked";
}

// The items of the service's account, unlocked and locked, as the keychain library labels them
// ("server" the service, "user" the account); none when the search got no answer.
std::optional<QList<QDBusObjectPath>> itemsOf(const QString& service, const QString& account) {
  QDBusMessage search = QDBusMessage::createMethodCall(secretsName, secretsPath,
                                                       "org.freedesktop.Secret.Service", "SearchItems");
  static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
  (void)registered;
  QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
  search << QVariant::fromValue(attributes);
  QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, busTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return std::nullopt;
  QList<QDBusObjectPath> all;
  for (const QVariant& list : reply.arguments()) {
    QList<QDBusObjectPath> paths;
    list.value<QDBusArgument>() >> paths;
    all += paths;
  }
  return all;
}

Reply fromJob(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError: return {Status::ok, std::nullopt, {}};
    case QKeychain::EntryNotFound: return {Status::notFound, std::nullopt, {}};
    case QKeychain::NoBackendAvailable: return {Status::unavailable, std::nullopt, job.errorString().toStdString()};
    default: return {Status::failed, std::nullopt, job.errorString().toStdString()};
  }
}

// Calls waiting on an unlock prompt now, and how many prompts this process asked for.
std::atomic<int> unlockPrompts{0};
std::atomic<std::uint64_t> promptsAsked{0};
std::atomic<std::int64_t> promptWaitMs{std::chrono::milliseconds(SystemKeyring::promptTimeout).count()};

// One call's wait on the unlock prompt, shared by the caller (who may give up) and the keyring
// thread (which hands it the prompt's end).
struct UnlockWaiter {
  std::mutex mutex;
  bool waiting = false;  // on a prompt that is up
  bool gaveUp = false;   // the caller stopped waiting: nobody takes the reply
  std::optional<std::chrono::steady_clock::time_point> unlockedAt;
};

class UnlockPromptWatch;

// The one unlock prompt this process has up; on the keyring thread only. A prompt nobody answered
// in a call's time stays on the screen for whoever comes back to it: the next call that needs the
// unlock waits on it rather than opening a second one, and it is never dismissed from here. (The
// GNOME keyring daemon aborts when a client dismisses its unlock prompt, and when unlock prompts
// overlap, and comes back locked.)
struct OpenUnlock {
  QString path;
  QString owner;  // the Secret Service that showed it (its unique bus name)
  UnlockPromptWatch* watch = nullptr;
  std::vector<std::pair<std::shared_ptr<UnlockWaiter>, std::function<void(bool dismissed)>>> waiters;
};
OpenUnlock* openUnlock = nullptr;
// openUnlock is set, for threads other than the keyring's.
std::atomic<bool> promptUp{false};

std::mutex lateUnlockMutex;
std::function<void()> lateUnlock;
std::function<void()> promptUpChange;  // under lateUnlockMutex

void setPromptUp(bool up) {
  if (promptUp.exchange(up) == up) return;
  std::function<void()> tell;
  {
    std::lock_guard lock(lateUnlockMutex);
    tell = promptUpChange;
  }
  if (tell) tell();
}

// Joins the prompt's waiters unless the caller gave up already.
bool startWaiting(const std::shared_ptr<UnlockWaiter>& waiter) {
  std::lock_guard lock(waiter->mutex);
  if (waiter->gaveUp) return false;
  waiter->waiting = true;
  ++unlockPrompts;
  return true;
}

// The prompt ended (answered, dismissed, or it could not be shown): each call still waiting goes
// on; when it unlocked the keyring after a call had given up on it, `lateUnlock` is told.
void promptEnded(OpenUnlock* open, bool dismissed) {
  if (openUnlock == open) {
    openUnlock = nullptr;
    setPromptUp(false);
  }
  bool someoneGaveUp = false;
  for (auto& [waiter, goOn] : open->waiters) {
    bool wanted = false;
    {
      std::lock_guard lock(waiter->mutex);
      if (waiter->waiting) {
        waiter->waiting = false;
        --unlockPrompts;
        wanted = true;
        if (!dismissed) waiter->unlockedAt = std::chrono::steady_clock::now();
      }
      someoneGaveUp = someoneGaveUp || waiter->gaveUp;
    }
    if (wanted) goOn(dismissed);
  }
  if (!dismissed && someoneGaveUp) {
    std::function<void()> tell;
    {
      std::lock_guard lock(lateUnlockMutex);
      tell = lateUnlock;
    }
    if (tell) tell();
  }
  delete open;
}

// The end of the unlock prompt, as the Secret Service signals it; lives on the keyring thread.
class UnlockPromptWatch : public QObject {
  Q_OBJECT
 public:
  explicit UnlockPromptWatch(OpenUnlock* open) : open_(open) {}

  void listen() {
    QDBusConnection::sessionBus().connect(secretsName, open_->path, "org.freedesktop.Secret.Prompt",
                                          "Completed", this, SLOT(completed(bool, QDBusVariant)));
  }
  void end(bool dismissed) {
    if (ended_) return;
    ended_ = true;
    QDBusConnection::sessionBus().disconnect(secretsName, open_->path, "org.freedesktop.Secret.Prompt",
                                             "Completed", this, SLOT(completed(bool, QDBusVariant)));
    promptEnded(open_, dismissed);
    deleteLater();
  }

 public slots:
  void completed(bool dismissed, const QDBusVariant&) { end(dismissed); }

 private:
  OpenUnlock* open_;
  bool ended_ = false;
};

QString secretsOwner() {
  QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
  if (!names) return {};
  QDBusReply<QString> owner = names->serviceOwner(secretsName);
  return owner.isValid() ? owner.value() : QString();
}

// On the keyring thread: asks the Secret Service to unlock the default collection, with its prompt,
// or waits on the prompt already up. The call itself unlocks, rather than the job, so that the
// prompt outlives a call that gave up on it. `done` gets ok once unlocked, locked when the prompt
// was dismissed, and is not called when the caller gave up first.
void askUnlock(const std::shared_ptr<UnlockWaiter>& waiter, std::function<void(Reply)> done) {
  auto goOn = [done](bool dismissed) {
    if (dismissed)
      done({Status::locked, std::nullopt, "the keyring is locked"});
    else
      done({Status::ok, std::nullopt, {}});
  };
  // A prompt of a Secret Service that has left the bus (it ended, or was restarted) never ends.
  if (openUnlock && openUnlock->owner != secretsOwner()) openUnlock->watch->end(true);
  if (openUnlock) {
    if (startWaiting(waiter)) openUnlock->waiters.emplace_back(waiter, goOn);
    return;
  }
  std::variant<QString, Reply> collection = defaultCollectionPath(busTimeoutMs);
  if (Reply* failure = std::get_if<Reply>(&collection)) {
    done(std::move(*failure));
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage unlock =
      QDBusMessage::createMethodCall(secretsName, secretsPath, "org.freedesktop.Secret.Service", "Unlock");
  unlock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(std::get<QString>(collection))});
  QDBusMessage unlockReply = bus.call(unlock, QDBus::Block, busTimeoutMs);
  if (unlockReply.type() != QDBusMessage::ReplyMessage || unlockReply.arguments().size() < 2) {
    done(busFailure(unlockReply));
    return;
  }
  const QString promptPath = qvariant_cast<QDBusObjectPath>(unlockReply.arguments().at(1)).path();
  // Unlocked without asking anyone (meanwhile, or by the session's own password).
  if (promptPath.isEmpty() || promptPath == "/") {
    done({Status::ok, std::nullopt, {}});
    return;
  }
  // The caller stopped waiting before the prompt was shown: it is not shown.
  if (!startWaiting(waiter)) return;
  auto* open = new OpenUnlock{promptPath, secretsOwner(), nullptr, {}};
  open->waiters.emplace_back(waiter, goOn);
  open->watch = new UnlockPromptWatch(open);
  openUnlock = open;
  setPromptUp(true);
  ++promptsAsked;
  // Listened for before the prompt is shown, so that no answer comes before the listening.
  open->watch->listen();
  QDBusMessage show =
      QDBusMessage::createMethodCall(secretsName, promptPath, "org.freedesktop.Secret.Prompt", "Prompt");
  show << QString();
  QDBusMessage shown = bus.call(show, QDBus::Block, busTimeoutMs);
  if (shown.type() != QDBusMessage::ReplyMessage) open->watch->end(true);
}

Reply awaitReply(std::future<Reply>& result, UnlockWaiter& waiter, std::chrono::milliseconds timeout);

// Runs one job on the keyring thread and waits for its end, at most the time-out.
// makeJob builds the job there; collect reads what it produced once it finished.
// after, when given, looks at the reply on the keyring thread before it is handed back. A job
// that may prompt while its keyring is locked asks for the unlock first, with a prompt, unless
// `prompts` says it would not (a read of an account with no item).
Reply runJob(bool allowPrompt, std::function<QKeychain::Job*()> makeJob,
             std::function<void(QKeychain::Job&, Reply&)> collect = {},
             std::function<void(Reply&)> after = {}, std::function<bool()> prompts = {}) {
  const std::chrono::milliseconds timeout =
      allowPrompt ? SystemKeyring::promptWait() : SystemKeyring::quietTimeout;
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> result = promise->get_future();
  auto waiter = std::make_shared<UnlockWaiter>();

  keyringThread().post([promise, waiter, allowPrompt, timeout, makeJob = std::move(makeJob),
                        collect = std::move(collect), after = std::move(after),
                        prompts = std::move(prompts)]() {
    if (!allowPrompt) {
      Reply ready = checkUnlocked(static_cast<int>(timeout.count()));
      if (ready.status != Status::ok) {
        promise->set_value(std::move(ready));
        return;
      }
    }
    auto runTheJob = [promise, makeJob, collect, after] {
      QKeychain::Job* job = makeJob();
      // Never the plain-text settings file some platforms fall back to.
      job->setInsecureFallback(false);
      job->setAutoDelete(true);
      QObject::connect(job, &QKeychain::Job::finished, job, [promise, collect, after](QKeychain::Job* done) {
        Reply reply = fromJob(*done);
        if (collect && reply.status == Status::ok) collect(*done, reply);
        if (after) after(reply);
        promise->set_value(std::move(reply));
      });
      job->start();
    };
    if (!(allowPrompt && defaultLocked() && (!prompts || prompts()))) {
      runTheJob();
      return;
    }
    askUnlock(waiter, [promise, runTheJob](Reply unlocked) {
      if (unlocked.status == Status::ok)
        runTheJob();
      else
        promise->set_value(std::move(unlocked));
    });
  });

  return awaitReply(result, *waiter, timeout);
}

// The caller's side of a call that may wait on the unlock prompt: its reply, or, past the
// time-out, why there is none.
Reply awaitReply(std::future<Reply>& result, UnlockWaiter& w, std::chrono::milliseconds timeout) {
  UnlockWaiter* waiter = &w;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (result.wait_until(deadline) == std::future_status::ready) return result.get();
    std::lock_guard lock(waiter->mutex);
    waiter->gaveUp = true;
    if (waiter->waiting) {
      // Nobody answered the prompt: as dismissed for this call. It stays up for a later one.
      waiter->waiting = false;
      --unlockPrompts;
      return {Status::unanswered, std::nullopt, "nobody answered the unlock prompt"};
    }
    // Answered late in the wait: the job that follows has a quiet call's time of its own.
    if (waiter->unlockedAt && *waiter->unlockedAt + SystemKeyring::quietTimeout > deadline) {
      deadline = *waiter->unlockedAt + SystemKeyring::quietTimeout;
      waiter->gaveUp = false;
      continue;
    }
    return {Status::noAnswer, std::nullopt, "the keyring did not answer in time"};
  }
}

bool askSessionBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  QDBusConnectionInterface* names = bus.interface();
  QDBusReply<bool> running = names->isServiceRegistered(secretsName);
  if (running.isValid() && running.value()) return true;
  QDBusReply<QStringList> activatable = names->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(secretsName);
}

}  // namespace

SystemKeyring::SystemKeyring(std::string service) : service_(std::move(service)) {}

bool SystemKeyring::unlockAsked() { return unlockPrompts.load() > 0; }

std::chrono::milliseconds SystemKeyring::promptWait() {
  return std::chrono::milliseconds(promptWaitMs.load());
}

void SystemKeyring::setPromptWait(std::chrono::milliseconds wait) { promptWaitMs.store(wait.count()); }

void SystemKeyring::whenUnlockedLate(std::function<void()> tell) {
  std::lock_guard lock(lateUnlockMutex);
  lateUnlock = std::move(tell);
}

std::uint64_t SystemKeyring::unlockPromptsAsked() { return promptsAsked.load(); }

bool SystemKeyring::unlockPromptUp() { return promptUp.load(); }

void SystemKeyring::whenPromptUpChanges(std::function<void()> tell) {
  std::lock_guard lock(lateUnlockMutex);
  promptUpChange = std::move(tell);
}

SystemKeyring::Reply SystemKeyring::awaitUnlock() const {
  if (!serviceAvailable()) return {Status::unavailable, std::nullopt, "no Secret Service"};
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> result = promise->get_future();
  auto waiter = std::make_shared<UnlockWaiter>();
  keyringThread().post([promise, waiter] {
    const Reply state = checkUnlocked(busTimeoutMs);
    if (state.status != Status::locked) {
      promise->set_value(state);
      return;
    }
    // A prompt of a Secret Service that has left the bus never ends.
    if (openUnlock && openUnlock->owner != secretsOwner()) openUnlock->watch->end(true);
    if (!openUnlock) {
      promise->set_value({Status::locked, std::nullopt, "the keyring is locked"});
      return;
    }
    if (!startWaiting(waiter)) return;
    openUnlock->waiters.emplace_back(waiter, [promise](bool dismissed) {
      if (dismissed)
        promise->set_value({Status::locked, std::nullopt, "the keyring is locked"});
      else
        promise->set_value({Status::ok, std::nullopt, {}});
    });
  });
  return awaitReply(result, *waiter, promptWait());
}

bool SystemKeyring::serviceAvailable() {
  static const bool available = [] {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = promise->get_future();
    keyringThread().post([promise] { promise->set_value(askSessionBus()); });
    return answer.wait_for(quietTimeout) == std::future_status::ready && answer.get();
  }();
  return available;
}

SystemKeyring::Reply SystemKeyring::read(std::string_view account, bool allowPrompt) const {
  if (!serviceAvailable()) return {Status::unavailable, std::nullopt, "no Secret Service"};
  return runJob(
      allowPrompt,
      [service = qs(service_), key = qs(account)]() -> QKeychain::Job* {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
      },
      [](QKeychain::Job& job, Reply& reply) {
        const QByteArray bytes = static_cast<QKeychain::ReadPasswordJob&>(job).binaryData();
        reply.data = std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      },
      // An unlock prompt dismissed (or none could be shown) reads as nothing stored: locked,
      // unless the keyring holds no item of the account, locked or not (no prompt was shown then).
      [allowPrompt, service = qs(service_), key = qs(account)](Reply& reply) {
        if (allowPrompt && reply.status == Status::notFound && defaultLocked()) {
          const std::optional<QList<QDBusObjectPath>> items = itemsOf(service, key);
          if (!items || !items->isEmpty()) reply = {Status::locked, std::nullopt, "the keyring is locked"};
        }
      },
      [service = qs(service_), key = qs(account)] {
        const std::optional<QList<QDBusObjectPath>> items = itemsOf(service, key);
        return !items || !items->isEmpty();
      });
}

SystemKeyring::Reply SystemKeyring::write(std::string_view account, std::string_view secret, bool allowPrompt) const {
  if (!serviceAvailable()) return {Status::unavailable, std::nullopt, "no Secret Service"};
  // Storing under the same service and account replaces the item: there is never a moment
  // with no secret stored, and never two.
  return runJob(allowPrompt, [service = qs(service_), key = qs(account), text = qs(secret)]() -> QKeychain::Job* {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(text);
    return job;
  });
}

SystemKeyring::Reply SystemKeyring::remove(std::string_view account, bool allowPrompt) const {
  if (!serviceAvailable()) return {Status::unavailable, std::nullopt, "no Secret Service"};
  Reply reply = runJob(
      allowPrompt,
      [service = qs(service_), key = qs(account)]() -> QKeychain::Job* {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
      },
      {},
      // A delete whose unlock prompt was dismissed reports done and leaves the item.
      [service = qs(service_), key = qs(account)](Reply& reply) {
        if (reply.status != Status::ok && reply.status != Status::notFound) return;
        if (!defaultLocked()) return;
        const std::optional<QList<QDBusObjectPath>> left = itemsOf(service, key);
        if (!left || !left->isEmpty()) reply = {Status::locked, std::nullopt, "the keyring is locked"};
      });
  if (reply.status == Status::notFound) reply.status = Status::ok;
  return reply;
}

SystemKeyring::Stamp SystemKeyring::modified(std::string_view account) const {
  if (!serviceAvailable()) return {Status::unavailable, std::nullopt, "no Secret Service"};
  auto promise = std::make_shared<std::promise<Stamp>>();
  std::future<Stamp> result = promise->get_future();
  keyringThread().post([promise, service = qs(service_), key = qs(account)] {
    const std::optional<QList<QDBusObjectPath>> items = itemsOf(service, key);
    if (!items) {
      promise->set_value({Status::noAnswer, std::nullopt, "the keyring did not answer in time"});
      return;
    }
    if (items->isEmpty()) {
      promise->set_value({Status::notFound, std::nullopt, {}});
      return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(secretsName, items->constFirst().path(),
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Modified");
    QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, busTimeoutMs);
    if (!answered(reply)) {
      const Reply failure = busFailure(reply);
      promise->set_value({failure.status, std::nullopt, failure.error});
      return;
    }
    const qulonglong at = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toULongLong();
    // A keyring loaded locked hides its items' stamps (0): nothing can be told from it.
    if (at == 0) {
      promise->set_value({Status::locked, std::nullopt, "the keyring is locked"});
      return;
    }
    promise->set_value({Status::ok, static_cast<std::uint64_t>(at), {}});
  });
  if (result.wait_for(quietTimeout) != std::future_status::ready) {
    return {Status::noAnswer, std::nullopt, "the keyring did not answer in time"};
  }
  return result.get();
}

}  // namespace qv

#include "SystemKeyring.moc"
