/*
 * Drives WebSlideProxy over real loopback sockets and checks each answer the client gets and each
 * request the upstream receives. Two callbacks handed to the proxy replace name lookup and the
 * address check, so the test names need no DNS. A table of raw requests then runs one by one, each
 * on a client socket of its own. The shared `received` list grows by one entry per upstream
 * connection, so its size before and after a request tells whether the proxy let it through.
 */
#include "Platform/OffscreenHtml/WebSlideProxy.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <mutex>

#include "support/EventLoop.h"

namespace qv {
namespace {

// The proxy seen from its client, the browser: what it forwards, what it refuses and why, with a
// keep-alive upstream on 127.0.0.2 standing in for a public server.
TEST(WebSlideProxyTest, ForwardsCheckedRequestsOnly) {
  QTcpServer upstream;
  ASSERT_TRUE(upstream.listen(QHostAddress("127.0.0.2"), 0));
  std::vector<QByteArray> received;  // what reached the upstream, per connection
  QObject::connect(&upstream, &QTcpServer::pendingConnectionAvailable, [&] {
    while (QTcpSocket* c = upstream.nextPendingConnection()) {
      // The handler keeps an index, not a reference to the entry: a later emplace_back can move
      // the vector's elements.
      const std::size_t index = received.size();
      received.emplace_back();
      QObject::connect(c, &QTcpSocket::readyRead, c, [&, c, index] {
        received[index] += c->readAll();
        // The blank line ends a request without a body. The reply offers keep-alive and leaves the
        // socket open, so a "connection: close" seen by the client cannot come from here.
        if (received[index].endsWith("\r\n\r\n"))
          c->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n\r\nok");
      });
    }
  });
  WebSlideProxy proxy({[](const std::string& a) { return a == "127.0.0.2"; },
                       [](const std::string& host, std::function<void(std::vector<std::string>)> done) {
                         if (host == "public.test") return done({"127.0.0.2"});
                         // One approved and one refused address: the table expects 403, so a
                         // single bad address refuses the whole name.
                         if (host == "mixed.test") return done({"127.0.0.2", "127.0.0.1"});
                         done({});
                       }});
  ASSERT_NE(proxy.port(), 0);
  const QByteArray port = QByteArray::number(upstream.serverPort());

  struct Case {
    QByteArray request;
    QByteArray status;
    bool reachesUpstream;
  };
  // The statuses separate the reasons: 403 for a refused address, 502 for a name with no address,
  // 400 for a target the proxy does not accept, 431 for a header of more than 70000 bytes.
  const std::vector<Case> cases = {
      {"GET http://public.test:" + port + "/a?b HTTP/1.1\r\nHost: public.test\r\nProxy-Connection: keep-alive\r\n"
       "Connection: keep-alive\r\n\r\n", "HTTP/1.1 200", true},
      {"GET http://127.0.0.2:" + port + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200", true},
      {"GET http://127.0.0.1:" + port + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 403", false},
      {"GET http://mixed.test:" + port + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 403", false},
      {"GET http://nowhere.test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 502", false},
      {"GET http://user@public.test:" + port + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400", false},
      {"GET / HTTP/1.1\r\nHost: public.test:" + port + "\r\n\r\n", "HTTP/1.1 400", false},
      {"GET ftp://public.test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400", false},
      {"CONNECT 127.0.0.1:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403", false},
      {"CONNECT [::1]:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403", false},
      {"CONNECT public.test HTTP/1.1\r\n\r\n", "HTTP/1.1 400", false},
      {"CONNECT public.test:" + port + " HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Connection established", true},
      {"GET http://public.test:" + port + "/ HTTP/1.1\r\nX: " + QByteArray(70000, 'x') + "\r\n\r\n", "HTTP/1.1 431", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.left(60).toStdString());
    const std::size_t before = received.size();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, proxy.port());
    ASSERT_TRUE(client.waitForConnected(10000));
    client.write(c.request);
    QByteArray answer;
    ASSERT_TRUE(test::runUntil([&] {
      answer += client.readAll();
      return answer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(answer.startsWith(c.status)) << answer.left(80).toStdString();
    if (c.request.startsWith("CONNECT") && c.reachesUpstream) {
      // The tunnel carries the bytes to the address checked.
      client.write("GET /tunnelled HTTP/1.1\r\n\r\n");
      // The size is tested first because back() on an empty vector is undefined, and because an
      // entry from an earlier case must not count.
      ASSERT_TRUE(test::runUntil([&] { return received.size() > before && received.back().contains("/tunnelled"); }));
    } else if (c.reachesUpstream) {
      // One request per connection: the browser is told to close, the server gets the
      // origin form without the proxy's own fields.
      ASSERT_TRUE(test::runUntil([&] {
        answer += client.readAll();
        return answer.endsWith("ok");
      }));
      // Lower case makes the field checks independent of spelling. The cut drops the final CRLF,
      // so the needle below ends at "close" without one.
      const QByteArray head = answer.left(answer.indexOf("\r\n\r\n")).toLower();
      EXPECT_TRUE(head.contains("\r\nconnection: close"));
      EXPECT_FALSE(head.contains("keep-alive"));
      ASSERT_EQ(received.size(), before + 1);
      const QByteArray sent = received.back().toLower();
      EXPECT_TRUE(sent.startsWith("get /")) << sent.toStdString();
      EXPECT_TRUE(sent.contains("\r\nconnection: close\r\n"));
      EXPECT_FALSE(sent.contains("proxy-connection"));
    } else {
      // A connection that must not happen gives no signal to wait for, so the event loop runs for
      // 50 ms to let a stray one show up.
      test::runFor(std::chrono::milliseconds(50));
      EXPECT_EQ(received.size(), before);
    }
  }
}

}  // namespace
}  // namespace qv
