#pragma once

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <coroutine>
#include <deque>
#include <vector>

#include "Enterprise/Providers/WSTransport.h"

namespace qv {

// WSTransport over QWebSocket. Lives on the main thread; frames sent before the handshake ends
// wait for it. Deleted through deleteLater, so the last owner may let go on any thread.
class WebSocketTransport final : public QObject, public WSTransport {

 public:
  static constexpr qint64 maxMessageBytes = 4 * 1024 * 1024;
  static constexpr std::size_t maxWaitingFrames = 256;

  static std::shared_ptr<WebSocketTransport> open(const WSRequest& request);

  void send(WSMessage message, std::function<void(std::optional<std::string>)> completion) override;
  QCoro::Task<WSMessage> receive() override;
  void close() override;

 private:
  struct Wake {
    WebSocketTransport* transport;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { transport->waiter_ = h; }
    void await_resume() const noexcept {}
  };
  // Resumes the waiting receive on a later turn of the event loop, never inside a socket signal.
  void changed();

  explicit WebSocketTransport(const WSRequest& request);
  void sendNow(WSMessage message, std::function<void(std::optional<std::string>)> completion);
  void end(std::string reason);

  QWebSocket socket_;
  QTimer handshakeTimer_;
  bool connected_ = false;
  std::deque<WSMessage> incoming_;
  std::optional<std::string> ended_;
  std::coroutine_handle<> waiter_;
  std::vector<std::pair<WSMessage, std::function<void(std::optional<std::string>)>>> waiting_;
};

}  // namespace qv
