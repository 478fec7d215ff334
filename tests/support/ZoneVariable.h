#pragma once

// The C library's time zone (TZ) changed for one scope while other threads of the suite may read
// the environment (a thread Qt starts reads it as it starts). The shared test main sets TZ before
// any thread runs, so a change here only replaces the value of a variable that is already there:
// the environment's table is never grown or shrunk under a reader, and Qt's own readers wait on
// the environment lock qputenv holds.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace qv::test {

inline void setZoneVariable(const QByteArray& zone) {
  qputenv("TZ", zone);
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
