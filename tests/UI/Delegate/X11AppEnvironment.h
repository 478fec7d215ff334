#pragma once

// The environment the real program gets on an X server of the test's own: the test's home, its
// own runtime folder (where the one-instance socket lives) and no microphone.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include "Stage/support/XvfbDisplay.h"
#include "support/AppEnvironment.h"
#include "support/TempDir.h"

namespace qv::test {

inline QProcessEnvironment x11AppEnvironment(const TempDir& home, const XvfbDisplay& xvfb,
                                             QProcessEnvironment env = QProcessEnvironment()) {
  if (env.isEmpty()) env = appEnvironment(home);
  QDir(home.path()).mkpath("runtime");
  QFile::setPermissions(home.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", QString::fromStdString(xvfb.name()));
  env.insert("XDG_RUNTIME_DIR", home.file("runtime"));
  env.insert("QUORVELLA_NO_MIC", "1");
  return env;
}

}  // namespace qv::test
