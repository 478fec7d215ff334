#pragma once

// The routes the translator takes for a pair, in its own order: the organisation's translation
// provider first, this computer's Apertium when it serves both codes, and otherwise the local
// translation helper for the languages it knows. A language is offered only where one of them
// reaches it to and from the presenter's language.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Translation/ApertiumCatalog.h"
#include "Shared/Language/LanguageReach.h"

namespace qv {

struct LanguageRoutes {
  std::set<std::string> apertium;  // the codes the translator sends to Apertium (its appleLangs)
  std::function<PairStatus(const std::string& from, const std::string& to)> status;
  std::function<std::vector<std::string>(const std::string& from, const std::string& to)> packages;
  std::vector<std::string> helperLanguages;  // what the local helper translates
  std::optional<std::string> helperMissing;  // why the helper cannot run here; none when it can
  std::optional<std::string> provider;       // the organisation's provider answering first, by name

  // How `code` is reached from `presenter` and back.
  LanguageReach reach(const std::string& presenter, const std::string& code) const;

 private:
  LanguageReach direction(const std::string& from, const std::string& to) const;
  bool helperKnows(const std::string& code) const;
};

}  // namespace qv
