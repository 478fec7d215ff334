/*
 * Works out how Apertium can translate between two room codes, from the modes found on disk and a
 * built-in table of Debian packages. The constructor scans the mode files into installed_, which
 * the queries then read without going back to the disk. route looks at installed modes alone,
 * while packagesFor combines them with the table to find what has to be added. status and
 * statusText ask route first and packagesFor second, so a pair that already works is never
 * reported as needing a download.
 */
#include "Platform/Translation/ApertiumCatalog.h"

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <set>

#include "Shared/Language/Lang.h"

namespace qv {
namespace {

// One Apertium name may stand for several room codes: "hbs" and "sh" each give hr, sr and bs. The
// lookup is exact, so a name absent from the table has no room code and its modes are passed over.
const std::map<std::string, std::vector<std::string>>& aliases() {
  // Apertium names languages by ISO 639-3 in newer pairs and ISO 639-1 in older ones.
  static const std::map<std::string, std::vector<std::string>> table = {
      {"eng", {"en"}}, {"en", {"en"}},   {"spa", {"es"}}, {"es", {"es"}},   {"cat", {"ca"}}, {"ca", {"ca"}},
      {"por", {"pt"}}, {"pt", {"pt"}},   {"fra", {"fr"}}, {"fr", {"fr"}},   {"ita", {"it"}}, {"it", {"it"}},
      {"glg", {"gl"}}, {"gl", {"gl"}},   {"eus", {"eu"}}, {"eu", {"eu"}},   {"epo", {"eo"}}, {"eo", {"eo"}},
      {"ron", {"ro"}}, {"ro", {"ro"}},   {"oci", {"oc"}}, {"oc", {"oc"}},   {"nob", {"nb"}}, {"nb", {"nb"}},
      {"nor", {"nb"}}, {"nno", {"nn"}},  {"nn", {"nn"}},  {"dan", {"da"}},  {"da", {"da"}},  {"swe", {"sv"}},
      {"sv", {"sv"}},  {"isl", {"is"}},  {"is", {"is"}},  {"mkd", {"mk"}},  {"mk", {"mk"}},  {"bul", {"bg"}},
      {"bg", {"bg"}},  {"slv", {"sl"}},  {"sl", {"sl"}},  {"rus", {"ru"}},  {"ru", {"ru"}},  {"ukr", {"uk"}},
      {"uk", {"uk"}},  {"bel", {"be"}},  {"be", {"be"}},  {"pol", {"pl"}},  {"pl", {"pl"}},  {"afr", {"af"}},
      {"af", {"af"}},  {"nld", {"nl"}},  {"nl", {"nl"}},  {"ind", {"id"}},  {"id", {"id"}},  {"zlm", {"ms"}},
      {"msa", {"ms"}}, {"ms", {"ms"}},   {"hin", {"hi"}}, {"hi", {"hi"}},   {"urd", {"ur"}}, {"ur", {"ur"}},
      {"bre", {"br"}}, {"br", {"br"}},   {"arg", {"an"}}, {"an", {"an"}},   {"srd", {"sc"}}, {"sc", {"sc"}},
      {"ast", {"ast"}}, {"frp", {"frp"}}, {"szl", {"szl"}}, {"hbs", {"hr", "sr", "bs"}}, {"sh", {"hr", "sr", "bs"}}};
  return table;
}

// Expects at least one package. Three names a, b and c read "the Debian packages a, b and c"; a
// single one takes the singular wording.
std::string packageListText(const std::vector<std::string>& packages) {
  if (packages.size() == 1) return "the Debian package " + packages[0];
  std::string out = "the Debian packages ";
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (i) out += (i + 1 == packages.size()) ? " and " : ", ";
    out += packages[i];
  }
  return out;
}

}  // namespace

// Flattens the compact rows into one entry per ordered language pair, once, on first use. The
// apertium-dan-nor row has one language on one side, two on the other and works both ways, so it
// becomes four entries.
const std::vector<ApertiumPackage>& debianApertiumPackages() {
  static const std::vector<ApertiumPackage> table = [] {
    struct Row {
      const char* package;
      std::vector<std::string> a, b;
      // When false, the package translates from a to b alone: apertium-br-fr yields br to fr and
      // no entry for fr to br.
      bool bothWays;
    };
    const std::vector<std::string> hbs = {"hr", "sr", "bs"};
    std::vector<Row> rows = {
        {"apertium-afr-nld", {"af"}, {"nl"}, true},    {"apertium-arg-cat", {"an"}, {"ca"}, true},
        {"apertium-bel-rus", {"be"}, {"ru"}, true},    {"apertium-br-fr", {"br"}, {"fr"}, false},
        {"apertium-cat-ita", {"ca"}, {"it"}, true},    {"apertium-cat-srd", {"ca"}, {"sc"}, true},
        {"apertium-dan-nor", {"da"}, {"nb", "nn"}, true}, {"apertium-en-gl", {"en"}, {"gl"}, true},
        {"apertium-eng-cat", {"en"}, {"ca"}, true},    {"apertium-eng-spa", {"en"}, {"es"}, true},
        {"apertium-eo-ca", {"ca"}, {"eo"}, false},     {"apertium-eo-en", {"en"}, {"eo"}, false},
        {"apertium-eo-es", {"es"}, {"eo"}, false},     {"apertium-eo-fr", {"fr"}, {"eo"}, false},
        {"apertium-es-gl", {"es"}, {"gl"}, true},      {"apertium-es-pt", {"es"}, {"pt"}, true},
        {"apertium-es-ro", {"es"}, {"ro"}, true},      {"apertium-eu-en", {"eu"}, {"en"}, false},
        {"apertium-eu-es", {"eu"}, {"es"}, false},     {"apertium-fr-es", {"fr"}, {"es"}, true},
        {"apertium-fra-cat", {"fr"}, {"ca"}, true},    {"apertium-fra-frp", {"fr"}, {"frp"}, true},
        {"apertium-hbs-eng", hbs, {"en"}, true},       {"apertium-hbs-mkd", hbs, {"mk"}, true},
        {"apertium-hbs-slv", hbs, {"sl"}, true},       {"apertium-ind-zlm", {"id"}, {"ms"}, true},
        {"apertium-isl-eng", {"is"}, {"en"}, false},   {"apertium-isl-swe", {"is"}, {"sv"}, true},
        {"apertium-mkd-bul", {"mk"}, {"bg"}, true},    {"apertium-mkd-eng", {"mk"}, {"en"}, false},
        {"apertium-nno-nob", {"nn"}, {"nb"}, true},    {"apertium-oc-ca", {"oc"}, {"ca"}, true},
        {"apertium-oc-es", {"oc"}, {"es"}, true},      {"apertium-oci-fra", {"oc"}, {"fr"}, true},
        {"apertium-pol-szl", {"pl"}, {"szl"}, true},   {"apertium-por-cat", {"pt"}, {"ca"}, true},
        {"apertium-pt-gl", {"pt"}, {"gl"}, true},      {"apertium-rus-ukr", {"ru"}, {"uk"}, true},
        {"apertium-spa-arg", {"es"}, {"an"}, true},    {"apertium-spa-ast", {"es"}, {"ast"}, false},
        {"apertium-spa-cat", {"es"}, {"ca"}, true},    {"apertium-spa-ita", {"es"}, {"it"}, true},
        {"apertium-srd-ita", {"sc"}, {"it"}, true},    {"apertium-swe-dan", {"sv"}, {"da"}, true},
        {"apertium-swe-nor", {"sv"}, {"nb"}, true},    {"apertium-urd-hin", {"ur"}, {"hi"}, true},
    };
    std::vector<ApertiumPackage> out;
    for (const auto& r : rows)
      for (const auto& a : r.a)
        for (const auto& b : r.b) {
          out.push_back({r.package, a, b});
          if (r.bothWays) out.push_back({r.package, b, a});
        }
    return out;
  }();
  return table;
}

// Maps one side of a mode name to room codes. "eng" gives en, "pt_BR" passes "pt-BR" through
// Lang::norm, and a longer variant such as "oci_aran" gives nothing, which makes the constructor
// skip that mode.
std::vector<std::string> roomCodesOfApertiumName(const std::string& name) {
  std::string language = name, variant;
  if (auto cut = name.find('_'); cut != std::string::npos) {
    language = name.substr(0, cut);
    variant = name.substr(cut + 1);
  }
  auto it = aliases().find(language);
  if (it == aliases().end()) return {};
  if (variant.empty()) return it->second;
  // A regional variant ("pt_BR", "eng_US") is a room code of its own; other variants
  // (spelling norms, dialects) have no room code.
  if (variant.size() != 2 || !std::all_of(variant.begin(), variant.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
    return {};
  std::vector<std::string> out;
  for (const auto& code : it->second) out.push_back(Lang::norm(code + "-" + variant));
  return out;
}

ApertiumCatalog::ApertiumCatalog(std::string dataDir, std::optional<std::string> executable)
    : dataDir_(std::move(dataDir)) {
  // A path passed in is taken as it is, without a check that it exists; the search of PATH happens
  // only when none is given, and leaves an empty string when it finds nothing.
  if (executable) {
    executable_ = *executable;
  } else {
    executable_ = QStandardPaths::findExecutable("apertium-wblank-mode").toStdString();
  }
  std::string modesDir = (dataDir_.empty() ? std::string("/usr/share/apertium") : dataDir_) + "/modes";
  if (executable_.empty()) return;  // without the program no mode can run
  std::error_code ec;
  std::vector<std::string> names;
  // If the directory can't be opened, the error_code form yields no entries and the catalog simply
  // has no installed modes.
  for (const auto& entry : std::filesystem::directory_iterator(modesDir, ec)) {
    if (entry.path().extension() != ".mode") continue;
    names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());  // plain modes ("eng-spa") before their variants
  for (const auto& name : names) {
    auto dash = name.find('-');
    // Keeps names with exactly one hyphen, since both halves must be languages. "eng-spa" passes;
    // "eng-spa-tagger" does not.
    if (dash == std::string::npos || name.find('-', dash + 1) != std::string::npos) continue;
    auto froms = roomCodesOfApertiumName(name.substr(0, dash));
    auto tos = roomCodesOfApertiumName(name.substr(dash + 1));
    // One mode can serve several pairs: "hbs-eng" is stored for hr, sr and bs to en. Names that
    // fall on the same code, as "nob" and "nor" both do on nb, would pair a language with itself
    // and are left out. emplace keeps the first mode stored for a pair, so the sort above decides
    // which name wins.
    for (const auto& f : froms)
      for (const auto& t : tos)
        if (f != t) installed_.emplace(std::make_pair(f, t), name);
  }
}

// A direct mode is preferred to any chain, and a chain has exactly two modes. An empty via marks
// the direct case.
std::optional<ApertiumRoute> ApertiumCatalog::route(const std::string& from, const std::string& to) const {
  if (auto direct = installed_.find({from, to}); direct != installed_.end()) return ApertiumRoute{{direct->second}, {}};
  // Two installed modes through one language; English, then the others in code order.
  std::vector<std::string> middles;
  for (const auto& [pair, mode] : installed_)
    if (pair.first == from && pair.second != to) middles.push_back(pair.second);
  // The sort must be stable to keep the rest in code order: ca, en, pt becomes en, ca, pt. The
  // first middle language with an installed second leg is taken.
  std::stable_sort(middles.begin(), middles.end(), [](const auto& a, const auto& b) { return a == "en" && b != "en"; });
  for (const auto& via : middles) {
    auto second = installed_.find({via, to});
    if (second != installed_.end()) return ApertiumRoute{{installed_.at({from, via}), second->second}, via};
  }
  return std::nullopt;
}

// Consults the package table without regard to what is installed. Direction matters, so the pair
// has to be asked in the order of translation.
std::optional<std::string> ApertiumCatalog::directPackage(const std::string& from, const std::string& to) const {
  for (const auto& p : debianApertiumPackages())
    if (p.from == from && p.to == to) return p.package;
  return std::nullopt;
}

// An empty result means either that nothing is needed or that no combination of packages would
// help; status and statusText tell the two apart by calling route beforehand.
std::vector<std::string> ApertiumCatalog::packagesFor(const std::string& from, const std::string& to) const {
  if (from == to || route(from, to)) return {};
  std::vector<std::string> best;
  if (auto direct = directPackage(from, to)) {
    best = {*direct};
  } else {
    std::set<std::string> middles;
    for (const auto& p : debianApertiumPackages())
      if (p.from == from) middles.insert(p.to);
    // Installed modes are added as well, because they may cover a first leg that the table doesn't
    // list.
    for (const auto& [pair, mode] : installed_)
      if (pair.first == from) middles.insert(pair.second);
    for (const auto& via : middles) {
      if (via == to) continue;
      std::vector<std::string> need;
      bool possible = true;
      // Checks both legs and asks for packages just for those not installed. For br to es through
      // fr, that is apertium-br-fr and apertium-fr-es, or the first alone when a fr to es mode is
      // present.
      for (auto [a, b] : {std::make_pair(from, via), std::make_pair(via, to)}) {
        if (installed_.count({a, b})) continue;
        auto pkg = directPackage(a, b);
        if (!pkg) {
          possible = false;
          break;
        }
        need.push_back(*pkg);
      }
      // Fewer packages win, and a tie keeps the earlier middle language in code order; English
      // gets no preference here, unlike in route. need can't be empty at this point, since with
      // both legs installed route would have succeeded, so an empty best still means nothing was
      // found.
      if (possible && (best.empty() || need.size() < best.size())) best = need;
    }
  }
  // Without the program the constructor recorded no modes, so every leg was counted as missing,
  // and the program itself goes at the head of the list.
  if (!best.empty() && executable_.empty()) best.insert(best.begin(), "apertium");
  return best;
}

// A chain through a middle language counts as installed, just like a direct mode.
PairStatus ApertiumCatalog::status(const std::string& from, const std::string& to) const {
  if (route(from, to)) return PairStatus::installed;
  if (!packagesFor(from, to).empty()) return PairStatus::needsDownload;
  return PairStatus::unsupported;
}

std::string ApertiumCatalog::statusText(const std::string& from, const std::string& to) const {
  const std::string pair = from + " → " + to;
  if (auto r = route(from, to)) {
    // The check on via has to come first, because a direct route holds a single mode and modes[1]
    // exists only for a chain.
    if (r->via.empty()) return pair + ": installed (Apertium " + r->modes[0] + ")";
    return pair + ": installed as a chain through " + Lang::displayName(r->via, "en") + " (Apertium " + r->modes[0] +
           ", then " + r->modes[1] + ")";
  }
  auto packages = packagesFor(from, to);
  if (!packages.empty()) return pair + ": not installed; install " + packageListText(packages);
  return pair + ": unsupported; no Apertium pair translates " + Lang::displayName(from, "en") + " to " +
         Lang::displayName(to, "en");
}

// Covers languages that could be had by installing a package as well as those usable now. The set
// merges codes that occur in many pairs before Lang::supportedList receives them.
std::vector<std::string> ApertiumCatalog::translationLanguages() const {
  std::set<std::string> codes;
  for (const auto& [pair, mode] : installed_) {
    codes.insert(pair.first);
    codes.insert(pair.second);
  }
  for (const auto& p : debianApertiumPackages()) {
    codes.insert(p.from);
    codes.insert(p.to);
  }
  return Lang::supportedList(std::vector<std::string>(codes.begin(), codes.end()));
}

}  // namespace qv
