#pragma once

#include <QUrl>
#include <QCoroTask>
#include <string>

#include "Shared/Foundation/Err.h"

namespace qv {

// Client of the hosted link service: a named meetup link that forwards to the relay through the
// tunnel client in named mode. Keeps no state; the caller remembers the meetup name.
class BrandedLinks {
 public:
  BrandedLinks() = delete;

  struct Grant {
    QUrl url;            // the link's public address
    std::string token;   // runs the tunnel client in named mode (TUNNEL_TOKEN); a secret
    double expiresAt = 0;
    bool operator==(const Grant&) const = default;
  };

  // The service declined: the HTTP status (0 when the answer was not HTTP) and its "error" text.
  class Failure : public Err {
   public:
    static Failure refused(int code, std::string message);
    int code() const { return code_; }
    const std::string& message() const { return message_; }

   private:
    Failure(int code, std::string message, const std::string& description);
    int code_;
    std::string message_;
  };

  // The request never got an answer (connection, time-out); what() is the network's description.
  class TransportError : public Err {
   public:
    using Err::Err;
  };

  // The service address is neither https nor loopback, so the account key was not sent.
  class InsecureService : public Err {
   public:
    using Err::Err;
  };

  // The service's base URL, fixed on first use: QUORVELLA_LINKS_API when set to a usable address,
  // else the built-in https address.
  static QUrl api();
  static QUrl apiFromEnvironment();

  // Creates the meetup link. Throws Failure, TransportError, InsecureService, or
  // json::DecodingError for a grant that does not decode.
  static QCoro::Task<Grant> create(std::string meetup, quint16 port, std::string accountKey);
  static QCoro::Task<Grant> create(QUrl api, std::string meetup, quint16 port, std::string accountKey);

  // Deletes the meetup link; the outcome is ignored and nothing is thrown.
  static QCoro::Task<> remove(std::string meetup, std::string accountKey);
  static QCoro::Task<> remove(QUrl api, std::string meetup, std::string accountKey);

  // Whether the account key may be sent to this address: https, or http on loopback.
  static bool maySendKeyTo(const QUrl& url);
};

}  // namespace qv
