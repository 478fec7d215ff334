#pragma once

// One event whose chats the hosted chat service still runs, as GET "/api/chats" lists it: counts
// only, never a message. Every key is required; unknown keys are ignored.

#include <cstdint>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct HostedChatStats {
  struct Chats {
    std::int64_t total = 0;
    std::int64_t peer = 0;
    std::int64_t presenter = 0;
    std::int64_t active = 0;
    bool operator==(const Chats&) const = default;
  };
  struct Online {
    std::int64_t attendees = 0;
    bool presenter = false;
    bool operator==(const Online&) const = default;
  };

  std::string eventId;
  std::string title;
  double createdAt = 0;
  double endsAt = 0;  // ms since 1970
  double endsIn = 0;  // ms left when the service answered
  std::vector<std::string> languages;
  bool presenterChat = false;
  std::int64_t participants = 0;
  std::int64_t pairs = 0;
  Chats chats;
  std::int64_t messages = 0;
  std::int64_t unreadForPresenter = 0;
  Online online;
  std::int64_t pendingReports = 0;
  std::int64_t blocked = 0;
  bool operator==(const HostedChatStats&) const = default;
};

// The answer to GET "/api/chats": "events" is required.
struct HostedChatsAnswer {
  std::vector<HostedChatStats> events;
  bool operator==(const HostedChatsAnswer&) const = default;
};

QV_JSON_DECLARE(HostedChatStats::Chats);
QV_JSON_DECLARE(HostedChatStats::Online);
QV_JSON_DECLARE(HostedChatStats);
void from_json(const json::Json& j, HostedChatsAnswer& v);

}  // namespace qv
