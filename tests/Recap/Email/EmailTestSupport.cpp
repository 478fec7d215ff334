/*
 * Makes throwaway certificates with the openssl tool, serves HTTPS with them on loopback, and runs
 * helper scripts as child processes. The certificates come first: the server takes its chain and
 * key from a TestCA, whose ok flag tells whether they could be made. The server gathers each
 * connection's bytes in a buffer, cuts whole requests out of it, records them and then asks the
 * handler for the answer. All of that happens in socket signals, so a client in the same thread
 * has to keep the event loop running.
 */
#include "EmailTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>

namespace qv::test {

namespace {

bool run(const QStringList& args) {
  QProcess p;
  p.start("openssl", args);
  // False covers a tool that can't be started, one that takes over 30 seconds, a crash and an exit
  // code other than 0.
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // A file that can't be opened gives empty bytes, which parse to a null certificate or key.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for the negative values a plain char can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TestCA::TestCA() {
  caFile = dir.file("ca.crt");
  certFile = dir.file("server.crt");
  keyFile = dir.file("server.key");
  rogueCertFile = dir.file("rogue.crt");
  rogueKeyFile = dir.file("rogue.key");
  const QString caKey = dir.file("ca.key"), csr = dir.file("server.csr"), ext = dir.file("ext.cnf");
  QFile e(ext);
  if (!e.open(QIODevice::WriteOnly)) return;
  e.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  // Closed before openssl runs, so that the text is on disk when the tool reads it.
  e.close();
  // Shared by all three key-making commands. Without -nodes openssl would ask for a passphrase and
  // the run would hang until its timeout.
  const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  // The order counts: signing needs the CA's files from the first command and the request from the
  // second. The last certificate has the same names but signs itself, so a client that refuses it
  // does so for lack of trust, not for a wrong name.
  ok = run(QStringList{"req", "-x509"} + ec +
           QStringList{"-days", "2", "-subj", "/CN=Quorvella Test CA", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                       "-keyout", caKey, "-out", caFile}) &&
       run(QStringList{"req"} + ec + QStringList{"-subj", "/CN=localhost", "-keyout", keyFile, "-out", csr}) &&
       run({"x509", "-req", "-in", csr, "-CA", caFile, "-CAkey", caKey, "-CAcreateserial", "-days", "2", "-extfile",
            ext, "-out", certFile}) &&
       run(QStringList{"req", "-x509"} + ec +
           QStringList{"-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                       "-keyout", rogueKeyFile, "-out", rogueCertFile});
  if (!ok) return;
  ca = QSslCertificate(readAll(caFile), QSsl::Pem);
  cert = QSslCertificate(readAll(certFile), QSsl::Pem);
  key = QSslKey(readAll(keyFile), QSsl::Ec, QSsl::Pem);
  rogueCert = QSslCertificate(readAll(rogueCertFile), QSsl::Pem);
  rogueKey = QSslKey(readAll(rogueKeyFile), QSsl::Ec, QSsl::Pem);
  ok = !ca.isNull() && !cert.isNull() && !key.isNull() && !rogueCert.isNull();
}

std::optional<std::string> TlsHttpServer::Request::header(const std::string& name) const {
  // Names were lower-cased on arrival, so only the one asked for is converted. The first of
  // several equal headers wins.
  for (const auto& [k, v] : headers) {
    if (k == lower(name)) return v;
  }
  return std::nullopt;
}

TlsHttpServer::TlsHttpServer(const TestCA& ca, Handler h) : handler(std::move(h)) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificateChain({ca.cert, ca.ca});
  tls.setPrivateKey(ca.key);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(tls);
  // Port 0 lets the system pick a free one, so test runs side by side don't collide; port() tells
  // which.
  server_.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
      // One buffer for each connection, kept alive by the lambda, because a request can arrive in
      // several pieces.
      auto buffer = std::make_shared<std::string>();
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll().toStdString();
        // Goes on until no whole request is left, as one read can bring more than one.
        while (true) {
          const std::size_t end = buffer->find("\r\n\r\n");
          if (end == std::string::npos) return;
          Request r;
          std::size_t lineEnd = buffer->find("\r\n");
          const std::string first = buffer->substr(0, lineEnd);
          // For "POST /emails HTTP/1.1" the spaces are at 4 and 12, so the target is the 7
          // characters from 5 on.
          const std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
          r.method = first.substr(0, s1);
          r.target = first.substr(s1 + 1, s2 - s1 - 1);
          std::size_t length = 0;
          for (std::size_t at = lineEnd + 2; at < end;) {
            const std::size_t next = buffer->find("\r\n", at);
            const std::string line = buffer->substr(at, next - at);
            const std::size_t colon = line.find(':');
            std::string name = lower(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (name == "content-length") length = std::stoul(value);
            r.headers.emplace_back(name, value);
            at = next + 2;
          }
          // The body isn't all here yet. Nothing has been removed, so the next read parses the
          // headers again from the start.
          if (buffer->size() < end + 4 + length) return;
          r.body = buffer->substr(end + 4, length);
          buffer->erase(0, end + 4 + length);
          // Recorded before the handler runs, so a handler that counts the requests sees the
          // current one among them.
          requests.push_back(r);
          Response answer = handler ? handler(r) : Response{};
          // The connection stays open, so the exact length is what tells the client where the
          // answer ends.
          const std::string text = "HTTP/1.1 " + std::to_string(answer.status) +
                                   " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(answer.body.size()) + "\r\nConnection: keep-alive\r\n\r\n" +
                                   answer.body;
          socket->write(text.data(), static_cast<qint64>(text.size()));
        }
      });
      QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

QString helperPath(const QString& name) { return QStringLiteral(QV_TEST_SOURCE_DIR "/Recap/Email/") + name; }

ProcessResult runHelper(const QString& program, const QString& script, const QStringList& args,
                        const std::string& input, int timeoutMs) {
  QProcess p;
  p.start(program, QStringList{helperPath(script)} + args);
  ProcessResult r;
  // The result still has its exit code of -1 here, as it does after a timeout, so a caller can
  // tell both from a helper that ran.
  if (!p.waitForStarted(10000)) return r;
  p.write(input.data(), static_cast<qint64>(input.size()));
  // A helper that reads its input to the end would otherwise wait for more until the timeout.
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(2000);
    return r;
  }
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

}  // namespace qv::test
