/*
 * Runs DeckDownloader against addresses it must refuse and against a small https server inside the
 * test process. The server makes its own key and certificate, passes each request's target to a
 * handler and sends back the raw answer it gets. A Policy lets the downloader reach that server by
 * replacing the address check, the name lookup and the TLS settings, while redirects and size
 * limits still go through the downloader's own code. Failures are compared by their full message.
 */
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "Presentation/DeckDownloader.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// An https server on 127.0.0.1 with a certificate for "localhost" made at test time.
class TlsServer : public QTcpServer {
 public:
  using Handler = std::function<std::string(const std::string& target)>;  // the whole raw answer
  // Blocks until openssl has written both files into dir, then reads them back. If openssl is
  // missing or fails, the key and certificate stay null and valid() reports it. Port 0 lets the
  // system choose a free port, so url() is useful only after listen.
  TlsServer(const fs::path& dir, Handler handler) : handler_(std::move(handler)) {
    const QString key = QString::fromStdString((dir / "key.pem").string());
    const QString cert = QString::fromStdString((dir / "cert.pem").string());
    // The alternative name must be "localhost", because url() uses that host and the client
    // compares it with the certificate.
    QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    QFile k(key), c(cert);
    k.open(QIODevice::ReadOnly);
    c.open(QIODevice::ReadOnly);
    key_ = QSslKey(k.readAll(), QSsl::Rsa);
    cert_ = QSslCertificate(c.readAll());
    listen(QHostAddress::LocalHost, 0);
  }
  // The certificate is self-signed, so it serves as its own authority. It is the only one in the
  // list, and no public site would verify under this configuration.
  QSslConfiguration trusting() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates({cert_});
    return c;
  }
  std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(serverPort()) + path; }
  bool valid() const { return !cert_.isNull() && !key_.isNull(); }

 protected:
  // Takes over the raw descriptor so that the connection is encrypted from its first byte. The
  // certificate and key have to be set before startServerEncryption, as the handshake uses them.
  void incomingConnection(qintptr descriptor) override {
    auto* s = new QSslSocket(this);
    s->setSocketDescriptor(descriptor);
    s->setLocalCertificate(cert_);
    s->setPrivateKey(key_);
    // One buffer per connection, kept alive by the lambda, because a request may arrive in several
    // pieces.
    auto buffer = std::make_shared<std::string>();
    connect(s, &QSslSocket::readyRead, s, [this, s, buffer] {
      *buffer += s->readAll().toStdString();
      // Waits for the blank line that ends the request's headers.
      if (buffer->find("\r\n\r\n") == std::string::npos) return;
      // Cuts the target out of the request line: in "GET /hop HTTP/1.1" a is 4 and the next space
      // is at 8, which leaves "/hop".
      const std::size_t a = buffer->find(' ') + 1;
      const std::string answer = handler_(buffer->substr(a, buffer->find(' ', a) - a));
      s->write(answer.data(), static_cast<qint64>(answer.size()));
      // Closes only after the pending bytes are written, so a 3 MB answer isn't cut off.
      s->disconnectFromHost();
    });
    connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
    s->startServerEncryption();
  }

 private:
  Handler handler_;
  QSslKey key_;
  QSslCertificate cert_;
};

// Each header passed in must end with its own CRLF, since Content-Length follows directly after
// it.
std::string answer(int status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Turns a failure into its message, so a test can compare one string. A download that goes through
// gives a marker that matches no expected error.
std::string errorOf(QCoro::Task<DeckDownloader::Download> task) {
  try {
    test::runTask(std::move(task), std::chrono::seconds(60));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(downloaded)";
}

}  // namespace

TEST(DeckDownloader, PublicAddresses) {
  struct Case {
    const char* address;
    bool isPublic;
  } cases[] = {{"8.8.8.8", true},       {"127.0.0.1", false},   {"10.1.2.3", false},     {"100.64.0.1", false},
               {"100.128.0.1", true},   {"169.254.1.1", false}, {"172.16.0.1", false},   {"172.32.0.1", true},
               {"192.168.1.1", false},  {"198.18.0.1", false},  {"224.0.0.1", false},    {"255.255.255.255", false},
               {"0.0.0.0", false},      {"::1", false},         {"::", false},           {"fe80::1", false},
               {"fd00::1", false},      {"ff02::1", false},     {"::ffff:10.0.0.1", false}, {"2a00:1450::1", true},
               {"1.2.3", false}};
  for (const Case& c : cases) EXPECT_EQ(DeckDownloader::isPublic(c.address), c.isPublic) << c.address;
  EXPECT_EQ(DeckDownloader::fileName("https://docs.google.com/presentation/d/X/export/pdf", std::nullopt, "%PDF-1.7"),
            "Google Slides.pdf");
  EXPECT_EQ(DeckDownloader::fileName("https://example.com/talk.pptx", std::nullopt, ""), "talk.pptx");
  // "abc" has no extension to go by, so the name is "deck" with an ending that fits the content
  // type.
  EXPECT_EQ(DeckDownloader::fileName("https://example.com/d/abc", "application/json", "{}"), "deck.json");
}

// Needs no server: the exact messages show that the refusal comes from the address or scheme, not
// from a failed connection to port 9. A name is judged by the address it resolves to, which the
// message gives in brackets.
TEST(DeckDownloader, RefusesPrivateHostsAndOtherSchemesBeforeConnecting) {
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://127.0.0.1:9/deck.pdf", 1 << 20, 10)),
            "127.0.0.1 points at a private address (127.0.0.1); only public https hosts are fetched.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://localhost:9/deck.pdf", 1 << 20, 10)),
            "localhost points at a private address (127.0.0.1); only public https hosts are fetched.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch("http://example.com/deck.pdf", 1 << 20, 10)),
            "Only https:// links are fetched (got http://).");
  // The .invalid domain is reserved and never resolves, so this holds on any network.
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://no-such-host.invalid/x", 1 << 20, 10)),
            "Couldn't resolve no-such-host.invalid.");
}

TEST(DeckDownloader, DownloadsOverVerifiedTLSAndChecksEveryRedirect) {
  test::TempDir tmp;
  std::vector<std::string> seen;
  TlsServer server(tmp.pathStd(), [&](const std::string& target) {
    seen.push_back(target);
    if (target == "/deck.pdf") return answer(200, "Content-Type: application/pdf\r\n", "%PDF-1.4 tiny");
    if (target == "/hop") return answer(302, "Location: /deck.pdf\r\n", "");
    if (target == "/private") return answer(302, "Location: https://192.168.7.7/x\r\n", "");
    if (target == "/plain") return answer(302, "Location: http://localhost/deck.pdf\r\n", "");
    // Announces its 3 MB in Content-Length, so the error can name the size. "/sneaky" below sends
    // as much without that header, so the excess shows only while the body arrives.
    if (target == "/big") return answer(200, "", std::string(3 << 20, 'x'));
    if (target == "/sneaky") return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + std::string(3 << 20, 'y');
    if (target == "/shared") return answer(403, "", "no");
    return answer(404, "", "none");
  });
  ASSERT_TRUE(server.valid()) << "openssl couldn't make a certificate";
  DeckDownloader::Policy loopback;
  loopback.allowAddress = [](const std::string& a) { return a == "127.0.0.1" || DeckDownloader::isPublic(a); };
  // Gives localhost its IPv4 address alone, which is where the server listens and what
  // allowAddress accepts; a system lookup might also return ::1.
  loopback.resolve = [](const std::string& host) {
    return host == "localhost" ? std::vector<std::string>{"127.0.0.1"} : DeckDownloader::resolve(host);
  };
  loopback.tls = server.trusting();

  // The relative Location is resolved against the first link, and the file name comes from the
  // address reached last: "deck.pdf", not "hop".
  const auto d = test::runTask(DeckDownloader::fetch(server.url("/hop"), 1 << 20, 30, {}, loopback));
  EXPECT_EQ(d.data, "%PDF-1.4 tiny");
  EXPECT_EQ(d.mime, "application/pdf");
  EXPECT_EQ(d.fileName, "deck.pdf");
  EXPECT_EQ(seen, (std::vector<std::string>{"/hop", "/deck.pdf"}));

  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/private"), 1 << 20, 30, {}, loopback)),
            "The link redirected to https://192.168.7.7/x, which isn't a public https address.");
  // The target is the test's own host and would pass the address check, so the scheme alone gets
  // it refused.
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/plain"), 1 << 20, 30, {}, loopback)),
            "The link redirected to http://localhost/deck.pdf, which isn't a public https address.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/big"), 1 << 20, 30, {}, loopback)),
            "The file is 3 MB; the limit is 1 MB.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/sneaky"), 1 << 20, 30, {}, loopback)),
            "The file is over the 1 MB limit.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/shared"), 1 << 20, 30, {}, loopback)),
            "The server answered HTTP 403 (is the deck shared as \"anyone with the link\"?).");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/nothing"), 1 << 20, 30, {}, loopback)),
            "The server answered HTTP 404.");

  // Without trusting the test certificate, TLS verification refuses the server.
  DeckDownloader::Policy untrusted = loopback;
  // Without a configuration the certificate is unknown. Just the start of the message is compared,
  // as the rest is left to the TLS library.
  untrusted.tls.reset();
  EXPECT_TRUE(errorOf(DeckDownloader::fetch(server.url("/deck.pdf"), 1 << 20, 30, {}, untrusted)).starts_with("Download failed: "));
}
