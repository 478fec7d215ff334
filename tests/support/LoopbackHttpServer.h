#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

// A small HTTP/1.1 server on 127.0.0.1 and a port the system chooses, answering each request
// through a handler and closing the connection after the answer. For tests of HTTP clients; with
// a TLS configuration (certificate and key) it speaks https.
class LoopbackHttpServer : public QObject {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };
  struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";  // none sent when empty
    std::map<std::string, std::string> headers = {};
  };
  using Handler = std::function<Response(const Request&)>;

  explicit LoopbackHttpServer(Handler handler = {});
  // On another loopback address or a given port (0: chosen); listening() says whether it could.
  LoopbackHttpServer(const QHostAddress& address, quint16 port, Handler handler);
  LoopbackHttpServer(const QSslConfiguration& tls, Handler handler);
  LoopbackHttpServer(const QSslConfiguration& tls, quint16 port, Handler handler);
  ~LoopbackHttpServer() override;

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  quint16 port() const { return server_->serverPort(); }
  bool listening() const { return server_->isListening(); }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>/" ("https://…" with TLS; its own address)
  const std::vector<Request>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }

 private:
  void onConnection();

  std::unique_ptr<QTcpServer> server_;
  Handler handler_;
  std::vector<Request> requests_;
  bool tls_ = false;
};

}  // namespace qv::test
