#pragma once

// A small hosted event portal for tests: HTTPS on 127.0.0.1 and a port the system chooses, its CA
// and its "localhost" certificate made with the openssl tool at test time. It records every
// request and answers through a handler (scripted replies per route).

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"

namespace qv::test {

class TestPortal {
 public:
  using Request = LoopbackHttpServer::Request;
  using Reply = LoopbackHttpServer::Response;
  using Handler = LoopbackHttpServer::Handler;

  // A CA ("ca.pem" in `dir`), a certificate for localhost signed by it, and the server on `port`
  // (0: the system's choice); `tls` false serves plain http.
  TestPortal(const std::filesystem::path& dir, Handler handler, bool tls = true, quint16 port = 0) : tls_(tls) {
    if (tls_) {
      makeCertificates(dir);
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      configuration.setLocalCertificateChain({cert_, ca_});
      configuration.setPrivateKey(key_);
      server_ = std::make_unique<LoopbackHttpServer>(configuration, port, std::move(handler));
    } else {
      server_ = std::make_unique<LoopbackHttpServer>(QHostAddress(QHostAddress::LocalHost), port, std::move(handler));
    }
  }
  virtual ~TestPortal() = default;

  void setHandler(Handler handler) { server_->setHandler(std::move(handler)); }
  const std::vector<Request>& requests() const { return server_->requests(); }
  void clearRequests() { server_->clearRequests(); }
  const QSslCertificate& ca() const { return ca_; }
  bool ready() const {
    return server_->listening() && (!tls_ || (!ca_.isNull() && !key_.isNull() && !cert_.isNull()));
  }
  quint16 serverPort() const { return server_->port(); }
  std::string base(const std::string& path = "/") const {
    return std::string(tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(serverPort()) + path;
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

  bool tls_;
  QSslCertificate ca_;
  QSslCertificate cert_;
  QSslKey key_;
  std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace qv::test
