// The SMTP client against a real server (aiosmtpd) without STARTTLS, with STARTTLS and
// authentication, and with TLS from the start; and against a scripted server for the odd replies.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "EmailTestSupport.h"
#include "SmtpServer.h"
#include "Recap/Email/SMTPSender.h"
#include "Shared/Foundation/JsonCoding.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// The text holds a line with a lone dot and one that starts with two, because SMTP ends a message
// at a lone dot and senders must double leading dots. The long subject and the name with an accent
// need encoded headers.
EmailMessage message() {
  EmailMessage m;
  m.fromAddress = "talks@example.org";
  m.fromName = "Zoë Talks";
  m.to = "bob@example.com";
  m.subject = "Rückblick: Wie man Rust lernt – ein sehr langer Titel mit Umlauten äöü";
  m.text = "Line one\n.\n..two\nlast";
  m.html = "<p>Hallo</p>";
  m.lang = "de";
  m.listUnsubscribe = "<mailto:privacy@example.org?subject=Abmeldung&body=bob%40example.com>";
  return m;
}

// Returns the text of the exception, or a fixed phrase when sending works, so a comparison with
// the expected sentence also fails readably if nothing was thrown.
std::string failure(SMTPSender& sender, const EmailMessage& m = message()) {
  try {
    runTask(sender.send(m), 60s);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// The factory keeps a reference to the CA, so the TestCA must outlive every sender built with it.
// Each call makes a new transport that is given this CA's certificate.
SMTPSender::TransportFactory trusting(const TestCA& ca, double timeout = 30) {
  return [&ca, timeout] { return std::make_unique<SocketTransport>(timeout, QList<QSslCertificate>{ca.ca}); };
}

// Reads the message with a separate mail parser, so an encoding mistake can't cancel itself out. A
// failed parse gives an empty object, which the caller has to check for.
json::Json parsed(const std::string& raw) {
  const ProcessResult r = runHelper("node", "parse_mail.js", {}, raw);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.exitCode == 0 ? json::parse(r.out) : json::Json::object();
}

}  // namespace

TEST(Smtp, PlainToThisComputerDeliversAMessageMailClientsRead) {
  SmtpServer server({"--mode", "plain"});
  ASSERT_NE(server.port(), 0) << server.errors();
  SMTPSender sender("127.0.0.1", server.port(), SMTPSecurity::none, "", "", "example.org");
  // The result is the server's last reply without its 250 code.
  EXPECT_EQ(runTask(sender.send(message())), "2.0.0 Ok: queued as QV123");
  // The record travels over the child's output and not over the SMTP connection, so it may arrive
  // after send has finished.
  ASSERT_TRUE(runUntil([&] { return server.messages().size() == 1; }, 10s));
  const json::Json got = server.messages()[0];
  EXPECT_EQ(got["mail_from"], "talks@example.org");
  EXPECT_EQ(got["rcpt_tos"], json::Json::array({"bob@example.com"}));
  const std::string raw = got["data"].get<std::string>();
  // In a multipart/alternative message the preferred form comes last, so the plain text has to
  // stand before the HTML.
  EXPECT_LT(raw.find("text/plain"), raw.find("text/html"));

  const json::Json mail = parsed(raw);
  ASSERT_TRUE(mail.contains("list")) << mail.dump();
  EXPECT_EQ(mail["subject"], message().subject);
  EXPECT_EQ(mail["from"]["name"], "Zoë Talks");
  EXPECT_EQ(mail["to"], "bob@example.com");
  EXPECT_EQ(mail["text"], "Line one\n.\n..two\nlast");  // the dot lines arrive whole
  EXPECT_EQ(mail["html"], "<p>Hallo</p>");
  EXPECT_EQ(mail["language"], "de");
  EXPECT_EQ(mail["list"]["unsubscribe"]["mail"], "privacy@example.org?subject=Abmeldung&body=bob%40example.com");
}

TEST(Smtp, StartTlsIsRequiredBeforeAnyPasswordGoesOut) {
  TestCA ca;
  ASSERT_TRUE(ca.ok);
  // This server offers no STARTTLS, so the sender has to give up although a user and password are
  // set.
  SmtpServer plain({"--mode", "plain"});
  SMTPSender refused("127.0.0.1", plain.port(), SMTPSecurity::startTLS, "ann", "s3cret", "example.org", trusting(ca));
  EXPECT_EQ(failure(refused),
            "127.0.0.1 doesn't offer STARTTLS; not sending the password or the email in clear text.");
  // Gives a late record time to arrive. Without the wait, the empty list below would prove little.
  runFor(200ms);
  EXPECT_TRUE(plain.records.empty());

  SmtpServer server({"--mode", "starttls", "--cert", ca.certFile, "--key", ca.keyFile});
  ASSERT_NE(server.port(), 0) << server.errors();
  SMTPSender sender("localhost", server.port(), SMTPSecurity::startTLS, "ann", "s3cret", "example.org", trusting(ca));
  EXPECT_EQ(runTask(sender.send(message()), 60s), "2.0.0 Ok: queued as QV123");
  ASSERT_TRUE(runUntil([&] { return server.messages().size() == 1; }, 10s));
  ASSERT_EQ(server.auths().size(), 1u);
  EXPECT_EQ(server.auths()[0]["auth"], "PLAIN");
  EXPECT_EQ(server.auths()[0]["password_ok"], true);

  // With PLAIN excluded, the same sender has to fall back to LOGIN, so PLAIN is the first choice
  // only where it is offered.
  SmtpServer loginOnly({"--mode", "starttls", "--cert", ca.certFile, "--key", ca.keyFile, "--exclude", "PLAIN"});
  SMTPSender login("localhost", loginOnly.port(), SMTPSecurity::startTLS, "ann", "s3cret", "example.org", trusting(ca));
  EXPECT_EQ(runTask(login.send(message()), 60s), "2.0.0 Ok: queued as QV123");
  ASSERT_TRUE(runUntil([&] { return loginOnly.messages().size() == 1; }, 10s));
  EXPECT_EQ(loginOnly.auths()[0]["auth"], "LOGIN");

}

TEST(Smtp, TlsFromTheStartAndAnUntrustedCertificate) {
  TestCA ca;
  ASSERT_TRUE(ca.ok);
  SmtpServer server({"--mode", "tls", "--cert", ca.certFile, "--key", ca.keyFile});
  ASSERT_NE(server.port(), 0) << server.errors();
  SMTPSender sender("localhost", server.port(), SMTPSecurity::tls, "ann", "s3cret", "example.org", trusting(ca));
  EXPECT_EQ(runTask(sender.send(message()), 60s), "2.0.0 Ok: queued as QV123");
  ASSERT_TRUE(runUntil([&] { return server.messages().size() == 1; }, 10s));

  // The same exchange with a certificate that the given CA doesn't vouch for. The handshake has to
  // fail before the login, so the server may record neither a login nor a message.
  SmtpServer rogue({"--mode", "tls", "--cert", ca.rogueCertFile, "--key", ca.rogueKeyFile});
  SMTPSender fooled("localhost", rogue.port(), SMTPSecurity::tls, "ann", "s3cret", "example.org", trusting(ca));
  const std::string why = failure(fooled);
  // Only the start of the sentence is compared, because the rest carries the reason for the
  // failure.
  EXPECT_TRUE(why.starts_with("The secure connection to localhost failed")) << why;
  runFor(200ms);
  EXPECT_TRUE(rogue.records.empty());
}

TEST(Smtp, ClearTextToAnotherMachineIsRefusedBeforeConnecting) {
  // Counts how often the sender asks for a transport. Zero at the end shows that the host was
  // refused before any socket existed, including a name that merely begins with "localhost".
  int made = 0;
  for (const char* host : {"192.168.1.5", "localhost.example.org"}) {
    SMTPSender sender(host, 25, SMTPSecurity::none, "", "", "example.org", [&] {
      ++made;
      return std::make_unique<SocketTransport>();
    });
    EXPECT_EQ(failure(sender), "Unencrypted SMTP is only allowed to a server on this computer. Use STARTTLS or TLS.");
  }
  EXPECT_EQ(made, 0);
}

namespace {

// A server that answers by script: the greeting, then a reply per command line.
class ScriptedServer {
 public:
  using Reply = std::function<std::string(const std::string& line)>;
  // Port 0 lets the system pick a free one, which port() then reports. The greeting goes out as
  // soon as a client connects.
  ScriptedServer(std::string greeting, Reply reply) : greeting_(std::move(greeting)), reply_(std::move(reply)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = server_.nextPendingConnection();
      s->write(QByteArray::fromStdString(greeting_));
      // The buffer and the flag belong to one connection. They are shared pointers because they
      // must live on after this handler has returned.
      auto buffer = std::make_shared<std::string>();
      auto inData = std::make_shared<bool>(false);
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer, inData] {
        *buffer += s->readAll().toStdString();
        while (true) {
          // Inside a message nothing is recorded in lines. All bytes up to the closing dot line
          // are dropped, and the script is then asked once, under the made-up command "<data>".
          if (*inData) {
            const std::size_t end = buffer->find("\r\n.\r\n");
            if (end == std::string::npos) return;
            buffer->erase(0, end + 5);
            *inData = false;
            send(s, reply_("<data>"));
            continue;
          }
          const std::size_t end = buffer->find("\r\n");
          // Only part of a command has arrived, so it stays in the buffer until the next read.
          if (end == std::string::npos) return;
          const std::string line = buffer->substr(0, end);
          buffer->erase(0, end + 2);
          lines.push_back(line);
          // The switch to reading a message follows the command and not the script's answer, so a
          // script has to accept DATA for the exchange to go on.
          if (line == "DATA") *inData = true;
          send(s, reply_(line));
        }
      });
    });
  }
  int port() const { return server_.serverPort(); }
  std::vector<std::string> lines;

 private:
  // Three answers are instructions and not text: one closes the connection, one breaks off inside
  // a multi-line reply, and one sends nothing, as an empty answer does. Anything else is written
  // as it stands, so a script has to supply its own line ends.
  void send(QTcpSocket* s, const std::string& answer) {
    if (answer == "<close>") {
      s->disconnectFromHost();
    } else if (answer == "<half-close>") {
      s->write("250-partial\r\n");
      s->flush();
      s->disconnectFromHost();
    } else if (!answer.empty() && answer != "<silence>") {
      s->write(QByteArray::fromStdString(answer));
    }
  }
  QTcpServer server_;
  std::string greeting_;
  Reply reply_;
};

// Ordinary answers, with the EHLO reply and single commands replaceable.
ScriptedServer::Reply normal(std::string ehlo, std::map<std::string, std::string> overrides = {}) {
  return [ehlo = std::move(ehlo), overrides = std::move(overrides)](const std::string& line) -> std::string {
    // Overrides are matched by prefix and come before the ordinary answers, so "RCPT" catches the
    // command with any address. They also match "<data>" and the bare lines a client sends during
    // AUTH LOGIN.
    for (const auto& [prefix, answer] : overrides) {
      if (line.rfind(prefix, 0) == 0) return answer;
    }
    if (line.rfind("EHLO", 0) == 0) return ehlo;
    if (line.rfind("AUTH", 0) == 0) return "235 ok\r\n";
    if (line == "DATA") return "354 go\r\n";
    // Two lines on purpose: the client has to join them, which gives the "2.0.0 queued as X1" that
    // the successful cases expect.
    if (line == "<data>") return "250-2.0.0 queued\r\n250 as X1\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    return "250 ok\r\n";
  };
}

}  // namespace

TEST(Smtp, RepliesByTheLetterOfTheProtocol) {
  // The expected text is either the result of send or the message of its exception. A refused
  // command is named in the error: MAIL FROM with the sender's address, RCPT TO without the
  // recipient's, and AUTH PLAIN with its credentials starred out. Once the message has been
  // accepted, a failing QUIT no longer matters. Of several AUTH lines only the first counts, and
  // "AUTH=PLAIN" offers nothing usable, so the LOGIN after it is ignored.
  struct Case {
    const char* name;
    std::string greeting;
    ScriptedServer::Reply reply;
    std::string user;
    std::string expected;
  } cases[] = {
      {"multi-line greeting, 250 alone ends the EHLO reply", "220-first\r\n220 second\r\n",
       normal("250-example.org\r\n250\r\n"), "", "2.0.0 queued as X1"},
      {"RCPT 251 goes on, QUIT failing changes nothing", "220 hi\r\n",
       normal("250 example.org\r\n", {{"RCPT", "251 forwarded\r\n"}, {"QUIT", "<close>"}}), "", "2.0.0 queued as X1"},
      {"RCPT 550", "220 hi\r\n", normal("250 example.org\r\n", {{"RCPT", "550 no such user\r\n"}}), "",
       "RCPT TO: 550 no such user"},
      {"MAIL FROM refused, cut to 40", "220 hi\r\n", normal("250 example.org\r\n", {{"MAIL", "553 sender refused\r\n"}}),
       "", "MAIL FROM:<talks@example.org>: 553 sender refused"},
      {"greeting 554", "554 go away\r\n", normal(""), "", "SMTP greeting: 554 go away"},
      {"two characters", "22\r\n", normal(""), "", "bad SMTP reply: 22"},
      {"EHLO refused", "220 hi\r\n", normal("502 no\r\n"), "", "SMTP EHLO: 502 no"},
      {"LOGIN alone", "220 hi\r\n",
       normal("250-example.org\r\n250 AUTH LOGIN\r\n", {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}, {"YW5u", "334 UGFzcw==\r\n"}, {"cHc=", "235 ok\r\n"}}),
       "ann", "2.0.0 queued as X1"},
      {"refused password, redacted", "220 hi\r\n",
       normal("250-example.org\r\n250 AUTH LOGIN PLAIN\r\n", {{"AUTH PLAIN", "535 bad credentials\r\n"}}), "ann",
       "AUTH PLAIN ***: 535 bad credentials"},
      {"no PLAIN or LOGIN", "220 hi\r\n", normal("250-example.org\r\n250 AUTH CRAM-MD5\r\n"), "ann",
       "127.0.0.1 offers no AUTH PLAIN or LOGIN."},
      {"AUTH= line first counts alone", "220 hi\r\n", normal("250-example.org\r\n250-AUTH=PLAIN\r\n250 AUTH LOGIN\r\n"),
       "ann", "127.0.0.1 offers no AUTH PLAIN or LOGIN."},
      {"message refused", "220 hi\r\n", normal("250 example.org\r\n", {{"<data>", "554 spam\r\n"}}), "",
       "SMTP message: 554 spam"},
      {"closed mid-reply", "220 hi\r\n", normal("<half-close>"), "", "SMTP server closed the connection"},
      {"a megabyte without a line end", "220 hi\r\n", normal(std::string(1'100'000, 'x')), "", "SMTP reply too long"},
      {"silence", "220 hi\r\n", normal("<silence>"), "", "SMTP read timed out or the secure connection failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.greeting, c.reply);
    // An empty user means no login is tried. The one-second timeout keeps the "silence" case
    // short, since it ends only when the read gives up.
    SMTPSender sender("127.0.0.1", server.port(), SMTPSecurity::none, c.user, "pw", "example.org",
                      [] { return std::make_unique<SocketTransport>(1.0); });
    std::string got;
    // Success and failure end up in the same string, so one comparison serves both kinds of case.
    try {
      got = runTask(sender.send(message()), 30s);
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected);
  }
}

namespace {

// The real socket, reporting the answering address as another machine's: a ".localhost" name
// that DNS resolved to somewhere else.
class ElsewhereTransport : public SocketTransport {
 public:
  explicit ElsewhereTransport(std::string address) : SocketTransport(5.0), address_(std::move(address)) {}
  std::string peerAddress() const override {
    return SocketTransport::peerAddress().empty() ? std::string() : address_;
  }

 private:
  std::string address_;
};

}  // namespace

TEST(Smtp, ClearTextGoesOnlyToALoopbackAddressWhateverTheNameSaid) {
  // One IPv4 and one IPv6 address, both from ranges reserved for documentation.
  for (const char* address : {"192.0.2.7", "2001:db8::5"}) {
    SCOPED_TRACE(address);
    // The server offers AUTH PLAIN, so a sender that skipped the address check would go on to send
    // the password and the test would see it.
    ScriptedServer server("220 hi\r\n", normal("250-example.org\r\n250 AUTH PLAIN\r\n"));
    // The host given is loopback and passes the check made before connecting. Only the address
    // reported after the connection can cause the refusal.
    SMTPSender sender("127.0.0.1", server.port(), SMTPSecurity::none, "ann", "s3cret", "example.org",
                      [address] { return std::make_unique<ElsewhereTransport>(address); });
    const std::string got = failure(sender);
    EXPECT_EQ(got, std::string("The SMTP server 127.0.0.1 answered from ") + address +
                       ", which isn't this computer: not sending the password or the email in clear text. Use "
                       "STARTTLS or TLS.");
    // Leaves time for any command to reach the server before the list is checked for being empty.
    runFor(200ms);
    EXPECT_TRUE(server.lines.empty()) << server.lines.front();  // not even EHLO
  }

  // The same server answering from loopback, by name: the password goes (to this computer only).
  ScriptedServer server("220 hi\r\n", normal("250-example.org\r\n250 AUTH PLAIN\r\n"));
  SMTPSender sender("localhost", server.port(), SMTPSecurity::none, "ann", "s3cret", "example.org",
                    [] { return std::make_unique<SocketTransport>(5.0); });
  EXPECT_EQ(runTask(sender.send(message()), 30s), "2.0.0 queued as X1");
  // Guards the index below. The first line is EHLO and the second must already be the login, sent
  // together with its credentials in one command.
  ASSERT_GE(server.lines.size(), 2u);
  EXPECT_TRUE(server.lines[1].starts_with("AUTH PLAIN ")) << server.lines[1];
}
