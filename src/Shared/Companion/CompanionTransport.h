#pragma once

// The local companion link: a TCP listener on this computer and one channel per phone. Each link
// opens with the key exchange of CompanionPairing.h in the clear (four messages, each a 4-byte
// big-endian length and its bytes), then runs TLS 1.2 with the one suite PSK-AES128-GCM-SHA256,
// keyed by the exchange; companion frames follow inside TLS.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "Shared/Companion/CompanionChannel.h"
#include "Shared/Foundation/DescriptorServer.h"

class QSslSocket;
class QTimer;

namespace qv::bonjour {
class ServiceAdvertiser;
class ServiceBrowser;
}

namespace qv::companion {

class CompanionPake;

class LocalCompanionChannel : public CompanionChannel {
 public:
  enum class Side { phone, host };

  // The phone's end: connects to host:port on start().
  static std::shared_ptr<LocalCompanionChannel> connectTo(std::string host, std::uint16_t port, std::string code);

  ~LocalCompanionChannel() override;

  std::string kind() const override { return "local"; }
  std::string remoteDescription() const override;
  std::string pathDescription() const;
  void start() override;
  bool sendText(std::string_view bytes) override;
  bool sendBinary(std::string_view bytes) override;
  void close() override;

  // Time from start() to the ready state before the link gives up; 10 s unless changed before start().
  std::chrono::milliseconds handshakeTimeout{10'000};
  // Told once whether the key exchange proved the same code (false: another code).
  std::function<void(bool)> onPairing;

  bool isReady() const { return ready_; }

 private:
  friend class CompanionListener;
  template <class T, class... Args>
  friend std::shared_ptr<T> makeChannel(Args&&...);
  LocalCompanionChannel(Side side, QSslSocket* socket, std::string code);

  enum class Phase { tcp, exchange, tls, ready, done };
  void beginExchange();
  void readExchange();
  void handleExchange(const std::string& message);
  void writeExchange(const std::string& message);
  void beginTls();
  void readFrames();
  void onSocketError();
  void finish(const CompanionLinkState& state);
  void logPath();
  void logState(const std::string& state);
  bool writeFrame(std::uint8_t type, std::string_view payload);

  Side side_;
  QSslSocket* socket_;
  std::string code_;
  std::string host_;
  std::uint16_t port_ = 0;
  std::unique_ptr<CompanionPake> pake_;
  std::string psk_;
  Phase phase_ = Phase::tcp;
  int exchangeStep_ = 0;
  std::string buffer_;
  bool ready_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
  QPointer<QTimer> watchdog_;
};

class CompanionListener : public QObject {
 public:
  CompanionListener();
  ~CompanionListener() override;

  std::function<void(CompanionChannelPtr)> onChannel;
  std::function<void(const std::string&)> onLog;
  // A link whose key exchange showed another code; the owner draws a new code after a few.
  std::function<void()> onPairingFailed;

  // Listens on every interface at port (0: any free port), advertises the service "_quorvella._tcp"
  // under serviceName through Bonjour, and returns the bound port. Throws Err when the port cannot
  // be bound; without Bonjour (no daemon, no name) it says so in one line and keeps listening.
  std::uint16_t start(std::string code, std::uint16_t port, const std::string& serviceName = {});
  // Stops listening. Failed pairings per address are kept: an address refused stays refused.
  void stop();
  bool isListening() const;
  // The code new links must prove; links already paired stay.
  void setCode(std::string code) { code_ = std::move(code); }
  // New links are refused until then; links already paired stay.
  void pauseUntil(std::chrono::steady_clock::time_point until) { pausedUntil_ = until; }
  // Failed pairings from the address so far.
  int failures(const std::string& address) const;

  static constexpr int maxPendingLinks = 16;
  static constexpr int maxFailuresPerAddress = 10;
  // Addresses whose failures are remembered; past it, those not yet refused are forgotten.
  static constexpr std::size_t maxFailureEntries = 4096;

 private:
  void accept(qintptr descriptor);
  void log(const std::string& line) const {
    if (onLog) onLog(line);
  }
  std::unique_ptr<DescriptorServer> server_;
  std::unique_ptr<bonjour::ServiceAdvertiser> advertiser_;
  std::string code_;
  std::vector<std::weak_ptr<LocalCompanionChannel>> pending_;
  std::map<std::string, int> failures_;
  std::chrono::steady_clock::time_point pausedUntil_{};
};

// The phone's finder of computers that take companions nearby (Bonjour, "_quorvella._tcp").
class CompanionBrowser : public QObject {
 public:
  struct Found {
    std::string name;  // the computer's advertised name
    std::string host;  // numeric address
    std::uint16_t port = 0;
    bool operator==(const Found&) const = default;
  };
  CompanionBrowser();
  ~CompanionBrowser() override;

  std::function<void(const std::vector<Found>&)> onResults;
  std::function<void(const std::string&)> onError;
  // False, with onError, when there is no Avahi daemon.
  bool start();

 private:
  std::unique_ptr<bonjour::ServiceBrowser> browser_;
};

}  // namespace qv::companion
