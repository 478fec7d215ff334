#pragma once

// What the MCP host programs share: a defaults file of their own in the temporary folder, and
// serving a server to the test that started them until their standard input ends.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "MCP/AgentAccess.h"
#include "MCP/MCPServer.h"

namespace qv::test {

// "$TMPDIR/quorvella-<name>-<pid>.json" (/tmp without TMPDIR).
inline QString hostDefaultsPath(const char* name) {
  return QString::fromLocal8Bit(qgetenv("TMPDIR").isEmpty() ? "/tmp" : qgetenv("TMPDIR")) + "/quorvella-" + name + "-" +
         QString::number(getpid()) + ".json";
}

// Opens the loopback listener and one screened as remote, prints "PORT <n>", "REMOTE <n>" and
// "TOKEN <secret>" (a token for the remote one), then runs the loop until standard input ends.
inline int serveUntilInputEnds(QCoreApplication& app, MCPServer& server, AgentAccess& access) {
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
  return app.exec();
}

}  // namespace qv::test
