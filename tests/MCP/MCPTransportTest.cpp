// The transport as raw request bytes to raw response bytes over loopback.

#include <gtest/gtest.h>

#include <QTcpSocket>

#include <unistd.h>

#include "MCP/PeerCredentials.h"
#include "MCPTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

// Exactly 40 bytes long; the requests written out by hand below state that number as their
// Content-Length, so a change here must be made there too.
const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Members are destroyed in reverse order of declaration: the server goes before the access it
// points to, then the defaults, then the folder holding their file. Keep that order when adding
// members.
class MCPTransport : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  // Runs before each test with default limits, and again in a test that needs its own. The old
  // server is dropped first because it points to the access that the next line replaces. The port
  // changes with each call.
  void start(MCPServer::Limits limits) {
    server.reset();
    access = testAgentAccess(defaults);
    server = listeningServer(*access, nullptr, limits);
    port = server->listener->port();
  }
  // Opens a second listener on the same server, so both share one access and its tokens.
  std::uint16_t remotePort() {
    server->remoteListener = server->listen("127.0.0.1", true);
    return server->remoteListener->port();
  }
  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  std::unique_ptr<AgentAccess> access;
  std::unique_ptr<MCPServer> server;
  std::uint16_t port = 0;
};

TEST_F(MCPTransport, AnswersRawRequestsByteForByte) {
  struct Case {
    const char* name;
    std::string request;
    std::string status;
    std::string body;  // "*": any, checked elsewhere
  };
  // Bodies are compared as text, so key order counts: the refusals start with "jsonrpc", while
  // answers to calls start with "id".
  const std::string bad = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";
  const std::string browser =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"browser requests are not accepted"}})";
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
  // Several cases pin tolerance: a request without Host is served, and "/mcp/x?y=1" counts as the
  // MCP path. An IPv6 Host passes only in brackets, so "[::1]:8799" is served and "::1" is
  // refused. A batch made only of notifications gets 202 with no body, and so does an empty one.
  // In the pipelined case the second request gets no answer, as a connection carries one exchange.
  const std::vector<Case> cases = {
      {"root", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found", ""},
      {"get mcp", "GET /mcp HTTP/1.1\r\n\r\n", "405 Method Not Allowed", ""},
      {"prefix only", "POST /mcp/x?y=1 HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + ping, "200 OK", pong},
      {"origin localhost", post(ping, "Origin: https://localhost:3000\r\n"), "200 OK", pong},
      {"origin v6", post(ping, "Origin: http://[::1]:9\r\n"), "200 OK", pong},
      {"origin other", post(ping, "Origin: https://evil.example\r\n"), "403 Forbidden", browser},
      {"origin null", post(ping, "Origin: null\r\n"), "403 Forbidden", browser},
      {"host v6 bare", "POST /mcp HTTP/1.1\r\nHost: ::1\r\nContent-Length: 40\r\n\r\n" + ping, "403 Forbidden", browser},
      {"host v6", "POST /mcp HTTP/1.1\r\nHost: [::1]:8799\r\nContent-Length: 40\r\n\r\n" + ping, "200 OK", pong},
      {"host longer", "POST /mcp HTTP/1.1\r\nHost: localhost.evil\r\nContent-Length: 40\r\n\r\n" + ping,
       "403 Forbidden", browser},
      {"not json", post("{oops"), "400 Bad Request", bad},
      {"string", post("\"x\""), "400 Bad Request", bad},
      {"array of number", post("[1]"), "400 Bad Request", ""},
      {"empty batch", post("[]"), "202 Accepted", ""},
      {"notification", post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "202 Accepted", ""},
      {"notification batch", post(R"([{"method":"ping"},{"method":"tools/call"}])"), "202 Accepted", ""},
      {"batch", post(R"([{"id":1,"method":"ping"},{"id":2,"method":"ping"}])"), "200 OK",
       R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":2,"jsonrpc":"2.0","result":{}}])"},
      {"case of names", "POST /mcp HTTP/1.1\r\nCONTENT-LENGTH: 40\r\n\r\n" + ping, "200 OK", pong},
      {"length not a number", "POST /mcp HTTP/1.1\r\nContent-Length: abc\r\n\r\n" + ping, "400 Bad Request", bad},
      {"pipelined", post(ping) + post(R"({"id":2,"method":"nope"})"), "200 OK", pong},
      {"deep json", post(std::string(200, '[') + std::string(200, ']')), "400 Bad Request", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawReply r = rawExchange(port, c.request);
    // Without the close the reply may be cut short, and the checks below would then compare half
    // an answer.
    ASSERT_TRUE(r.closed);
    EXPECT_EQ(r.status(), c.status);
    EXPECT_EQ(r.body(), c.body);
    // The three headers must stand together in this order, and an empty body must still state a
    // length of 0.
    EXPECT_NE(r.head().find("\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(c.body.size()) +
                            "\r\nConnection: close\r\n"),
              std::string::npos);
  }
  // Ending the search text with the blank line makes Allow the last header of the 405 answer.
  EXPECT_NE(rawExchange(port, "GET /mcp HTTP/1.1\r\n\r\n").head().find("Connection: close\r\nAllow: POST\r\n\r\n"),
            std::string::npos);
}

TEST_F(MCPTransport, RefusesAnOversizedBodyAsSoonAsTheHeadIsIn) {
  // 8388609 is 8 × 1024 × 1024 + 1, one byte over the limit. No body byte follows, so the answer
  // can rest only on the stated length.
  const RawReply over = rawExchange(port, "POST /mcp HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n");
  EXPECT_EQ(over.status(), "413 Payload Too Large");
  // The J delimiter is needed because the message contains )" after "chunks", which would end a
  // plain raw string there.
  EXPECT_EQ(over.body(),
            R"J({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request too large (max 8 MB; send decks in 2 MiB chunks)"}})J");

  // Exactly the limit is read: a ping padded to 8 MiB, sent in pieces.
  std::string body = R"({"id":7,"method":"ping","pad":")";
  // The opening text takes 31 bytes and the closing quote and brace take 2, so 8388608 - 31 - 2 =
  // 8388575 letters fill the body to exactly the limit.
  body += std::string(mcp::maxBody - body.size() - 2, 'x') + "\"}";
  ASSERT_EQ(body.size(), mcp::maxBody);
  const std::string head = "POST /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::vector<std::string> pieces = {head};
  // Gives two pieces of 3,000,000 bytes and a last one of 2,388,608, since substr stops at the end
  // of the string.
  for (std::size_t at = 0; at < body.size(); at += 3'000'000) pieces.push_back(body.substr(at, 3'000'000));
  const RawReply ok = rawExchange(port, pieces, std::chrono::seconds(30));
  EXPECT_EQ(ok.status(), "200 OK");
  EXPECT_EQ(ok.body(), R"({"id":7,"jsonrpc":"2.0","result":{}})");
}

TEST_F(MCPTransport, DropsSlowAndSurplusConnectionsWithoutAnAnswer) {
  // Starts the server again with waits of 300 ms and caps of 2, so that the limits are reached
  // quickly. The exchanges below wait far longer than 300 ms, so a close seen there comes from the
  // server.
  start({std::chrono::milliseconds(300), std::chrono::milliseconds(300), 2, 2});
  // A head that never ends, and a body that stops arriving.
  const RawReply slowHead = rawExchange(port, {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"}, std::chrono::seconds(5));
  EXPECT_TRUE(slowHead.closed);
  EXPECT_EQ(slowHead.bytes, "");
  // The head promises 100 bytes and only 6 arrive, so the request stays unfinished.
  const RawReply slowBody = rawExchange(port, {"POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"id\":"}, std::chrono::seconds(5));
  EXPECT_TRUE(slowBody.closed);
  EXPECT_EQ(slowBody.bytes, "");

  // Two held connections fill the cap; a third is closed at once; freeing one lets the next in.
  QTcpSocket a, b;
  a.connectToHost("127.0.0.1", port);
  b.connectToHost("127.0.0.1", port);
  runUntil([&] { return a.state() == QAbstractSocket::ConnectedState && b.state() == QAbstractSocket::ConnectedState; });
  // The system can complete a client's connection before the server has accepted it, so the test
  // waits for the server's own count. Otherwise the third connection might come in under the cap.
  runUntil([&] { return server->openConnections() == 2; }, std::chrono::seconds(2));
  const RawReply third = rawExchange(port, std::vector{post(ping)}, std::chrono::seconds(2));
  EXPECT_TRUE(third.closed);
  EXPECT_EQ(third.bytes, "");
  a.abort();
  b.abort();
  // The server learns of the aborts only as the loop runs; a ping sent before that could still be
  // dropped as surplus.
  runUntil([&] { return server->openConnections() == 0; }, std::chrono::seconds(2));
  EXPECT_EQ(rawExchange(port, post(ping)).status(), "200 OK");
}

TEST_F(MCPTransport, TheRemoteListenerAuthorisesOnTheHeadAlone) {
  const std::uint16_t remote = remotePort();
  // No body byte is sent: the refusal comes from the head.
  const RawReply r = rawExchange(remote, {"POST /mcp HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n"}, std::chrono::seconds(5));
  EXPECT_EQ(r.status(), "401 Unauthorized");
  EXPECT_NE(r.head().find("WWW-Authenticate: Bearer realm=\"quorvella\"\r\n"), std::string::npos);
  EXPECT_EQ(r.body(), std::string(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":")") +
                          AgentAccess::missingToken + "\"}}");
  // Any Origin is refused there; Host is not screened.
  EXPECT_EQ(rawExchange(remote, post(ping, "Origin: http://localhost\r\n")).status(), "403 Forbidden");

  const auto [token, secret] = access->createToken("Hermes");
  // The scheme in lower case, two spaces after it and a space behind the secret must all be
  // accepted, as must the added Host that is not a loopback name.
  const RawReply admitted = rawExchange(remote, post(ping, "Authorization: bearer  " + secret + " \r\nHost: 100.64.0.1:8799\r\n"));
  EXPECT_EQ(admitted.status(), "200 OK");
  // Being admitted stamps the token; front() is the right one because this test makes only one.
  ASSERT_TRUE(access->tokens().front().lastUsed.has_value());
}

TEST_F(MCPTransport, TellsTheRetryTimeOfARateLimitedToken) {
  const std::uint16_t remote = remotePort();
  // This is a copy, so the new rate takes effect only through setSettings below.
  AgentAccessSettings s = access->settings();
  s.requestsPerMinute = 1;  // ten in a burst, then one a minute
  access->setSettings(s);
  const auto [token, secret] = access->createToken("Hermes");
  const std::string auth = "Authorization: Bearer " + secret + "\r\n";
  // Uses up the whole burst. Each ping must succeed, or the eleventh would not be the first one
  // refused.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(rawExchange(remote, post(ping, auth)).status(), "200 OK");
  const RawReply limited = rawExchange(remote, post(ping, auth));
  EXPECT_EQ(limited.status(), "429 Too Many Requests");
  const auto at = limited.head().find("Retry-After: ");
  ASSERT_NE(at, std::string::npos);
  // 13 is the length of "Retry-After: ", so this cuts out just the number up to the line end.
  const std::string seconds = limited.head().substr(at + 13, limited.head().find("\r\n", at) - at - 13);
  // At one request a minute the next is due about 60 seconds after the burst; the bound leaves a
  // second for the time the exchanges took.
  EXPECT_GE(std::stoi(seconds), 59);
  EXPECT_EQ(limited.body(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32002,"message":"rate limited; retry in )" +
                                seconds + R"( s"}})");
}

TEST_F(MCPTransport, ALoopbackPeerOfAnotherAccountIsScreenedAsRemote) {
  // The kernel names this process's user as the owner of its own loopback sockets.
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  // The client's end comes first and the server's second, so this asks who owns the client socket.
  // The connection must still be open for the system to know it.
  EXPECT_EQ(PeerCredentials::tcpOwner("127.0.0.1", socket.localPort(), "127.0.0.1", port), getuid());
  // No connection joins ports 1 and 2 here, so the owner is unknown and the result is empty, not
  // some default user.
  EXPECT_FALSE(PeerCredentials::tcpOwner("127.0.0.1", 1, "127.0.0.1", 2).has_value());
  socket.abort();

  // Makes every peer count as another account's. The local listener is already open, so this also
  // shows that the check is asked per connection; the same port then demands a token.
  server->ownPeer = [](const std::string&, std::uint16_t, std::uint16_t) { return false; };
  EXPECT_EQ(rawExchange(port, post(ping)).status(), "401 Unauthorized");
  const auto [token, secret] = access->createToken("Other account");
  EXPECT_EQ(rawExchange(port, post(ping, "Authorization: Bearer " + secret + "\r\n")).status(), "200 OK");
}

}  // namespace
}  // namespace qv::test
