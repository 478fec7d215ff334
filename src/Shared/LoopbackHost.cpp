/*
 * Recognises this machine from the host text alone, without looking any name up.
 */
#include "Shared/LoopbackHost.h"

#include <QHostAddress>

namespace qv::net {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

}  // namespace qv::net
