#pragma once

// The recap e-mail records: the two that travel on the relay wire, and the consent record an
// accepted request becomes in its session's log.

#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

// An attendee's request for the recap by e-mail. On the wire its members sit at the top
// level of a "recap.email" frame, beside "type".
struct RecapEmailRequest {
  std::string email;
  std::string lang;
  bool newsletter = false;
  std::string consentVersion;
  bool operator==(const RecapEmailRequest&) const = default;
};

QV_JSON_DECLARE(RecapEmailRequest);

// The recap e-mail offer inside a room object; an empty object is an offer without newsletter.
struct RecapEmailOfferInfo {
  std::optional<bool> newsletter;
  bool operator==(const RecapEmailOfferInfo&) const = default;
};

QV_JSON_DECLARE(RecapEmailOfferInfo);

// One attendee's consent to the recap by e-mail (and maybe the newsletter), with what has been
// done with it since. Stored as a personal "consent" log entry of its session; every change is a
// new entry, the latest per id being the record's state. Times are seconds since 2001-01-01 UTC
// in the JSON; every non-optional key is required.
struct ConsentRecord {
  enum class RecapStatus { waiting, sending, sent, failed, noSender };
  enum class NewsletterStatus { none, confirmationSent, alreadyKnown, csvOnly, failed };

  std::string id;  // upper-case UUID text, fixed at creation
  Instant at;
  std::string email;  // normalised
  std::string lang;
  bool newsletter = false;
  std::string consentVersion;
  std::string sessionId;
  std::string talk;
  std::string event;
  RecapStatus recap = RecapStatus::waiting;
  std::optional<std::string> recapDetail;
  std::optional<Instant> recapSentAt;
  NewsletterStatus newsletterStatus = NewsletterStatus::none;
  std::optional<std::string> newsletterTool;
  std::optional<std::string> newsletterDetail;
  bool operator==(const ConsentRecord&) const = default;
};

std::string_view toString(ConsentRecord::RecapStatus status);
std::string_view toString(ConsentRecord::NewsletterStatus status);
std::optional<ConsentRecord::RecapStatus> recapStatusFromRaw(std::string_view text);
std::optional<ConsentRecord::NewsletterStatus> newsletterStatusFromRaw(std::string_view text);

QV_JSON_DECLARE(ConsentRecord);

// A consent version tag as phones send it: 1 to 32 bytes of ASCII letters, digits, "-", "." and "_".
bool isValidConsentVersion(std::string_view text);

}  // namespace qv
