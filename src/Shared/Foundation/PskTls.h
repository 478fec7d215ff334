#pragma once

// What the links that pair by a key exchange (companions, ingest nodes) share once the exchange
// has settled a key: TLS 1.2 with the one suite PSK-AES128-GCM-SHA256 and no certificate, and how
// they name their peers. Header only, so the Qt-free records library stays so.

#include <string>
#include <string_view>

#include <QByteArray>
#include <QHostAddress>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>

namespace qv::psktls {

inline QByteArray bytes(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Both ends; the identity hint names the link.
inline QSslConfiguration configuration(std::string_view identityHint) {
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setProtocol(QSsl::TlsV1_2);
  conf.setCiphers({QSslCipher(QStringLiteral("PSK-AES128-GCM-SHA256"), QSsl::TlsV1_2)});
  conf.setPeerVerifyMode(QSslSocket::VerifyNone);
  conf.setPreSharedKeyIdentityHint(bytes(identityHint));
  return conf;
}

// "127.0.0.1" rather than "::ffff:127.0.0.1" for IPv4 peers of a dual-stack listener.
inline std::string addressText(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return (isV4 ? QHostAddress(v4) : address).toString().toStdString();
}

}  // namespace qv::psktls
