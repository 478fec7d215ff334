#pragma once

// A small hosted event portal for tests: HTTPS on 127.0.0.1 and a port the system chooses, its CA
// and its "localhost" certificate made with the openssl tool at test time. It records every
// request and answers through a handler (scripted replies per route).

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class TestPortal : public QTcpServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
  };
  using Handler = std::function<Reply(const Request&)>;

  // A CA ("ca.pem" in `dir`), a certificate for localhost signed by it, and the server on `port`
  // (0: the system's choice); `tls` false serves plain http.
  TestPortal(const std::filesystem::path& dir, Handler handler, bool tls = true, quint16 port = 0)
      : handler_(std::move(handler)), tls_(tls) {
    if (tls_) makeCertificates(dir);
    listen(QHostAddress::LocalHost, port);
  }

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  const std::vector<Request>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }
  const QSslCertificate& ca() const { return ca_; }
  bool ready() const { return isListening() && (!tls_ || (!ca_.isNull() && !key_.isNull() && !cert_.isNull())); }
  std::string base(const std::string& path = "/") const {
    return std::string(tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(serverPort()) + path;
  }

 protected:
  void incomingConnection(qintptr descriptor) override {
    QTcpSocket* s = nullptr;
    if (tls_) {
      auto* ssl = new QSslSocket(this);
      ssl->setSocketDescriptor(descriptor);
      ssl->setLocalCertificateChain({cert_, ca_});
      ssl->setPrivateKey(key_);
      ssl->startServerEncryption();
      s = ssl;
    } else {
      s = new QTcpSocket(this);
      s->setSocketDescriptor(descriptor);
    }
    auto buffer = std::make_shared<std::string>();
    connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
      *buffer += s->readAll().toStdString();
      const auto headEnd = buffer->find("\r\n\r\n");
      if (headEnd == std::string::npos) return;
      Request request;
      const std::string head = buffer->substr(0, headEnd);
      std::size_t lineEnd = head.find("\r\n");
      const std::string first = head.substr(0, lineEnd);
      const auto a = first.find(' ');
      const auto b = first.find(' ', a + 1);
      request.method = first.substr(0, a);
      request.target = first.substr(a + 1, b - a - 1);
      while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        if (const auto colon = line.find(':'); colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          request.headers[name] = value;
        }
        lineEnd = next;
      }
      std::size_t length = 0;
      if (auto it = request.headers.find("content-length"); it != request.headers.end()) length = std::stoul(it->second);
      if (buffer->size() < headEnd + 4 + length) return;
      request.body = buffer->substr(headEnd + 4, length);
      buffer->clear();
      requests_.push_back(request);
      const Reply reply = handler_ ? handler_(request) : Reply{404, "{}"};
      std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
      if (!reply.contentType.empty()) answer += "Content-Type: " + reply.contentType + "\r\n";
      answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
      s->write(answer.data(), static_cast<qint64>(answer.size()));
      s->disconnectFromHost();
    });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  }

 private:
  static void openssl(const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", arguments);
    p.waitForFinished(60000);
  }
  void makeCertificates(const std::filesystem::path& dir) {
    auto p = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out",
                                  p("ca.pem"), "-days", "2", "-subj", "/CN=Test Portal CA"});
    openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("key.pem"), "-out", p("req.csr"),
                                  "-subj", "/CN=localhost"});
    QFile ext(p("ext.cnf"));
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();
    openssl({"x509", "-req", "-in", p("req.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                                  "-CAcreateserial", "-out", p("cert.pem"), "-days", "2", "-extfile", p("ext.cnf")});
    auto read = [&](const char* name) {
      QFile f(p(name));
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    };
    ca_ = QSslCertificate(read("ca.pem"));
    cert_ = QSslCertificate(read("cert.pem"));
    key_ = QSslKey(read("key.pem"), QSsl::Rsa);
  }

  Handler handler_;
  bool tls_;
  QSslCertificate ca_;
  QSslCertificate cert_;
  QSslKey key_;
  std::vector<Request> requests_;
};

}  // namespace qv::test
