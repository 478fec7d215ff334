/*
 * Turns Qt socket signals into awaitable reads and writes and runs one SMTP dialogue on top of
 * them. SMTPSender::send asks its factory for a transport, wraps it in a Conversation and issues
 * commands in a fixed order, while a worker renders the message. Conversation cuts the byte stream
 * into lines and replies, and its buffer keeps bytes that arrived beyond the current line.
 * SocketTransport waits through Impl::stir, where a short-lived Waker resumes the coroutine, and
 * read and write then look at the socket's state again. Failures travel as EmailError, and the
 * transport is closed on every way out of send once it has been made.
 */
#include "Recap/Email/SMTPSender.h"

#include <QSslConfiguration>
#include <algorithm>
#include <QHostAddress>
#include <QSslSocket>
#include <chrono>
#include <qcoro/qcorosignal.h>

#include "Platform/OffMain.h"
#include "Recap/Email/EmailMessage.h"
#include "Shared/Foundation/Base64.h"

namespace qv {

namespace {

// Fires once, at the first sign of life from the socket: bytes, a write done, the handshake
// finished, an error or the end of the connection.
class Waker : public QObject {
  Q_OBJECT
 public:
  explicit Waker(QSslSocket* socket) {
    auto fire = [this] {
      if (fired_) return;
      fired_ = true;
      emit fired();
    };
    // The Waker is the context object of these connections, so they vanish with it and the
    // longer-lived socket never calls into a destroyed one.
    connect(socket, &QIODevice::readyRead, this, fire);
    connect(socket, &QIODevice::bytesWritten, this, fire);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, fire);
    connect(socket, &QSslSocket::encrypted, this, fire);
    connect(socket, &QAbstractSocket::connected, this, fire);
    connect(socket, &QAbstractSocket::disconnected, this, fire);
    connect(socket, &QAbstractSocket::errorOccurred, this, fire);
    connect(socket, &QAbstractSocket::stateChanged, this, fire);
  }
 signals:
  void fired();

 private:
  // One socket event often raises several signals, such as connected together with stateChanged;
  // the latch lets only the first through.
  bool fired_ = false;
};

// Limit on reply text held in memory, for a server that keeps sending without ending a line. It is
// tested after a chunk is appended, so the buffer can briefly exceed it by that chunk.
constexpr std::size_t maxBuffered = 1'048'576;

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ' ';
    out += lines[i];
  }
  return out;
}

// The first count characters (code points) of a UTF-8 text.
std::string prefixChars(const std::string& text, std::size_t count) {
  // The cut moves over a lead byte and then its continuation bytes (10xxxxxx), so a character is
  // never split. For "aéb" and a count of 2 it stops after 3 bytes and gives "aé".
  std::size_t chars = 0, cut = 0;
  while (cut < text.size() && chars < count) {
    ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    ++chars;
  }
  return text.substr(0, cut);
}

// One SMTP conversation over a transport; owned by one send.
class Conversation {
 public:
  explicit Conversation(SMTPTransport& transport) : transport_(transport) {}

  void dropBuffer() { buffer_.clear(); }

  // Returns the next line without its CRLF. The buffer is searched before the transport is read,
  // because one read may bring several lines, or only part of one; what follows the CRLF stays for
  // the next call.
  QCoro::Task<std::string> line() {
    while (true) {
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        co_return text;
      }
      std::string bytes = co_await transport_.read();
      if (bytes.empty()) throw EmailError("SMTP server closed the connection");
      buffer_ += bytes;
      if (buffer_.size() > maxBuffered) throw EmailError("SMTP reply too long");
    }
  }

  // Gathers a reply that may span lines: a space after the code, or nothing at all, marks the last
  // line, while another character there means more follow. "250-mail" and then "250 AUTH PLAIN"
  // give code 250 and the lines "mail" and "AUTH PLAIN". The code is taken from the last line.
  QCoro::Task<SMTPReply> reply() {
    SMTPReply r;
    while (true) {
      const std::string l = co_await line();
      bool numeric = l.size() >= 3;
      for (std::size_t i = 0; numeric && i < 3; ++i) numeric = l[i] >= '0' && l[i] <= '9';
      if (!numeric) throw EmailError("bad SMTP reply: " + prefixChars(l, 80));
      r.lines.push_back(l.size() > 4 ? l.substr(4) : std::string());
      if (l.size() == 3 || l[3] == ' ') {
        r.code = std::stoi(l.substr(0, 3));
        co_return r;
      }
    }
  }

  // Sends one command and waits for its whole reply before returning, so commands are never
  // pipelined. The code is left for the caller to judge.
  QCoro::Task<SMTPReply> send(const std::string& commandLine) {
    co_await transport_.write(commandLine + "\r\n");
    co_return co_await reply();
  }

  // Fails unless the reply has the expected code; redaction stands for a command with credentials.
  QCoro::Task<> command(const std::string& commandLine, int expected, std::optional<std::string> redact = {}) {
    const SMTPReply r = co_await send(commandLine);
    if (r.code != expected) {
      // The command is quoted in the error text, which is why a line carrying credentials needs a
      // redacted form.
      const std::string shown = redact ? *redact : prefixChars(commandLine, 40);
      throw EmailError(shown + ": " + std::to_string(r.code) + " " + joinedLines(r.lines));
    }
  }

 private:
  SMTPTransport& transport_;
  std::string buffer_;
};

QCoro::Task<std::vector<std::string>> ehlo(Conversation& c, const std::string& heloName) {
  const SMTPReply r = co_await c.send("EHLO " + heloName);
  if (r.code != 250) throw EmailError("SMTP EHLO: " + std::to_string(r.code) + " " + joinedLines(r.lines));
  // The first line of an EHLO reply is the server's own greeting, so capabilities start at the
  // second. A one-line reply gives an empty list.
  co_return std::vector<std::string>(r.lines.size() > 1 ? r.lines.begin() + 1 : r.lines.end(), r.lines.end());
}

}  // namespace

// ---- SocketTransport --------------------------------------------------------------------------

struct SocketTransport::Impl {
  double timeoutSeconds;
  QList<QSslCertificate> extraCAs;
  // Null before connect() and after close(); the methods test it to tell whether there is a
  // connection to use.
  std::unique_ptr<QSslSocket> socket;
  std::string host;
  int port = 0;
  // Lets failure() tell a connection that was never made from one that ended later.
  bool everConnected = false;
  std::string peer;  // kept once connected: a server may close right after its greeting

  // The system's roots (read once per process, which takes a while) only when TLS is used.
  void configureTls() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!extraCAs.isEmpty()) config.addCaCertificates(extraCAs);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(config);
    // Set here for both routes into TLS, so an upgraded connection is checked against the same
    // host name as one encrypted from the start.
    socket->setPeerVerifyName(QString::fromStdString(host));
  }

  std::chrono::milliseconds timeout() const {
    return std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  }

  // The error of a socket that is no longer connected, or none when it simply closed.
  std::optional<EmailError> failure() const {
    // TLS errors are looked at first because they arise after the TCP connection is up, where the
    // "couldn't connect" test below would miss them. The first handshake error names the
    // certificate problem more precisely than the socket's general text.
    const auto error = socket->error();
    if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError ||
        error == QAbstractSocket::SslInvalidUserDataError || !socket->sslHandshakeErrors().isEmpty()) {
      std::string reason = socket->errorString().toStdString();
      if (!socket->sslHandshakeErrors().isEmpty()) reason = socket->sslHandshakeErrors().front().errorString().toStdString();
      return EmailError("The secure connection to " + host + " failed: " + reason + ".");
    }
    if (!everConnected && error != QAbstractSocket::UnknownSocketError) {
      return EmailError("Couldn't connect to " + host + ":" + std::to_string(port) + ": " +
                        socket->errorString().toStdString() + ".");
    }
    return std::nullopt;
  }

  void noteConnected() {
    // The socket may have been closed while a coroutine was suspended in stir(), so null is
    // expected here.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    everConnected = true;
    if (peer.empty()) peer = socket->peerAddress().toString().toStdString();
  }

  // Waits for the socket to stir; false when the time-out passed first.
  QCoro::Task<bool> stir(std::chrono::steady_clock::time_point deadline) {
    // The wait is measured against the caller's fixed deadline, so repeated wake-ups don't extend
    // it: with 30 seconds allowed and a wake-up after 12, the next wait lasts at most 18.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) co_return false;
    Waker waker(socket.get());
    auto result = co_await qCoro(&waker, &Waker::fired, left);
    noteConnected();
    co_return result.has_value();
  }
};

SocketTransport::SocketTransport(double timeoutSeconds, QList<QSslCertificate> extraCAs)
    : d_(std::make_unique<Impl>(Impl{timeoutSeconds, std::move(extraCAs), nullptr, {}, 0, false, {}})) {}

SocketTransport::~SocketTransport() { close(); }

QCoro::Task<> SocketTransport::connect(std::string host, int port, bool tls) {
  close();
  d_->socket = std::make_unique<QSslSocket>();
  d_->host = host;
  d_->port = port;
  // Traces of an earlier connection are cleared, or failure() and peerAddress() would speak of the
  // previous server.
  d_->everConnected = false;
  d_->peer.clear();
  if (tls) d_->configureTls();
  const QString name = QString::fromStdString(host);
  const auto p = static_cast<quint16>(port);
  if (tls) {
    // The host name goes out as SNI and is checked against the certificate.
    d_->socket->connectToHostEncrypted(name, p, name);
  } else {
    d_->socket->connectToHost(name, p);
  }
  co_return;
}

QCoro::Task<std::string> SocketTransport::read() {
  if (!d_->socket) throw EmailError("not connected");
  const auto deadline = std::chrono::steady_clock::now() + d_->timeout();
  while (true) {
    // Buffered bytes are handed out before the state is looked at, so a last reply still gets
    // through when the server has already hung up.
    if (d_->socket->bytesAvailable() > 0) {
      d_->noteConnected();
      const QByteArray bytes = d_->socket->read(65536);
      co_return bytes.toStdString();
    }
    if (d_->socket->state() == QAbstractSocket::UnconnectedState) {
      if (auto error = d_->failure()) throw *error;
      co_return std::string();
    }
    if (!co_await d_->stir(deadline)) throw EmailError("SMTP read timed out or the secure connection failed");
    if (!d_->socket) throw EmailError("not connected");
  }
}

QCoro::Task<> SocketTransport::write(std::string bytes) {
  if (!d_->socket) throw EmailError("not connected");
  const auto deadline = std::chrono::steady_clock::now() + d_->timeout();
  d_->socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Waits until both the plain and the encrypted queues are empty. In a TLS mode it also waits for
  // the handshake, since until then the bytes cannot have gone out encrypted.
  while (d_->socket->bytesToWrite() > 0 || d_->socket->encryptedBytesToWrite() > 0 ||
         (d_->socket->isEncrypted() == false && d_->socket->mode() != QSslSocket::UnencryptedMode)) {
    // Unlike in read(), a plain close is an error here, because the bytes can no longer be
    // delivered.
    if (d_->socket->state() == QAbstractSocket::UnconnectedState) {
      if (auto error = d_->failure()) throw *error;
      throw EmailError("SMTP server closed the connection");
    }
    if (!co_await d_->stir(deadline)) throw EmailError("SMTP write timed out or the secure connection failed");
    // close() may have run during the wait and taken the socket away.
    if (!d_->socket) throw EmailError("not connected");
  }
}

QCoro::Task<> SocketTransport::upgradeToTLS() {
  if (!d_->socket) co_return;
  // Whatever came before the upgrade is not trusted: it is dropped.
  d_->socket->readAll();
  // The verification settings must be in place before the handshake starts on the next line.
  d_->configureTls();
  d_->socket->startClientEncryption();
  co_return;
}

std::string SocketTransport::peerAddress() const {
  d_->noteConnected();
  return d_->peer;
}

void SocketTransport::close() {
  if (!d_ || !d_->socket) return;
  d_->socket->abort();
  // Queued signal deliveries may still name the socket; it goes once they are done.
  d_->socket.release()->deleteLater();
}

// ---- SMTPSender -------------------------------------------------------------------------------

SMTPSender::SMTPSender(std::string host, int port, SMTPSecurity security, std::string username, std::string password,
                       std::string heloName, TransportFactory makeTransport)
    : host_(std::move(host)),
      port_(port),
      security_(security),
      username_(std::move(username)),
      password_(std::move(password)),
      heloName_(std::move(heloName)),
      makeTransport_(std::move(makeTransport)) {
  // Without a factory from the caller, real sockets with the default time-out are used. The
  // factory is called once per send, so no connection is shared between messages.
  if (!makeTransport_) makeTransport_ = [] { return std::make_unique<SocketTransport>(); };
}

QCoro::Task<std::string> SMTPSender::send(EmailMessage message) {
  if (security_ == SMTPSecurity::none && !isLoopbackHost(host_)) {
    throw EmailError("Unencrypted SMTP is only allowed to a server on this computer. Use STARTTLS or TLS.");
  }
  // A recap page runs to hundreds of kilobytes: the message is rendered on a worker, off the main
  // thread's loop, while the greeting and the envelope go back and forth.
  std::string wire;
  const Instant date = systemNow();
  // A failed conversation still lets the worker finish first: its end waits for it.
  WorkerThread renderer([&wire, &message, date] { wire = MIME::dotStuffed(MIME::render(message, date)); });
  std::unique_ptr<SMTPTransport> transport = makeTransport_();
  struct Closer {
    SMTPTransport& t;
    ~Closer() { t.close(); }
  } closer{*transport};

  // With SocketTransport this only starts the connection, so a refused or unknown host shows up as
  // an error from the greeting's reply below.
  co_await transport->connect(host_, port_, security_ == SMTPSecurity::tls);
  Conversation c(*transport);
  const SMTPReply greeting = co_await c.reply();
  // A name "on this computer" can still be resolved elsewhere (a ".localhost" name through DNS):
  // without encryption, only a loopback address that answered hears anything of ours.
  if (security_ == SMTPSecurity::none) {
    // The peer is known only once the connection stands, hence the check after the greeting and
    // before EHLO. An address that is still unknown is refused too.
    const std::string peer = transport->peerAddress();
    if (!QHostAddress(QString::fromStdString(peer)).isLoopback()) {
      throw EmailError("The SMTP server " + host_ + " answered from " + (peer.empty() ? "an unknown address" : peer) +
                       ", which isn't this computer: not sending the password or the email in clear text. Use "
                       "STARTTLS or TLS.");
    }
  }
  if (greeting.code != 220) {
    throw EmailError("SMTP greeting: " + std::to_string(greeting.code) + " " + joinedLines(greeting.lines));
  }
  std::vector<std::string> capabilities = co_await ehlo(c, heloName_);
  if (security_ == SMTPSecurity::startTLS) {
    bool offered = false;
    for (const auto& cap : capabilities) offered = offered || asciiUppercased(cap) == "STARTTLS";
    if (!offered) {
      throw EmailError(host_ + " doesn't offer STARTTLS; not sending the password or the email in clear text.");
    }
    co_await c.command("STARTTLS", 220);
    co_await transport->upgradeToTLS();
    // The transport has dropped its own unread bytes, but Conversation may hold some as well. Left
    // there, a clear-text line would be taken for the answer to the next EHLO.
    c.dropBuffer();
    // Capabilities are asked for again because those seen before encryption no longer count; the
    // choice of AUTH mechanism below rests on this second list.
    capabilities = co_await ehlo(c, heloName_);
  }
  if (!username_.empty()) {
    std::vector<std::string> mechanisms;
    for (const auto& cap : capabilities) {
      const std::string u = asciiUppercased(cap);
      if (u.rfind("AUTH", 0) != 0) continue;
      std::size_t start = 0;
      while (start < u.size()) {
        std::size_t space = u.find(' ', start);
        if (space == std::string::npos) space = u.size();
        // Runs of spaces yield no empty entries. "AUTH PLAIN LOGIN" gives AUTH, PLAIN and LOGIN;
        // the leading keyword does no harm, as only the other two are looked up.
        if (space > start) mechanisms.push_back(u.substr(start, space - start));
        start = space + 1;
      }
      break;
    }
    auto has = [&](const char* m) { return std::find(mechanisms.begin(), mechanisms.end(), m) != mechanisms.end(); };
    if (has("PLAIN")) {
      std::string token;
      // PLAIN packs an empty authorization identity, the user name and the password, separated by
      // NUL bytes. User "ann" with password "pw" makes 1 + 3 + 1 + 2 = 7 bytes before Base64.
      token += '\0';
      token += username_;
      token += '\0';
      token += password_;
      co_await c.command("AUTH PLAIN " + base64Encode(token), 235, "AUTH PLAIN ***");
    } else if (has("LOGIN")) {
      // LOGIN takes three steps: 334 is the server's prompt for the next item, and 235 confirms
      // the sign-in after the password.
      co_await c.command("AUTH LOGIN", 334);
      co_await c.command(base64Encode(username_), 334, "***");
      co_await c.command(base64Encode(password_), 235, "***");
    } else {
      throw EmailError(host_ + " offers no AUTH PLAIN or LOGIN.");
    }
  }
  co_await c.command("MAIL FROM:<" + message.fromAddress + ">", 250);
  const SMTPReply rcpt = co_await c.send("RCPT TO:<" + message.to + ">");
  // 251 means the server will forward to a user who isn't local, which is acceptance as well.
  // command() takes a single code, so the reply is checked by hand.
  if (rcpt.code != 250 && rcpt.code != 251) {
    throw EmailError("RCPT TO: " + std::to_string(rcpt.code) + " " + joinedLines(rcpt.lines));
  }
  co_await c.command("DATA", 354);
  // The rendering (begun on a worker while the conversation started) must be done by now.
  co_await renderer.finished();
  // The bytes go out exactly as rendered; nothing is appended here, so wire must already end with
  // the lone-dot line that makes the server answer.
  co_await transport->write(std::move(wire));
  const SMTPReply accepted = co_await c.reply();
  if (accepted.code != 250) {
    throw EmailError("SMTP message: " + std::to_string(accepted.code) + " " + joinedLines(accepted.lines));
  }
  try {
    co_await c.send("QUIT");
  } catch (const std::exception&) {
    // The message was accepted; a failed goodbye changes nothing.
  }
  co_return joinedLines(accepted.lines);
}

}  // namespace qv

#include "SMTPSender.moc"
#include "Shared/Foundation/Text.h"
