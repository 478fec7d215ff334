/*
 * Works out how a language can be translated to and from the presenter's, and words the reasons
 * when it can't. A query enters through reach, which asks direction once each way and keeps the
 * worse answer; freshTargets puts its languages through reach one by one. Nothing is cached here,
 * so an answer reflects the fields and callbacks as they stand at the call. The two text builders
 * need only a list of Untranslated entries and share one grouping by reason, so the long warning
 * and the short line put the same languages together.
 */
#include "Translate/LanguageRoutes.h"

#include <algorithm>

#include "Shared/Language/Lang.h"

namespace qv {

// Matches the code as written or by its base, so a list holding "pt" also accepts "pt-PT".
bool LanguageRoutes::helperKnows(const std::string& code) const {
  auto listed = [&](const std::string& c) {
    return std::find(helperLanguages.begin(), helperLanguages.end(), c) != helperLanguages.end();
  };
  return listed(code) || listed(Lang::base(code));
}

LanguageReach LanguageRoutes::direction(const std::string& from, const std::string& to) const {
  using Kind = LanguageReach::Kind;
  LanguageReach local;
  if (apertium.count(from) != 0 && apertium.count(to) != 0) {
    // Apertium's own pairs, or nothing: the translator does not fall back from here.
    switch (status ? status(from, to) : PairStatus::unsupported) {
      case PairStatus::installed: local.kind = Kind::onComputer; break;
      case PairStatus::needsDownload:
        local.kind = Kind::needsPacks;
        if (packages) local.packages = packages(from, to);
        break;
      case PairStatus::unsupported: break;
    }
  } else if (helperKnows(from) && helperKnows(to)) {
    local.kind = helperMissing ? Kind::needsHelper : Kind::extended;
    local.viaHelper = true;
    if (helperMissing) local.note = *helperMissing;
  }
  // A local route that works now wins over the provider; the provider replaces only a local answer
  // that is blocked or absent.
  if (local.kind == Kind::onComputer || local.kind == Kind::extended || !provider) return local;
  // viaHelper is kept although the provider answers, so LanguageWiring::helperWanted still counts
  // the pair as the helper's.
  return LanguageReach{Kind::provider, {}, *provider, local.viaHelper};
}

LanguageReach LanguageRoutes::reach(const std::string& presenter, const std::string& code) const {
  LanguageReach out{LanguageReach::Kind::onComputer, {}, {}};
  if (code == presenter) return out;
  for (const auto& [from, to] : {std::pair{presenter, code}, std::pair{code, presenter}}) {
    LanguageReach one = direction(from, to);
    out.viaHelper = out.viaHelper || one.viaHelper;
    // Relies on the declaration order of Kind, where a later enumerator ranks as worse: reordering
    // the enum changes the result. On a tie the note of the presenter-to-code direction stays.
    if (one.kind > out.kind) {
      out.kind = one.kind;
      out.note = one.note;
    }
    for (std::string& p : one.packages)
      if (std::find(out.packages.begin(), out.packages.end(), p) == out.packages.end()) out.packages.push_back(std::move(p));
  }
  // Packages gathered from one direction are dropped when the other ends in a worse kind, since
  // packs are then not what decides the answer.
  if (out.kind != LanguageReach::Kind::needsPacks) out.packages.clear();
  return out;
}

// Two passes share one limit. With a limit of 3 and defaults A, B, C of which B has no route, the
// first pass gives A, C and the second adds the first new candidate that is onComputer both ways.
// The result can be shorter than the limit, or empty.
std::vector<std::string> LanguageRoutes::freshTargets(const std::string& presenter,
                                                      const std::vector<std::string>& defaults,
                                                      const std::vector<std::string>& candidates,
                                                      std::size_t limit) const {
  std::vector<std::string> out;
  auto take = [&](const std::string& code, bool installedOnly) {
    if (out.size() >= limit || code == presenter) return;
    if (std::find(out.begin(), out.end(), code) != out.end()) return;
    const LanguageReach r = reach(presenter, code);
    if (installedOnly ? r.kind == LanguageReach::Kind::onComputer : r.translated()) out.push_back(code);
  };
  for (const std::string& code : defaults) take(code, false);
  for (const std::string& code : candidates) take(code, true);
  return out;
}

namespace {

using Kind = LanguageReach::Kind;

// "Thai", "Thai and Chinese", "Thai, Chinese and Japanese".
std::string namesOf(const std::vector<std::string>& codes, const char* last) {
  std::string out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // `last` goes before the final name only, so two names get no comma; untranslatedSummary
    // passes ", " to do without the "and".
    if (i > 0) out += i + 1 == codes.size() ? last : ", ";
    out += Lang::displayName(codes[i]);
  }
  return out;
}

// The languages by reason, each reason in the order it first appears.
std::vector<std::pair<const Untranslated*, std::vector<std::string>>> byReason(const std::vector<Untranslated>& all) {
  // The groups point into `all`, so the caller's vector must outlive them. A linear search keeps
  // the order of first appearance.
  std::vector<std::pair<const Untranslated*, std::vector<std::string>>> groups;
  for (const Untranslated& u : all) {
    // Languages being started again are one reason, whatever each pipeline's own note.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return g.first->kind == u.kind && g.first->startingAgain == u.startingAgain && g.first->resting == u.resting &&
             (u.startingAgain || g.first->note == u.note);
    });
    if (it == groups.end()) groups.push_back({&u, {u.code}});
    else if (std::find(it->second.begin(), it->second.end(), u.code) == it->second.end()) it->second.push_back(u.code);
  }
  return groups;
}

}  // namespace

std::string untranslatedWarning(const std::vector<Untranslated>& languages, const std::string& presenter) {
  if (languages.empty()) return {};
  const std::string own = Lang::displayName(presenter);
  std::string out;
  std::size_t count = 0;
  for (const auto& [reason, codes] : byReason(languages)) {
    // Counts languages over all the reasons, because the closing sentence speaks of them together
    // while `one` is set per reason.
    count += codes.size();
    const bool one = codes.size() == 1;
    std::string why;
    std::string verb = " not translated on this computer: ";
    switch (reason->kind) {
      case Kind::onComputer:
        if (reason->startingAgain) {
          verb = " not translated right now: ";
          why = std::string(one ? "its translation" : "their translations") +
                " on this computer did not start in time and " + (one ? "is" : "are") +
                (reason->resting ? " started again once a talk needs " + std::string(one ? "it" : "them")
                                 : " being started again");
        } else {
          why = std::string(one ? "its Apertium pair" : "their Apertium pairs") + " can't run here (" + reason->note + ")";
        }
        break;
      case Kind::needsHelper: why = "the NLLB translation helper can't run here (" + reason->note + ")"; break;
      case Kind::extended: why = "the NLLB translation helper failed (" + reason->note + ")"; break;
      case Kind::needsPacks: why = std::string(one ? "its language pack is" : "their language packs are") + " not installed"; break;
      default: why = "nothing on this computer translates between " + own + " and " + (one ? "it" : "them"); break;
    }
    if (!out.empty()) out += " ";
    out += namesOf(codes, " and ") + (one ? " is" : " are") + verb + why + ".";
  }
  // For Thai alone, lacking its pack, with an English presenter: "Thai is not translated on this
  // computer: its language pack is not installed. Phones that pick it read English."
  out += std::string(" Phones that pick ") + (count == 1 ? "it" : "them") + " read " + own + ".";
  return out;
}

std::string untranslatedSummary(const std::vector<Untranslated>& languages) {
  if (languages.empty()) return {};
  std::string out = "Not translated \u00B7 ";
  bool first = true;
  for (const auto& [reason, codes] : byReason(languages)) {
    // `resting` is tested before `startingAgain`, so an entry with both set reads "did not start
    // in time". Two groups come out as "Thai, Chinese (no NLLB helper); Japanese (needs language
    // packs)".
    const char* why = reason->kind == Kind::onComputer  ? (reason->resting         ? "did not start in time"
                                                                : reason->startingAgain ? "starting again"
                                                                                        : "Apertium can't run")
                      : reason->kind == Kind::needsHelper ? "no NLLB helper"
                      : reason->kind == Kind::extended  ? "NLLB helper failed"
                      : reason->kind == Kind::needsPacks ? "needs language packs"
                                                         : "no translation";
    if (!first) out += "; ";
    first = false;
    out += namesOf(codes, ", ") + " (" + why + ")";
  }
  return out;
}

}  // namespace qv
