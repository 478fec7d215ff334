/*
 * Speaks HTTP/1.1 over Qt's sockets, one request to a connection. Whichever constructor runs, the
 * server ends up listening with onConnection attached, which gives each socket a buffer of its own
 * and tries parseRequest after every read. Once a request is whole it is recorded, passed to the
 * handler and answered within the same slot call. All of this happens in slots, so a test gets
 * answers only while the thread that owns the server runs its event loop.
 */
#include "support/LoopbackHttpServer.h"

#include <QSslServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>

namespace qv::test {

namespace {

// A status outside the list still gets a valid status line: 418 goes out as "HTTP/1.1 418 Status".
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Parses a complete request from the buffer; false while more bytes are needed.
bool parseRequest(const std::string& buffer, LoopbackHttpServer::Request& out) {
  auto headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  std::string head = buffer.substr(0, headEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  auto sp1 = requestLine.find(' ');
  auto sp2 = requestLine.find(' ', sp1 + 1);
  out.method = requestLine.substr(0, sp1);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4: "/a?b=1".
  out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  out.headers.clear();
  // A request without headers has no line break inside its head; starting at the end then skips
  // the loop.
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    auto next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Lower-casing lets the content-length lookup below match any spelling. A repeated header
      // keeps its last value.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      out.headers[name] = value;
    }
    pos = next + 2;
  }
  std::size_t length = 0;
  if (auto it = out.headers.find("content-length"); it != out.headers.end()) length = std::stoul(it->second);
  // The 4 is the blank line's "\r\n\r\n": with the head ending at 50 and a length of 10, the
  // request is whole at 64 bytes.
  if (buffer.size() < headEnd + 4 + length) return false;
  out.body = buffer.substr(headEnd + 4, length);
  return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : server_(std::make_unique<QTcpServer>()), handler_(std::move(handler)) {
  server_->listen(QHostAddress::LocalHost, 0);
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::LoopbackHttpServer(const QHostAddress& address, quint16 port, Handler handler)
    : server_(std::make_unique<QTcpServer>()), handler_(std::move(handler)) {
  server_->listen(address, port);
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::LoopbackHttpServer(const QSslConfiguration& tls, Handler handler)
    : LoopbackHttpServer(tls, 0, std::move(handler)) {}

LoopbackHttpServer::LoopbackHttpServer(const QSslConfiguration& tls, quint16 port, Handler handler)
    : handler_(std::move(handler)), tls_(true) {
  // The TLS settings exist only on QSslServer, so they are made before the pointer is stored as a
  // plain QTcpServer.
  auto server = std::make_unique<QSslServer>();
  server->setSslConfiguration(tls);
  server_ = std::move(server);
  server_->listen(QHostAddress::LocalHost, port);
  // A TLS connection is pending once its handshake is done.
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

std::string LoopbackHttpServer::baseUrl() const {
  return (tls_ ? "https://" : "http://") + server_->serverAddress().toString().toStdString() + ":" +
         std::to_string(port()) + "/";
}

void LoopbackHttpServer::onConnection() {
  // Takes all waiting connections, since several may be queued by the time the slot runs.
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    // The lambda shares ownership of the buffer, so it lasts as long as the socket's connection to
    // that lambda.
    auto buffer = std::make_shared<std::string>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      QByteArray chunk = socket->readAll();
      buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      Request request;
      // An incomplete request stays in the buffer and is parsed again from its start when more
      // bytes come.
      if (!parseRequest(*buffer, request)) return;
      // Recorded before the handler runs, so requests() holds it whatever the answer is, even the
      // 404 given without a handler.
      requests_.push_back(request);
      Response response = handler_ ? handler_(request) : Response{404, "", "text/plain", {}};
      std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
      if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
      for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
      out += response.body;
      socket->write(out.data(), static_cast<qint64>(out.size()));
      // Qt closes the socket only after the queued answer has been written.
      socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

}  // namespace qv::test
