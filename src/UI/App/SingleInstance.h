#pragma once

// One presenter application per user. The first instance takes a lock and listens on a local
// socket in the user's runtime folder; a later launch hands its files and a reopen request to it
// and ends. The lock is a kernel lock (flock) on a file beside the socket, so it goes away with a
// crashed instance, and the next launch removes the stale socket and takes over.
//
// The socket is reachable by its owner only: it lives in the per-user runtime folder, is created
// with user-only access, and the first instance accepts only peers of its own user id.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace qv {

class SingleInstance {
 public:
  // What a later launch asks of the running instance.
  struct Request {
    QList<QUrl> files;  // absolute file URLs
    bool reopen = true;
    bool operator==(const Request&) const = default;
  };

  // The largest request accepted, header included.
  static constexpr qsizetype maxRequestBytes = 64 * 1024;

  enum class Start {
    primary,      // this is the one instance; requests arrive through onRequest
    handedOver,   // the running instance took the request; this launch should end
    noAnswer,     // an instance holds the lock but did not take the request in time (or it is too large)
    unavailable,  // no usable runtime folder or socket: run without the single-instance rule
  };

  // Unattended runs (the switches that turn keychain prompts off) and runs drawn offscreen
  // (tests, headless machines) neither hand over nor listen: they must never meet the
  // presenter's own application.
  static bool takesPart(bool keychainPromptsOff, const QString& platformName);

  // "<runtime folder>/quorvella-<uid>.socket"; the runtime folder is XDG_RUNTIME_DIR, or Qt's
  // per-user fallback with owner-only access.
  static QString defaultSocketPath();

  // The request of a launch: its file arguments as absolute file URLs, and a reopen.
  static Request requestFor(const std::vector<std::string>& fileArguments);

  // The framed message: "QVI1", the payload length as four big-endian bytes, then a JSON payload
  // {"files":[...],"reopen":true}.
  static QByteArray encode(const Request& request);
  // The payload of one frame; none when it is malformed, too large, or names anything but
  // absolute file URLs.
  static std::optional<Request> decodePayload(const QByteArray& payload);

  // The lock file is the socket path with ".lock" appended.
  explicit SingleInstance(QString socketPath);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Becomes the one instance, or hands `request` to the running one, waiting at most `timeout`
  // for it to confirm.
  Start start(const Request& request, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // A valid request from a later launch, on the event loop of the one instance.
  std::function<void(const Request&)> onRequest;
  // How long a connection may take to deliver its request before it is dropped.
  std::chrono::milliseconds readTimeout{std::chrono::seconds(2)};

  const QString& socketPath() const { return socketPath_; }

 private:
  bool takeLock();
  Start listen();
  Start handOver(const Request& request, std::chrono::milliseconds timeout);
  void accept();

  QString socketPath_;
  int lockFd_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace qv
