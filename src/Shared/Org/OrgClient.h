#pragma once

// The one client of the organisation service. Every request is signed with this computer's
// Ed25519 key in the "QV-Device" header over the method, the path, a strictly increasing
// timestamp and the body's SHA-256. A 401 "clock_skew" answer with a readable Date header
// corrects the clock offset and is retried once. Used on the main thread only.

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Org/OrgCrypto.h"
#include "Shared/Org/OrgRecords.h"

class QNetworkAccessManager;

namespace qv::org {

class OrgAPIError : public Err {
 public:
  OrgAPIError(int status, std::optional<std::string> code);
  ~OrgAPIError() override;
  int status;                       // 0 when no answer came
  std::optional<std::string> code;  // the service's error code, "malformed", or the network error number
  bool operator==(const OrgAPIError& o) const { return status == o.status && code == o.code; }
};

struct TokenPoll {
  enum class Kind { approved, pending, slowDown, expired, denied };
  Kind kind = Kind::pending;
  std::optional<DeviceTokens> tokens;  // approved only
};

// The code page address with "code" = the user code appended to its query.
std::string verificationUriComplete(const DeviceCodeResponse& code);

class OrgClient {
 public:
  struct Answer {
    int status = 0;
    std::string body;
  };

  OrgClient(QUrl base, DeviceIdentity identity, QNetworkAccessManager& network, Clock now = systemClock());

  double clockOffset() const { return clockOffset_; }
  std::int64_t lastTs() const { return lastTs_; }
  const std::optional<std::string>& deviceId() const { return deviceId_; }
  void setDeviceId(std::optional<std::string> id) { deviceId_ = std::move(id); }
  const DeviceIdentity& identity() const { return identity_; }

  std::int64_t nextTs();
  QUrl url(const std::string& path) const;
  // The signed path of a request to that route: the encoded path and query of url(path).
  std::string signedPath(const std::string& path) const;
  // The signing string of one request.
  static std::string signingString(const std::string& method, const std::string& path, std::int64_t ts,
                                   const std::optional<std::string>& body);

  // Any status is returned; transport failures throw OrgAPIError with status 0.
  QCoro::Task<Answer> send(std::string method, std::string path, std::optional<std::string> body,
                           std::optional<std::string> bearer);

  QCoro::Task<DeviceCodeResponse> requestCode(std::string platform, std::string name, std::string appVersion);
  QCoro::Task<TokenPoll> pollToken(std::string deviceCode);
  QCoro::Task<DeviceTokens> refresh(DeviceTokens tokens);
  QCoro::Task<std::string> policy(std::string accessToken);
  QCoro::Task<HeartbeatResponse> heartbeat(std::string accessToken, std::string appVersion,
                                           std::optional<std::int64_t> policyVersion, bool live);
  QCoro::Task<std::vector<OrgPublicKey>> keys();

  // Seconds since 1970 of an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), read in the C locale.
  static std::optional<double> httpDate(const std::string& text);
  // The text of the body's "error" member.
  static std::optional<std::string> errorCode(const std::string& body);

 private:
  struct Raw {
    int status = 0;
    std::string body;
    std::optional<std::string> date;
  };
  QCoro::Task<Raw> sendOnce(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                            const std::optional<std::string>& bearer);

  QUrl base_;
  DeviceIdentity identity_;
  QNetworkAccessManager* network_;
  Clock now_;
  double clockOffset_ = 0;
  std::int64_t lastTs_ = 0;
  std::optional<std::string> deviceId_;
};

}  // namespace qv::org
