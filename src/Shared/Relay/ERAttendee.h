#pragma once

// An attendee of a room and its profile. The record is made by the room channel upgrade and
// lives as long as its room; sockets come and go.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

class ERConnection;

// Replaced whole on every profile update.
struct ERProfile {
  std::string uid;
  std::string name;
  std::string avatar = "blob";
  std::string color = "#45c2f9";
  std::string lang;
  std::optional<std::string> contact;
  std::optional<std::string> tagline;
  std::optional<std::string> spotMe;
  bool pollPeers = false;  // written only when true

  // What the attendee itself sees ("you").
  ERJ json() const;
  // What the other side of an accepted match sees.
  ERJ revealedJSON() const;
  // What others see before a match is accepted.
  ERJ publicJSON() const;

  bool operator==(const ERProfile&) const = default;
};

struct ERAttendee {
  std::string uid;
  std::string secret;
  std::optional<ERProfile> profile;
  std::vector<std::shared_ptr<ERConnection>> sockets;  // in the order they opened
  // Rate-limit times, milliseconds since 1970.
  double lastAskAt = 0;
  double lastReplyAt = 0;
  double lastReactionAt = 0;
  double lastChatAt = 0;
  int recapEmails = 0;
  // The page's own id of the last recap sign-up forwarded to the presenter, for the attendee's
  // own welcome: a page that lost the answer learns from it that the sign-up went through. The
  // relay keeps no address.
  std::optional<std::string> recapSignUpId;

  bool online() const { return !sockets.empty(); }
};

}  // namespace qv::relay
