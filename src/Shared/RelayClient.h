#pragma once

// The presenter's connection to one relay: room creation over HTTP, one WebSocket as the
// room's presenter, a keep-alive ping and reconnects with a capped exponential delay. What the
// presenter sends while the socket reconnects waits for it, in order and within bounds.
// Main thread only.

#include <QObject>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Err.h"
#include "Shared/Outbox.h"
#include "Shared/RoomCreation.h"

class QTimer;
class QWebSocket;

namespace qv {

struct PresenterMessage;
struct RelayMessage;

class RelayError : public Err {
 public:
  enum class Kind { http, badURL };

  // "Relay <code>: <message>"; the code is 0 when the answer was not an HTTP response.
  static RelayError http(int code, std::string message);
  // "Invalid relay URL"
  static RelayError badURL();

  Kind kind() const { return kind_; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  RelayError(Kind kind, int code, std::string message, const std::string& description);
  Kind kind_;
  int code_;
  std::string message_;
};

class RelayClient : public QObject {
 public:
  enum class State { disconnected, connecting, connected };

  // The client's seams. Every default is the real thing; tests replace them.
  struct Options {
    std::chrono::milliseconds pingInterval = std::chrono::seconds(20);
    // Runs `fire` once after `delay` on the main thread. Default: a single-shot timer.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)> scheduleReconnect;
    // This machine's LAN IPv4 address and its host name, for the loopback rewrite of the base URL.
    std::function<std::optional<std::string>()> lanAddress;
    std::function<std::string()> computerName;
    // The room-creation key of the application's own relay, sent with "api/rooms"; none for
    // other relays.
    std::optional<std::string> creationKey;
    // How long, and how many, messages wait for a socket that reconnects.
    std::chrono::milliseconds outboxWait = std::chrono::seconds(30);
    std::size_t outboxLimit = 200;
  };

  // Throws RelayError::badURL unless the text (spaces and tabs trimmed) is an http or https URL.
  explicit RelayClient(std::string_view baseUrl, QObject* parent = nullptr);
  RelayClient(std::string_view baseUrl, Options options, QObject* parent = nullptr);
  ~RelayClient() override;

  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;

  // Installed by the owner before connecting; always called on the main thread.
  std::function<void(const RelayMessage&)> onMessage;
  std::function<void(State)> onState;
  // A message that waited for the socket and could not go out (too many waiting, waited too
  // long, or the connection ended); always called on the main thread.
  std::function<void(const PresenterMessage&)> onUndelivered;

  const QUrl& base() const { return base_; }
  // The description from the last welcome that carried one.
  const std::optional<RelayHello>& relayHello() const { return relayHello_; }

  const std::string& slug() const { return slug_; }
  void setSlug(std::string slug) { slug_ = std::move(slug); }
  const std::string& token() const { return token_; }
  void setToken(std::string token) { token_ = std::move(token); }
  bool wantConnected() const { return wantConnected_; }
  void setWantConnected(bool want) { wantConnected_ = want; }

  // POST "api/rooms" (10 s). Only status 200 succeeds; any other status throws RelayError::http
  // with the relay's "error" text (or the whole body). Transport and decoding failures throw Err /
  // json::DecodingError. Touches no state of the client, so it may outlive it.
  QCoro::Task<CreateRoomResponse> createRoom(CreateRoomRequest request) const;

  // GET "api/names/random"; the "slug" of the answer whatever its status, or nothing on any failure.
  static QCoro::Task<std::optional<std::string>> randomName(std::string baseUrl);

  // "ws" under the base, scheme wss for an https base, query room, role, token, v in this order.
  // It carries the presenter token: never log it.
  QUrl webSocketUrl() const;

  // Opens the WebSocket at "ws" for the current slug and token and starts the ping timer.
  void open();
  // Sends one message on the open socket. While the socket connects or reconnects the message
  // waits for it (pings excepted), and what cannot wait goes to onUndelivered. Before open() and
  // after disconnect() nothing is sent.
  void send(const PresenterMessage& message);
  // What waits for the socket, taken back in the order it was sent (for a connection that
  // replaces this one); nothing of it is sent or reported undelivered here afterwards.
  std::vector<PresenterMessage> takeWaiting();
  // Ends the connection for good. Messages waiting for a socket still connecting go out before
  // the close (1001); without one, they are undelivered.
  void disconnect();
  // True once the relay has answered a ping sent now, so it has handled everything sent before
  // it (it answers in order); false without an open socket or when no answer came within `bound`.
  QCoro::Task<bool> handledSoFar(std::chrono::milliseconds bound);

  // 1, 2, 4, 8 s after the first four failures without a frame, then 10 s.
  static std::chrono::milliseconds reconnectDelay(int retry);

 private:
  struct Socket;

  void arm(Socket& socket);
  void onFrame(std::uint64_t generation, const QByteArray& bytes);
  void onFailure(std::uint64_t generation);
  void scheduleReconnect();
  void dropSocket();
  void stopPing();
  void report(State state);

  Options options_;
  QUrl base_;
  std::optional<RelayHello> relayHello_;
  std::unique_ptr<Socket> task_;
  std::unique_ptr<Outbox<PresenterMessage>> outbox_;
  std::uint64_t generation_ = 0;
  std::string slug_;
  std::string token_;
  bool wantConnected_ = false;
  bool reconnecting_ = false;  // the socket dropped and a reconnect is scheduled
  int retry_ = 0;
  QTimer* pingTimer_ = nullptr;
  // Each called with true at the pong of its own ping, with false when the socket goes.
  struct PongWaiter {
    std::uint64_t ping;  // its ping's number on the socket
    std::function<void(bool)> answer;
  };
  std::vector<PongWaiter> pongWaiters_;
  void answerPongWaiters(bool answered);
  void answerPongsUpTo(std::uint64_t pong);
  // A ping on the open socket: its number there, none without one.
  std::optional<std::uint64_t> sendPing();
};

}  // namespace qv
