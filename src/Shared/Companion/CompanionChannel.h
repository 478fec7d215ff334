#pragma once

// The one interface through which the companion host talks to a phone, whatever carries it
// (the local TLS link or the relay), and the frame layout both transports carry.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QObject>

namespace qv::companion {

struct HostMessage;
struct PhoneMessage;

struct CompanionLinkState {
  enum class Kind { connecting, ready, closed, failed };
  Kind kind = Kind::connecting;
  std::string message;  // failed only: a complete user-facing sentence

  static CompanionLinkState connecting() { return {Kind::connecting, {}}; }
  static CompanionLinkState ready() { return {Kind::ready, {}}; }
  static CompanionLinkState closed() { return {Kind::closed, {}}; }
  static CompanionLinkState failed(std::string message) { return {Kind::failed, std::move(message)}; }
  bool operator==(const CompanionLinkState&) const = default;
};

namespace texts {
inline constexpr std::string_view codeMismatch = "Pairing code doesn't match this computer";
inline constexpr std::string_view refused = "This computer isn't accepting companions (is it live?)";
inline constexpr std::string_view handshakeTimedOut = "This computer didn't answer (handshake timed out)";
inline constexpr std::string_view frameTooLarge = "Frame too large";
}  // namespace texts

class CompanionChannel : public QObject {
 public:
  // Delivered on the main thread; each text is one UTF-8 JSON message, each binary one payload.
  std::function<void(const std::string&)> onText;
  std::function<void(const std::string&)> onBinary;
  std::function<void(const CompanionLinkState&)> onState;
  std::function<void(const std::string&)> onLog;

  virtual std::string kind() const = 0;  // "local" or "relay"
  virtual std::string remoteDescription() const = 0;
  virtual void start() = 0;
  // False when nothing was sent: the channel is closed or not ready, or the message is too large
  // for its transport (then it is logged, never cut).
  virtual bool sendText(std::string_view bytes) = 0;
  virtual bool sendBinary(std::string_view bytes) = 0;
  virtual void close() = 0;

  // Encodes and sends one message; a message that cannot be encoded is not sent, only logged.
  bool send(const HostMessage& message);
  bool send(const PhoneMessage& message);

  // One frame: type (1 text, 2 binary), 4-byte big-endian payload length, payload.
  static std::string frame(std::uint8_t type, std::string_view payload);
  static constexpr std::uint32_t maxFramePayload = 8'388'608;

 protected:
  void log(const std::string& line) const {
    if (onLog) onLog(line);
  }
  bool sendEncoded(const std::string& text, std::string_view caseName);
};

// Channels are shared between their transport and the host. The last owner's release ends the
// channel without calling anyone back and deletes it from the event loop, so a callback may drop
// its channel safely and nothing reaches an owner that is gone.
using CompanionChannelPtr = std::shared_ptr<CompanionChannel>;

template <class T, class... Args>
std::shared_ptr<T> makeChannel(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* c) {
    c->onText = nullptr;
    c->onBinary = nullptr;
    c->onState = nullptr;
    c->onLog = nullptr;
    c->close();
    c->deleteLater();
  });
}

}  // namespace qv::companion
