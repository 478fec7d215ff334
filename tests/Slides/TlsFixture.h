#pragma once

// An https server on 127.0.0.1 for download tests, its certificate (for "localhost") made at
// test time with the openssl tool; each request's target gets the whole raw answer.

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qv::test {

// An https server on 127.0.0.1 with a certificate for "localhost" made at test time.
class TlsServer : public QTcpServer {
 public:
  using Handler = std::function<std::string(const std::string& target)>;  // the whole raw answer
  TlsServer(const std::filesystem::path& dir, Handler handler) : handler_(std::move(handler)) {
    const QString key = QString::fromStdString((dir / "key.pem").string());
    const QString cert = QString::fromStdString((dir / "cert.pem").string());
    QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    QFile k(key), c(cert);
    k.open(QIODevice::ReadOnly);
    c.open(QIODevice::ReadOnly);
    key_ = QSslKey(k.readAll(), QSsl::Rsa);
    cert_ = QSslCertificate(c.readAll());
    listen(QHostAddress::LocalHost, 0);
  }
  QSslConfiguration trusting() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates({cert_});
    return c;
  }
  std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(serverPort()) + path; }
  bool valid() const { return !cert_.isNull() && !key_.isNull(); }

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* s = new QSslSocket(this);
    s->setSocketDescriptor(descriptor);
    s->setLocalCertificate(cert_);
    s->setPrivateKey(key_);
    auto buffer = std::make_shared<std::string>();
    connect(s, &QSslSocket::readyRead, s, [this, s, buffer] {
      *buffer += s->readAll().toStdString();
      if (buffer->find("\r\n\r\n") == std::string::npos) return;
      const std::size_t a = buffer->find(' ') + 1;
      std::string answer = handler_(buffer->substr(a, buffer->find(' ', a) - a));
      // An answer marked "STALL:" is sent and the connection then kept open without a word.
      const bool stall = answer.starts_with("STALL:");
      if (stall) answer.erase(0, 6);
      s->write(answer.data(), static_cast<qint64>(answer.size()));
      if (!stall) s->disconnectFromHost();
    });
    connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
    s->startServerEncryption();
  }

 private:
  Handler handler_;
  QSslKey key_;
  QSslCertificate cert_;
};

inline std::string httpAnswer(int status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace qv::test
