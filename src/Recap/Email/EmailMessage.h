#pragma once

// One outgoing recap e-mail, the one error every sender throws, and the MIME writer that turns
// the message into the exact text an SMTP server receives. Pure; the time is passed in.

#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"

namespace qv {

struct EmailMessage {
  std::string fromAddress;
  std::string fromName;  // may be empty
  std::string to;
  std::optional<std::string> replyTo;  // no header when absent or empty
  std::string subject;
  std::string html;
  std::string text;
  std::string lang;  // Content-Language
  std::optional<std::string> listUnsubscribe;  // the complete header value, angle brackets included
  bool operator==(const EmailMessage&) const = default;
};

// A sender's failure; what() is the complete sentence the presenter sees. Never holds a secret.
class EmailError : public Err {
 public:
  using Err::Err;
  std::string message() const { return what(); }
  bool operator==(const EmailError& other) const { return message() == other.message(); }
};

namespace MIME {

// The whole message: headers, then a multipart/alternative body with a plain-text and an HTML
// part, both UTF-8 in Base64; every line ends in CR LF. Missing ids become fresh UUIDs.
std::string render(const EmailMessage& message, Instant date, const std::optional<std::string>& messageID = {},
                   const std::optional<std::string>& boundary = {});

// The bytes to send after DATA: line ends made CR LF, leading dots doubled, the end-of-data line added.
std::string dotStuffed(std::string_view text);

// A header value made safe: line breaks flattened; anything but printable ASCII becomes
// RFC 2047 encoded words of at most 45 bytes each, never splitting a user-perceived character.
std::string encodedWord(std::string_view value);

// The mailbox after "From: ": a quoted or encoded display name and the address in angle brackets.
std::string mailbox(std::string_view name, std::string_view address);

// Base64 in lines of 76 characters joined by CR LF, no CR LF after the last.
std::string base64Lines(std::string_view bytes);

// "Tue, 03 Feb 2026 14:05:09 +0000": always UTC, English names, never the locale.
std::string rfc2822(Instant date);

// Carriage returns, then line feeds, each replaced by one space.
std::string flattened(std::string_view value);

}  // namespace MIME

}  // namespace qv
