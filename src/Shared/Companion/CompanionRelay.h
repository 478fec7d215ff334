#pragma once

// The relay fallback of the companion link: this computer's end (one WebSocket to the relay's
// "/companion" pipe carrying every phone of the pairing, one channel per phone) and the phone's
// end. Per phone: the key exchange (share, share, confirmation, confirmation; one binary message
// each), the two nonce hellos, a sealed empty confirmation, then sealed frames.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QPointer>

#include "Shared/Companion/CompanionChannel.h"
#include "Shared/Companion/CompanionSeal.h"
#include "Shared/Foundation/JsonCoding.h"

class QTimer;
class QWebSocket;

namespace qv::companion {

class CompanionPake;

struct CompanionRelayTarget {
  std::string base;  // scheme://host[:port]
  std::string room;  // lower case
  // From a room's join link "http(s)://host[:port]/m/<slug>…"; none for anything else.
  static std::optional<CompanionRelayTarget> fromJoinURL(std::string_view joinURL);
  // The pipe's address; none when the base is no usable address.
  std::optional<std::string> pipeURL(bool host, std::string_view token = {}) const;
  bool operator==(const CompanionRelayTarget&) const = default;
};

QV_JSON_DECLARE(CompanionRelayTarget);

// Largest binary message the relay forwards.
inline constexpr std::size_t relayMaxMessage = 524'288;

class RelayCompanionHost : public QObject {
 public:
  class HostChannel;

  RelayCompanionHost(CompanionRelayTarget target, std::string token, std::string code);
  ~RelayCompanionHost() override;

  std::function<void(CompanionChannelPtr)> onChannel;
  std::function<void(const std::string&)> onLog;
  // A phone whose key exchange showed another code; the owner draws a new code after a few.
  std::function<void()> onPairingFailed;

  void start();
  void stop();
  // The code new pairings must prove; phones already paired stay.
  void setCode(std::string code);
  // No new key exchange starts until then; phones already paired stay.
  void pauseUntil(std::chrono::steady_clock::time_point until) { pausedUntil_ = until; }
  bool isRunning() const { return running_; }
  std::size_t channelCount() const { return channels_.size(); }
  std::size_t pairingCount() const { return pending_.size(); }

  // Time a phone has from its first key-exchange message to its nonce hello; 10 s unless changed
  // before start().
  std::chrono::milliseconds handshakeTimeout{10'000};

 private:
  struct Pending;
  void open();
  void lost(QWebSocket* socket, const std::string& why);
  void received(const QByteArray& message);
  void control(const QString& text);
  void endChannel(std::uint32_t ch);
  void endAll();
  bool write(std::uint32_t ch, std::string_view bytes);
  void log(const std::string& line) const {
    if (onLog) onLog(line);
  }
  std::string scrub(std::string text) const;

  CompanionRelayTarget target_;
  std::string token_;
  std::string code_;
  QPointer<QWebSocket> socket_;
  std::map<std::uint32_t, std::shared_ptr<HostChannel>> channels_;
  std::map<std::uint32_t, std::unique_ptr<Pending>> pending_;
  // Channels whose one key exchange failed: nothing more is taken from them until they close.
  std::set<std::uint32_t> spent_;
  std::uint64_t nextPending_ = 0;
  std::chrono::steady_clock::time_point pausedUntil_{};
  bool running_ = false;
  int retry_ = 0;
  QTimer* pinger_;
  QTimer* reconnect_;
};

class RelayCompanionChannel : public CompanionChannel {
 public:
  static std::shared_ptr<RelayCompanionChannel> make(CompanionRelayTarget target, std::string code);
  ~RelayCompanionChannel() override;

  std::string kind() const override { return "relay"; }
  std::string remoteDescription() const override { return "relay " + target_.base; }
  void start() override;
  bool sendText(std::string_view bytes) override;
  bool sendBinary(std::string_view bytes) override;
  void close() override;

  // Time from start() until this computer must have confirmed; 12 s unless changed before start().
  std::chrono::milliseconds deadline{12'000};

 private:
  template <class T, class... Args>
  friend std::shared_ptr<T> makeChannel(Args&&...);
  RelayCompanionChannel(CompanionRelayTarget target, std::string code);

  enum class Phase { waiting, share, confirmation, hostHello, sealedConfirmation, ready };
  void control(const QString& text);
  void received(const QByteArray& message);
  bool sendFrame(std::uint8_t type, std::string_view payload);
  void sendRaw(std::string_view bytes);
  void finish(const CompanionLinkState& state);

  CompanionRelayTarget target_;
  std::string code_;
  QWebSocket* socket_ = nullptr;
  std::unique_ptr<CompanionPake> pake_;
  std::optional<CompanionSeal::Session> session_;
  std::string phoneNonce_;
  Phase phase_ = Phase::waiting;
  bool confirmed_ = false;
  bool closed_ = false;
  QTimer* pinger_ = nullptr;
  QTimer* deadline_ = nullptr;
};

}  // namespace qv::companion
