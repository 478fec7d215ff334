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
  // A first launch's audience languages: the `defaults` some route translates, in their order,
  // then languages this computer's installed pairs translate, in the order of `candidates`; at
  // most `limit`, never the presenter's own.
  std::vector<std::string> freshTargets(const std::string& presenter, const std::vector<std::string>& defaults,
                                        const std::vector<std::string>& candidates, std::size_t limit = 3) const;

 private:
  LanguageReach direction(const std::string& from, const std::string& to) const;
  bool helperKnows(const std::string& code) const;
};

// A room language phones get no translated captions in, and why.
struct Untranslated {
  std::string code;
  // needsPacks, needsHelper or unavailable; extended when the helper it takes has failed;
  // onComputer when its installed pair's pipeline could not start.
  LanguageReach::Kind kind = LanguageReach::Kind::unavailable;
  std::string note;  // why the helper cannot run, how it failed, or why the pipeline cannot run
  // onComputer: the pipeline did not start in time and is being started again (for now only).
  bool startingAgain = false;
  // ... and no talk wants it now: it is started again when one does.
  bool resting = false;
  bool operator==(const Untranslated&) const = default;
};

// What the presenter reads beside the room's languages: one sentence per reason, naming the
// languages, then what phones that pick them read. Empty when every language is translated.
std::string untranslatedWarning(const std::vector<Untranslated>& languages, const std::string& presenter);
// The same on one short line (the pre-flight list).
std::string untranslatedSummary(const std::vector<Untranslated>& languages);

}  // namespace qv
