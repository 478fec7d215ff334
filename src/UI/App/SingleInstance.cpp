/*
 * Lets one process per socket path act as the primary and has later starts pass their files to it
 * over a local socket. start() tries a lock file first: the holder listens, while a process that
 * finds it taken sends its request and waits for an acknowledgement. On the listening side
 * accept() gathers the bytes of a frame, and decodePayload() checks them before onRequest runs.
 * The lock lasts as long as lockFd_ stays open, so the object must live as long as the process is
 * to be the primary.
 */
#include "UI/App/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

constexpr char magic[] = "QVI1";
// Four magic bytes, then the payload length in four bytes, highest first.
constexpr qsizetype headerBytes = 8;
const QByteArray ackBytes = QByteArrayLiteral("QVOK");

void logInstance(const std::string& message) { log("single instance: " + message); }

// Needs the full eight header bytes. Length bytes 00 00 01 2c give 256 + 44 = 300.
quint32 readLength(const QByteArray& header) {
  const auto* b = reinterpret_cast<const unsigned char*>(header.constData()) + 4;
  return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// Qt's wait calls take a negative time as no limit, so the result stays at zero or above; the
// upper bound keeps it within an int.
int remainingMs(const QDeadlineTimer& deadline) {
  return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 60'000));
}

// The kernel supplies the peer's user id, not the peer itself. A failed lookup counts as a
// different user.
bool peerIsThisUser(const QLocalSocket& socket) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return false;
  return cred.uid == ::getuid();
}

}  // namespace

bool SingleInstance::takesPart(bool keychainPromptsOff, const QString& platformName) {
  return !keychainPromptsOff && platformName != QLatin1String("offscreen");
}

QString SingleInstance::defaultSocketPath() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return {};
  return QDir(runtime).filePath(QStringLiteral("quorvella-%1.socket").arg(::getuid()));
}

SingleInstance::Request SingleInstance::requestFor(const std::vector<std::string>& fileArguments) {
  Request request;
  // Paths are made absolute here because the receiving process may have another working directory.
  for (const std::string& file : fileArguments)
    request.files.push_back(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absoluteFilePath()));
  return request;
}

QByteArray SingleInstance::encode(const Request& request) {
  json::Json files = json::Json::array();
  for (const QUrl& url : request.files) files.push_back(url.toString(QUrl::FullyEncoded).toStdString());
  const std::string payload = json::dump(json::Json{{"files", files}, {"reopen", request.reopen}});
  QByteArray frame(magic, 4);
  const auto n = static_cast<quint32>(payload.size());
  for (int shift : {24, 16, 8, 0}) frame.append(static_cast<char>((n >> shift) & 0xff));
  frame.append(payload.data(), static_cast<qsizetype>(payload.size()));
  return frame;
}

// One bad entry rejects the whole request, so a caller gets the complete file list or nothing.
std::optional<SingleInstance::Request> SingleInstance::decodePayload(const QByteArray& payload) {
  if (payload.size() > maxRequestBytes - headerBytes) return std::nullopt;
  json::Json value;
  try {
    value = json::parse(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())));
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  const auto files = value.find("files");
  const auto reopen = value.find("reopen");
  if (files == value.end() || !files->is_array() || reopen == value.end() || !reopen->is_boolean())
    return std::nullopt;
  Request request;
  request.reopen = reopen->get<bool>();
  for (const json::Json& item : *files) {
    if (!item.is_string()) return std::nullopt;
    const QUrl url(QString::fromStdString(item.get<std::string>()), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !QDir::isAbsolutePath(url.toLocalFile()))
      return std::nullopt;
    request.files.push_back(url);
  }
  return request;
}

SingleInstance::SingleInstance(QString socketPath) : socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  // The socket goes before the lock: released the other way round, a new primary could start
  // listening and then lose its socket file to this cleanup.
  server_.reset();  // closes the socket and removes its file
  if (lockFd_ >= 0) ::close(lockFd_);
}

// A false result has two forms that start() tells apart: lockFd_ is negative when the file could
// not be opened, and valid when the lock was refused. The kernel drops the lock when the process
// ends, so a lock file left by a crash blocks nobody.
bool SingleInstance::takeLock() {
  const QByteArray lockPath = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
  lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return false;
  return ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::Start SingleInstance::start(const Request& request, std::chrono::milliseconds timeout) {
  if (socketPath_.isEmpty()) {
    logInstance("no runtime folder; running without it");
    return Start::unavailable;
  }
  if (takeLock()) return listen();
  if (lockFd_ < 0) {
    logInstance("cannot use " + socketPath_.toStdString() + ".lock: " + std::strerror(errno) +
                "; running without it");
    return Start::unavailable;
  }
  ::close(lockFd_);
  // Reset so that the destructor doesn't close a descriptor number that may by then belong to
  // something else.
  lockFd_ = -1;
  return handOver(request, timeout);
}

SingleInstance::Start SingleInstance::listen() {
  // Holding the lock means no instance runs: a socket file left here belongs to a crashed one.
  QLocalServer::removeServer(socketPath_);
  server_ = std::make_unique<QLocalServer>();
  // Has to be set before listen(), which creates the socket file with these permissions.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    logInstance("cannot listen on " + socketPath_.toStdString() + ": " + server_->errorString().toStdString() +
                "; running without it");
    server_.reset();
    return Start::unavailable;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
  return Start::primary;
}

SingleInstance::Start SingleInstance::handOver(const Request& request, std::chrono::milliseconds timeout) {
  const QByteArray message = encode(request);
  // The receiver applies the same limit, so a larger message would be dropped there anyway.
  if (message.size() > maxRequestBytes) {
    logInstance("too many files to hand over to the running instance (" + std::to_string(request.files.size()) + ")");
    return Start::noAnswer;
  }
  // One deadline covers connecting, writing and reading together, so the steps share the timeout.
  const QDeadlineTimer deadline(timeout);
  QLocalSocket socket;
  // The running instance may hold the lock a moment before it listens.
  for (;;) {
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(remainingMs(deadline))) break;
    socket.abort();
    if (deadline.hasExpired()) return Start::noAnswer;
    // A connection to a socket nobody listens on fails at once; the pause keeps the retries from
    // spinning.
    QThread::msleep(50);
  }
  socket.write(message);
  while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
    if (!socket.waitForBytesWritten(remainingMs(deadline))) break;
  QByteArray answer;
  while (answer.size() < ackBytes.size() && !deadline.hasExpired()) {
    if (!socket.waitForReadyRead(remainingMs(deadline))) break;
    answer += socket.readAll();
  }
  // Takes whatever is still buffered when the loop ends, such as an answer that came just before
  // the other side closed.
  answer += socket.readAll();
  return answer.startsWith(ackBytes) ? Start::handedOver : Start::noAnswer;
}

void SingleInstance::accept() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
      logInstance("refused a connection from another user");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(maxRequestBytes);  // never hold more than one request's worth
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    // Shared by the handler's calls, since a request may arrive in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    auto drop = [socket, timer](const char* why) {
      logInstance(std::string("ignored a request: ") + why);
      timer->stop();
      QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
      socket->abort();
      socket->deleteLater();
    };
    // The timer starts once per connection and isn't restarted by new data, so a slow trickle of
    // bytes still runs out of time.
    QObject::connect(timer, &QTimer::timeout, socket, [drop] { drop("incomplete in time"); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, timer, buffer, drop] {
      *buffer += socket->read(maxRequestBytes + 1 - buffer->size());
      // The read above stops one byte past the limit, which is enough to detect an oversized
      // request.
      if (buffer->size() > maxRequestBytes) return drop("too large");
      if (buffer->size() >= 4 && !buffer->startsWith(QByteArray(magic, 4))) return drop("not a request");
      if (buffer->size() < headerBytes) return;
      const quint32 length = readLength(*buffer);
      // Checked before the sum below, so an invented length can't make the handler wait for more
      // than the limit.
      if (length > static_cast<quint32>(maxRequestBytes - headerBytes)) return drop("too large");
      const qsizetype total = headerBytes + static_cast<qsizetype>(length);
      // With a length of 20 the total is 28: at 10 bytes the handler waits for more, at 30 it
      // drops the request.
      if (buffer->size() < total) return;
      if (buffer->size() > total) return drop("trailing bytes");
      const std::optional<Request> request = decodePayload(buffer->mid(headerBytes));
      if (!request) return drop("malformed");
      timer->stop();
      QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
      // The acknowledgement means the request was well formed, not that it was carried out: it
      // goes out before onRequest runs, so the sender needn't wait for the work.
      socket->write(ackBytes);
      socket->flush();
      socket->disconnectFromServer();
      if (onRequest) onRequest(*request);
    });
    timer->start(readTimeout);
  }
}

}  // namespace qv
