#pragma once

// The records exchanged with the hosted event portal and what the rest of the system derives
// from them: languages by demand, the check-in line, the door link, ticket codes and the portal's
// failure texts. Keys equal the field names; portal times are milliseconds since 1970 held as
// doubles. Pure values, no Qt.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Companion/CompanionRecords.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

// The door pass is the companion protocol's own record: the host sends it to door phones as is.
using DoorGrant = companion::DoorGrant;

struct PortalRecapInfo {
  std::vector<std::string> langs;
  double at = 0;
  std::string url;
  bool operator==(const PortalRecapInfo&) const = default;
};

struct PortalEvent {
  std::string slug;
  std::string title;
  std::string url;
  double startsAt = 0;
  double endsAt = 0;
  std::vector<std::string> languages;
  std::optional<std::string> series;
  std::int64_t retentionDays = 0;
  std::optional<double> retentionEndsAt;
  std::optional<double> purgedAt;
  std::optional<std::string> roomUrl;
  std::optional<std::int64_t> registered;
  std::optional<std::int64_t> checkedIn;
  std::optional<PortalRecapInfo> recap;
  bool operator==(const PortalEvent&) const = default;
};

struct NewPortalEvent {
  std::string slug;
  std::string title;
  double startsAt = 0;
  double endsAt = 0;
  std::vector<std::string> languages;
  std::optional<std::string> series;
  std::int64_t retentionDays = 0;
  std::optional<std::string> roomUrl;
  bool operator==(const NewPortalEvent&) const = default;
};

struct PortalStats {
  struct Count {
    std::int64_t registered = 0;
    std::int64_t checkedIn = 0;
    bool operator==(const Count&) const = default;
  };
  std::int64_t registered = 0;
  std::int64_t checkedIn = 0;
  std::map<std::string, Count> byLanguage;
  std::optional<bool> purged;
  bool operator==(const PortalStats&) const = default;
};

struct PortalRegistrant {
  std::string name;
  std::string email;
  std::string lang;
  std::string code;
  double registeredAt = 0;
  std::optional<double> checkedInAt;
  bool marketingConsent = false;
  bool operator==(const PortalRegistrant&) const = default;
};

struct CheckInResult {
  struct Progress {
    std::int64_t checkedIn = 0;
    std::int64_t registered = 0;
    bool operator==(const Progress&) const = default;
  };
  std::string name;
  std::string lang;
  double checkedInAt = 0;
  bool alreadyCheckedIn = false;
  std::optional<Progress> progress;
  bool operator==(const CheckInResult&) const = default;
};

QV_JSON_DECLARE(PortalRecapInfo);
QV_JSON_DECLARE(PortalEvent);
QV_JSON_DECLARE(NewPortalEvent);
QV_JSON_DECLARE(PortalStats::Count);
QV_JSON_DECLARE(PortalStats);
QV_JSON_DECLARE(PortalRegistrant);
QV_JSON_DECLARE(CheckInResult::Progress);
QV_JSON_DECLARE(CheckInResult);

// The codes of byLanguage, most registrations first, ties by code.
std::vector<std::string> languagesByDemand(const PortalStats& stats);

// "Welcome, Ana · es (12/40)" or "Already checked in: Ana · es".
std::string summary(const CheckInResult& result);

// The door check-in link "quorvella-door://checkin?p=…&e=…&n=…&t=…&x=…", every value
// percent-encoded; none when the expiry is no 64-bit count of milliseconds.
std::optional<std::string> doorLink(const DoorGrant& grant);

// A typed or scanned ticket code in its canonical form "ABCDE-FGHJK"; none when it is no ticket.
std::optional<std::string> normalizeCode(std::string_view text);

// The user-facing sentence of a portal answer outside 2xx (status 0: no HTTP answer).
std::string portalErrorText(int status, const std::string& message);

}  // namespace qv
