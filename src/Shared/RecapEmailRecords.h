#pragma once

// The two recap e-mail records that travel on the relay wire.

#include <optional>
#include <string>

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

void to_json(json::Json& j, const RecapEmailRequest& v);
void from_json(const json::Json& j, RecapEmailRequest& v);

// The recap e-mail offer inside a room object; an empty object is an offer without newsletter.
struct RecapEmailOfferInfo {
  std::optional<bool> newsletter;
  bool operator==(const RecapEmailOfferInfo&) const = default;
};

void to_json(json::Json& j, const RecapEmailOfferInfo& v);
void from_json(const json::Json& j, RecapEmailOfferInfo& v);

}  // namespace qv
