#include "Platform/Keychain/SystemKeyring.h"

#include <functional>
#include <future>
#include <memory>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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

// Whether the default collection can be used without asking anyone: it exists and is unlocked.
// Runs on the keyring thread, before a job that would otherwise prompt.
Reply checkUnlocked(int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage alias = QDBusMessage::createMethodCall(secretsName, secretsPath, "org.freedesktop.Secret.Service",
                                                      "ReadAlias");
  alias << QStringLiteral("default");
  QDBusMessage aliasReply = bus.call(alias, QDBus::Block, timeoutMs);
  if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty()) {
    return {Status::failed, std::nullopt, aliasReply.errorMessage().toStdString()};
  }
  const QString path = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().constFirst()).path();
  // No default keyring yet: making one would ask for its password.
  if (path.isEmpty() || path == "/") return {Status::locked, std::nullopt, "there is no default keyring"};

  QDBusMessage get = QDBusMessage::createMethodCall(secretsName, path, "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  QDBusMessage getReply = bus.call(get, QDBus::Block, timeoutMs);
  if (getReply.type() != QDBusMessage::ReplyMessage || getReply.arguments().isEmpty()) {
    return {Status::failed, std::nullopt, getReply.errorMessage().toStdString()};
  }
  const bool locked = qvariant_cast<QDBusVariant>(getReply.arguments().constFirst()).variant().toBool();
  if (locked) return {Status::locked, std::nullopt, "the keyring is locked"};
  return {Status::ok, std::nullopt, {}};
}

Reply fromJob(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError: return {Status::ok, std::nullopt, {}};
    case QKeychain::EntryNotFound: return {Status::notFound, std::nullopt, {}};
    case QKeychain::NoBackendAvailable: return {Status::unavailable, std::nullopt, job.errorString().toStdString()};
    default: return {Status::failed, std::nullopt, job.errorString().toStdString()};
  }
}

// Runs one job on the keyring thread and waits for its end, at most the time-out.
// makeJob builds the job there; collect reads what it produced once it finished.
Reply runJob(bool allowPrompt, std::function<QKeychain::Job*()> makeJob,
             std::function<void(QKeychain::Job&, Reply&)> collect = {}) {
  const auto timeout = allowPrompt ? SystemKeyring::promptTimeout : SystemKeyring::quietTimeout;
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> result = promise->get_future();

  keyringThread().post([promise, allowPrompt, timeout, makeJob = std::move(makeJob),
                        collect = std::move(collect)]() {
    if (!allowPrompt) {
      Reply ready = checkUnlocked(static_cast<int>(std::chrono::milliseconds(timeout).count()));
      if (ready.status != Status::ok) {
        promise->set_value(std::move(ready));
        return;
      }
    }
    QKeychain::Job* job = makeJob();
    // Never the plain-text settings file some platforms fall back to.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise, collect](QKeychain::Job* done) {
      Reply reply = fromJob(*done);
      if (collect && reply.status == Status::ok) collect(*done, reply);
      promise->set_value(std::move(reply));
    });
    job->start();
  });

  if (result.wait_for(timeout) != std::future_status::ready) {
    return {Status::failed, std::nullopt, "the keyring did not answer in time"};
  }
  return result.get();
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
  Reply reply = runJob(allowPrompt, [service = qs(service_), key = qs(account)]() -> QKeychain::Job* {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    return job;
  });
  if (reply.status == Status::notFound) reply.status = Status::ok;
  return reply;
}

}  // namespace qv
