/*
 * Relays HTTP requests and CONNECT tunnels through a TCP server on the loopback address, and
 * connects only to addresses the current rules allow. A tunnel reads the request head, resolves
 * the host, checks the addresses, tries them one after another and then copies bytes both ways;
 * phase_ decides which signals still count on the way. Server and tunnels run on a service thread,
 * and the shared State carries the rules over to it.
 */
#include "Platform/OffscreenHtml/WebSlideProxy.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <future>
#include <mutex>

#include "Platform/ServiceThread.h"

namespace qv {

// Shared by the proxy object, the jobs on its thread and the tunnels, so it lasts as long as the
// last of them. The mutex guards rules, which setRules() may replace from another thread; server
// is left to the proxy's thread and needs no lock.
struct WebSlideProxy::State {
  std::mutex mutex;
  Rules rules;
  QTcpServer* server = nullptr;  // lives on the proxy's thread

  Rules current() {
    std::lock_guard lock(mutex);
    return rules;
  }
};

namespace {

constexpr qsizetype maxHead = 64 * 1024;
constexpr qint64 chunk = 64 * 1024;
constexpr qint64 highWater = 1024 * 1024;  // stop reading a side while the other has this much unsent
constexpr int setupTimeoutMs = 30'000;      // reading the request, resolving, connecting
constexpr int fallbackTimeoutMs = 5'000;    // connecting while further addresses remain
constexpr int idleTimeoutMs = 10 * 60'000;  // a tunnel with no byte either way

// parseHead() puts names in lower case and trims values; order and repeated fields are kept, so a
// head can be written out again from it.
struct Head {
  QByteArray first;  // request or status line
  std::vector<std::pair<QByteArray, QByteArray>> fields;
};

// The head before the blank line; false when it is malformed.
bool parseHead(const QByteArray& bytes, Head& out) {
  const QList<QByteArray> lines = bytes.split('\n');
  bool firstLine = true;
  for (QByteArray line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    if (firstLine) {
      out.first = line;
      firstLine = false;
      continue;
    }
    if (line.isEmpty()) continue;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return false;
    out.fields.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  return !out.first.isEmpty();
}

bool hasField(const Head& head, const char* name) {
  for (const auto& [n, v] : head.fields)
    if (n == name) return true;
  return false;
}

// "host", "host:port", "[v6]" or "[v6]:port"; no user part.
bool splitAuthority(const QByteArray& authority, quint16 defaultPort, QString& host, quint16& port) {
  if (authority.isEmpty() || authority.contains('@')) return false;
  QByteArray portText;
  if (authority.startsWith('[')) {
    const qsizetype close = authority.indexOf(']');
    if (close < 0) return false;
    host = QString::fromLatin1(authority.mid(1, close - 1));
    const QByteArray rest = authority.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(':')) return false;
      portText = rest.mid(1);
    }
    // Brackets hold an IPv6 address and nothing else: [::1]:8080 gives host ::1 and port 8080,
    // while a name in brackets fails.
    if (QHostAddress a; !a.setAddress(host) || a.protocol() != QAbstractSocket::IPv6Protocol) return false;
  } else {
    const qsizetype colon = authority.indexOf(':');
    // A second colon means an IPv6 address without brackets, where the port couldn't be told from
    // the address.
    if (colon >= 0 && authority.indexOf(':', colon + 1) >= 0) return false;
    host = QString::fromLatin1(colon < 0 ? authority : authority.left(colon));
    if (colon >= 0) portText = authority.mid(colon + 1);
    for (const QChar c : host)
      if (!(c.isLetterOrNumber() || c == '.' || c == '-' || c == '_')) return false;
  }
  if (host.isEmpty()) return false;
  port = defaultPort;
  // A colon with nothing after it gets here too and is turned down, as are 0 and 70000.
  if (!portText.isEmpty() || (authority.endsWith(':'))) {
    bool ok = false;
    const uint p = portText.toUInt(&ok);
    if (!ok || p == 0 || p > 65535) return false;
    port = quint16(p);
  }
  // CONNECT passes 0 as the default, so for it a missing port fails here.
  return port != 0;
}

// One client connection: its request, the checked upstream connection, and the bytes between.
class Tunnel : public QObject {
 public:
  Tunnel(QTcpSocket* client, std::shared_ptr<WebSlideProxy::State> state, QObject* parent)
      : QObject(parent), client_(client), state_(std::move(state)) {
    client_->setParent(this);
    client_->setReadBufferSize(highWater);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // One timer serves all phases. Running out while another address is left moves on to that
      // one; otherwise it ends the tunnel.
      if (phase_ == Phase::connecting && !candidates_.empty()) return connectNext();
      close();
    });
    timer_.start(setupTimeoutMs);
    connect(client_, &QTcpSocket::readyRead, this, [this] { clientReadable(); });
    connect(client_, &QTcpSocket::bytesWritten, this, [this] { pumpDown(); });
    connect(client_, &QTcpSocket::disconnected, this, [this] { close(); });
    // Bytes that came before readyRead was connected raise no signal of their own, so the head is
    // looked for at once.
    clientReadable();
  }

 private:
  enum class Phase { head, resolving, connecting, relaying, done };

  void clientReadable() {
    if (phase_ == Phase::relaying) return pumpUp();
    if (phase_ != Phase::head) return;  // held in the socket until the upstream is ready
    // Reads one byte past the limit at most, which is enough for the size test below to see a head
    // that is too long.
    buffer_ += client_->read(maxHead + 1 - buffer_.size());
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
      if (buffer_.size() > maxHead) refuse(431);
      return;
    }
    Head head;
    if (!parseHead(buffer_.left(end), head)) return refuse(400);
    early_ = buffer_.mid(end + 4);
    buffer_.clear();
    const QList<QByteArray> parts = head.first.split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) return refuse(400);
    const QByteArray& method = parts[0];
    const QByteArray& target = parts[1];
    if (method == "CONNECT") {
      tunnel_ = true;
      if (!splitAuthority(target, 0, host_, port_)) return refuse(400);
    } else {
      // Only absolute http addresses: https and WebSockets come as CONNECT.
      if (!target.toLower().startsWith("http://")) return refuse(400);
      // With the scheme cut off, host:8080?q=1 has pathStart 9, so the authority is host:8080 and
      // the path becomes /?q=1.
      const QByteArray rest = target.mid(7);
      qsizetype pathStart = rest.size();
      for (const char c : {'/', '?'}) {
        const qsizetype at = rest.indexOf(c);
        if (at >= 0 && at < pathStart) pathStart = at;
      }
      if (!splitAuthority(rest.left(pathStart), 80, host_, port_)) return refuse(400);
      QByteArray path = rest.mid(pathStart);
      if (path.isEmpty() || path.startsWith('?')) path.prepend('/');
      for (const char c : path)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return refuse(400);
      request_ = method + ' ' + path + " HTTP/1.1\r\n";
      const bool upgrade = hasField(head, "upgrade");
      bool host = false;
      for (const auto& [name, value] : head.fields) {
        if (name == "proxy-connection" || name == "proxy-authorization") continue;
        // An upgrade is asked for in the connection field itself, so that field is dropped only
        // from plain requests.
        if (!upgrade && (name == "connection" || name == "keep-alive")) continue;
        host = host || name == "host";
        request_ += name + ": " + value + "\r\n";
      }
      if (!host) request_ += "host: " + rest.left(pathStart) + "\r\n";
      // One request per connection: the browser must not send a request for another host
      // down a connection to this one.
      if (!upgrade) request_ += "connection: close\r\n";
      request_ += "\r\n";
      rewriteResponse_ = !upgrade;
    }
    resolve();
  }

  void resolve() {
    phase_ = Phase::resolving;
    timer_.start(setupTimeoutMs);
    // One copy serves both the lookup and the check, even if setRules() runs in between. A literal
    // address skips the lookup but is checked like a resolved one.
    rules_ = state_->current();
    if (QHostAddress literal; literal.setAddress(host_)) return checked({literal.toString().toStdString()});
    QPointer<Tunnel> self(this);
    auto done = [self](std::vector<std::string> addresses) {
      // A late answer finds the tunnel gone or past resolving and is dropped, and so is a second
      // one.
      if (self && self->phase_ == Phase::resolving) self->checked(std::move(addresses));
    };
    if (rules_.resolve) return rules_.resolve(host_.toStdString(), done);
    QHostInfo::lookupHost(host_, this, [done](const QHostInfo& info) {
      std::vector<std::string> addresses;
      if (info.error() == QHostInfo::NoError)
        for (const QHostAddress& a : info.addresses()) addresses.push_back(a.toString().toStdString());
      done(std::move(addresses));
    });
  }

  // Every address the name gave must pass; the connection goes to those addresses only.
  void checked(std::vector<std::string> addresses) {
    if (addresses.empty()) return refuse(502);
    for (const std::string& text : addresses) {
      QHostAddress a;
      if (!a.setAddress(QString::fromStdString(text))) return refuse(502);
      // One address turned down refuses the request: a name giving one allowed and one disallowed
      // address gets a 403 and no connection. Without an allow function everything is refused.
      if (!rules_.allow || !rules_.allow(a.toString().toStdString())) return refuse(403);
      candidates_.push_back(a);
    }
    // IPv4 first: an IPv6 route that silently drops would otherwise hold every page up.
    std::stable_partition(candidates_.begin(), candidates_.end(),
                          [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
    phase_ = Phase::connecting;
    connectNext();
  }

  void connectNext() {
    if (upstream_) {
      // The old socket is cut off first so that its abort can't call back into here, and deleted
      // later because its own error signal may be what is running.
      upstream_->disconnect(this);
      upstream_->abort();
      upstream_->deleteLater();
      upstream_ = nullptr;
    }
    if (candidates_.empty()) return refuse(502);
    const QHostAddress address = candidates_.front();
    candidates_.erase(candidates_.begin());
    // With three addresses the first two get 5 s each and the last one 30 s.
    timer_.start(candidates_.empty() ? setupTimeoutMs : fallbackTimeoutMs);
    upstream_ = new QTcpSocket(this);
    upstream_->setReadBufferSize(highWater);
    connect(upstream_, &QTcpSocket::connected, this, [this] { upstreamConnected(); });
    connect(upstream_, &QTcpSocket::errorOccurred, this, [this] {
      if (phase_ == Phase::connecting) connectNext();
    });
    upstream_->connectToHost(address, port_);
  }

  void upstreamConnected() {
    phase_ = Phase::relaying;
    timer_.start(idleTimeoutMs);
    connect(upstream_, &QTcpSocket::readyRead, this, [this] { pumpDown(); });
    connect(upstream_, &QTcpSocket::bytesWritten, this, [this] { pumpUp(); });
    connect(upstream_, &QTcpSocket::disconnected, this, [this] { upstreamClosed(); });
    if (tunnel_) {
      client_->write("HTTP/1.1 200 Connection established\r\n\r\n");
    } else {
      upstream_->write(request_);
      request_.clear();
    }
    if (!early_.isEmpty()) upstream_->write(early_);
    early_.clear();
    // Both sockets may already hold bytes whose readyRead has passed, so each direction is started
    // by hand.
    pumpUp();
    pumpDown();
  }

  // Moves what one side has read while the other holds less than highWater unsent; deliver hands
  // a chunk on and answers false once the tunnel has closed.
  template <class Deliver>
  void pump(bool down, Deliver deliver) {
    if (phase_ != Phase::relaying || !upstream_) return;
    timer_.start(idleTimeoutMs);
    QTcpSocket* from = down ? upstream_ : client_;
    QTcpSocket* to = down ? client_ : upstream_;
    // A full receiver stops the loop, and the sender's own read buffer then fills until TCP holds
    // it back. The receiver's bytesWritten signal calls the pump again, so reading resumes as it
    // drains.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < highWater) {
      const QByteArray bytes = from->read(chunk);
      if (bytes.isEmpty()) break;
      if (!deliver(bytes)) return;
    }
  }

  void pumpUp() {
    pump(false, [this](const QByteArray& bytes) {
      upstream_->write(bytes);
      return true;
    });
  }

  void pumpDown() {
    pump(true, [this](const QByteArray& bytes) {
      if (!rewriteResponse_) {
        client_->write(bytes);
        return true;
      }
      response_ += bytes;
      return takeResponseHead();
    });
  }

  // Passes the response head on with "Connection: close", so the browser opens a new connection
  // (and a new check) for its next request. Interim 1xx heads pass as they are; after a 101 the
  // bytes flow untouched. False on a head too long or unreadable (the tunnel is then closed).
  bool takeResponseHead() {
    while (rewriteResponse_) {
      const qsizetype end = response_.indexOf("\r\n\r\n");
      if (end < 0) {
        if (response_.size() > maxHead) {
          close();
          return false;
        }
        return true;
      }
      Head head;
      const QByteArray raw = response_.left(end + 4);
      if (!parseHead(response_.left(end), head)) {
        close();
        return false;
      }
      response_.remove(0, end + 4);
      const QList<QByteArray> parts = head.first.split(' ');
      const int status = parts.size() >= 2 ? parts[1].toInt() : 0;
      // A 103 followed by a 200 takes two rounds: the first head goes out as it came, the second
      // is rewritten and ends the loop.
      if (status >= 100 && status < 200) {
        client_->write(raw);
        if (status == 101) rewriteResponse_ = false;
        continue;
      }
      QByteArray out = head.first + "\r\n";
      for (const auto& [name, value] : head.fields) {
        if (name == "connection" || name == "keep-alive" || name == "proxy-connection") continue;
        out += name + ": " + value + "\r\n";
      }
      out += "connection: close\r\n\r\n";
      client_->write(out);
      rewriteResponse_ = false;
    }
    if (!response_.isEmpty()) client_->write(response_);
    response_.clear();
    return true;
  }

  void upstreamClosed() {
    if (phase_ != Phase::relaying) return;
    // The upstream can close with bytes still unread. They are passed on regardless of highWater,
    // as no later signal would fetch them.
    while (upstream_->bytesAvailable() > 0) {
      const QByteArray bytes = upstream_->readAll();
      if (rewriteResponse_) {
        response_ += bytes;
        if (!takeResponseHead()) return;
      } else {
        client_->write(bytes);
      }
    }
    // Relaying stops but the client socket stays until its unsent bytes are out; its disconnected
    // signal, or the timer still running, then calls close().
    phase_ = Phase::done;
    client_->disconnectFromHost();
  }

  void refuse(int status) {
    if (phase_ == Phase::done) return;
    // Set before the sockets are touched, so an error signal from the upstream's abort can't start
    // another connection.
    phase_ = Phase::done;
    const char* reason = status == 403 ? "Forbidden" : status == 431 ? "Request Header Fields Too Large"
                                      : status == 502 ? "Bad Gateway"
                                                      : "Bad Request";
    client_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                   "\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
    client_->disconnectFromHost();
    if (upstream_) upstream_->abort();
  }

  void close() {
    phase_ = Phase::done;
    timer_.stop();
    if (upstream_) {
      // Signals go first: abort() would raise disconnected and call close() again.
      upstream_->disconnect(this);
      upstream_->abort();
    }
    client_->disconnect(this);
    client_->abort();
    // The call may come from a signal of a child socket or the timer, so deletion waits for the
    // event loop.
    deleteLater();
  }

  QTcpSocket* client_;
  QTcpSocket* upstream_ = nullptr;
  std::shared_ptr<WebSlideProxy::State> state_;
  WebSlideProxy::Rules rules_;
  QTimer timer_;
  Phase phase_ = Phase::head;
  // In order: the request head so far, the bytes after it, the rewritten plain request waiting for
  // the upstream, and response bytes whose head isn't complete.
  QByteArray buffer_, early_, request_, response_;
  bool tunnel_ = false;
  bool rewriteResponse_ = false;
  QString host_;
  quint16 port_ = 0;
  std::vector<QHostAddress> candidates_;
};

}  // namespace

WebSlideProxy::WebSlideProxy(Rules rules) : state_(std::make_shared<State>()) {
  state_->rules = std::move(rules);
  thread_ = &ServiceThread::forProcess("quorvella.webslides", [state = state_] {
    delete state->server;  // and with it every connection
    state->server = nullptr;
  });
  std::promise<quint16> listening;
  std::future<quint16> port = listening.get_future();
  // listening may be captured by reference because the constructor waits on port.get() until the
  // job has set it. The server is created inside the job so that it belongs to that thread.
  thread_->post([state = state_, &listening] {
    auto* server = new QTcpServer;
    state->server = server;
    if (!server->listen(QHostAddress::LocalHost, 0)) {
      listening.set_value(0);
      return;
    }
    QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [state, server] {
      while (QTcpSocket* client = server->nextPendingConnection()) new Tunnel(client, state, server);
    });
    listening.set_value(server->serverPort());
  });
  port_ = port.get();
}

WebSlideProxy::~WebSlideProxy() { thread_->stop(); }

void WebSlideProxy::setRules(Rules rules) {
  // Tunnels past resolve() keep the rules they copied; the new ones count from the next resolve().
  std::lock_guard lock(state_->mutex);
  state_->rules = std::move(rules);
}

}  // namespace qv
