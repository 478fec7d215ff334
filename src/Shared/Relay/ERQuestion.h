#pragma once

// A question of a room and the replies of its thread. Both are held by reference: views are
// built from the one stored record for every viewer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

struct ERReply {
  std::string id;
  std::string authorUid;  // empty for the presenter
  bool presenter = false;
  std::string original;
  std::string originalLang;
  ERObj texts;  // language -> text; starts with originalLang -> original
  bool hidden = false;
  bool pending = false;  // held for approval; never for a presenter reply
  bool flagged = false;  // tripped the profanity test
  std::int64_t createdAt = 0;
};

struct ERQuestion {
  std::string id;
  std::string authorUid;
  std::string original;
  std::string originalLang;
  ERObj texts;  // language -> text; starts with originalLang -> original
  std::vector<std::string> likes;  // uids in the order they liked, each once
  bool anonymous = false;
  // The presenter's marks, kept as sent and read by their truthiness.
  ERJ answered = false;
  ERJ pinned = false;
  ERJ hidden = false;
  std::int64_t createdAt = 0;
  std::vector<std::shared_ptr<ERReply>> replies;  // thread order
  bool pending = false;
  bool flagged = false;
  std::optional<std::string> mergedInto;
  std::vector<std::string> mergedIds;
  std::optional<std::int64_t> answeredAt;
};

}  // namespace qv::relay
