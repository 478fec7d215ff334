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
#include <optional>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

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

// The prompter's side of the secret exchange of the desktop's prompts ("sx-aes-1"): a
// Diffie-Hellman key agreement in the 1536-bit MODP group, HKDF-SHA256 to an AES-128 key, the
// secret sent AES-CBC with PKCS#7 padding, each message a key file of base64 values.
class SecretExchange {
 public:
  SecretExchange() {
    prime_ = BN_get_rfc3526_prime_1536(nullptr);
    mine_ = BN_new();
    BN_rand(mine_, 256, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    BIGNUM* two = BN_new();
    BN_set_word(two, 2);
    BIGNUM* pub = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(pub, two, mine_, prime_, ctx);
    public_ = bytes(pub);
    BN_CTX_free(ctx);
    BN_free(pub);
    BN_free(two);
  }
  ~SecretExchange() {
    BN_clear_free(mine_);
    BN_free(prime_);
  }
  SecretExchange(const SecretExchange&) = delete;
  SecretExchange& operator=(const SecretExchange&) = delete;

  QString begin() const { return "[sx-aes-1]\npublic=" + QString::fromLatin1(public_.toBase64()) + "\n"; }

  // The AES key agreed with the peer whose exchange message this is.
  std::optional<QByteArray> keyWith(const QString& message) const {
    const std::optional<QByteArray> theirs = value(message, "public");
    if (!theirs) return std::nullopt;
    BIGNUM* peer = BN_bin2bn(reinterpret_cast<const unsigned char*>(theirs->constData()), int(theirs->size()), nullptr);
    BIGNUM* shared = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(shared, peer, mine_, prime_, ctx);
    QByteArray ikm(BN_num_bytes(prime_), '\0');
    BN_bn2binpad(shared, reinterpret_cast<unsigned char*>(ikm.data()), int(ikm.size()));
    BN_CTX_free(ctx);
    BN_clear_free(shared);
    BN_free(peer);
    QByteArray key(16, '\0');
    std::size_t length = std::size_t(key.size());
    EVP_PKEY_CTX* kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    const bool derived = kdf && EVP_PKEY_derive_init(kdf) > 0 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) > 0 &&
                         EVP_PKEY_CTX_set1_hkdf_key(kdf, reinterpret_cast<const unsigned char*>(ikm.constData()),
                                                    int(ikm.size())) > 0 &&
                         EVP_PKEY_derive(kdf, reinterpret_cast<unsigned char*>(key.data()), &length) > 0;
    EVP_PKEY_CTX_free(kdf);
    if (!derived) return std::nullopt;
    return key;
  }

  QString seal(const QByteArray& key, const QByteArray& secret) const {
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), int(iv.size()));
    QByteArray out(secret.size() + 32, '\0');
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(secret.constData()), int(secret.size()));
    EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(c);
    out.resize(n + tail);
    return begin() + "secret=" + QString::fromLatin1(out.toBase64()) + "\niv=" + QString::fromLatin1(iv.toBase64()) +
           "\n";
  }

 private:
  static QByteArray bytes(const BIGNUM* n) {
    QByteArray b(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(b.data()));
    return b;
  }
  static std::optional<QByteArray> value(const QString& message, const QString& name) {
    for (const QString& line : message.split('\n')) {
      if (line.startsWith(name + "=")) return QByteArray::fromBase64(line.mid(name.size() + 1).trimmed().toLatin1());
    }
    return std::nullopt;
  }

  BIGNUM* prime_ = nullptr;
  BIGNUM* mine_ = nullptr;
  QByteArray public_;
};

// The session's system prompter, in place of the desktop's: it takes every unlock prompt the
// keyring daemon opens and never shows it to anyone, so nobody answers, until `answer` types the
// password in, as the presenter at the desktop's prompt would (the password goes over the
// prompter's own encrypted exchange). Its calls are served on the thread that made it, which
// must turn its event loop while a prompt is up.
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
    const QString member = message.member();
    connection.send(message.createReply());
    if (message.arguments().isEmpty()) return true;
    const QString callback = qvariant_cast<QDBusObjectPath>(message.arguments().constFirst()).path();
    if (member == "BeginPrompting") {
      ++begun_;
      // Not ready until someone is there to answer: the prompt waits.
      asker_ = message.service();
      callback_ = callback;
      if (!password_.isEmpty()) ready();
    } else if (member == "PerformPrompt" && message.arguments().size() >= 4) {
      // The daemon's half of the exchange; the password goes back sealed with the key of both.
      const std::optional<QByteArray> key = exchange_.keyWith(message.arguments().at(3).toString());
      const QString sealed = key ? exchange_.seal(*key, password_.toUtf8()) : QString();
      callBack("PromptReady", {QStringLiteral("yes"), QVariant::fromValue(QVariantMap()), sealed});
    } else if (member == "StopPrompting") {
      ++stopped_;
      callBack("PromptDone", {});
      asker_.clear();
    }
    return true;
  }

  // Answers the prompt up now (and any later one) with the keyring's password.
  void answer(const QString& password) {
    password_ = password;
    if (!asker_.isEmpty()) ready();
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  void ready() { callBack("PromptReady", {QString(), QVariant::fromValue(QVariantMap()), exchange_.begin()}); }
  void callBack(const QString& member, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(asker_, callback_, "org.gnome.keyring.internal.Prompter.Callback",
                                                       member);
    call.setArguments(arguments);
    bus_.send(call);
  }

  static constexpr auto connectionName = "quorvella-test-silent-prompter";
  SecretExchange exchange_;
  QString asker_, callback_, password_;
  QDBusConnection bus_;
  bool registered_ = false;
  std::atomic<int> begun_{0};
  std::atomic<int> stopped_{0};
};

}  // namespace qv::test
