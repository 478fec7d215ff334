/*
 * Makes event secrets and derives attendee tokens from them; equal inputs give equal tokens, so
 * none need storing.
 */
#include "Shared/ChatCrypto.h"

#include "Platform/Crypto/Crypto.h"

namespace qv::ChatCrypto {

std::string newSecret() { return crypto::toBase64Url(crypto::randomBytes(32)); }

std::string token(const std::string& secret, const std::string& eventId, const std::string& uid) {
  std::string message;
  message.reserve(eventId.size() + 1 + uid.size());
  message += eventId;
  // The separator keeps "ab" with "c" distinct from "a" with "bc".
  message += ':';
  message += uid;
  return crypto::toBase64Url(crypto::hmacSha256(secret, message));
}

}  // namespace qv::ChatCrypto
