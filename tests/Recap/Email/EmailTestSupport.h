#pragma once

// Peers for the recap e-mail tests: a CA and a server certificate made with the openssl tool,
// an HTTPS server on loopback that records every request's exact bytes, a runner for the
// Node and Python helpers beside these tests, and a sample message.

#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Recap/Email/EmailMessage.h"
#include "support/TempDir.h"

namespace qv::test {

// A CA and a certificate it signed for localhost and 127.0.0.1; files in a temporary folder.
struct TestCA {
  TempDir dir;
  QString caFile, certFile, keyFile;
  QSslCertificate ca, cert;
  QSslKey key;
  // A self-signed certificate for the same names, which no one trusts.
  QSslCertificate rogueCert;
  QSslKey rogueKey;
  QString rogueCertFile, rogueKeyFile;
  bool ok = false;
  TestCA();
};

class TlsHttpServer : public QObject {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
  };
  struct Response {
    int status = 200;
    std::string body;
  };
  using Handler = std::function<Response(const Request&)>;

  TlsHttpServer(const TestCA& ca, Handler handler);
  quint16 port() const { return server_.serverPort(); }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port()); }
  std::vector<Request> requests;
  Handler handler;

 private:
  QSslServer server_;
};

struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
};
// Runs a helper of this folder ("node x.js" or "python3 x.py") with the input on stdin.
ProcessResult runHelper(const QString& program, const QString& script, const QStringList& args,
                        const std::string& input = {}, int timeoutMs = 60000);
QString helperPath(const QString& name);

// A recap message with every field set.
inline EmailMessage sampleMessage() {
  EmailMessage m;
  m.fromAddress = "talks@example.org";
  m.fromName = "Ann Lee";
  m.to = "bob@example.com";
  m.replyTo = "ann@example.org";
  m.subject = "Recap: Rust";
  m.html = "<p>Hi</p>";
  m.text = "Hi";
  m.lang = "en";
  m.listUnsubscribe = "<mailto:ann@example.org?subject=Unsubscribe>";
  return m;
}

}  // namespace qv::test
