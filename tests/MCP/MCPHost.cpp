// The MCP server with a scripted talk, for the SDK and Inspector tests and by-hand checks:
// prints "PORT <n>" (the loopback listener), "REMOTE <n>" and "TOKEN <secret>" (a listener
// screened as remote, on 127.0.0.1, and a token for it), then serves until standard input ends.

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include "MCPHostSupport.h"
#include "MCPTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString defaultsPath = qv::test::hostDefaultsPath("mcp-host");
  qv::UserDefaults defaults = qv::UserDefaults::atPath(defaultsPath);
  qv::AgentAccess access(qv::AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, {}, {}});
  qv::test::FakeContext talk;
  talk.presentation = {{"talk_title", "Maps of the mind"}, {"presenter", "Ada"},
                       {"slides", {{{"slide", 1}, {"text", "Hello"}}}}};
  talk.jobs["m1"] = {{"match_id", "m1"}, {"write_icebreakers_in", {"en"}}};
  qv::MCPServer server(0);
  server.accessOverride = &access;
  server.setContext(&talk, &talk);
  const int rc = qv::test::serveUntilInputEnds(app, server, access);
  QFile::remove(defaultsPath);
  return rc;
}
