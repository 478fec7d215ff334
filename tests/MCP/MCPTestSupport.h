/*
 * Drives an MCP server over real loopback sockets from inside one event loop and records what
 * reaches the talk behind it. A test builds its agent access, passes it to the server helper with
 * an optional fake talk, reads the port from the opened listener, then sends raw bytes or a JSON
 * message to that port. Client and server share the thread, so the waits run the loop through
 * runUntil; a blocking wait would keep the server from answering. The server keeps a plain pointer
 * to the access object, so that object must outlive it.
 */
#pragma once

// Raw loopback exchanges with the MCP server, a scripted live-talk context, and the server on
// loopback behind a test's own agent access.

#include <QTcpSocket>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MCP/AgentAccess.h"
#include "MCP/MCPContext.h"
#include "MCP/MCPServer.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/EventLoop.h"

namespace qv::test {

struct RawReply {
  std::string bytes;     // everything the server wrote before closing
  bool closed = false;   // the server closed the connection
  // Skips the nine characters of "HTTP/1.1 " and stops at the first line end, so "HTTP/1.1 200 OK"
  // gives "200 OK". It needs an answer: on empty bytes substr throws std::out_of_range, so tests
  // that expect silence compare bytes instead.
  std::string status() const { return bytes.substr(9, bytes.find("\r\n") - 9); }
  std::string body() const {
    const auto at = bytes.find("\r\n\r\n");
    return at == std::string::npos ? "" : bytes.substr(at + 4);
  }
  // Keeps the blank line that ends the head, so a search can also pin which header comes last.
  std::string head() const { return bytes.substr(0, bytes.find("\r\n\r\n") + 4); }
};

// Sends the bytes (in pieces, when given several) and reads until the server closes.
inline RawReply rawExchange(std::uint16_t port, const std::vector<std::string>& pieces,
                         std::chrono::milliseconds limit = std::chrono::seconds(10),
                         const char* host = "127.0.0.1") {
  QTcpSocket socket;
  socket.connectToHost(host, port);
  // A fresh socket reports UnknownSocketError, so any other value means the connection failed and
  // the wait can stop early.
  runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || socket.error() != QAbstractSocket::UnknownSocketError; },
           std::chrono::seconds(5));
  RawReply reply;
  for (const auto& piece : pieces) {
    socket.write(piece.data(), qint64(piece.size()));
    // Also stops when the connection goes, since the server may refuse and close before it has
    // taken every piece.
    runUntil([&] { return socket.bytesToWrite() == 0 || socket.state() != QAbstractSocket::ConnectedState; });
  }
  // The reply is complete only when the server closes. If the limit passes first, closed stays
  // false and bytes holds what came so far.
  runUntil(
      [&] {
        reply.bytes += socket.readAll().toStdString();
        return socket.state() == QAbstractSocket::UnconnectedState;
      },
      limit);
  reply.bytes += socket.readAll().toStdString();
  reply.closed = socket.state() == QAbstractSocket::UnconnectedState;
  return reply;
}

inline RawReply rawExchange(std::uint16_t port, const std::string& bytes) { return rawExchange(port, std::vector{bytes}); }

// Each extra header must bring its own "\r\n", because Content-Length follows directly.
inline std::string post(const std::string& body, const std::string& extraHeaders = "") {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Returns a null value when the body is empty, as for a notification answered with 202. The HTTP
// status is dropped; use rawExchange to check it.
inline json::Json rpc(std::uint16_t port, const json::Json& message, const std::string& headers = "") {
  const RawReply r = rawExchange(port, post(json::dump(message), headers));
  return r.body().empty() ? json::Json() : json::parse(r.body());
}

// A live talk whose answers the test sets and whose calls it reads back.
class FakeContext : public QObject, public MCPContext {
 public:
  json::Json presentation = {{"talk_title", "T"}};
  std::optional<bool> notesAsked;
  std::optional<std::int64_t> linesAsked;
  std::optional<json::Json> polls = json::Json{{"current", nullptr}};
  std::optional<json::Json> full;
  std::optional<bool> questionsRemote;
  // The outer optional tells whether a hint was submitted at all; the inner ones are the
  // arguments, either of which may itself be absent.
  std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> hintAsked;
  std::optional<std::pair<std::string, IcebreakersByLang>> submitted;
  std::map<std::string, json::Json> jobs;

  json::Json mcpPresentation(bool includeNotes) override {
    notesAsked = includeNotes;
    return presentation;
  }
  json::Json mcpTranscript(std::int64_t lastN) const override {
    // The interface makes this method const, so recording the argument needs the cast. It is valid
    // as long as the talk itself is not declared const.
    const_cast<FakeContext*>(this)->linesAsked = lastN;
    return {{"lines", json::Json::array()}};
  }
  json::Json mcpQuestions(bool remotePeer) const override {
    const_cast<FakeContext*>(this)->questionsRemote = remotePeer;
    return {{"questions", json::Json::array()}};
  }
  std::optional<json::Json> mcpPolls() const override { return polls; }
  std::optional<json::Json> mcpQuestionsFull(bool) const override { return full; }
  json::Json mcpPendingJobs(bool) const override { return json::Json::array(); }
  // Takes its arguments by value, so they live in the coroutine's own frame. The submission is
  // recorded even for an unknown id, and the job stays in the map afterwards.
  QCoro::Task<std::string> mcpSubmitIcebreakers(std::string matchId, IcebreakersByLang byLang) override {
    const bool known = jobs.count(matchId) > 0;
    submitted = std::pair{matchId, byLang};
    co_return known ? std::string("Icebreakers delivered to both") : std::string("unknown match_id");
  }
  std::optional<json::Json> mcpJob(const std::string& matchId, bool) const override {
    auto it = jobs.find(matchId);
    if (it == jobs.end()) return std::nullopt;
    return it->second;
  }
  std::pair<std::string, bool> mcpSubmitThemes(const json::Json&) override { return {"Saved 1 themes", false}; }
  std::pair<std::string, bool> mcpSubmitHint(const std::optional<std::string>& questionId,
                                             const std::optional<std::string>& hint) override {
    hintAsked = std::pair{questionId, hint};
    return {"Hint saved. Only the presenter sees it.", false};
  }
};

// Agent access with its tokens in `defaults`, none yet, and no remote agents.
inline std::unique_ptr<AgentAccess> testAgentAccess(UserDefaults& defaults) {
  return std::make_unique<AgentAccess>(AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, {}, {}});
}

// The server behind `access` with `talk` as its context (when given), its local listener open on
// a port the system chose.
inline std::unique_ptr<MCPServer> listeningServer(AgentAccess& access, FakeContext* talk,
                                                  MCPServer::Limits limits = {}) {
  // The override is set before the listener opens, so the first request is already judged by the
  // test's own access.
  auto server = std::make_unique<MCPServer>(0, limits);
  server->accessOverride = &access;
  if (talk) server->setContext(talk, talk);
  server->listener = server->listen("127.0.0.1", false);
  return server;
}

}  // namespace qv::test
