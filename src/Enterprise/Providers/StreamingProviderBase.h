#pragma once

// What the cloud speech providers share: a key, a model and an endpoint, one WebSocket, a receive
// loop that hands every text frame to the provider on the main thread, one failure report at most,
// and an orderly close.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Enterprise/Providers/SpeechProvider.h"
#include "Enterprise/Providers/WSTransport.h"

namespace qv {

class StreamingProviderBase : public SpeechProvider, public std::enable_shared_from_this<StreamingProviderBase> {
 public:
  static constexpr double closeGraceSeconds = 0.15;

  const std::string& endpoint() const { return endpoint_; }

 protected:
  StreamingProviderBase(std::string apiKey, std::string model, std::string endpoint, WSConnector connector);

  // Main thread. Connects to `request`; handle() then runs on the main thread for each text frame
  // while the provider lives, and what it throws fails the provider.
  void open(const WSRequest& request);
  virtual void handle(const std::string& text) = 0;
  // The locale's base language, "en" when it has none.
  static std::string languageOf(const SpeechLocale& locale);
  // Any thread; dropped without a socket.
  void sendFrame(WSMessage message);
  // Main thread; reports once, and never once a close has begun.
  void fail(const std::string& message);
  // Sends the last frame, waits closeGraceSeconds (frames still handled), then closes.
  QCoro::Task<void> close(std::optional<WSMessage> last);
  bool hasSocket() const;

  std::string apiKey_;
  std::string model_;
  std::string endpoint_;

 private:
  static QCoro::Task<void> receiveLoop(std::weak_ptr<StreamingProviderBase> self, std::shared_ptr<WSTransport> socket,
                                       std::function<void(const std::string&)> handle);

  WSConnector connector_;
  mutable std::mutex socketMutex_;
  std::shared_ptr<WSTransport> socket_;
  bool failed_ = false;
  bool stopping_ = false;
};

}  // namespace qv
