#pragma once

// The update feed: one JSON document naming the newest release and where its signed archive is.
//   {"version": "1.3.0", "build": "130", "displayVersion": "1.3.0",
//    "url": "https://…/quorvella-1.3.0.tar.gz", "size": 48213, "ed25519": "<base64 signature>"}
// Any other key (a key of its own, release notes) is ignored: the signature is only ever checked
// against the key built into the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Err.h"

namespace qv::update {

// A failure of a check, download or installation; what() is the line shown to the user.
class UpdateError : public Err {
 public:
  using Err::Err;
  ~UpdateError() override;
};

struct UpdateItem {
  std::string version;         // dotted numbers, compared with the program's
  std::string build;           // shown in brackets; the version when the feed names none
  std::string displayVersion;  // shown to people; the version when the feed names none
  std::string url;             // the archive, resolved against the feed's address
  std::int64_t size = 0;       // the archive's exact length in bytes
  std::string signature;       // 64 raw bytes: Ed25519 over the archive's bytes
  bool operator==(const UpdateItem&) const = default;
};

// The largest archive the updater takes (it is held in memory to be verified whole).
constexpr std::int64_t maxArchiveSize = std::int64_t{1} << 30;

// Reads a feed document; throws UpdateError naming what is wrong. `url` is left as written.
UpdateItem parseFeed(std::string_view text);

// Dotted versions ("1.10.2" > "1.9"); missing parts count as 0. None when either is not a
// version (digits and dots only).
std::optional<int> compareVersions(std::string_view a, std::string_view b);

}  // namespace qv::update
