#pragma once

// The thin WebSocket seam the streaming providers talk through, so a test can stand in for the network.

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qv {

struct WSMessage {
  enum class Kind { text, binary };
  Kind kind = Kind::text;
  std::string data;

  static WSMessage text(std::string s) { return {Kind::text, std::move(s)}; }
  static WSMessage binary(std::string bytes) { return {Kind::binary, std::move(bytes)}; }
  bool operator==(const WSMessage&) const = default;
};

// What a connector opens: the URL and the request headers, with a time-out for the handshake.
struct WSRequest {
  std::string url;
  std::map<std::string, std::string> headers;
  double timeoutSeconds = 60;
};

class WSTransport {
 public:
  virtual ~WSTransport() = default;
  // Any thread. The completion gets an error text or none, on the main thread.
  virtual void send(WSMessage message, std::function<void(std::optional<std::string>)> completion) = 0;
  // Main thread. The next frame; throws an Err once the connection fails or ends.
  virtual QCoro::Task<WSMessage> receive() = 0;
  // Close code 1000, no reason.
  virtual void close() = 0;
};

using WSConnector = std::function<std::shared_ptr<WSTransport>(const WSRequest&)>;

// The network connector: QWebSocket, 4 MiB messages, TLS verified.
WSConnector webSocketConnector();

}  // namespace qv
