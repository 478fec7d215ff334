#pragma once

// The client of the hosted event portal: one HTTPS request per operation with the account key
// (or a door pass) as bearer, never retried, nothing cached. Made afresh for each action from the
// portal address and the key; an immutable value. Main thread only (its requests run on the
// shared network access manager and are awaited).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Err.h"
#include "Shared/Hosted/PortalRecords.h"

namespace qv {

// A refused portal address, a slug no route can carry, or an answer outside 2xx; what() is the
// sentence for the presenter.
class PortalError : public Err {
 public:
  enum class Kind { http, badURL, badSlug };

  static PortalError http(int status, std::string message);
  static PortalError badURL();
  static PortalError badSlug();

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& message() const { return message_; }
  bool operator==(const PortalError& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::http || (status_ == other.status_ && message_ == other.message_));
  }

 private:
  PortalError(Kind kind, int status, std::string message, const std::string& text);
  Kind kind_;
  int status_ = 0;
  std::string message_;
};

// The network failed or the portal didn't answer in time; what() is the network layer's text.
class PortalTransportError : public Err {
 public:
  using Err::Err;
};

class PortalClient {
 public:
  // Blanks and tabs around the address are dropped; https, or http to this machine only.
  // Throws PortalError::badURL for anything else.
  PortalClient(const std::string& base, std::string bearer);

  const QUrl& base() const { return base_; }
  const std::string& bearer() const { return bearer_; }

  QCoro::Task<std::vector<PortalEvent>> events() const;
  QCoro::Task<PortalEvent> create(NewPortalEvent event) const;
  // No room link: the portal forgets the event's live room ("roomUrl": null).
  QCoro::Task<> link(std::string slug, std::optional<std::string> roomUrl) const;
  QCoro::Task<std::vector<PortalRegistrant>> registrants(std::string slug) const;
  // The portal's CSV export, byte for byte.
  QCoro::Task<QByteArray> registrantsCSV(std::string slug) const;
  QCoro::Task<PortalStats> stats(std::string slug) const;
  QCoro::Task<DoorGrant> doorGrant(PortalEvent event, std::string label) const;
  QCoro::Task<> revokeDoorTokens(std::string slug) const;
  // The code as given: callers normalise it first.
  QCoro::Task<CheckInResult> checkIn(std::string slug, std::string code) const;
  QCoro::Task<PortalRecapInfo> publishRecap(std::string slug, std::map<std::string, std::string> pages) const;

  // Certificate authorities trusted besides the system's, for every later request (tests).
  static void setExtraCaCertificates(QList<QSslCertificate> certificates);

 private:
  QUrl base_;
  std::string bearer_;
};

// The one request: method, route under base (already encoded), optional JSON body, time-out.
// Returns the body of a 2xx answer.
QCoro::Task<QByteArray> portalRequest(QUrl base, std::string bearer, QByteArray method, QString route,
                                      std::optional<json::Json> body, int timeoutMs);

}  // namespace qv
