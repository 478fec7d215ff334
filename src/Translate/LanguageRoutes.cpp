#include "Translate/LanguageRoutes.h"

#include <algorithm>

#include "Shared/Language/Lang.h"

namespace qv {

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
    if (helperMissing) local.note = *helperMissing;
  }
  if (local.kind == Kind::onComputer || local.kind == Kind::extended || !provider) return local;
  return LanguageReach{Kind::provider, {}, *provider};
}

LanguageReach LanguageRoutes::reach(const std::string& presenter, const std::string& code) const {
  LanguageReach out{LanguageReach::Kind::onComputer, {}, {}};
  if (code == presenter) return out;
  for (const auto& [from, to] : {std::pair{presenter, code}, std::pair{code, presenter}}) {
    LanguageReach one = direction(from, to);
    if (one.kind > out.kind) {
      out.kind = one.kind;
      out.note = one.note;
    }
    for (std::string& p : one.packages)
      if (std::find(out.packages.begin(), out.packages.end(), p) == out.packages.end()) out.packages.push_back(std::move(p));
  }
  if (out.kind != LanguageReach::Kind::needsPacks) out.packages.clear();
  return out;
}

}  // namespace qv
