#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Text.h"

namespace qv {

// A speech locale such as "en-US". The identifier is kept in one canonical form (subtags joined
// by "-", language lower case, script title case, region upper case), so "en_us" and "en-US"
// name the same locale.
class SpeechLocale {
 public:
  SpeechLocale() = default;
  explicit SpeechLocale(std::string_view identifier) {
    std::string piece;
    std::vector<std::string> pieces;
    for (char c : identifier) {
      if (c == '-' || c == '_') {
        if (!piece.empty()) pieces.push_back(std::move(piece));
        piece.clear();
      } else {
        piece.push_back(c);
      }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string& p = pieces[i];
      p = asciiLowercased(p);
      if (i == 0) {
        language_ = p;
      } else if (p.size() == 4 && !script_ && !region_ && allLetters(p)) {
        p = asciiUppercased(p.substr(0, 1)) + p.substr(1);
        script_ = p;
      } else if ((p.size() == 2 && allLetters(p)) || (p.size() == 3 && allDigits(p))) {
        if (!region_) {
          p = asciiUppercased(p);
          region_ = p;
        }
      }
      if (!identifier_.empty()) identifier_ += '-';
      identifier_ += p;
    }
  }

  const std::string& identifier() const { return identifier_; }
  // Empty components are absent, never empty texts.
  std::optional<std::string> languageCode() const {
    return language_.empty() ? std::nullopt : std::optional(language_);
  }
  const std::optional<std::string>& script() const { return script_; }
  const std::optional<std::string>& region() const { return region_; }

  bool operator==(const SpeechLocale& other) const { return identifier_ == other.identifier_; }

 private:
  static bool allLetters(const std::string& s) {
    for (char c : s)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
  }
  static bool allDigits(const std::string& s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  }

  std::string identifier_;
  std::string language_;
  std::optional<std::string> script_;
  std::optional<std::string> region_;
};

}  // namespace qv
