#pragma once

// Helpers the recap renderers share (not part of any public interface).

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Text.h"
#include "Shared/RecapDocument.h"

namespace qv::recaprender {

// A whole number in decimal, independent of the process locale.
inline std::string num(std::int64_t n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, end);
}

// A question's or reply's text in a language: its original when asked in it, else the
// translation, else the original.
template <class Item>
std::string itemText(const Item& item, const std::string& lang) {
  if (lang == item.originalLang) return item.original;
  auto it = item.texts.find(lang);
  return it != item.texts.end() ? it->second : item.original;
}

// A transcript segment in a language: as spoken in the presenter's language, else the
// translation, else as spoken.
std::string segmentText(const RecapDocument& document, const SegmentRecord& segment, const std::string& lang);

// The milliseconds-since-1970 of questions and replies as an instant.
inline Instant fromMillis(double ms) { return instantFromSecondsSince1970(ms / 1000.0); }

// ISO 8601 in UTC with milliseconds.
std::string iso(Instant t);

// The page frame both recap pages share; lang and title already escaped, colours "#rrggbb".
std::string pageShell(const std::string& lang, const std::string& title, const std::string& primary,
                      const std::string& accent, const std::string& warm, const std::string& body);

// The languages in column order: the presenter's first, then the others.
std::vector<std::string> columnLanguages(const RecapDocument& document);

}  // namespace qv::recaprender
