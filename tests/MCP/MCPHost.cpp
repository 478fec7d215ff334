// The MCP server with a scripted talk, for the SDK and Inspector tests and by-hand checks:
// prints "PORT <n>" (the loopback listener), "REMOTE <n>" and "TOKEN <secret>" (a listener
// screened as remote, on 127.0.0.1, and a token for it), then serves until standard input ends.

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>

#include "MCPTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString defaultsPath = QString::fromLocal8Bit(qgetenv("TMPDIR").isEmpty() ? "/tmp" : qgetenv("TMPDIR")) +
                               "/quorvella-mcp-host-" + QString::number(getpid()) + ".json";
  qv::UserDefaults defaults = qv::UserDefaults::atPath(defaultsPath);
  qv::AgentAccess access(qv::AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, {}, {}});
  qv::test::FakeContext talk;
  talk.presentation = {{"talk_title", "Maps of the mind"}, {"presenter", "Ada"},
                       {"slides", {{{"slide", 1}, {"text", "Hello"}}}}};
  talk.jobs["m1"] = {{"match_id", "m1"}, {"write_icebreakers_in", {"en"}}};
  qv::MCPServer server(0);
  server.accessOverride = &access;
  server.setContext(&talk, &talk);
  server.listener = server.listen("127.0.0.1", false);
  server.remoteListener = server.listen("127.0.0.1", true);
  const std::string secret = access.createToken("Remote agent").second;
  std::printf("PORT %u\nREMOTE %u\nTOKEN %s\n", server.listener->port(), server.remoteListener->port(), secret.c_str());
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  const int rc = app.exec();
  QFile::remove(defaultsPath);
  return rc;
}
