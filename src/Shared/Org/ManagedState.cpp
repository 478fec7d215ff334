/*
 * Turns a policy document into the state that settings are checked against, and compares dotted
 * version numbers. The constructor takes over policy and version and maps the locked names to keys
 * through managedKeyFromRaw, which searches the names given by rawValue. An empty orgName stands
 * for no organisation, and allows then permits every mode. AppVersion uses none of this state.
 */
#include "Shared/Org/ManagedState.h"

#include <charconv>
#include <vector>

#include "Shared/Foundation/Text.h"
#include "Shared/Org/PolicyDocument.h"

#ifndef QV_APP_VERSION
// Used when the build sets no version; "0" is older than any version with a number above zero.
#define QV_APP_VERSION "0"
#endif

namespace qv::org {

// These strings are matched against the locked names of policy documents, so changing one makes
// its lock go unrecognised.
const char* rawValue(ManagedKey key) {
  switch (key) {
    case ManagedKey::linkModes: return "linkModes";
    case ManagedKey::providers: return "providers";
    case ManagedKey::branding: return "branding";
    case ManagedKey::retentionDays: return "retentionDays";
    case ManagedKey::recapRelease: return "recapRelease";
    case ManagedKey::emailSender: return "emailSender";
    case ManagedKey::chat: return "chat";
    case ManagedKey::telemetry: return "telemetry";
  }
  return "";
}

const char* label(ManagedKey key) {
  switch (key) {
    case ManagedKey::linkModes: return "Join link";
    case ManagedKey::providers: return "Speech and translation providers";
    case ManagedKey::branding: return "Series branding";
    case ManagedKey::retentionDays: return "Data retention";
    case ManagedKey::recapRelease: return "Recap release";
    case ManagedKey::emailSender: return "Recap email sender";
    case ManagedKey::chat: return "After-the-talk chat";
    case ManagedKey::telemetry: return "Diagnostics";
  }
  return "";
}

std::optional<ManagedKey> managedKeyFromRaw(std::string_view raw) {
  // A key has to be in allManagedKeys to be found, even if rawValue names it.
  for (ManagedKey k : allManagedKeys) {
    if (raw == rawValue(k)) return k;
  }
  return std::nullopt;
}

ManagedState::ManagedState(const PolicyDocument& document, std::string name, bool features)
    : orgName(std::move(name)), policy(document.policy), orgFeatures(features), version(document.version) {
  for (const std::string& n : document.locked) {
    // An unknown name is skipped, and the other locks still apply.
    if (auto k = managedKeyFromRaw(n)) locked.insert(*k);
  }
}

const ManagedState& ManagedState::none() {
  static const ManagedState empty;
  return empty;
}

bool ManagedState::allows(OrgLinkMode mode) const {
  if (orgName.empty()) return true;
  const std::vector<OrgLinkMode> listed = policy.allowedLinkModes();
  if (listed.empty()) return true;
  // A lock narrows the list to its first entry, so order matters: with two modes listed, both are
  // allowed unlocked, but just the first when locked.
  if (locked.count(ManagedKey::linkModes)) return listed.front() == mode;
  for (OrgLinkMode m : listed) {
    if (m == mode) return true;
  }
  return false;
}

std::string ManagedState::explanation(ManagedKey key) const {
  const std::string lower = asciiLowercased(label(key));
  return orgName + " manages " + lower +
         " on this device. Ask an organization admin to change it in the console (Fleet \xE2\x80\xBA Policies).";
}

namespace AppVersion {

std::string current() { return QV_APP_VERSION[0] ? QV_APP_VERSION : "0"; }

namespace {
// Pieces split at ".", empty ones dropped; each the number of its leading ASCII digits (0 when
// none or too large). Only ASCII digits read as base-10, so other scripts' digits count 0.
std::vector<std::int64_t> pieces(std::string_view v) {
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  // The "<=" admits the empty piece after a trailing dot, where substr is still valid; that piece
  // is then dropped.
  while (start <= v.size()) {
    const std::size_t dot = v.find('.', start);
    const std::string_view piece = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!piece.empty()) {
      std::size_t n = 0;
      while (n < piece.size() && piece[n] >= '0' && piece[n] <= '9') ++n;
      std::int64_t value = 0;
      if (n > 0) {
        auto [p, ec] = std::from_chars(piece.data(), piece.data() + n, value);
        // Digits too large for 64 bits count as 0.
        if (ec != std::errc()) value = 0;
      }
      out.push_back(value);
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}
}  // namespace

bool isOlder(std::string_view version, std::string_view than) {
  const auto a = pieces(version), b = pieces(than);
  // The shorter version is padded with zeros, so "1.2" and "1.2.0" are equal and neither is older.
  // Pieces compare as numbers: "1.9" is older than "1.10".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::int64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace AppVersion

}  // namespace qv::org
