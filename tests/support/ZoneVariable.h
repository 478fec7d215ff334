#pragma once

// The C library's time zone (TZ) changed for one scope while other threads of the suite may read
// the environment (a thread Qt starts reads it as it starts): written through setProcessEnv,
// which never changes the environment under a reader.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

#include "support/ScopedEnv.h"

namespace qv::test {

inline void setZoneVariable(const QByteArray& zone) {
  setProcessEnv("TZ", zone);
  tzset();
}

class ZoneVariable {
 public:
  explicit ZoneVariable(const QByteArray& zone) : old_(qgetenv("TZ")) { setZoneVariable(zone); }
  ~ZoneVariable() { setZoneVariable(old_); }
  ZoneVariable(const ZoneVariable&) = delete;
  ZoneVariable& operator=(const ZoneVariable&) = delete;

 private:
  QByteArray old_;
};

}  // namespace qv::test
