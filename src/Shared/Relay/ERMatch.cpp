/*
 * Builds an order-independent key for a pair of uids and picks the language in which a match's
 * link text is shown.
 */
#include "Shared/Relay/ERMatch.h"

#include <utility>

namespace qv::relay {

std::string erPairKey(std::string_view a, std::string_view b) {
  // Only the views trade places: "u2" and "u1" give "u1|u2".
  if (b < a) std::swap(a, b);
  std::string key;
  key.reserve(a.size() + b.size() + 1);
  key.append(a).append("|").append(b);
  return key;
}

std::string erLinkText(const ERMatch& match, std::string_view lang) {
  if (auto it = match.linkTexts.find(lang); it != match.linkTexts.end()) return it->second;
  if (!match.linkTexts.empty()) return match.linkTexts.begin()->second;
  return {};
}

}  // namespace qv::relay
