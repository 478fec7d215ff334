#pragma once

// The event secret and per-attendee chat tokens used when chats move to the hosted chat service.
// The secret exists only at run time; nothing fixed is built in.

#include <string>

namespace qv::ChatCrypto {

// 32 bytes from the system's random source, as unpadded base64url (43 characters).
std::string newSecret();

// HMAC-SHA256 over eventId ":" uid (UTF-8, no escaping), keyed by the secret's own text
// (not its decoded bytes), as unpadded base64url (43 characters). Never fails.
std::string token(const std::string& secret, const std::string& eventId, const std::string& uid);

}  // namespace qv::ChatCrypto
