#pragma once

// The private keyring session of run-with-keyring, driven as the presenter would: its default
// keyring locked and unlocked with its password, and an unlock prompt that nobody answers.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <atomic>

namespace qv::test {

inline constexpr auto kSecretService = "org.freedesktop.secrets";

inline QString defaultCollection() {
  QDBusMessage alias = QDBusMessage::createMethodCall(kSecretService, "/org/freedesktop/secrets",
                                                      "org.freedesktop.Secret.Service", "ReadAlias");
  alias << QStringLiteral("default");
  QDBusMessage reply = QDBusConnection::sessionBus().call(alias);
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
}

inline void lockDefault() {
  QDBusMessage lock = QDBusMessage::createMethodCall(kSecretService, "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "Lock");
  lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())});
  ASSERT_EQ(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);
}

// Unlocks the default keyring with its password, as the unlock prompt would (no prompt can be
// shown here): through the keyring daemon's own interface, with the secret sent in the clear
// over the private bus.
inline bool unlockDefault(const QString& password) {
  QDBusMessage open = QDBusMessage::createMethodCall(kSecretService, "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "OpenSession");
  open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
  QDBusMessage opened = QDBusConnection::sessionBus().call(open);
  if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
  const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
  QDBusMessage unlock = QDBusMessage::createMethodCall(
      kSecretService, "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
      "UnlockWithMasterPassword");
  QDBusArgument secret;
  secret.beginStructure();
  secret << session << QByteArray() << password.toUtf8() << QStringLiteral("text/plain");
  secret.endStructure();
  unlock << QVariant::fromValue(QDBusObjectPath(defaultCollection())) << QVariant::fromValue(secret);
  return QDBusConnection::sessionBus().call(unlock).type() == QDBusMessage::ReplyMessage;
}

// The session's system prompter, in place of the desktop's: it takes every unlock prompt the
// keyring daemon opens and never shows it to anyone, so nobody answers. Its calls are served on
// the thread that made it, which must turn its event loop while a prompt is up.
class SilentPrompter : public QDBusVirtualObject {
 public:
  static constexpr auto name = "org.gnome.keyring.SystemPrompter";
  static constexpr auto path = "/org/gnome/keyring/Prompter";

  SilentPrompter() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
    registered_ = bus_.registerVirtualObject(path, this) && bus_.registerService(name);
  }
  ~SilentPrompter() override {
    bus_.unregisterService(name);
    bus_.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connectionName);
  }
  SilentPrompter(const SilentPrompter&) = delete;
  SilentPrompter& operator=(const SilentPrompter&) = delete;

  bool registered() const { return registered_; }
  // Prompts the daemon began (one per unlock prompt shown) and ended.
  int begun() const { return begun_.load(); }
  int stopped() const { return stopped_.load(); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "BeginPrompting") ++begun_;
    if (message.member() == "StopPrompting") ++stopped_;
    // Never ready, never an answer: the prompt waits for someone who is not there.
    connection.send(message.createReply());
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  static constexpr auto connectionName = "quorvella-test-silent-prompter";
  QDBusConnection bus_;
  bool registered_ = false;
  std::atomic<int> begun_{0};
  std::atomic<int> stopped_{0};
};

}  // namespace qv::test
