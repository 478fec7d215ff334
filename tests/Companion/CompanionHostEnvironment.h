#pragma once

#include <QProcessEnvironment>

#include "support/AppEnvironment.h"
#include "support/TempDir.h"

namespace qv::test {

// The application as a companion host under test, with its home in `home`: no microphone, the
// pairing code "123456" on a port the system picks, and the name phones show.
inline QProcessEnvironment companionHostEnvironment(const TempDir& home) {
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QUORVELLA_NO_MIC", "1");
  env.insert("QUORVELLA_TEST", "1");
  env.insert("QUORVELLA_COMPANION_CODE", "123456");
  env.insert("QUORVELLA_COMPANION_PORT", "0");
  env.insert("QUORVELLA_COMPANION_NAME", "Stage laptop");
  return env;
}

}  // namespace qv::test
