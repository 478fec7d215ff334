/*
 * Serves the MCP endpoint across three threads. Sockets and request flow live on a network thread,
 * large bodies are parsed on a second one, and the talk's state and access rules are touched on
 * the main thread. A request passes from accept through Connection to respond, which admits the
 * caller, reads the JSON and hands each message to handleRPC and from there to a tool. Coroutines
 * hop to the main thread for short stretches and then return. After such a hop, the shared alive
 * flag must be checked before members are used, since the server may have been destroyed
 * meanwhile.
 */
#include "MCP/MCPServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QBasicTimer>
#include <QTimer>
#include <QTimerEvent>

#include <qcoro/qcorothread.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "MCP/MCPContext.h"
#include "MCP/AgentGuides.h"
#include "MCP/PeerCredentials.h"
#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Presentation.h"

namespace qv {

using mcp::HTTPRequest;
using mcp::HTTPResponse;

namespace {
// Bodies above 256 KiB are left unread until the caller is admitted and are then parsed on the
// parse thread. Smaller ones are parsed where respond runs.
constexpr std::size_t largeBody = 256 * 1024;
json::Json reply(const json::Json& id, json::Json result);
}

namespace mcp {

// The listening socket's handle as the main thread holds it.
class ListenerHandle {
 public:
  // Becomes null when the server object is deleted, so a cancel that comes later finds nothing to
  // close.
  QPointer<QTcpServer> server;
  void cancel() {
    if (QTcpServer* s = server.data()) {
      // Cleared before the close is posted, so that a second cancel, such as the one from the
      // destructor, posts nothing.
      server = nullptr;
      // The socket belongs to the network thread and must be closed there. The call is only
      // queued, so cancel returns before the port is actually free.
      QMetaObject::invokeMethod(
          s, [s] {
            s->close();
            s->deleteLater();
          },
          Qt::QueuedConnection);
    }
  }
  ~ListenerHandle() { cancel(); }
};

class Connection;

// Everything on the "quorvella.mcp" thread: listeners, connections and their counts.
class Network : public QObject {
 public:
  Network(MCPServer* server, MCPServer::Limits limits) : server_(server), limits_(limits) {}
  // Connections release their counts here as they go, so they go while this is still whole.
  ~Network() override {
    while (!children().isEmpty()) delete children().first();
  }

  // Must run on the network thread, because the server becomes a child of this object. On failure
  // it returns null and fills error; otherwise error is untouched.
  QTcpServer* open(const QString& host, std::uint16_t port, bool remote, QString& error) {
    auto* s = new QTcpServer(this);
    if (!s->listen(QHostAddress(host), port)) {
      error = s->errorString();
      delete s;
      return nullptr;
    }
    // One signal can stand for several waiting connections, so the loop takes them until none is
    // pending.
    connect(s, &QTcpServer::newConnection, this, [this, s, remote] {
      while (QTcpSocket* socket = s->nextPendingConnection()) accept(socket, remote);
    });
    return s;
  }

  void accept(QTcpSocket* socket, bool remote);
  void release(const std::string& address) {
    // Called from the Connection destructor, once for each pair of increments in accept. An
    // address leaves the map when its count reaches 0, so the map holds just the addresses with
    // open connections.
    --open_;
    if (auto it = perAddress_.find(address); it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
  }
  std::size_t openCount() const { return open_; }

  MCPServer* server_;
  MCPServer::Limits limits_;
  // Atomic because openConnections reads it from outside the network thread. The map below needs
  // no lock, as only that thread uses it.
  std::atomic<std::size_t> open_{0};
  std::map<std::string, std::size_t> perAddress_;
};

// One client socket and its single request. The phase goes from reading to answering to done; a
// remote caller whose body is still on its way passes through admitting and back to reading. The
// Network parent owns the object, and finish schedules its deletion. Coroutines that work for it
// hold a QPointer and not this, because the client may hang up while they are suspended.
class Connection : public QObject {
 public:
  Connection(Network* net, QTcpSocket* socket, bool remote, std::string address)
      : QObject(net), net_(net), socket_(socket), remote_(remote), address_(std::move(address)) {
    socket_->setParent(this);
    // Bounded reads: while we do not take bytes (admitting, answering) the kernel holds the rest.
    socket_->setReadBufferSize(qint64(mcp::maxChunk));
    connect(socket_, &QTcpSocket::readyRead, this, [this] { readable(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
    // Once an answer is written, the client closing its side is the normal end, and the
    // disconnected signal finishes the connection. Other errors, or a close before the answer,
    // finish it at once.
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
      if (e != QAbstractSocket::RemoteHostClosedError || phase_ != Phase::done) finish();
    });
    // One basic timer per connection for whichever deadline applies (head, then idle): a QTimer
    // pair per connection cost two more objects and their registrations on every request.
    deadline_.start(int(net_->limits_.headTimeout.count()), Qt::CoarseTimer, this);
    readable();  // bytes that came with the connection
  }
  // The counts are given back on destruction and not when the answer is sent, so a connection that
  // is still closing counts towards the limits.
  ~Connection() override { net_->release(address_); }

  void answer(const HTTPResponse& response) {
    // Drops a second answer, and one that arrives after the connection was cut by a deadline.
    if (phase_ == Phase::done) return;
    phase_ = Phase::done;
    deadline_.stop();
    socket_->write(QByteArray::fromStdString(response.bytes()));
    // Qt sends the bytes still waiting to be written before it closes, so the response is not cut
    // off here.
    socket_->disconnectFromHost();
    // A socket that is already unconnected will emit no further disconnected signal, so the
    // connection has to be finished here or it would stay.
    if (socket_->state() == QAbstractSocket::UnconnectedState) finish();
  }

 private:
  enum class Phase { reading, admitting, answering, done };

  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() == deadline_.timerId()) drop();
    else QObject::timerEvent(event);
  }
  // Starting a running timer restarts it, so each call pushes the deadline back by the full idle
  // time.
  void waitIdle() { deadline_.start(int(net_->limits_.idleTimeout.count()), Qt::CoarseTimer, this); }

  // Ends the connection without a response; abort throws away unsent data. The phase is set first
  // because abort can emit disconnected and so reach finish before it returns.
  void drop() {
    if (phase_ == Phase::done) return;
    phase_ = Phase::done;
    socket_->abort();
    finish();
  }

  void finish() {
    // Several signals can lead here for one connection, and abort can do so from inside drop. The
    // flag makes the later calls do nothing.
    if (finished_) return;
    finished_ = true;
    phase_ = Phase::done;
    deadline_.stop();
    // Deferred, since this often runs inside a signal of the socket, which is a child of this
    // object and would be destroyed in the middle of its own call.
    deleteLater();
  }

  void readable() {
    // While the caller is being admitted or answered, bytes stay in the socket. admitHead calls
    // this again afterwards to collect them.
    if (phase_ != Phase::reading) return;
    bool grew = false;
    while (socket_->bytesAvailable() > 0) {
      const QByteArray chunk = socket_->read(qint64(mcp::maxChunk));
      if (chunk.isEmpty()) break;
      buffer_.append(chunk.constData(), std::size_t(chunk.size()));
      grew = true;
      // Stops at most one chunk past the limit and leaves the decision to process.
      if (buffer_.size() > mcp::maxBuffer) break;
    }
    if (grew) process();
  }

  // The order of checks matters. A complete request is served first, a declared length over the
  // limit gets a 413 while the body is still coming, and a buffer that outgrew the limit without
  // either is cut without an answer.
  void process() {
    if (auto request = HTTPRequest::parse(buffer_)) {
      phase_ = Phase::answering;
      deadline_.stop();
      // The request holds its own copy of the body, so the buffer is released now; otherwise an 8
      // MiB upload would sit in memory twice while it is answered.
      buffer_.clear();
      buffer_.shrink_to_fit();
      // Nobody awaits this task: it starts at once and runs on by itself. It gets copies and a
      // QPointer so that it can outlive the connection.
      serve(QPointer<Connection>(this), net_->server_, std::move(*request), remote_, address_, admitted_);
      return;
    }
    // Exactly 8388608 passes and 8388609 is refused.
    if (auto length = HTTPRequest::declaredLength(buffer_); length && *length > (long long)mcp::maxBody) {
      answer(mcp::tooLarge());
      return;
    }
    // Reached, for example, by a head that never ends: after 8454144 bytes without a blank line
    // there is still no length to judge.
    if (buffer_.size() > mcp::maxBuffer) {
      drop();
      return;
    }
    if (!headSeen_ && HTTPRequest::headComplete(buffer_)) {
      headSeen_ = true;
      // The head came in time, and the wait for the main thread during admission is not held
      // against the client.
      deadline_.stop();
      // A remote caller is judged on the head alone, so one without access gets its 401 before it
      // has sent a long body. A request that arrived whole was already taken by the parse above
      // and is admitted in respond instead.
      if (remote_ && !admitted_) {
        if (auto head = HTTPRequest::parseHead(buffer_)) {
          phase_ = Phase::admitting;
          admitHead(QPointer<Connection>(this), net_->server_, std::move(*head), address_);
          return;
        }
      }
    }
    // Renewed by each arrival, but only once the head is complete. Until then the head deadline
    // from the constructor keeps running, so a head sent byte by byte gains no extra time.
    if (headSeen_) waitIdle();
  }

  // Static and fed by value, because the connection can be deleted while this is suspended; self
  // tells afterwards whether it still exists.
  static QCoro::Task<> admitHead(QPointer<Connection> self, MCPServer* server, HTTPRequest head, std::string address) {
    auto outcome = co_await server->admit(std::move(head), true, address);
    if (!self) co_return;
    if (auto* refused = std::get_if<HTTPResponse>(&outcome)) {
      self->answer(*refused);
      co_return;
    }
    self->admitted_ = std::get<AgentPeer>(outcome);
    self->phase_ = Phase::reading;
    self->waitIdle();
    self->process();  // the whole request may be in already
    // Bytes held back during admission may bring no new readyRead signal, so they are fetched by
    // hand if the request is still incomplete.
    if (self && self->phase_ == Phase::reading) self->readable();
  }

  static QCoro::Task<> serve(QPointer<Connection> self, MCPServer* server, HTTPRequest request, bool remote,
                             std::string address, std::optional<AgentPeer> admitted) {
    HTTPResponse response = co_await server->respond(std::move(request), remote, address, std::move(admitted));
    if (self) self->answer(response);
  }

  Network* net_;
  QTcpSocket* socket_;
  bool remote_;
  std::string address_;
  std::string buffer_;
  Phase phase_ = Phase::reading;
  bool headSeen_ = false;
  bool finished_ = false;
  // Set only when the head was admitted ahead of the body. respond then uses this peer and does
  // not authorise a second time.
  std::optional<AgentPeer> admitted_;
  QBasicTimer deadline_;
};

void Network::accept(QTcpSocket* socket, bool remote) {
  std::string address = socket->peerAddress().toString().toStdString();
  {
    // The address without its zone ("fe80::1%eth0").
    std::string first(firstPiece(address, '%'));
    if (!first.empty()) address = first;
    QV_GCC12_STRING_COPY_QUIET_BEGIN
    if (address.empty()) address = "?";
    QV_GCC12_QUIET_END
  }
  if (open_ >= limits_.maxConnections || perAddress_[address] >= limits_.maxPerAddress) {
    // The lookup above creates an entry of 0 for an unknown address. It is removed again so that
    // refused addresses do not pile up in the map.
    if (perAddress_[address] == 0) perAddress_.erase(address);
    socket->abort();
    socket->deleteLater();
    return;
  }
  // On the loopback listener only this user's own processes are agents on this computer.
  if (!remote && server_->ownPeer &&
      !server_->ownPeer(address, socket->peerPort(), socket->localPort()))
    remote = true;
  // Both counts go up before the object exists, as its destructor is what takes them down again.
  ++open_;
  ++perAddress_[address];
  // Not leaked: the Network is its parent, and finish deletes it earlier in the normal case.
  new Connection(this, socket, remote, std::move(address));
}

}  // namespace mcp

// ---- tool groups -----------------------------------------------------------------------------

std::set<std::string> MCPToolGroup::names() const {
  // Built anew on each call from the current definitions. An entry without a text name is left out
  // here, so callTool cannot reach it.
  std::set<std::string> out;
  for (const auto& d : definitions)
    if (d.is_object() && d.contains("name") && d["name"].is_string()) out.insert(d["name"].get<std::string>());
  return out;
}

// ---- server ----------------------------------------------------------------------------------

MCPServer::Listener::~Listener() = default;
void MCPServer::Listener::cancel() {
  if (handle_) handle_->cancel();
}

MCPServer::MCPServer(std::uint16_t port, QObject* parent) : MCPServer(port, Limits{}, parent) {}

// Must be constructed on the main thread: the current thread is recorded as the one that all
// main-thread hops go to.
MCPServer::MCPServer(std::uint16_t port, Limits limits, QObject* parent)
    : QObject(parent), port_(port), mainThread_(QThread::currentThread()), thread_(std::make_unique<QThread>()) {
  thread_->setObjectName("quorvella.mcp");
  // Created without a parent, because Qt does not move an object that has one to another thread.
  network_ = new mcp::Network(this, limits);
  network_->moveToThread(thread_.get());
  // The network object is deleted by its own thread as that ends, so its sockets and timers are
  // destroyed where they were used.
  QObject::connect(thread_.get(), &QThread::finished, network_, &QObject::deleteLater);
  thread_->start();
  parseThread_ = std::make_unique<QThread>();
  parseThread_->setObjectName("quorvella.mcp.parse");
  parseThread_->start();
  const std::uint32_t uid = getuid();
  ownPeer = [uid](const std::string& address, std::uint16_t peerPort, std::uint16_t localPort) {
    const std::string local = address.find(':') != std::string::npos ? "::1" : "127.0.0.1";
    const auto owner = PeerCredentials::tcpOwner(address, peerPort, local, localPort);
    // An owner that cannot be found gives false, and accept then treats the connection as remote,
    // with the stricter rules.
    return owner && *owner == uid;
  };
}

MCPServer::~MCPServer() {
  *alive_ = false;
  if (listener) listener->cancel();
  stopRemote();
  // quit only asks the event loop to stop. The wait is needed before the members go, since code on
  // that thread still uses the server.
  thread_->quit();
  thread_->wait();
  parseThread_->quit();
  parseThread_->wait();
  // Connections still suspended in a main-thread hop see a server that is gone and stop.
}

std::size_t MCPServer::openConnections() const { return network_ ? network_->openCount() : 0; }

std::shared_ptr<MCPServer::Listener> MCPServer::listen(const std::string& host, bool remote) {
  QString error;
  QTcpServer* server = nullptr;
  const QString qhost = QString::fromStdString(host);
  const std::uint16_t port = port_;
  // Blocks until the network thread has run the call, which is why the lambda may capture locals
  // by reference. Calling listen from the network thread itself would deadlock.
  QMetaObject::invokeMethod(
      network_, [&] { server = network_->open(qhost, port, remote, error); }, Qt::BlockingQueuedConnection);
  if (!server) throw Err(error.toStdString());
  auto out = std::shared_ptr<Listener>(new Listener());
  out->handle_ = std::make_shared<mcp::ListenerHandle>();
  out->handle_->server = server;
  // Asked of the socket and not copied from port_: when that is 0, the system picks the port and
  // this is the real one.
  out->port_ = server->serverPort();
  out->host_ = host;
  out->remote_ = remote;
  return out;
}

// Closes the listening socket only. Connections already accepted belong to the Network and run to
// their end. With no remote listener this does nothing harmful and can be repeated.
void MCPServer::stopRemote() {
  if (remoteListener) remoteListener->cancel();
  remoteListener.reset();
  remoteHost.reset();
}

void MCPServer::setContext(MCPContext* context, QObject* owner) {
  context_ = context;
  contextOwner_ = owner;
}

// The context counts only together with its owner; one set with a null owner reads as none, and
// the live tools then answer that they are not ready.
MCPContext* MCPServer::context() const { return contextOwner_ ? context_ : nullptr; }

AgentAccess& MCPServer::access() const { return accessOverride ? *accessOverride : AgentAccess::shared(); }

QCoro::ThreadContext MCPServer::toMain() const { return QCoro::moveToThread(mainThread_); }
QCoro::ThreadContext MCPServer::toNetwork() const { return QCoro::moveToThread(thread_.get()); }
// Picks the thread a coroutine returns to after its main-thread hop. Started on the main thread,
// it continues on the network thread, so that JSON work does not hold up the interface; started
// elsewhere, it comes back to where it was.
QThread* MCPServer::offMain() const {
  QThread* here = QThread::currentThread();
  return here == mainThread_ ? thread_.get() : here;
}

QCoro::ThreadContext MCPServer::toParser() const { return QCoro::moveToThread(parseThread_.get()); }

namespace {
// The clock belongs to the calling thread. A difference makes sense only when both readings come
// from one thread, so a MainClock must be started and noted within the same hop.
std::int64_t threadCPUNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

MCPServer::MainClock::MainClock() : wall(std::chrono::steady_clock::now()), cpu(threadCPUNanos()) {}

void MCPServer::noteMainTime(const MainClock& since) {
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since.wall).count();
  mainNanos_ += took;
  std::int64_t prev = longestHop_.load();
  // A failed exchange reloads prev, so the loop ends when this time is stored or a longer one is
  // found. With 5 ms stored, a hop of 8 ms replaces it and one of 3 ms skips the loop.
  while (took > prev && !longestHop_.compare_exchange_weak(prev, took)) {
  }
  // The thread's own CPU time in that longest hop tells work from waiting to be scheduled.
  if (took >= longestHop_.load()) longestHopCPU_ = threadCPUNanos() - since.cpu;
}

// Gives either the peer or a finished refusal. If list is passed, it is filled for an admitted
// peer within the same hop, which saves a tools/list request a second trip to the main thread. The
// body is not looked at.
QCoro::Task<std::variant<HTTPResponse, AgentPeer>> MCPServer::admit(HTTPRequest request, bool remote,
                                                                   std::string address,
                                                                   std::optional<json::Json>* list) {
  QThread* const home = offMain();
  // A starts-with test: "/mcp" and "/mcp?x=1" pass, "/" does not.
  if (request.path.rfind("/mcp", 0) != 0) co_return HTTPResponse{"404 Not Found", {}, ""};
  // Needs the headers only and so comes before the hop; a refused browser request costs the main
  // thread nothing.
  if (!mcp::originAllowed(request.header("origin"), remote) || !mcp::hostAllowed(request.header("host"), remote))
    co_return HTTPResponse{"403 Forbidden", {}, mcp::rpcError(std::nullopt, -32600, "browser requests are not accepted")};

  std::optional<std::string> authorization;
  if (const std::string* a = request.header("authorization")) authorization = *a;
  // The coroutine keeps its own share of the flag, since this may be gone when it resumes. The
  // flag is read on the main thread, so a server that belongs there cannot vanish between the
  // check and the next suspension.
  const auto alive = alive_;
  co_await toMain();
  if (!*alive) co_return HTTPResponse{"503 Service Unavailable", {}, ""};  // the server went meanwhile
  // A token stored by an earlier run is known once the keyring has answered for it.
  if (remote && authorization) {
    co_await access().tokensRead();
    // Checked again, because every suspension is another chance for the server to be destroyed.
    if (!*alive) co_return HTTPResponse{"503 Service Unavailable", {}, ""};
  }
  // Started after the waits, so that only work on the main thread is measured.
  const MainClock started;
  AgentAccess& a = access();
  AgentAccess::Decision decision = a.authorize(remote, address, authorization, systemNow());
  if (auto* peer = std::get_if<AgentPeer>(&decision)) {
    // The name comes from an earlier initialize. Each connection carries one request, so it has to
    // be looked up again by the peer's key every time.
    if (auto it = a.clientNames.find(peer->key()); it != a.clientNames.end()) peer->clientName = it->second;
    if (list) *list = toolList(peer->scope);
  }
  noteMainTime(started);
  // From here on only locals are used, so the server need not be alive for the answer to be built.
  co_await QCoro::moveToThread(home);

  if (auto* peer = std::get_if<AgentPeer>(&decision)) co_return *peer;
  const auto& denial = std::get<AgentAccess::Denial>(decision);
  if (auto* limited = std::get_if<AgentAccess::RateLimited>(&denial)) {
    // The same number goes into the header and the message: 30 gives "Retry-After: 30" and "retry
    // in 30 s".
    const std::string n = std::to_string(limited->retryAfter);
    co_return HTTPResponse{"429 Too Many Requests", {{"Retry-After", n}},
                           mcp::rpcError(std::nullopt, -32002, "rate limited; retry in " + n + " s")};
  }
  co_return HTTPResponse{"401 Unauthorized",
                         {{"WWW-Authenticate", "Bearer realm=\"quorvella\""}},
                         mcp::rpcError(std::nullopt, -32001, std::get<AgentAccess::Unauthorized>(denial).message)};
}

// Answers in a fixed order: refusal by admission, then 405 for a method other than POST, then 400
// for a bad body, then the result. A caller without access therefore learns nothing about its
// body; broken JSON without a valid token gets 401 and not 400.
QCoro::Task<HTTPResponse> MCPServer::respond(HTTPRequest request, bool remote, std::string address,
                                             std::optional<AgentPeer> admitted) {
  QThread* const home = offMain();
  json::Json body;
  bool parsed = true, read = false;
  const auto parse = [&] {
    try {
      body = json::parse(request.body);
    } catch (...) {
      // Only recorded here, because the admission and method checks must get their say before a
      // parse error is reported.
      parsed = false;
    }
    // Swapping with an empty string frees the text, so a large body is not held next to its parsed
    // form.
    std::string().swap(request.body);
    read = true;
  };
  // A small body is read before admission, so that a lone tools/list has its list fetched in the
  // authorisation's main-thread hop; the answers and their order of checks stay the same.
  std::optional<json::Json> list;
  bool wantList = false;
  if (!admitted && request.method == "POST" && request.body.size() <= largeBody) {
    parse();
    if (parsed && body.is_object() && body.contains("id"))
      if (auto m = body.find("method"); m != body.end() && m->is_string() && m->get_ref<const std::string&>() == "tools/list")
        wantList = true;
  }
  AgentPeer peer;
  if (admitted) {
    peer = *admitted;
  } else {
    // A copy without the body. The original is still needed afterwards for its method and perhaps
    // an unread body.
    HTTPRequest head{request.method, request.path, request.headers, {}};  // admission reads no body
    auto outcome = co_await admit(std::move(head), remote, address, wantList ? &list : nullptr);
    if (auto* refused = std::get_if<HTTPResponse>(&outcome)) co_return *refused;
    peer = std::get<AgentPeer>(outcome);
  }
  if (request.method != "POST") co_return HTTPResponse{"405 Method Not Allowed", {{"Allow", "POST"}}, ""};
  if (!read) {
    // A body of some size takes milliseconds to read: it is read on the parse thread so that the
    // connections on the network thread keep moving meanwhile.
    const bool large = request.body.size() > largeBody;
    if (large) co_await toParser();
    parse();
    if (large) co_await QCoro::moveToThread(home);
  }
  // The list is present only if the body was a call to tools/list with an id and the caller was
  // admitted, so the id can be read unchecked.
  if (parsed && list) co_return HTTPResponse{"200 OK", {}, json::dump(reply(body["id"], {{"tools", std::move(*list)}}))};
  if (!parsed) co_return HTTPResponse{"400 Bad Request", {}, mcp::rpcError(std::nullopt, -32700, "parse error")};
  if (!body.is_array() && !body.is_object())
    co_return HTTPResponse{"400 Bad Request", {}, mcp::rpcError(std::nullopt, -32700, "parse error")};
  if (body.is_array()) {
    // One element that is not an object refuses the whole batch before any message is run, so no
    // batch is half carried out for that reason.
    if (!std::all_of(body.begin(), body.end(), [](const json::Json& m) { return m.is_object(); }))
      co_return HTTPResponse{"400 Bad Request", {}, ""};
    // Messages run one after another, so replies keep their order. Notifications add nothing: a
    // ping with an id and one notification give an array of one.
    json::Json replies = json::Json::array();
    for (auto& message : body)
      if (auto reply = co_await handleRPC(std::move(message), peer)) replies.push_back(std::move(*reply));
    // Covers a batch of notifications alone, and also an empty array.
    if (replies.empty()) co_return HTTPResponse{"202 Accepted", {}, ""};
    co_return HTTPResponse{"200 OK", {}, json::dump(replies)};
  }
  if (auto reply = co_await handleRPC(std::move(body), peer)) co_return HTTPResponse{"200 OK", {}, json::dump(*reply)};
  co_return HTTPResponse{"202 Accepted", {}, ""};
}

// ---- JSON-RPC --------------------------------------------------------------------------------

namespace {

// Sent to the client in the initialize result. The live tools are named here as text too, so
// renaming one in tools() means changing it here.
const char* instructions =
    "Quorvella: live captions, translation, Q&A and polls for talks, run from the presenter's computer. PREPARE a "
    "talk: read the resource quorvella://guide/concepts, then list_templates → create_talk → upload_deck or "
    "import_deck_from_url → set_glossary / set_stage / set_timer / add_prepared_poll / set_qa_options → "
    "render_stage_preview → get_prep_checklist → submit_for_review. Everything you write is a DRAFT; only the "
    "presenter can approve it, in the app. LIVE (on the presenter's computer): get_presentation, get_transcript, "
    "get_questions, get_polls; icebreaker and Q&A-help tools; after a talk the recap tools write the attendee recap.";

std::string mimeType(const std::string& uri) {
  return uri.rfind("quorvella://schema", 0) == 0 ? "application/schema+json" : "text/markdown";
}

json::Json reply(const json::Json& id, json::Json result) {
  json::Json r = json::Json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r["result"] = std::move(result);
  return r;
}

// A JSON value, where mcp::rpcError gives finished text, so that a failure can take its place in a
// batch's array.
json::Json failure(const json::Json& id, int code, std::string message) {
  json::Json r = json::Json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r["error"] = {{"code", code}, {"message", std::move(message)}};
  return r;
}

const json::Json* find(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}


}  // namespace

// Used twice, and both uses are needed: toolList hides these names from remote agents, and
// callTool refuses them when they are called anyway.
const std::set<std::string>& MCPServer::localOnlyTools() {
  static const std::set<std::string> names = {"submit_icebreakers", "submit_question_themes", "submit_answer_hint",
                                              "submit_recap_summary"};
  return names;
}

// Reads the groups' definitions, so both callers run it inside a main-thread hop. A remote scope
// gets the list without the local-only tools.
json::Json MCPServer::toolList(AgentPeer::Scope scope) const {
  json::Json out = json::Json::array();
  const auto add = [&](const json::Json& list) {
    for (const auto& d : list) {
      if (scope == AgentPeer::Scope::remote && d.is_object() && d.contains("name") && d["name"].is_string() &&
          localOnlyTools().count(d["name"].get<std::string>()))
        continue;
      out.push_back(d);
    }
  };
  add(tools());
  add(recapTools.definitions);
  add(prepTools.definitions);
  return out;
}

// Answers one message; none means that nothing is to be sent for it. The work stays off the main
// thread apart from the hops, and unknown methods end in -32601.
QCoro::Task<std::optional<json::Json>> MCPServer::handleRPC(json::Json message, AgentPeer peer) {
  QThread* const home = offMain();
  const auto alive = alive_;
  std::optional<mcp::RPCCall> call = mcp::readRPCCall(message);
  if (!call) co_return std::nullopt;
  const json::Json id = std::move(call->id);
  const std::string method = std::move(call->method);
  const json::Json params = std::move(call->params);

  if (method == "initialize") {
    // The client's proposed version is returned as it came; the server's own is used only when
    // none was given.
    const std::string version = mcp::textAt(params, "protocolVersion").value_or(protocolVersion);
    std::optional<std::string> client;
    if (const json::Json* info = find(params, "clientInfo"); info && info->is_object()) client = mcp::textAt(*info, "name");
    co_await toMain();
    if (!*alive) co_return std::nullopt;
    const MainClock started;
    AgentAccess& a = access();
    // Kept under the peer's key for later requests and cut to 60 characters. An initialize without
    // a name removes the former one, so that it does not stick to a new client.
    if (client) a.clientNames[peer.key()] = cutToCharacters(*client, 60);
    else a.clientNames.erase(peer.key());
    AgentPeer named = peer;
    named.clientName = client;
    a.noteCall(named, "connected", true, client.value_or(""));
    noteMainTime(started);
    co_await QCoro::moveToThread(home);
    json::Json result = json::Json::object();
    result["protocolVersion"] = version;
    result["capabilities"] = {{"tools", {{"listChanged", false}}},
                              {"resources", {{"listChanged", false}}},
                              {"prompts", {{"listChanged", false}}}};
    result["serverInfo"] = {{"name", "quorvella"}, {"version", "0.2.0"}};
    result["instructions"] = instructions;
    co_return reply(id, std::move(result));
  }
  if (method == "ping") co_return reply(id, json::Json::object());
  if (method == "tools/list") {
    // A lone request from a caller not yet admitted is answered in respond. This branch serves the
    // rest, such as batches and callers admitted on their head.
    co_await toMain();
    if (!*alive) co_return std::nullopt;
    const MainClock started;
    json::Json list = toolList(peer.scope);
    noteMainTime(started);
    co_await QCoro::moveToThread(home);
    co_return reply(id, {{"tools", std::move(list)}});
  }
  if (method == "tools/call") {
    mcp::ToolCall tool = mcp::readToolCall(params);
    // Copied because the arguments are moved into the call, while the name and the talk are still
    // needed for the record afterwards.
    const std::string name = tool.name;
    const std::optional<std::string> talkId = tool.talkId;
    MCPToolResult result = co_await callTool(name, std::move(tool.arguments), peer);
    if (!*alive) co_return std::nullopt;
    std::string detail;
    // The record's detail is the error text when the call failed and the talk's id when it
    // succeeded.
    if (result.isError) {
      if (!result.content.empty() && result.content[0].is_object()) detail = mcp::textAt(result.content[0], "text").value_or("");
    } else {
      detail = talkId.value_or("");
    }
    co_await toMain();
    if (!*alive) co_return std::nullopt;
    const MainClock started;
    access().noteCall(peer, name, !result.isError, detail);
    noteMainTime(started);
    co_await QCoro::moveToThread(home);
    co_return reply(id, result.wire());
  }
  if (method == "resources/list") {
    json::Json list = json::Json::array();
    for (const auto& r : AgentGuides::resources())
      list.push_back({{"uri", r.uri}, {"name", r.name}, {"description", r.description}, {"mimeType", mimeType(r.uri)}});
    co_return reply(id, {{"resources", std::move(list)}});
  }
  // An empty list is a valid result, so a client that asks for templates does not run into "method
  // not found".
  if (method == "resources/templates/list") co_return reply(id, {{"resourceTemplates", json::Json::array()}});
  if (method == "resources/read") {
    if (const auto uri = mcp::textAt(params, "uri"))
      for (const auto& r : AgentGuides::resources())
        if (r.uri == *uri)
          co_return reply(id, {{"contents", json::Json::array({{{"uri", r.uri}, {"mimeType", mimeType(r.uri)}, {"text", r.text}}})}});
    // Reached for a missing uri as well as for one that matches no resource exactly.
    co_return failure(id, -32002, "unknown resource");
  }
  if (method == "prompts/list") {
    json::Json list = json::Json::array();
    for (const auto& p : AgentGuides::prompts())
      list.push_back({{"name", p.name}, {"description", p.description}, {"arguments", AgentGuides::argumentsJson(p)}});
    co_return reply(id, {{"prompts", std::move(list)}});
  }
  if (method == "prompts/get") {
    const mcp::PromptCall prompt = mcp::readPromptCall(params);
    const std::string& name = prompt.name;
    // The filled-in text decides whether the prompt exists; the description is then looked up by
    // name in the list and stays empty if it is not there.
    if (auto text = AgentGuides::prompt(name, prompt.arguments)) {
      std::string description;
      for (const auto& p : AgentGuides::prompts())
        if (p.name == name) {
          description = p.description;
          break;
        }
      json::Json messages = json::Json::array();
      messages.push_back({{"role", "user"}, {"content", {{"type", "text"}, {"text", *text}}}});
      co_return reply(id, {{"description", description}, {"messages", std::move(messages)}});
    }
    co_return failure(id, -32602, "unknown prompt " + name);
  }
  co_return failure(id, -32601, "method not found: " + method);
}

// Finds the tool's owner: the prep group first, then recap, and the live tools for every name that
// neither claims. Unknown names are therefore reported by callLiveTool.
QCoro::Task<MCPToolResult> MCPServer::callTool(std::string name, json::Json arguments, AgentPeer peer) {
  QThread* const home = offMain();
  if (peer.scope == AgentPeer::Scope::remote && localOnlyTools().count(name))
    co_return MCPToolResult::json(name + " is only available to agents running on the presenter's computer.", true);
  const auto alive = alive_;
  co_await toMain();
  if (!*alive) co_return MCPToolResult::json(notReady, true);
  const MainClock started;
  for (MCPToolGroup* group : {&prepTools, &recapTools}) {
    if (!group->names().count(name)) continue;
    // A group counts as ready only with both callbacks set and ready() true. Its tools may be
    // listed before that, so a call must be answered and not assumed possible.
    if (!group->ready || !group->ready() || !group->call) {
      noteMainTime(started);
      co_await QCoro::moveToThread(home);
      co_return MCPToolResult::json(notReady, true);
    }
    // Noted before the wait, so the time the group spends on the call is not included.
    noteMainTime(started);
    MCPToolResult result = co_await group->call(name, std::move(arguments), peer);
    // With the server gone its threads have been stopped, so there is no hop back; the result is
    // returned from where the coroutine stands.
    if (!*alive) co_return result;
    co_await QCoro::moveToThread(home);
    co_return result;
  }
  noteMainTime(started);
  auto [value, error] = co_await callLiveTool(std::move(name), std::move(arguments), peer);
  if (!*alive) co_return MCPToolResult::json(value, error);
  co_await QCoro::moveToThread(home);
  co_return MCPToolResult::json(value, error);
}

// ---- live tools ------------------------------------------------------------------------------

const json::Json& MCPServer::tools() {
  // Built on the first call and shared from then on; C++ guarantees that this happens once, even
  // with several threads.
  static const json::Json list = [] {
    const json::Json none = {{"type", "object"}, {"properties", json::Json::object()}};
    const auto tool = [](const char* name, const char* description, json::Json schema) {
      return json::Json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
    };
    json::Json str = {{"type", "string"}};
    json::Json out = json::Json::array();
    out.push_back(tool("get_presentation",
                       "The presenter's slide deck as plain text, one entry per slide, plus the talk title. Speaker "
                       "notes are included only if the presenter enabled \"Share speaker notes with agents\" "
                       "(Settings › Agents).",
                       none));
    // The default of 60 in this text is applied in callLiveTool, so the two must be changed
    // together.
    out.push_back(tool("get_transcript", "Recent live transcript of what the presenter said (presenter language), oldest first.",
                       {{"type", "object"},
                        {"properties",
                         {{"last_n", {{"type", "integer"}, {"description", "number of recent lines (default 60)"}}}}}}));
    out.push_back(tool("get_questions", "Audience questions with like counts, translated to the presenter language.", none));
    out.push_back(tool("get_polls",
                       "Live polls: the current poll and the ones closed this talk, with anonymous vote counts "
                       "(presenter language).",
                       none));
    out.push_back(tool("get_questions_full",
                       "Audience questions for the live Q&A with their full reply threads (presenter language), likes, "
                       "answered/pinned state and how many duplicates were merged in. Use the ids with "
                       "submit_question_themes / submit_answer_hint.",
                       none));
    out.push_back(tool(
        "submit_question_themes",
        "Group the open audience questions into themes for the presenter (e.g. 23 questions → 5 themes). Titles 2-5 "
        "words in the presenter's language; each question id in at most one theme.",
        {{"type", "object"},
         {"properties",
          {{"themes",
            {{"type", "array"},
             {"items",
              {{"type", "object"},
               {"properties", {{"title", str}, {"questionIds", {{"type", "array"}, {"items", str}}}}},
               {"required", {"title", "questionIds"}}}}}}}},
         {"required", {"themes"}}}));
    out.push_back(tool("submit_answer_hint",
                       "A short private answer hint for one question (grounded in the slides and transcript). Only the "
                       "presenter sees it; it is never sent to the audience.",
                       {{"type", "object"},
                        {"properties", {{"questionId", str}, {"hint", str}}},
                        {"required", {"questionId", "hint"}}}));
    out.push_back(tool("list_icebreaker_jobs",
                       "Pending icebreaker jobs: pairs of attendees who matched through a question and are waiting for "
                       "conversation starters.",
                       none));
    out.push_back(tool("get_icebreaker_job",
                       "Details of one icebreaker job: both people (name, language, tagline) and the question that "
                       "connected them.",
                       {{"type", "object"}, {"properties", {{"match_id", str}}}, {"required", {"match_id"}}}));
    out.push_back(tool(
        "submit_icebreakers",
        "Deliver 3 icebreakers to the matched pair. Provide them in each person's language: {\"de\": [{\"topic\": "
        "\"...\", \"prompt\": \"...\"}], \"cs\": [...]}. topic = 2-5 words, prompt = one friendly, specific opener "
        "question grounded in the talk and their shared question.",
        {{"type", "object"},
         {"properties",
          {{"match_id", str},
           {"icebreakers_by_lang",
            {{"type", "object"},
             {"description", "language code -> list of {topic, prompt}"},
             {"additionalProperties",
              {{"type", "array"},
               {"items",
                {{"type", "object"},
                 {"properties", {{"topic", str}, {"prompt", str}}},
                 {"required", {"topic", "prompt"}}}}}}}}}},
         {"required", {"match_id", "icebreakers_by_lang"}}}));
    return out;
  }();
  return list;
}

// Keeps what can be used and drops the rest without an error, so an empty result means there is
// nothing to deliver. {"DE": [{"prompt": "Hi?"}], "cs": []} gives one entry, "de", with a single
// icebreaker whose topic is empty.
IcebreakersByLang MCPServer::parseIcebreakers(const json::Json* payload) {
  const auto readList = [](const json::Json& list) {
    std::vector<Icebreaker> out;
    if (!list.is_array()) return out;
    for (const auto& item : list) {
      if (!item.is_object()) continue;
      const auto prompt = mcp::textAt(item, "prompt");
      if (!prompt || prompt->empty()) continue;
      out.push_back(Icebreaker{mcp::textAt(item, "topic").value_or(""), *prompt});
    }
    return out;
  };
  IcebreakersByLang byLang;
  if (!payload) return byLang;
  if (payload->is_object()) {
    for (const auto& [key, value] : payload->items()) {
      auto list = readList(value);
      if (list.empty()) continue;
      byLang[asciiLowercased(key)] = std::move(list);
    }
    return byLang;
  }
  // A plain list without language codes is taken as English.
  if (auto list = readList(*payload); !list.empty()) byLang["en"] = std::move(list);
  return byLang;
}

// Gives the value and whether it is an error. Apart from submit_icebreakers, the branches finish
// without suspending, so the context cannot go away while they use it.
QCoro::Task<std::pair<json::Json, bool>> MCPServer::callLiveTool(std::string name, json::Json arguments, AgentPeer peer) {
  // Runs on the main thread (callTool hops there first).
  const MainClock started;
  MCPContext* c = context();
  if (!c) {
    noteMainTime(started);
    co_return std::pair{json::Json(notReady), true};
  }
  const bool remote = peer.scope == AgentPeer::Scope::remote;
  std::pair<json::Json, bool> out;
  if (name == "get_presentation") {
    // The setting is read at each call, so switching note sharing off takes effect with the next
    // request.
    out = {c->mcpPresentation(access().settings().shareNotes), false};
  } else if (name == "get_transcript") {
    const json::Json* n = find(arguments, "last_n");
    // Only a JSON integer counts: "20" as text or 20.5 falls back to 60.
    out = {c->mcpTranscript(n && n->is_number_integer() ? n->get<std::int64_t>() : 60), false};
  } else if (name == "get_questions") {
    out = {c->mcpQuestions(remote), false};
  } else if (name == "get_polls") {
    auto polls = c->mcpPolls();
    out = polls ? std::pair{*polls, false} : std::pair{json::Json(notReady), true};
  } else if (name == "get_questions_full") {
    auto full = c->mcpQuestionsFull(remote);
    out = full ? std::pair{*full, false} : std::pair{json::Json(notReady), true};
  } else if (name == "submit_question_themes") {
    auto [text, error] = c->mcpSubmitThemes(arguments);
    out = {json::Json(text), error};
  } else if (name == "submit_answer_hint") {
    std::optional<std::string> question;
    // The presence of questionId decides, not its type: if it is there but not text, the question
    // is none and question_id is not consulted.
    if (find(arguments, "questionId")) question = mcp::textAt(arguments, "questionId");
    else question = mcp::textAt(arguments, "question_id");
    auto [text, error] = c->mcpSubmitHint(question, mcp::textAt(arguments, "hint"));
    out = {json::Json(text), error};
  } else if (name == "list_icebreaker_jobs") {
    out = {c->mcpPendingJobs(remote), false};
  } else if (name == "get_icebreaker_job") {
    const auto match = mcp::textAt(arguments, "match_id");
    // A missing match_id gives the same answer as one that is not known.
    std::optional<json::Json> job = match ? c->mcpJob(*match, remote) : std::nullopt;
    out = job ? std::pair{*job, false} : std::pair{json::Json("unknown match_id"), true};
  } else if (name == "submit_icebreakers") {
    const auto match = mcp::textAt(arguments, "match_id");
    if (!match) {
      out = {json::Json("match_id required"), true};
    } else {
      const json::Json* payload = find(arguments, "icebreakers_by_lang");
      // The shorter key is accepted only when icebreakers_by_lang is absent.
      if (!payload) payload = find(arguments, "icebreakers");
      IcebreakersByLang byLang = parseIcebreakers(payload);
      if (byLang.empty()) {
        out = {json::Json("icebreakers_by_lang must map language code -> [{topic, prompt}]"), true};
      } else {
        // Noted before the suspension, and this branch returns directly, so the note at the end
        // does not count the hop twice.
        noteMainTime(started);
        // The delivery suspends (it waits on the relay); the main thread is free meanwhile.
        std::string message = co_await c->mcpSubmitIcebreakers(*match, std::move(byLang));
        co_return std::pair{json::Json(message), false};
      }
    }
  } else {
    out = {json::Json("unknown tool " + name), true};
  }
  noteMainTime(started);
  co_return out;
}

}  // namespace qv
