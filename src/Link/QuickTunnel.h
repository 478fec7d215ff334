#pragma once

#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Err.h"

class QProcess;

namespace qv {

// A failure of the tunnel itself; what() is the sentence shown to the presenter.
class TunnelError : public Err {
 public:
  enum class Kind { failed, missingBinary, superseded };

  static TunnelError failed(const std::string& message);
  static TunnelError missingBinary();
  // The launch was stopped, or replaced by a newer one, before its link opened: nothing failed,
  // and the caller reports nothing.
  static TunnelError superseded();

  Kind kind() const { return kind_; }
  // The message carried by `failed`; empty for `missingBinary`.
  const std::string& message() const { return message_; }

 private:
  TunnelError(Kind kind, std::string message, const std::string& description);
  Kind kind_;
  std::string message_;
};

// The system refused to start the tunnel client; what() is its description.
class ProcessStartError : public Err {
 public:
  using Err::Err;
};

// Runs the tunnel client as a child process that makes the local relay reachable from any
// network, and waits until its public address resolves and the relay answers through it.
// Main thread only.
class QuickTunnel : public QObject {
 public:
  struct State {
    enum class Kind { idle, starting, ready, failed };
    Kind kind = Kind::idle;
    QUrl url;             // ready only
    std::string message;  // failed only

    static State idle() { return {}; }
    static State starting() { return {Kind::starting, {}, {}}; }
    static State ready(QUrl url) { return {Kind::ready, std::move(url), {}}; }
    static State failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }
    bool operator==(const State&) const = default;
  };

  // Whether public DNS has an IPv4 address for a host; whether the relay answers at a base URL.
  using Resolver = std::function<QCoro::Task<bool>(QString host)>;
  using HealthProbe = std::function<QCoro::Task<bool>(QUrl base)>;

  static constexpr const char* clientName = "cloudflared";

  explicit QuickTunnel(QObject* parent = nullptr);
  // Ends a client still running, so no public link outlives its owner.
  ~QuickTunnel() override;

  // A quick link to the relay's loopback port; returns the public https address.
  QCoro::Task<QUrl> start(quint16 port, std::chrono::milliseconds timeout);

  // Runs the client with the arguments and extra environment and waits for the public address,
  // the known one when given (named mode), else the one the client prints.
  // Throws TunnelError, or ProcessStartError when the system refuses to start the client.
  QCoro::Task<QUrl> launch(std::vector<std::string> arguments, std::map<std::string, std::string> environment,
                           std::optional<QUrl> knownUrl, std::chrono::milliseconds timeout);

  // Asks the client to terminate, forgets it and returns to idle. A launch still waiting ends
  // with TunnelError::superseded and touches nothing after that.
  void stop();

  const State& state() const { return state_; }
  // Called with the new value on every assignment of the state.
  std::function<void(const State&)> onState;

  // Stops a client recorded by an earlier run, only when that process belongs to this user and
  // still runs this application's tunnel command.
  static void reapOrphan();

  // The client program: the install's helper folder, then the absolute folders of PATH.
  static std::optional<QString> binary();
  // Why no public link can open here (branded links run the same client); none when it is found.
  static std::optional<std::string> clientMissing();

  // On the way out, where no event loop turns to finish them: waits until `deadline` for the
  // clients told to stop (a client closes its connections on SIGTERM), and kills what is left.
  void finishStopping(std::chrono::steady_clock::time_point deadline);

  static QCoro::Task<bool> resolvesPublicly(QString host);
  // Whether `resolver` (an address) gives the host an IPv4 address within `bound`.
  static QCoro::Task<bool> resolvesAt(QString host, QString resolver, std::chrono::milliseconds bound);
  static QCoro::Task<bool> relayAnswers(QUrl base);

  // Whether a command line (argv as /proc shows it) is the tunnel command this class starts,
  // run directly or through a script interpreter.
  static bool isTunnelCommandLine(const std::vector<std::string>& argv);

  // Seams for tests.
  void setProbes(Resolver resolver, HealthProbe health);
  void setPassInterval(std::chrono::milliseconds interval) { passInterval_ = interval; }
  void setStopGrace(std::chrono::milliseconds grace) { stopGrace_ = grace; }

 private:
  void setState(State state);
  void appendOutput(const QByteArray& bytes);
  void childFinished(quint64 id);
  void retire(QProcess* child);
  bool isCurrent(quint64 id) const { return process_ != nullptr && processId_ == id; }

  State state_;
  QProcess* process_ = nullptr;
  quint64 processId_ = 0;  // which launch process_ belongs to
  quint64 launches_ = 0;  // raised by every launch and every stop: a waiting launch is current while equal
  std::string output_;
  QStringDecoder decoder_{QStringDecoder::Utf8};
  Resolver resolver_;
  HealthProbe health_;
  std::chrono::milliseconds passInterval_{500};
  std::chrono::milliseconds stopGrace_{5000};
};

}  // namespace qv
