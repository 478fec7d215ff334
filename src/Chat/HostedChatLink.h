#pragma once

// The presenter's WebSocket to the hosted chat service once chats are handed off: chat commands
// go out as one text frame each, chat events come back in the relay's form. Reconnects after a
// failure up to 8 times in a row, 1.5 s apart and growing to 10 s; commands sent meanwhile wait
// for the link, in order and within bounds. Main thread only.

#include <QObject>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Shared/ChatMessages.h"
#include "Shared/Outbox.h"

class QWebSocket;

namespace qv {

class HostedChatLink : public QObject {
 public:
  // Runs `fire` once after `delay` on the main thread; the default is a single-shot timer.
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

  HostedChatLink(std::string url, std::string secret, Schedule schedule = {}, QObject* parent = nullptr);
  ~HostedChatLink() override;

  HostedChatLink(const HostedChatLink&) = delete;
  HostedChatLink& operator=(const HostedChatLink&) = delete;

  // Where decoded events go; set before connecting.
  std::function<void(const ChatEvent&)> onEvent;
  // A command that waited for the link and could not go out (too many waiting, waited too long,
  // or the link gave up retrying).
  std::function<void(const ChatCommand&)> onUndelivered;

  const std::string& url() const { return url_; }
  bool wanted() const { return wanted_; }
  int retry() const { return retry_; }
  bool connected() const;
  // Connections opened so far (the first one and every reconnection).
  int attempts() const { return attempts_; }

  // The address the link opens: the answer's address with its query replaced by role, secret
  // and v. None when the address is not a wss URL (ws is allowed on loopback hosts only). It
  // carries the secret: never log it.
  static std::optional<QUrl> presenterURL(const std::string& url, const std::string& secret);
  // Whether a chat link address may carry the hand-off secret: wss, or ws on a loopback host.
  static bool isSecureLink(const QUrl& url);

  void connect();
  // Sends on the open socket; while the link connects or retries the command waits for it. The
  // send's completion is not looked at.
  void send(const ChatCommand& command);
  // Closes with 1001 and stops retrying; commands still waiting are dropped with the link.
  void close();
  // How long, and how many, commands wait for the link.
  void setOutboxLimits(Outbox<ChatCommand>::Limits limits) { pending_.setLimits(limits); }

  // Delay before reconnection attempt `retry` (1-based): min(retry * 1.5 s, 10 s).
  static std::chrono::milliseconds retryDelay(int retry);

 private:
  void onFailure(std::uint64_t generation);
  void onFrame(std::uint64_t generation, const QByteArray& bytes);
  void dropSocket();

  std::string url_;
  std::string secret_;
  Schedule schedule_;
  std::unique_ptr<QWebSocket> task_;
  Outbox<ChatCommand> pending_;  // sent while the link connected or retried
  std::uint64_t generation_ = 0;
  bool wanted_ = false;
  int retry_ = 0;
  int attempts_ = 0;
  bool gaveUp_ = false;  // the last retry failed: nothing more is attempted
};

}  // namespace qv
