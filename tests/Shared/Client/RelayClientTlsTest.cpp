// https and wss relays: the certificate chain and the host name are always verified.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/RelayClient.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using qv::RelayClient;
using qv::test::runFor;
using qv::test::runUntil;

namespace {

// A certificate with its private key. makeIdentity() hands one out only when both parts were
// parsed, so users need no null checks.
struct Identity {
  QSslCertificate certificate;
  QSslKey key;
};

// A fresh self-signed certificate for one subject alternative name, made with the openssl tool.
std::optional<Identity> makeIdentity(const qv::test::TempDir& dir, const QString& name, const QString& san) {
  // openssl writes into dir, and both files are read back before makeIdentity() returns.
  QProcess openssl;
  // -nodes leaves the key file without a passphrase, since QSslKey below is given none.
  openssl.start("openssl",
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "1", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + san, "-keyout",
                 dir.file(name + ".key"), "-out", dir.file(name + ".crt")});
  // waitForFinished() is also false when the program could not be started, so a machine without
  // openssl ends here too.
  if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    return std::nullopt;
  }
  QFile crt(dir.file(name + ".crt")), key(dir.file(name + ".key"));
  if (!crt.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return std::nullopt;
  // QSslKey has to be told the algorithm: QSsl::Ec must match the "ec" key requested above.
  Identity id{QSslCertificate(crt.readAll(), QSsl::Pem), QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem)};
  // Neither constructor reports an error; text that cannot be parsed only shows as a null object.
  if (id.certificate.isNull() || id.key.isNull()) return std::nullopt;
  return id;
}

QSslConfiguration serverTls(const Identity& id) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(id.certificate);
  tls.setPrivateKey(id.key);
  // The server asks the client for no certificate, so a refused connection comes from the client's
  // own check.
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  return tls;
}

// The test certificates: two trusted, one for 127.0.0.1 and one for another host, and a third for
// 127.0.0.1 that nobody trusts. Qt's connection cache keeps the TLS set-up a host and port were
// first reached with, so trust that changed between tests would let a later request to a port
// the system hands out again meet the former trust: the roots are trusted once, before any test
// of the process runs, and stay.
struct TestRoots : ::testing::Environment {
  void SetUp() override {
    if (ip || !QSslSocket::supportsSsl()) return;  // once, however often the tests repeat
    // The directory is needed only during this call: the identities hold their certificates and
    // keys in memory.
    const qv::test::TempDir dir;
    ip = makeIdentity(dir, "127.0.0.1", "IP:127.0.0.1");
    other = makeIdentity(dir, "relay.invalid", "DNS:relay.invalid");
    // Same address as ip, so trust is the only thing that can make the client refuse it.
    stranger = makeIdentity(dir, "stranger", "IP:127.0.0.1");
    if (!ip || !other || !stranger) return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // A self-signed certificate is its own root. Trusting other as well leaves its host name as
    // the only reason to refuse it; stranger is left out on purpose.
    tls.addCaCertificates({ip->certificate, other->certificate});
    // The tests hand RelayClient no certificates, so the process-wide default is the way this
    // trust reaches it.
    QSslConfiguration::setDefaultConfiguration(tls);
  }
  std::optional<Identity> ip, other, stranger;
};
// Runs during static initialization, hence before the tests start. GoogleTest owns the object and
// deletes it, so it must not be deleted here.
TestRoots* const roots = static_cast<TestRoots*>(::testing::AddGlobalTestEnvironment(new TestRoots));

// An HTTPS responder that answers every request with a room-creation success.
class TlsRelay {
 public:
  explicit TlsRelay(const Identity& id) {
    server_.setSslConfiguration(serverTls(id));
    // Port 0 lets the system choose a free port; url() reads the chosen one back.
    server_.listen(QHostAddress::LocalHost, 0);
    // QSslServer queues a connection for this signal only once its handshake is through, so a
    // client that rejects the certificate never gets as far as the handler.
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
      while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
          socket->readAll();
          ++requests;
          const std::string body =
              R"({"room":{"slug":"talk-1","title":"T","presenterName":"A","presenterLang":"en","languages":["en"],)"
              R"("llmEnabled":false,"live":false,"attendeeCount":0},"presenterToken":"t","joinUrl":"u"})";
          socket->write(("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
                            .c_str());
          // Closes only after the pending bytes are written, so the answer is not cut short.
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  // The host given here is the name the client has to find in the certificate.
  std::string url(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(server_.serverPort()) + "/";
  }
  // Lets a test see that a refused client did not even send its request.
  int requests = 0;

 private:
  QSslServer server_;
};

qv::CreateRoomRequest request() {
  qv::CreateRoomRequest r;
  r.slug = "talk-1";
  r.title = "T";
  r.presenterName = "A";
  r.presenterLang = "en";
  r.languages = {"en"};
  return r;
}

// One room creation: none when it succeeded, else why it failed.
std::optional<std::string> creationError(RelayClient& client) {
  bool done = false;
  std::optional<std::string> error;
  // The lambda captures nothing on purpose. Its parameters are kept in the coroutine frame,
  // whereas captures would live in the temporary lambda, which is gone after this statement while
  // the coroutine may still be suspended.
  [](RelayClient& c, bool& done, std::optional<std::string>& error) -> QCoro::Task<> {
    try {
      co_await c.createRoom(request());
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  }(client, done, error);
  EXPECT_TRUE(runUntil([&] { return done; }));
  // A timeout is returned as an error too, so it cannot pass for a successful creation.
  return done ? error : std::optional<std::string>("not finished");
}

// Options that keep the client quiet during a test. The vector behind delays must outlive the
// client, which writes to it through the pointer.
RelayClient::Options options(std::vector<std::chrono::milliseconds>* delays) {
  RelayClient::Options o;
  o.pingInterval = 1h;
  // Records the delay and drops the callback, so a failed connection leaves one entry and no
  // second attempt follows.
  o.scheduleReconnect = [delays](std::chrono::milliseconds d, std::function<void()>) {
    delays->push_back(d);
  };
  o.lanAddress = [] { return std::optional<std::string>(); };
  o.computerName = [] { return std::string(); };
  return o;
}

// GoogleTest skips the test body when SetUp() skips or fails an assertion, which is why rows() may
// dereference the three optionals.
class RelayClientTls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    ASSERT_TRUE(roots->ip && roots->other && roots->stranger) << "openssl could not make test certificates";
  }
  // One row each: untrusted; trusted, but issued for another host; trusted and for this host.
  struct Row {
    const char* name;
    // Refers into roots, which outlives the rows.
    const Identity& identity;
    bool accepted;
  };
  std::vector<Row> rows() const {
    return {{"untrusted certificate", *roots->stranger, false},
            {"trusted, but issued for another host", *roots->other, false},
            {"trusted and issued for this host", *roots->ip, true}};
  }
};

TEST_F(RelayClientTls, HttpsRoomCreationNeedsATrustedCertificateForTheHost) {
  std::vector<std::chrono::milliseconds> delays;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    TlsRelay relay(row.identity);
    RelayClient client(relay.url("127.0.0.1"), options(&delays));
    const std::optional<std::string> error = creationError(client);
    EXPECT_EQ(!error, row.accepted) << error.value_or("");
    // Counting requests shows that refusal comes before any data is sent, not merely that the call
    // failed.
    EXPECT_EQ(relay.requests, row.accepted ? 1 : 0);
  }
}

TEST_F(RelayClientTls, WssNeedsATrustedCertificateForTheHost) {
  for (const Row& c : rows()) {
    SCOPED_TRACE(c.name);
    QWebSocketServer server("tls relay", QWebSocketServer::SecureMode);
    server.setSslConfiguration(serverTls(c.identity));
    server.listen(QHostAddress::LocalHost, 0);
    // Declared after server so that it is destroyed first: the sockets are children of the server,
    // which would otherwise delete them a second time.
    std::vector<std::unique_ptr<QWebSocket>> peers;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
      while (QWebSocket* ws = server.nextPendingConnection()) {
        peers.emplace_back(ws);
        ws->sendTextMessage(R"({"type":"stats","attendees":0,"byLang":{}})");
      }
    });
    auto accepted = [&] { return peers.size(); };

    std::vector<std::chrono::milliseconds> delays;
    std::vector<RelayClient::State> states;
    RelayClient client("https://127.0.0.1:" + std::to_string(server.serverPort()) + "/", options(&delays));
    client.onState = [&](RelayClient::State s) { states.push_back(s); };
    client.setSlug("talk-1");
    client.setToken("tok-1");
    client.setWantConnected(true);
    client.open();
    // Either outcome ends the wait: a reconnect asked for after a failure, or a peer accepted by
    // the server.
    ASSERT_TRUE(runUntil([&] { return !delays.empty() || accepted() > 0; }));
    if (c.accepted) {
      ASSERT_TRUE(runUntil([&] { return states.back() == RelayClient::State::connected; }));
      EXPECT_TRUE(delays.empty());
    } else {
      // Leaves time for a late acceptance or a second reconnect request to show up before the
      // counts are checked.
      runFor(50ms);
      EXPECT_EQ(accepted(), 0u);
      EXPECT_EQ(delays.size(), 1u);
      EXPECT_EQ(std::count(states.begin(), states.end(), RelayClient::State::connected), 0);
    }
    client.disconnect();
    // Lets the close be processed while the server and the vectors still exist.
    runFor(20ms);
  }
}

}  // namespace
