#pragma once

// Delivers one recap e-mail through the presenter's SMTP server: one connection per message
// (greeting, EHLO, STARTTLS where asked, AUTH PLAIN or LOGIN, one sender, one recipient, the
// dot-stuffed message, QUIT). Never sends a password or a message in clear text to another
// machine: "none" only talks to this computer (by name and by the address that answered), "startTLS" refuses a server without STARTTLS.

#include <QList>
#include <QSslCertificate>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Recap/Email/EmailSender.h"
#include "Recap/Email/RecapEmailSettings.h"

namespace qv {

// The byte stream of one SMTP conversation.
class SMTPTransport {
 public:
  virtual ~SMTPTransport() = default;
  // With tls the connection is TLS from the first byte. Returns at once; the first read waits.
  virtual QCoro::Task<> connect(std::string host, int port, bool tls) = 0;
  // At least one byte, at most 65,536; empty when the server closed the stream.
  virtual QCoro::Task<std::string> read() = 0;
  virtual QCoro::Task<> write(std::string bytes) = 0;
  // Switches the open connection to TLS in place; the handshake runs with the next read or write.
  virtual QCoro::Task<> upgradeToTLS() = 0;
  // The address of the machine at the other end once connected; empty before.
  virtual std::string peerAddress() const = 0;
  virtual void close() = 0;
};

// The one transport: QSslSocket with the system's roots (plus extra ones for tests), SNI and the
// host name checked, and a time-out on every read and write.
class SocketTransport : public SMTPTransport {
 public:
  explicit SocketTransport(double timeoutSeconds = 30, QList<QSslCertificate> extraCAs = {});
  ~SocketTransport() override;
  QCoro::Task<> connect(std::string host, int port, bool tls) override;
  QCoro::Task<std::string> read() override;
  QCoro::Task<> write(std::string bytes) override;
  QCoro::Task<> upgradeToTLS() override;
  std::string peerAddress() const override;
  void close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

struct SMTPReply {
  int code = 0;
  std::vector<std::string> lines;
  bool operator==(const SMTPReply&) const = default;
};

class SMTPSender : public EmailSender {
 public:
  using TransportFactory = std::function<std::unique_ptr<SMTPTransport>()>;

  SMTPSender(std::string host, int port, SMTPSecurity security, std::string username, std::string password,
             std::string heloName, TransportFactory makeTransport = {});

  std::string label() const override { return "SMTP " + host_; }
  // The lines of the server's answer to the message data, joined with spaces.
  QCoro::Task<std::string> send(EmailMessage message) override;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  SMTPSecurity security() const { return security_; }
  const std::string& username() const { return username_; }
  const std::string& heloName() const { return heloName_; }

 private:
  std::string host_;
  int port_;
  SMTPSecurity security_;
  std::string username_;
  std::string password_;
  std::string heloName_;
  TransportFactory makeTransport_;
};

}  // namespace qv
