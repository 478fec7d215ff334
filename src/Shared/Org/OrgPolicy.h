#pragma once

// The body of an organisation's policy. Read leniently: each member falls back on its own when
// missing, null or of the wrong type, so one bad member never rejects the policy.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Org/OrgJSON.h"

namespace qv::org {

enum class OrgLinkMode { public_, local, relay };
inline constexpr OrgLinkMode allOrgLinkModes[] = {OrgLinkMode::public_, OrgLinkMode::local, OrgLinkMode::relay};
const char* rawValue(OrgLinkMode mode);
std::optional<OrgLinkMode> orgLinkModeFromRaw(const std::string& raw);

struct OrgProviders {
  std::optional<std::string> stt;
  std::optional<std::string> mt;
  bool operator==(const OrgProviders&) const = default;
};

struct OrgBranding {
  std::optional<std::string> seriesName;
  std::optional<std::string> accent;
  std::optional<std::string> background;
  std::optional<std::string> logoURL;
  bool operator==(const OrgBranding&) const = default;
};

struct OrgEmailSender {
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> replyTo;
  bool operator==(const OrgEmailSender&) const = default;

  // A mailbox line ("Name" <address>) or an object; none for any other value.
  static std::optional<OrgEmailSender> read(const OrgJSON& value);
  OrgJSON toJSON() const;
};

struct OrgPolicy {
  std::vector<std::string> linkModes;
  OrgProviders providers;
  OrgBranding branding;
  std::optional<std::int64_t> retentionDays;
  std::optional<std::string> recapRelease;
  std::optional<OrgEmailSender> emailSender;
  std::optional<bool> chat;
  std::optional<std::string> telemetry;
  std::optional<std::string> minAppVersion;
  std::optional<std::int64_t> graceDays;

  bool operator==(const OrgPolicy&) const = default;

  // None only when the value is not an object.
  static std::optional<OrgPolicy> read(const OrgJSON& value);
  OrgJSON toJSON() const;
  // The known modes of linkModes, in the policy's order (duplicates kept).
  std::vector<OrgLinkMode> allowedLinkModes() const;
};

// The same lenient reading over the common JSON value; any value but an object fails.
QV_JSON_DECLARE(OrgPolicy);

}  // namespace qv::org
