// Shared main of every test executable: a Qt application object on the offscreen platform,
// with the user's configuration and data folders (and, outside a desktop session, the sound
// server's runtime folder) pointed at a fresh temporary folder. The cases of a suite share the
// process and that folder (singletons and suite fixtures keep their paths).

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdlib>

#include "support/ScopedEnv.h"

#ifdef QV_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef QV_TEST_QPA
  qv::test::setProcessEnv("QT_QPA_PLATFORM", QV_TEST_QPA);  // the offscreen platform with a suite's own screens
#else
  qv::test::setProcessEnv("QT_QPA_PLATFORM", "offscreen");
#endif

  QTemporaryDir home(QDir::tempPath() + "/quorvella-test-XXXXXX");
  if (!home.isValid()) return 3;
  QDir(home.path()).mkpath("config");
  QDir(home.path()).mkpath("data");
  QDir(home.path()).mkpath("cache");
  qv::test::setProcessEnv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qv::test::setProcessEnv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qv::test::setProcessEnv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  // Login shells the program starts (agent commands, the login PATH probe) read no profile of
  // this machine's user: one that waits or prints would change what the suites see.
  qv::test::setProcessEnv("HOME", home.path().toUtf8());
  // Without a session's runtime folder the sound server's client library makes a folder of its
  // own in the temporary folder, once for every configuration folder, and never removes it.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && qEnvironmentVariableIsEmpty("PULSE_RUNTIME_PATH")) {
    QDir(home.path()).mkpath("pulse");
    qv::test::setProcessEnv("PULSE_RUNTIME_PATH", (home.path() + "/pulse").toUtf8());
  }

  // The host's zone named before any thread runs, so a case that changes the zone only replaces
  // the variable's value (support/ZoneVariable.h).
  if (!qEnvironmentVariableIsSet("TZ")) {
    const QByteArray host = QTimeZone::systemTimeZoneId();
    qv::test::setProcessEnv("TZ", host.isEmpty() ? QByteArray("UTC") : host);
  }

  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
