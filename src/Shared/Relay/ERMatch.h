#pragma once

// A meet match: two attendees who asked to meet over a question they share (asker and liker) or
// over a poll they answered alike. Matches stay in their room for its whole life.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

class ERWorkItem;

struct ERMatch {
  std::string id;
  std::string fromUid;  // who asked
  std::string toUid;    // who was asked
  std::string questionId;  // empty for a poll match
  std::optional<std::string> pollId;
  std::map<std::string, std::string, std::less<>> linkTexts;  // what links a poll pair, by language
  std::string status = "pending";  // "pending", "accepted" or "declined"
  ERObj icebreakers;  // language -> [{"topic", "prompt"}]
  std::string source = "none";  // "none", "pending", "llm" or "fallback"
  std::int64_t createdAt = 0;
  std::shared_ptr<ERWorkItem> timer;  // the icebreaker fallback while a job is out
};

// The same key for both orders of two uids: the lesser, "|", the greater.
std::string erPairKey(std::string_view a, std::string_view b);

// The link text in that language, else the one of the smallest language code, else "".
std::string erLinkText(const ERMatch& match, std::string_view lang);

}  // namespace qv::relay
