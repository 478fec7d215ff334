#pragma once

// An organisation's policy once its signature is proven. verify reads the received bytes once:
// that one reading serves both the signed message (canonical form without "sig") and the typed
// members, so a document cannot say one thing to the signature check and another to the reader.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Err.h"
#include "Shared/Org/OrgPolicy.h"

namespace qv::org {

struct PolicyDocument {
  class Problem : public Err {
   public:
    enum class Kind { malformed, badSignature, wrongOrg, rollback };
    explicit Problem(Kind kind, std::int64_t current = 0, std::int64_t got = 0);
    ~Problem() override;
    Kind kind;
    std::int64_t current;  // rollback: the minimum the caller gave
    std::int64_t got;      // rollback: the document's version
    bool operator==(const Problem& o) const {
      return kind == o.kind && (kind != Kind::rollback || (current == o.current && got == o.got));
    }
  };

  std::int64_t version = 0;
  std::string orgId;
  double issuedAt = 0;  // seconds since 1970-01-01T00:00:00Z; informational
  OrgPolicy policy;
  std::vector<std::string> locked;
  std::map<std::string, std::string> secrets;
  std::string sig;
  std::string raw;

  bool operator==(const PolicyDocument&) const = default;

  // keys: raw 32-byte Ed25519 public keys, tried in order. Throws Problem.
  static PolicyDocument verify(const std::string& data, const std::vector<std::string>& keys,
                               const std::optional<std::string>& orgId, std::optional<std::int64_t> minVersion);
};

// Seconds since 1970 of an internet date-time to the second ("Z" or an offset); none otherwise.
std::optional<std::int64_t> parseInternetDateTime(std::string_view text);

}  // namespace qv::org
