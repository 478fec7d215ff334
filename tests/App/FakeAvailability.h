#pragma once

// A translation backend whose languages and pair statuses a test chooses; every pair it does
// not list is unsupported.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Translation/ApertiumTranslation.h"
#include "Translate/LanguageWiring.h"

namespace qv::test {

class FakeAvailability : public ApertiumTranslation {
 public:
  // No mode tool: the real catalogue underneath holds nothing installed.
  FakeAvailability() : ApertiumTranslation(Options{.dataDir = {}, .executable = std::string(), .pipeline = {}}) {}

  PairStatus status(const std::string& from, const std::string& to) override {
    auto it = pairs.find({from, to});
    return it == pairs.end() ? PairStatus::unsupported : it->second;
  }
  // An installed pair gives a session that hands the text back as it is.
  std::optional<TranslationSession> session(const std::string& from, const std::string& to) override {
    if (status(from, to) != PairStatus::installed) return std::nullopt;
    ++sessionsMade;
    return TranslationSession({}, {});
  }
  std::vector<std::string> translationLanguages() const override { return languages; }

  std::vector<std::string> languages;
  std::map<LanguageWiring::LanguagePair, PairStatus> pairs;
  int sessionsMade = 0;
};

}  // namespace qv::test
