#pragma once

// The environment a test gives the application it runs as a child process: the caller's, without
// a display or a session bus, with home, settings, data and cache in the test's own folder, and
// the relay and the MCP server on ports the system chooses (suites run side by side).

#include <QProcessEnvironment>

#include "support/TempDir.h"

namespace qv::test {

inline QProcessEnvironment appEnvironment(const TempDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
    env.remove(name);
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.file("config"));
  env.insert("XDG_DATA_HOME", home.file("data"));
  env.insert("XDG_CACHE_HOME", home.file("cache"));
  env.insert("QUORVELLA_RELAY_PORT", "0");
  env.insert("QUORVELLA_MCP_PORT", "0");
  return env;
}

}  // namespace qv::test
