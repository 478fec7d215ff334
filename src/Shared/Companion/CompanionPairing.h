#pragma once

// Pairing by a short code: the code's canonical form, the invitation the QR code carries, and
// the password-authenticated key exchange (SPAKE2) that turns the code into a strong key. No key
// is ever derived from the code alone: both link kinds run the exchange first and key their
// protection (the local link's TLS pre-shared key, the relay's frame sealing) with its result.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::crypto {
class Spake2;
}

namespace qv::companion {

struct CompanionPairing {
  // The digits of a typed or scanned code (any script's numeric characters), in order.
  static std::string normalize(std::string_view code);
  // Six random decimal digits from the system's random source.
  static std::string newCode();

  struct Invite {
    std::string host;
    std::uint16_t port = 0;
    std::string code;
    std::string name;
    std::optional<std::string> joinURL;
    // "quorvella-companion://pair?h=…&p=…&c=…&n=…[&j=…]"
    std::string url() const;
    bool operator==(const Invite&) const = default;
  };

  // The local link's TLS pre-shared key (32 bytes) from the exchange's key.
  static std::string pskKey(std::string_view exchangeKey);
};

QV_JSON_DECLARE(CompanionPairing::Invite);

// One run of the key exchange for one link: the phone is party A, this computer party B. Messages:
// the phone's share, this computer's share, the phone's confirmation, this computer's confirmation.
class CompanionPake {
 public:
  enum class Side { phone, host };
  CompanionPake(Side side, std::string_view code);
  ~CompanionPake();

  const std::string& share() const;
  // False when the peer's share is not a valid point.
  bool receiveShare(std::string_view peerShare);
  std::string confirmation() const;
  bool confirms(std::string_view peerConfirmation) const;
  // The exchange's key Ke (16 bytes); valid once confirms() said true.
  const std::string& key() const;

 private:
  std::unique_ptr<crypto::Spake2> spake_;
};

}  // namespace qv::companion
